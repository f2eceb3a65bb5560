// Gives every test its own empty HOME (and with it Documents, the vault and the settings) and its own
// temporary folder: test programs run side by side on one fake clock, so time-named files would collide.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  QString path() const { return _dir->path(); }
  // Where QStandardPaths puts Documents under this HOME.
  QString documents() const;

  // The HOME of the running test.
  static const TempHome& current();

 private:
  std::unique_ptr<QTemporaryDir> _dir;
  QByteArray _saved[7];
};
