// Starting a task nobody awaits, and ending a task whose owner died while it waited.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Receives each whole "[panic] ..." line; the app log installs its own.
using PanicSink = std::function<void(const QString& line)>;

// Replaces the sink and returns the previous one (a null sink restores the default, stderr).
PanicSink setPanicSink(PanicSink sink);
void reportPanic(const QString& where, const QString& what);

// Thrown into a coroutine by alive() when its owner died during the await: it unwinds the rest of
// the coroutine (running its destructors) and launch() drops it without a panic line. A
// catch (...) between the await and launch() sees it too and must not touch the owner.
struct OwnerGone {};

// co_await alive(self, op): op's result, unless self died meanwhile; then the coroutine ends there.
// The rule in app/ui, app/screens, app/overlay, app/shell: await through alive(owner, op), not a QPointer
// checked by hand; an owner-less task says why in one line beginning "Checked by hand, not by alive():".
template <class Owner, class Awaitable>
auto alive(QPointer<Owner> owner, Awaitable op)
    -> QCoro::Task<QCoro::detail::awaitable_return_type_t<Awaitable>> {
  using Result = QCoro::detail::awaitable_return_type_t<Awaitable>;
  // A failure that comes back to a dead owner ends the coroutine too: its handlers touch the owner.
  std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> r;
  try {
    if constexpr (std::is_void_v<Result>) {
      co_await std::move(op);
      r.emplace(true);
    } else {
      r.emplace(co_await std::move(op));
    }
  } catch (...) {
    if (!owner) throw OwnerGone{};
    throw;
  }
  if (!owner) throw OwnerGone{};
  if constexpr (!std::is_void_v<Result>) co_return std::move(*r);
}

template <class Owner, class Awaitable>
auto alive(Owner* owner, Awaitable op) {
  return alive(QPointer<Owner>(owner), std::move(op));
}

// Awaits a task bound to an owner that the awaiting coroutine may outlive (a toast that follows a
// page's reload): the task ending by OwnerGone does not end the caller.
inline QCoro::Task<> outliving(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (const OwnerGone&) {
  }
}

// Exceptions become "[panic] " lines; OwnerGone ends the task quietly.
void launch(QCoro::Task<> task, QString where = {});

template <class T>
void launch(QCoro::Task<T> task, QString where = {}) {
  launch([](QCoro::Task<T> t) -> QCoro::Task<> { co_await t; }(std::move(task)), std::move(where));
}
