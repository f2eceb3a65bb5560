/*
 * Keeps one process-wide function for switching desktop mode: a plain route change by default, and
 * again after a reset or an empty set.
 */
#include "app/screens/desktop_switch.h"

#include <QPointer>

#include "app/core/resets.h"
#include "app/ui/router.h"

namespace {

QCoro::Task<bool> moveOnly(QWidget* from, Session&, bool on) {
  if (Router* r = from ? Router::of(from) : nullptr)
    r->go(on ? QStringLiteral("/desktop") : QStringLiteral("/"));
  co_return true;
}

desktop_switch::Fn& current() {
  static desktop_switch::Fn fn = &moveOnly;
  return fn;
}

void resetSwitch() {
  current() = &moveOnly;
}

[[maybe_unused]] const bool kRegistered = resets::add(&resetSwitch);

}  // namespace

void desktop_switch::set(Fn fn) {
  current() = fn ? std::move(fn) : Fn(&moveOnly);
}

QCoro::Task<bool> desktop_switch::go(QWidget* from, Session& session, bool on) {
  // A copy, so a set made while the switch is awaited cannot destroy the function being run.
  const Fn fn = current();
  co_return co_await fn(from, session, on);
}
