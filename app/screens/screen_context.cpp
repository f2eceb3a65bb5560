#include "app/screens/screen_context.h"

#include <stdexcept>

#include "app/core/runtime.h"
#include "app/state/session.h"

Changes ScreenContext::changes() const {
  return changesOf(&session, &Session::changed);
}

LocalClock ScreenContext::localClock() const {
  return LocalClock{runtime.clock, zone};
}

StatusHooks ScreenContext::statusHooks() const {
  QPointer<Session> s(&session);
  StatusHooks hooks;
  hooks.status = [s] { return s ? s->myStatus() : QStringLiteral("online"); };
  // Only busy and do-not-disturb carry an end time, and only while they last.
  hooks.until = [s]() -> qint64 {
    if (!s) return 0;
    const QString now = s->myStatus();
    return now == QLatin1String("busy") || now == QLatin1String("dnd") ? s->statusUntil : 0;
  };
  hooks.setStatus = [s](QString status) -> QCoro::Task<> {
    if (s) co_await s->setStatus(std::move(status));
  };
  hooks.toast = [s](const QString& text) {
    if (s) s->toast(text);
  };
  hooks.changes = changes();
  hooks.clock = &runtime.clock;
  hooks.zone = zone;
  return hooks;
}

ReportHooks ScreenContext::reportHooks() const {
  QPointer<Session> s(&session);
  ReportHooks h;
  h.report = [s](ReportArgs a) -> QCoro::Task<> {
    if (!s) throw std::runtime_error("signed out");
    co_await s->api().report(a);
  };
  h.block = [s](qint64 id) -> QCoro::Task<> {
    if (!s) throw std::runtime_error("signed out");
    co_await s->api().blockAdd(id);
  };
  h.refreshFriends = [s]() -> QCoro::Task<> {
    if (s) co_await s->refreshFriends(true);
  };
  h.toast = [s](const QString& text) {
    if (s) s->toast(text);
  };
  return h;
}
