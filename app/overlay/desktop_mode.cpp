/*
 * Moves the app between its normal window and an overlay over the desktop, and keeps focus and
 * click-through in step with it. All of it shares one State: setMode makes the host calls first
 * and only then stores, announces and saves the resulting mode. The pane's and the popups' wishes
 * for the keyboard meet in _applyFocus, while the popup count also feeds the poller's hit test.
 * init has to come before the first entry, because the poller is made from the runtime and floor
 * it stores.
 */
#include "app/overlay/desktop_mode.h"

#include <QPointer>
#include <algorithm>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/resets.h"
#include "app/core/runtime.h"
#include "app/overlay/click_through_poller.h"
#include "app/overlay/desktop_floor.h"
#include "app/scene/floor_view.h"
#include "app/screens/desktop_switch.h"
#include "app/services/overlay_channel.h"
#include "app/state/session.h"
#include "app/ui/overlay_host.h"
#include "app/ui/router.h"

namespace {

// reset replaces this as a whole, so the default of each field has to describe a fresh process.
struct State {
  QString mode = DesktopMode::kWindow;
  bool inited = false;
  Runtime* runtime = nullptr;
  std::shared_ptr<const DesktopFloor> floor;
  std::unique_ptr<ClickThroughPoller> poller;
  bool paneFocus = false;
  bool modalFocus = false;
  QPointer<Router> router;
  int modalCount = 0;
};

State& state() {
  static State s;
  return s;
}

void resetAll() {
  DesktopMode::reset();
}

[[maybe_unused]] const bool kRegistered = resets::add(&resetAll);

// It holds no copy of the mode but asks each time, so an instance handed out earlier stays
// current.
class ModeService final : public DesktopModeService {
 public:
  WindowMode mode() const override {
    return DesktopMode::mode() == DesktopMode::kDesktop ? WindowMode::desktop : WindowMode::window;
  }
};

// A test that throws counts as false, so the exception does not reach the poller.
template <class Test>
bool guarded(const Test& test) {
  try {
    return test();
  } catch (...) {
    return false;
  }
}

bool hitOr(const std::function<bool(double, double)>& fn, double x, double y) {
  return fn && guarded([&] { return fn(x, y); });
}

}  // namespace

QString DesktopMode::mode() {
  return state().mode;
}

DesktopModeNotifier& DesktopMode::notifier() {
  static DesktopModeNotifier n;
  return n;
}

std::shared_ptr<DesktopModeService> DesktopMode::service() {
  return std::make_shared<ModeService>();
}

ClickThroughPoller* DesktopMode::poller() {
  return state().poller.get();
}

bool DesktopMode::paneFocus() {
  return state().paneFocus;
}

bool DesktopMode::modalFocus() {
  return state().modalFocus;
}

void DesktopMode::setRouter(Router* router) {
  state().router = router;
}

void DesktopMode::reset() {
  State& s = state();
  // The poller goes first, while the state its tests read is still intact.
  s.poller.reset();
  // Noted before the wipe and announced after it, so a listener that asks mode() already gets
  // "window".
  const bool wasDesktop = s.mode != kWindow;
  s = State{};
  stripHit = nullptr;
  DesktopModal::onChanged = nullptr;
  if (wasDesktop) emit notifier().modeChanged(kWindow);
}

// ---- start-up ----

QCoro::Task<> DesktopMode::init(Runtime& runtime, std::shared_ptr<const DesktopFloor> floor) {
  State& s = state();
  if (s.inited) co_return;
  // Set before the first wait, so a second call made meanwhile returns at once.
  s.inited = true;
  s.runtime = &runtime;
  s.floor = std::move(floor);
  desktop_switch::set(&goDesktopMode);
  co_await _initWindows();
}

