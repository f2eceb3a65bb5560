/*
 * Moves the process into a fresh temporary home by pointing its environment variables there for as
 * long as a TempHome lives. The constructor saves the old values before overwriting them, and the
 * destructor puts them back from the same slots. The latest one constructed is what current()
 * answers, and it asserts that there is one.
 */
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cassert>

namespace {
const char* const kVars[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
TempHome* gCurrent = nullptr;
}  // namespace

TempHome::TempHome() : _dir(std::make_unique<QTemporaryDir>()) {
  assert(_dir->isValid());
  for (int i = 0; i < 7; ++i)
    _saved[i] = qgetenv(kVars[i]);
  const QString home = _dir->path();
  QDir(home).mkpath(QStringLiteral(".config"));
  QDir(home).mkpath(QStringLiteral(".local/share"));
  QDir(home).mkpath(QStringLiteral(".cache"));
  QDir(home).mkpath(QStringLiteral(".local/state"));
  QDir(home).mkpath(QStringLiteral("run"));
  // The XDG rules want the runtime folder open to its owner alone.
  QFile::setPermissions(home + QStringLiteral("/run"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir(home).mkpath(QStringLiteral("Documents"));
  QDir(home).mkpath(QStringLiteral("tmp"));
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
  qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
  qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
  qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/run")).toUtf8());
  qputenv("TMPDIR", (home + QStringLiteral("/tmp")).toUtf8());
  gCurrent = this;
}

TempHome::~TempHome() {
  for (int i = 0; i < 7; ++i) {
    // Null means the variable was unset, as opposed to set but empty, so it is removed again.
    if (_saved[i].isNull())
      qunsetenv(kVars[i]);
    else
      qputenv(kVars[i], _saved[i]);
  }
  // An older TempHome that goes after a newer one took over leaves the newer one current.
  if (gCurrent == this) gCurrent = nullptr;
}

QString TempHome::documents() const {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

const TempHome& TempHome::current() {
  assert(gCurrent);
  return *gCurrent;
}
