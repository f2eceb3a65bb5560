// A vault over a real folder whose writes can be made to fail, or to finish only when the fake clock moves.
#pragma once

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>
#include <mutex>

#include "app/core/clock.h"
#include "app/core/vault_io.h"

class TestVault final : public Vault {
 public:
  struct Control {
    // Names whose write throws VaultError, or whose immediate write or flushed append answers false
    // (nothing reaches the disk then).
    std::function<bool(const QString& name)> failWrite;
    // When set, each write first waits this long on these timers.
    Timers* timers = nullptr;
    qint64 delayMs = 0;
    int writes = 0;
    // Every write, immediate write and flushed append, by name, in order.
    QStringList written;
    // Every file read whole at once (readBytes), by name, in order.
    QStringList readWhole;
    std::mutex mutex;  // over the three above
  };

  explicit TestVault(QString folder, std::shared_ptr<Control> control = std::make_shared<Control>())
      : _inner(std::make_shared<IoVault>(std::move(folder))), _control(std::move(control)) {}

  Control& control() { return *_control; }
  QString folder() const { return _inner->folder(); }

  VaultPtr sub(const QString& name) override {
    return std::make_shared<TestVault>(_inner->folder() + u'/' + name, _control);
  }
  QCoro::Task<QStringList> names() override { return _inner->names(); }
  QCoro::Task<std::optional<QByteArray>> read(QString name) override { return _inner->read(name); }
  QCoro::Task<std::optional<QByteArray>> readAtMost(QString name, qint64 maxBytes) override {
    return _inner->readAtMost(name, maxBytes);
  }
  std::optional<QString> readText(const QString& name) override { return _inner->readText(name); }
  QCoro::Task<> write(QString name, QByteArray bytes) override {
    auto control = _control;
    auto inner = _inner;
    ++control->writes;
    control->written << name;
    if (control->timers) co_await control->timers->sleep(control->delayMs);
    if (control->failWrite && control->failWrite(name)) throw VaultError(name, QStringLiteral("disk full"));
    co_await inner->write(name, bytes);
  }
  bool writeText(const QString& name, const QString& text) override { return _inner->writeText(name, text); }
  void appendText(const QString& name, const QString& text) override { _inner->appendText(name, text); }
  QCoro::Task<> remove(QString name) override { return _inner->remove(name); }
  std::optional<QByteArray> readBytes(const QString& name) override {
    {
      const std::lock_guard<std::mutex> hold(_control->mutex);
      _control->readWhole << name;
    }
    return _inner->readBytes(name);
  }
  bool writeBytes(const QString& name, const QByteArray& bytes) override {
    if (!_immediateWrite(name)) return false;
    return _inner->writeBytes(name, bytes);
  }
  bool appendSynced(const QString& name, const QByteArray& bytes) override {
    if (!_immediateWrite(name)) return false;
    return _inner->appendSynced(name, bytes);
  }
  bool readPieces(const QString& name, qsizetype piece,
                  const std::function<bool(QByteArrayView)>& take) override {
    return _inner->readPieces(name, piece, take);
  }
  QHash<QString, qint64> fileSizes() override { return _inner->fileSizes(); }

 private:
  bool _immediateWrite(const QString& name) {
    {
      // The chat store writes from its worker too.
      const std::lock_guard<std::mutex> hold(_control->mutex);
      ++_control->writes;
      _control->written << name;
    }
    return !(_control->failWrite && _control->failWrite(name));
  }

  std::shared_ptr<IoVault> _inner;
  std::shared_ptr<Control> _control;
};

// Writes a file directly, creating its folder.
inline void putFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The plain file names of a folder, sorted.
inline QStringList filesIn(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  return names;
}