QCoro::Task<> DesktopMode::_initWindows() {
  const QString name = qEnvironmentVariable("SESSIONNAME").toUpper();
  bool remote = name.startsWith(QLatin1String("RDP"));
  // The host is asked only when the session name does not settle it; no answer counts as a local
  // console.
  if (!remote) remote = (co_await OverlayChannel::isRemoteSession()).value_or(false);
  if (remote) {
    FloorView::fpsCap = kRemoteFps;
    AppLog::i(QStringLiteral("[desktop] 원격 세션(%1) — 장면 24fps 상한")
                  .arg(name.isEmpty() ? QStringLiteral("SM_REMOTESESSION") : name));
  } else {
    AppLog::i(QStringLiteral("[desktop] 콘솔 세션 — 장면 60fps"));
  }
  OverlayChannel::listen();
  OverlayChannel::onHotkey = [] { launch(_onHotkey(), QStringLiteral("[desktop] hotkey")); };
  OverlayChannel::onWorkAreaChanged = [] { AppLog::i(QStringLiteral("[desktop] 화면 바뀜")); };
  DesktopModal::onChanged = [](bool open) {
    // The wish is stored at once; the host call is a coroutine and is launched apart, since this
    // handler cannot wait.
    state().modalFocus = open;
    launch(_applyFocus(), QStringLiteral("[desktop] focus"));
  };
}

QCoro::Task<> DesktopMode::_onHotkey() {
  const QString target = mode() != kDesktop ? kDesktop : kWindow;
  co_await setMode(target);
  // The page follows the mode reached, not the target: a failed entry leads to "/".
  _navTo(mode());
}

void DesktopMode::_navTo(const QString& m) {
  if (Router* r = state().router) r->go(m == kDesktop ? QStringLiteral("/desktop") : QStringLiteral("/"));
}

// ---- the switch ----

QCoro::Task<bool> DesktopMode::setMode(QString requested) {
  const QString m = requested == kDesktop ? kDesktop : kWindow;
  const bool ok = co_await _setModeWindows(m);
  // A failed switch ends in window mode, whatever was requested.
  const QString final = ok ? m : kWindow;
  State& s = state();
  // The signal comes only on a real change and after the field is set. The preference below is
  // saved either way.
  if (s.mode != final) {
    s.mode = final;
    emit notifier().modeChanged(final);
  }
  co_await Prefs::setWindowMode(final);
  AppLog::i(QStringLiteral("[desktop] 창 모드 = ") + final +
            (ok ? QString() : QStringLiteral(" (바꾸지 못해 창 모드로)")));
  co_return ok;
}

QCoro::Task<bool> DesktopMode::_setModeWindows(QString m) {
  if (m == kDesktop) {
    const OverlayChannel::OverlayResult r =
        co_await OverlayChannel::setOverlay(true, AlphaMode::layeredAccent);
    if (!r.ok) {
      // The host may already have turned the window into its overlay form.
      co_await OverlayChannel::setOverlay(false);
      co_return false;
    }
    AppLog::i(QStringLiteral("[desktop] 오버레이 켬 (방식 %1, %2)")
                  .arg(QString::fromStdString(r.how),
                       r.workArea ? QString::fromStdString(r.workArea->text()) : QStringLiteral("null")));
    State& s = state();
    // Made on the first entry and kept; leaving only stops it. Without a runtime there is no
    // poller, yet the entry still succeeds.
    if (!s.poller && s.runtime) {
      ClickThroughPoller::Tests t;
      // Read live, because setMode stores "desktop" only after this coroutine has returned.
      t.desktop = [] { return mode() == kDesktop; };
      // The floor's answers: a failing one counts as nothing there.
      t.scene = [floor = s.floor](double x, double y) {
        return floor && guarded([&] { return floor->hit(x, y); });
      };
      // While a popup is open every point counts as hit, so the strip's own test is not asked.
      t.strip = [](double x, double y) { return DesktopModal::count() > 0 || hitOr(stripHit, x, y); };
      t.drag = [floor = s.floor] { return floor && guarded([&] { return floor->dragging(); }); };
      s.poller = std::make_unique<ClickThroughPoller>(s.runtime->timers, std::move(t));
    }
    if (s.poller) s.poller->start();
    co_return true;
  }
  State& s = state();
  // Wishes from this stay are dropped, so the next entry does not begin with an old one.
  s.paneFocus = false;
  s.modalFocus = false;
  if (ClickThroughPoller* p = s.poller.get()) co_await p->stop();
  co_await OverlayChannel::setOverlay(false);
  co_return true;
}

