// The operating system's store of secrets for the current user, behind an interface tests can fake.
#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

// The store could not be reached or refused the operation (no secret service, access denied, ...).
class CredentialError : public std::runtime_error {
 public:
  explicit CredentialError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret kept under key; none when there is no such entry. Throws CredentialError.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // Keeps secret under key, replacing an earlier one. Throws CredentialError.
  virtual QCoro::Task<> write(QString key, QString secret) = 0;
  // Deletes the entry; a missing entry is not an error. Throws CredentialError.
  virtual QCoro::Task<> remove(QString key) = 0;
};
