#include "app/services/update_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/core/applog.h"
#include "app/core/latch.h"

qint64 UpdateSystem::processId() const {
  return QCoreApplication::applicationPid();
}

QString UpdateSystem::programPath() const {
  return QCoreApplication::applicationFilePath();
}

QString UpdateSystem::tempFolder() const {
  return QDir::tempPath();
}

QCoro::Task<UpdateSystem::ToolRun> UpdateSystem::run(QString program, QStringList arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  // Either it starts and later finishes, or it fails to start; both end the wait.
  Latch<bool> ended;
  QObject::connect(process.get(), &QProcess::finished, process.get(), [ended] { ended.set(true); });
  QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                   [ended](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) ended.set(false);
                   });
  process->start();
  if (!co_await ended)
    throw std::runtime_error((program + QStringLiteral(": ") + process->errorString()).toStdString());
  const bool crashed = process->exitStatus() != QProcess::NormalExit;
  co_return ToolRun{crashed ? -1 : process->exitCode(),
                    QString::fromLocal8Bit(process->readAllStandardError())};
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
