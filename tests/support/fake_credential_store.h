// An in-memory credential store; it can play a machine without a secret service.
#pragma once

#include <QCoroFuture>
#include <QFuture>
#include <QMap>
#include <QPromise>
#include <memory>

#include "app/core/credential_store.h"

class FakeCredentialStore final : public CredentialStore {
 public:
  QMap<QString, QString> entries;
  // Every operation fails as when no secret service runs.
  bool unavailable = false;

  // Writes wait from now until release(), as a slow secret service keeps them.
  void holdWrites() {
    _held = std::make_shared<QPromise<void>>();
    _held->start();
  }
  // Reads wait too, as a secret service that answers late while the app starts.
  void holdReads() {
    holdWrites();
    _holdReads = true;
  }
  void release() {
    _holdReads = false;
    if (const std::shared_ptr<QPromise<void>> held = std::exchange(_held, nullptr)) held->finish();
  }
  int heldWrites = 0;  // writes that waited

  QCoro::Task<std::optional<QString>> read(QString key) override {
    _check();
    if (const std::shared_ptr<QPromise<void>> held = _held; held && _holdReads) co_await held->future();
    if (!entries.contains(key)) co_return std::nullopt;
    co_return entries.value(key);
  }
  QCoro::Task<> write(QString key, QString secret) override {
    _check();
    if (const std::shared_ptr<QPromise<void>> held = _held) {
      ++heldWrites;
      co_await held->future();
    }
    entries.insert(key, secret);
    co_return;
  }
  QCoro::Task<> remove(QString key) override {
    _check();
    entries.remove(key);
    co_return;
  }

 private:
  std::shared_ptr<QPromise<void>> _held;
  bool _holdReads = false;

  void _check() const {
    if (unavailable) throw CredentialError(QStringLiteral("no secret service"));
  }
};
