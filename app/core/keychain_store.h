// The credential store on the platform keychain (Credential Manager, Secret Service, Keychain).
#pragma once

#include "app/core/credential_store.h"

class KeychainStore final : public CredentialStore {
 public:
  // Entries live under this service name; the plain-text fallback of the keychain library stays off.
  explicit KeychainStore(QString service);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString secret) override;
  QCoro::Task<> remove(QString key) override;

 private:
  QString _service;
};
