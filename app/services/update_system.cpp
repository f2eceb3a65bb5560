#include "app/services/update_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstdlib>

#include "app/core/applog.h"

qint64 UpdateSystem::processId() const {
  return QCoreApplication::applicationPid();
}

QString UpdateSystem::programPath() const {
  return QCoreApplication::applicationFilePath();
}

QString UpdateSystem::tempFolder() const {
  return QDir::tempPath();
}

bool UpdateSystem::startDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

void UpdateSystem::exitProcess(int code) {
  // The scripts take over from here; nothing of this process is needed any more, but the log's last
  // lines are.
  (void)AppLog::flush();
  std::quick_exit(code);
}
