/*
 * Brings Qt's messages and the panics of tasks together in one report, which logs a line and
 * launches its shipment. One state per process remembers the handlers found by the first install,
 * for remove to put back, and whether a report is under way.
 */
#include "app/shell/panic.h"

#include <QCoreApplication>
#include <QThread>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/log_shipper.h"
#include "app/core/resets.h"

namespace {

struct State {
  bool installed = false;
  PanicSink sinkBefore;
  QtMessageHandler handlerBefore = nullptr;
  bool inside = false;  // a panic raised while one is being reported goes only to the console
};

State& st() {
  static State s;
  return s;
}

// Errors are reported only from the application's thread, and none before the application object
// exists. Text already marked "[panic] " is skipped, so a logged panic that comes back as a Qt
// message isn't reported twice.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  State& s = st();
  const bool error = type == QtCriticalMsg || type == QtFatalMsg;
  const bool uiThread =
      QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
  if (error && uiThread && !s.inside && !message.startsWith(QLatin1String("[panic] "))) {
    QString where;
    if (context.function) where = QString::fromUtf8(context.function);
    if (context.file) {
      where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf8(context.file) + u':' +
               QString::number(context.line);
    }
    panic::report(QStringLiteral("[panic] ") + message + u'\n' + where, message);
  }
  // Then as the toolkit would by itself.
  if (s.handlerBefore) s.handlerBefore(type, context, message);
}

void onTaskPanic(const QString& line) {
  QString note = line;
  if (note.startsWith(QLatin1String("[panic] "))) note.remove(0, 8);
  panic::report(line, note);
}

[[maybe_unused]] const bool kRegistered = resets::add(&panic::remove);

}  // namespace

void panic::install() {
  State& s = st();
  if (!s.installed) {
    s.installed = true;
    s.handlerBefore = qInstallMessageHandler(onMessage);
    s.sinkBefore = setPanicSink(onTaskPanic);
    return;
  }
  // The saved handlers stay untouched here: installing onMessage again would save it as its own
  // predecessor, and it would call itself without end.
  setPanicSink(onTaskPanic);
}

void panic::remove() {
  State& s = st();
  if (!s.installed) return;
  s.installed = false;
  qInstallMessageHandler(s.handlerBefore);
  s.handlerBefore = nullptr;
  setPanicSink(std::move(s.sinkBefore));
  s.sinkBefore = nullptr;
}

void panic::report(const QString& line, const QString& note) {
  State& s = st();
  if (s.inside) return;
  s.inside = true;
  AppLog::e(line);
  if (LogShipper* shipper = LogShipper::current())
    launch(shipper->ship(QStringLiteral("panic"), note), QStringLiteral("[panic] report"));
  s.inside = false;
}
