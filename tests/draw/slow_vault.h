// A vault on a real folder whose reads and writes take a while on the fake clock, so a test can act
// while one is in flight.
#pragma once

#include <memory>

#include "app/core/vault_io.h"
#include "tests/support/fake_clock.h"

// Forwards every call to an IoVault on a real folder, but read, readAtMost and write first sleep
// on the fake clock. Until a test moves that clock past the delay, such a call stays suspended and
// has not touched the disk. The other calls go straight through, and sub hands out the inner
// vault's own child, so work done there is neither delayed nor counted.
class SlowVault final : public Vault {
 public:
  SlowVault(const QString& folder, FakeClock& clock, qint64 delayMs)
      : _disk(std::make_shared<IoVault>(folder)), _clock(clock), _delayMs(delayMs) {}

  const QString& folder() const { return _disk->folder(); }
  int writes = 0;

  VaultPtr sub(const QString& name) override { return _disk->sub(name); }
  QCoro::Task<QStringList> names() override { return _disk->names(); }
  QCoro::Task<std::optional<QByteArray>> read(QString name) override {
    co_await _clock.sleep(_delayMs);
    co_return co_await _disk->read(name);
  }
  QCoro::Task<std::optional<QByteArray>> readAtMost(QString name, qint64 maxBytes) override {
    co_await _clock.sleep(_delayMs);
    co_return co_await _disk->readAtMost(name, maxBytes);
  }
  std::optional<QString> readText(const QString& name) override { return _disk->readText(name); }
  QCoro::Task<> write(QString name, QByteArray bytes) override {
    co_await _clock.sleep(_delayMs);
    // Raised after the wait and before the inner write, so a write still waiting is not yet
    // counted. writeText never counts.
    ++writes;
    co_await _disk->write(name, bytes);
  }
  bool writeText(const QString& name, const QString& text) override { return _disk->writeText(name, text); }
  void appendText(const QString& name, const QString& text) override { _disk->appendText(name, text); }
  QCoro::Task<> remove(QString name) override { return _disk->remove(name); }

 private:
  std::shared_ptr<IoVault> _disk;
  // Held by reference: the clock must outlive this vault.
  FakeClock& _clock;
  qint64 _delayMs;
};
