// What the self-update asks of the operating system, behind one interface so that tests can stand in.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class UpdateSystem {
 public:
  struct ToolRun {
    int exitCode = 0;
    QString errorOutput;
  };

  virtual ~UpdateSystem() = default;

  // Whether this system applies updates at all (Windows only).
  virtual bool canApply() const = 0;
  // The archive tool that extracts ZIP archives: "tar" on Windows.
  virtual QString archiveTool() const = 0;

  virtual qint64 processId() const;
  // The running program file; the install folder is its folder.
  virtual QString programPath() const;
  virtual QString tempFolder() const;
  // Runs a program and waits for it; throws std::runtime_error when it cannot be started.
  virtual QCoro::Task<ToolRun> run(QString program, QStringList arguments);
  // Starts a program that outlives this process; false when it could not be started.
  virtual bool startDetached(const QString& program, const QStringList& arguments);
  // Ends the process.
  virtual void exitProcess(int code);

  // This system's own.
  static UpdateSystem& native();
};
