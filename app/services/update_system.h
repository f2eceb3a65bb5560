// What the self-update asks of the operating system, behind one interface so that tests can stand in.
#pragma once

#include <QString>
#include <QStringList>

class UpdateSystem {
 public:
  virtual ~UpdateSystem() = default;

  // Whether this system applies updates at all (Windows only).
  virtual bool canApply() const = 0;

  virtual qint64 processId() const;
  // The running program file; the install folder is its folder.
  virtual QString programPath() const;
  virtual QString tempFolder() const;
  // Starts a program that outlives this process; false when it could not be started.
  virtual bool startDetached(const QString& program, const QStringList& arguments);
  // Ends the process.
  virtual void exitProcess(int code);

  // This system's own.
  static UpdateSystem& native();
};
