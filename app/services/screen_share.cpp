/*
 * Runs one region share from pick to end. start() checks the room and the socket, waits for the
 * picker, records region and room, and launches ticks that capture, compare and send until stop().
 * While a pick or a capture is awaited the UI thread goes on, so a stop, a detach or the
 * destruction may come in between; the code after such an await asks _alive first, then _sending,
 * _run and _link.
 */
#include "app/services/screen_share.h"

#include <algorithm>
#include <cmath>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/services/share_link.h"

namespace {

const QString kNoFloor = QStringLiteral("바닥에 띄운 방이 없어요 — 방을 먼저 골라 주세요");
const QString kMessenger = QStringLiteral("메신저 방에는 캐릭터가 없어서 화면 공유가 안 돼요");
const QString kOffline = QStringLiteral("지금은 연결이 끊겨 있어요");
const QString kRoomChanged = QStringLiteral("방이 바뀜");

}  // namespace

QCoro::Task<std::optional<OverlayChannel::Region>> RegionHost::pickRegion() {
  co_return co_await OverlayChannel::pickRegion();
}

QCoro::Task<std::optional<QByteArray>> RegionHost::captureRegion(int x, int y, int w, int h, int maxW,
                                                                 int quality) {
  co_return co_await OverlayChannel::captureRegion(x, y, w, h, maxW, quality);
}

namespace region_share {

bool sameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  const qsizetype n = a.size();
  // Up to 4095 bytes the step is 1 and the whole picture is compared; 100,000 bytes give step 25
  // and 4000 positions. Two empty arrays count as the same.
  const qsizetype step = n / 4096 + 1;
  for (qsizetype i = 0; i < n; i += step)
    if (a[i] != b[i]) return false;
  return true;
}

int reportedHeight(int reportedW, int w, int h) {
  if (w <= 0) return 1;
  // 640 wide from a 1366 × 768 region gives 359.8, so 360; a 5000 × 1 strip gives 0.128 and is
  // raised to 1.
  const double exact = double(reportedW) * double(h) / double(w);
  const double rounded = std::round(exact);  // halves away from zero
  return int(std::clamp(rounded, 1.0, 16384.0));
}

}  // namespace region_share

ScreenShare::ScreenShare(std::shared_ptr<RegionHost> host, QObject* parent)
    : QObject(parent), _host(std::move(host)) {}

ScreenShare::~ScreenShare() {
  // Expires the weak pointers of waiting coroutines before the members go.
  _alive.reset();
}

void ScreenShare::attach(ShareLink* link) {
  _link = link;
  // A tick already waiting for its capture goes on, finds _link null and drops the picture.
  if (!link) _timer.cancel();
}

QCoro::Task<bool> ScreenShare::start() {
  if (_sending || !_link) co_return false;
  const qint64 room = _link->roomId();
  if (room < 1 || !_link->roomListed(room)) {
    _link->toast(kNoFloor);
    co_return false;
  }
  if (_link->isMessengerRoom(room)) {
    _link->toast(kMessenger);
    co_return false;
  }
  if (!_link->socketOpen()) {
    _link->toast(kOffline);
    co_return false;
  }
  const std::weak_ptr<bool> alive = _alive;
  const std::optional<OverlayChannel::Region> region = co_await _host->pickRegion();
  if (alive.expired() || !region || region->w <= 0 || region->h <= 0) co_return false;
  // Two starts can both wait in the picker, since _sending is set only below; the second to return
  // ends here.
  if (_sending || !_link) co_return false;
  _x = int(region->x);
  _y = int(region->y);
  _w = int(region->w);
  _h = int(region->h);
  _room = _link->roomId();
  ++_run;
  _sending = true;
  _sent = 0;
  _seq = 0;
  // Otherwise a new share of an unchanged region would find its first picture equal to the old one
  // and send nothing.
  _last.reset();
  emit changed();
  _link->shareState(true, false);
  AppLog::i(QStringLiteral("[share] 시작 %1x%2 @(%3,%4) room=%5").arg(_w).arg(_h).arg(_x).arg(_y).arg(_room));
  _timer = _link->timers().every(region_share::kTickMs,
                                 [this] { launch(_tick(), QStringLiteral("[share] tick")); });
  launch(_tick(), QStringLiteral("[share] tick"));
  co_return true;
}

QCoro::Task<> ScreenShare::_tick() {
  // A capture slower than the interval makes the following ticks return here, so captures of one
  // share never overlap.
  if (!_sending || _busy) co_return;
  if (!_link || _link->roomId() != _room || _link->myId() == 0) {
    co_await stop(kRoomChanged);
    co_return;
  }
  // A closed socket only skips the tick; the share goes on once it is open again.
  if (!_link->socketOpen()) co_return;
  _busy = true;
  const std::weak_ptr<bool> alive = _alive;
  // A stop while the host captured ends this run's pictures, also when a new share starts meanwhile:
  // its region may differ, and its pictures count from 1.
  const quint64 run = _run;
  // _sending alone is not enough: a stop and a start during the capture make it true again, but
  // move _run from 1 to 3.
  const auto current = [&] { return _sending && run == _run; };
  try {
    using namespace region_share;
    std::optional<QByteArray> picture = co_await _host->captureRegion(_x, _y, _w, _h, kMaxW, kQuality);
    if (alive.expired()) co_return;
    int reportedW = std::min(_w, kMaxW);
    // The second, smaller picture is taken as it comes, whatever its size.
    if (picture && picture->size() > kRetryAbove && current()) {
      picture = co_await _host->captureRegion(_x, _y, _w, _h, kSmallMaxW, kSmallQuality);
      if (alive.expired()) co_return;
      reportedW = std::min(_w, kSmallMaxW);
    }
    if (!current() || !_link || !picture || picture->isEmpty() || (_last && sameBytes(*_last, *picture))) {
      _busy = false;
      co_return;
    }
    _last = picture;
    const int reportedH = reportedHeight(reportedW, _w, _h);
    ++_seq;
    // _seq has already counted this picture; _sent follows only if the socket took it, and the own
    // character shows it either way.
    if (_link->sendFrame(*picture, reportedW, reportedH, _seq)) ++_sent;
    _link->localShareFrame(*picture, reportedW, reportedH, _seq);
    emit changed();
    _busy = false;
  } catch (...) {
    // Left set, _busy would turn away every later tick.
    if (!alive.expired()) _busy = false;
    throw;
  }
}

QCoro::Task<> ScreenShare::stop(QString reason) {
  if (!_sending) co_return;
  // The state is settled before anyone is told: listeners of changed() already see sending()
  // false, and a second stop returns at the top.
  _timer.cancel();
  ++_run;
  _sending = false;
  emit changed();
  if (_link) {
    _link->shareState(false, false);
    _link->localShareOff();
  }
  QString line = QStringLiteral("[share] 끝 sent=%1 ").arg(_sent);
  if (!reason.isEmpty()) line += u'(' + reason + u')';
  AppLog::i(line);
}