// ---- focus ----

QCoro::Task<> DesktopMode::setFocusable(bool on) {
  state().paneFocus = on;
  co_await _applyFocus();
}

QCoro::Task<> DesktopMode::prefocus() {
  // Set ahead of the popup itself; when the popup count later returns to zero, onChanged clears
  // it.
  state().modalFocus = true;
  co_await _applyFocus();
}

QCoro::Task<> DesktopMode::_applyFocus() {
  const State& s = state();
  // In window mode a wish is only remembered. In desktop mode either one is enough: closing a
  // popup leaves the keyboard with a pane that still wants it.
  if (s.mode != kDesktop) co_return;
  co_await OverlayChannel::setFocusable(s.paneFocus || s.modalFocus);
}

// ---- the screens' switch ----

QCoro::Task<bool> goDesktopMode(QWidget* from, Session& session, bool on) {
  QPointer<QWidget> screen(from);
  const bool ok =
      co_await alive(screen, DesktopMode::setMode(on ? DesktopMode::kDesktop : DesktopMode::kWindow));
  Router* r = Router::of(screen);
  if (on && ok) {
    if (r) r->go(QStringLiteral("/desktop"));
  } else if (on) {
    session.toast(QStringLiteral("바탕화면 모드로 바꾸지 못했어요 — 창 모드 그대로 둘게요"));
  } else if (r) {
    r->go(QStringLiteral("/"));
  }
  co_return ok;
}

// ---- popups ----

DesktopModal::Observer& DesktopModal::observer() {
  static Observer o;
  return o;
}

void DesktopModal::Observer::didPush(RouteKind route) {
  _adjust(route, +1);
}

void DesktopModal::Observer::didPop(RouteKind route) {
  _adjust(route, -1);
}

void DesktopModal::Observer::didRemove(RouteKind route) {
  _adjust(route, -1);
}

void DesktopModal::Observer::didReplace(RouteKind oldRoute, RouteKind newRoute) {
  _adjust(oldRoute, -1);
  _adjust(newRoute, +1);
}

int DesktopModal::count() {
  return state().modalCount;
}

void DesktopModal::_adjust(RouteKind route, int delta) {
  if (route != RouteKind::popup) return;
  int& n = state().modalCount;
  const bool wasOpen = n > 0;
  // A surplus pop stays at 0 instead of going negative. Only crossing zero is reported: 0 to 1
  // tells true, 1 to 2 and back tells nothing, 1 to 0 tells false.
  n = std::clamp(n + delta, 0, kMaxCount);
  const bool isOpen = n > 0;
  if (isOpen != wasOpen && onChanged) onChanged(isOpen);
}

void DesktopModal::watch(OverlayHost* host) {
  if (!host) return;
  // Both handlers share this number, which is what this host has added to the count. Popups
  // already open are added first, and later changes are replayed one at a time.
  auto seen = std::make_shared<int>(host->popupCount());
  for (int i = 0; i < *seen; ++i)
    observer().didPush(RouteKind::popup);
  QObject::connect(host, &OverlayHost::popupCountChanged, host, [seen](int n) {
    for (; *seen < n; ++*seen)
      observer().didPush(RouteKind::popup);
    for (; *seen > n; --*seen)
      observer().didPop(RouteKind::popup);
  });
  // Popups that go with their host leave the count too.
  QObject::connect(host, &QObject::destroyed, [seen] {
    for (; *seen > 0; --*seen)
      observer().didRemove(RouteKind::popup);
  });
}
