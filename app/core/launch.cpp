/*
 * Runs tasks that nobody awaits inside a wrapper coroutine, which catches what they throw and
 * reports it as one line to a process-wide sink.
 */
#include "app/core/launch.h"

#include <QDebug>
#include <exception>

namespace {

PanicSink& sink() {
  static PanicSink s;
  return s;
}

// Both parameters are taken by value, so they live in the coroutine's frame after launch() has
// returned.
QCoro::Task<> guarded(QCoro::Task<> task, QString where) {
  try {
    co_await task;
  } catch (const OwnerGone&) {
  } catch (const std::exception& e) {
    reportPanic(where, QString::fromUtf8(e.what()));
  } catch (...) {
    reportPanic(where, QStringLiteral("unknown exception"));
  }
}

}  // namespace

PanicSink setPanicSink(PanicSink s) {
  PanicSink old = std::move(sink());
  sink() = std::move(s);
  return old;
}

void reportPanic(const QString& where, const QString& what) {
  const QString line =
      QStringLiteral("[panic] ") + (where.isEmpty() ? what : where + QStringLiteral(": ") + what);
  if (auto& s = sink()) {
    // A throwing sink must not let an exception out of guarded's handlers, so the line goes to
    // qCritical instead.
    try {
      s(line);
    } catch (...) {
      qCritical().noquote() << line;
    }
  } else {
    qCritical().noquote() << line;
  }
}

void launch(QCoro::Task<> task, QString where) {
  // The guard runs on by itself; dropping its handle only gives up the right to await it.
  (void)guarded(std::move(task), std::move(where));
}
