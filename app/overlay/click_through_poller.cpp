/*
 * Decides from the cursor's position whether the overlay window takes clicks or lets them through
 * to the desktop, and tells OverlayChannel when that changes. A timer launches _tick, which lets
 * one _poll run at a time. _receive holds the last state applied, so an unchanged answer costs no
 * switch. Since each channel call suspends, a poll checks after it that the poller still exists
 * and that _run is the one it began with.
 */
#include "app/overlay/click_through_poller.h"

#include <QElapsedTimer>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/services/overlay_channel.h"

namespace {

QString flag(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString ms1(double v) {
  return QString::number(v, 'f', 1);
}

ClickThroughPoller::Micros steadyMicros() {
  // The timer is shared because copies of the returned function must count from the same start.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  return [timer] { return timer->nsecsElapsed() / 1000; };
}

// A hook that fails counts as nothing there.
bool ask(const std::function<bool(double, double)>& fn, double x, double y) {
  if (!fn) return false;
  try {
    return fn(x, y);
  } catch (...) {
    return false;
  }
}

}  // namespace

ClickThroughPoller::ClickThroughPoller(Timers& timers, Tests tests, qint64 intervalMs, Micros micros)
    : _timers(timers),
      _tests(std::move(tests)),
      _intervalMs(intervalMs),
      _micros(micros ? std::move(micros) : steadyMicros()) {}

ClickThroughPoller::~ClickThroughPoller() = default;

void ClickThroughPoller::start() {
  if (_timer.active()) return;
  ++_run;
  _timer = _timers.every(_intervalMs, [this] { launch(_tick(), QStringLiteral("[click] tick")); });
  AppLog::i(QStringLiteral("[click] 커서 폴링 시작 (%1ms 주기)").arg(_intervalMs));
}

QCoro::Task<> ClickThroughPoller::stop() {
  _timer.cancel();
  // A poll still waiting on the channel then sees another run number and ends without touching the
  // state or the figures.
  ++_run;
  const std::weak_ptr<bool> alive = _alive;
  co_await OverlayChannel::setClickThrough(false);
  // Checked by hand, not by alive(): the mode switch awaiting this stop gives the window back though the
  // poller went.
  if (alive.expired()) co_return;
  _receive = true;
  const double avg = _cursorCalls > 0 ? _cursorSumMs / double(_cursorCalls) : 0.0;
  AppLog::i(QStringLiteral("[click] 커서 폴링 멈춤 — 전환 %1회 · 왕복 평균 %2ms · 최대 %3ms")
                .arg(_switches)
                .arg(ms1(avg), ms1(_cursorMaxMs)));
}

QCoro::Task<> ClickThroughPoller::_tick() {
  // A tick that finds a poll still waiting is dropped, not queued, so a slow channel cannot pile
  // up calls.
  if (_busy || !_timer.active()) co_return;
  if (!_tests.desktop || !_tests.desktop()) co_return;
  _busy = true;
  // Checked by hand, not by alive(): the poller is no QObject, so its life token ends a tick quietly.
  const std::weak_ptr<bool> alive = _alive;
  try {
    co_await _poll();
  } catch (...) {
    // Cleared on failure too, or every later tick would return at the _busy test.
    if (!alive.expired()) _busy = false;
    throw;
  }
  if (!alive.expired()) _busy = false;
}

QCoro::Task<> ClickThroughPoller::_poll() {
  // Checked by hand, not by alive(): the poller is no QObject, so its life token ends a poll quietly.
  const std::weak_ptr<bool> alive = _alive;
  const int run = _run;
  const qint64 t0 = _micros();
  const std::optional<OverlayChannel::CursorPos> cur = co_await OverlayChannel::getCursor();
  // The life token is tested first, because reading _run from a destroyed poller would be invalid;
  // run itself is a local and outlives it.
  if (alive.expired() || run != _run) co_return;
  const double took = double(_micros() - t0) / 1000.0;
  _cursorSumMs += took;
  ++_cursorCalls;
  if (took > _cursorMaxMs) _cursorMaxMs = took;
  const bool diagnostic = _cursorCalls % kDiagnosticEvery == 1;

  if (!cur) {
    if (diagnostic) AppLog::i(QStringLiteral("[click] 진단: getCursor=null (채널 없음/오류)"));
    co_return;
  }
  // A failed read is only logged; the decision below still uses the values in cur.
  if (!cur->ok && diagnostic)
    AppLog::i(QStringLiteral("[click] 진단: 커서 못 읽음(GetCursorPos 실패 err=%1) — 마지막 값으로 진행")
                  .arg(cur->err));

  const double x = cur->x, y = cur->y;
  // Asked again, since the mode may have changed while the cursor call was waiting.
  const bool overlay = _tests.desktop && _tests.desktop();
  const bool drag = _tests.drag && _tests.drag();
  const bool in = cur->inside;
  const bool scene = in && ask(_tests.scene, x, y);
  const bool ui = in && ask(_tests.strip, x, y);
  // Outside overlay mode, or during a drag, the window takes clicks wherever the cursor is.
  // Otherwise it does so only with the cursor inside and over the scene or the strip: inside but
  // over neither gives false, and clicks pass through.
  const bool want = !(overlay && !drag) || (in && (scene || ui));
  const QString at = QStringLiteral("(%1,%2)").arg(qRound(x)).arg(qRound(y));
  if (diagnostic)
    AppLog::i(
        QStringLiteral("[click] 진단 커서%1 in=%2 overlay=%3 scene=%4 ui=%5 drag=%6 → %7 (지금 recv=%8)")
            .arg(at, flag(in), flag(overlay), flag(scene), flag(ui), flag(drag),
                 want ? QStringLiteral("받음") : QStringLiteral("통과"), flag(_receive)));
  if (want == _receive) co_return;

  AppLog::i(QStringLiteral("[click] 전환 → %1 커서%2 in=%3 scene=%4 ui=%5 drag=%6")
                .arg(want ? QStringLiteral("클릭 받음") : QStringLiteral("바탕화면으로 통과"), at, flag(in),
                     flag(scene), flag(ui), flag(drag)));
  co_await OverlayChannel::setClickThrough(!want);
  if (alive.expired() || run != _run) co_return;
  // Recorded only once the channel call has returned, so if it throws, _receive keeps its old
  // value and a later tick tries the switch again.
  _receive = want;
  ++_switches;
}
