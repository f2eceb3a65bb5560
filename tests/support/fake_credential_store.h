// An in-memory credential store; it can play a machine without a secret service.
#pragma once

#include <QMap>

#include "app/core/credential_store.h"

class FakeCredentialStore final : public CredentialStore {
 public:
  QMap<QString, QString> entries;
  // Every operation fails as when no secret service runs.
  bool unavailable = false;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    _check();
    if (!entries.contains(key)) co_return std::nullopt;
    co_return entries.value(key);
  }
  QCoro::Task<> write(QString key, QString secret) override {
    _check();
    entries.insert(key, secret);
    co_return;
  }
  QCoro::Task<> remove(QString key) override {
    _check();
    entries.remove(key);
    co_return;
  }

 private:
  void _check() const {
    if (unavailable) throw CredentialError(QStringLiteral("no secret service"));
  }
};
