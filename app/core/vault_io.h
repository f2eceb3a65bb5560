// The vault over a real folder, and the opener of the app's vault folder under Documents.
#pragma once

#include "app/core/vault.h"

class IoVault final : public Vault {
 public:
  // Keeps the folder and creates it with any missing parents; errors are ignored.
  explicit IoVault(QString folder);

  const QString& folder() const { return _folder; }

  VaultPtr sub(const QString& name) override;
  QCoro::Task<QStringList> names() override;
  QCoro::Task<std::optional<QByteArray>> read(QString name) override;
  QCoro::Task<std::optional<QByteArray>> readAtMost(QString name, qint64 maxBytes) override;
  std::optional<QString> readText(const QString& name) override;
  QCoro::Task<> write(QString name, QByteArray bytes) override;
  bool writeText(const QString& name, const QString& text) override;
  void appendText(const QString& name, const QString& text) override;
  QCoro::Task<> remove(QString name) override;
  std::optional<QByteArray> readBytes(const QString& name) override;
  bool writeBytes(const QString& name, const QByteArray& bytes) override;
  bool appendSynced(const QString& name, const QByteArray& bytes) override;
  std::optional<QByteArray> readRange(const QString& name, qint64 from, qint64 count) override;
  bool readPieces(const QString& name, qsizetype piece,
                  const std::function<bool(QByteArrayView)>& take) override;
  QHash<QString, qint64> fileSizes() override;

 private:
  QString _path(const QString& name) const { return _folder + u'/' + name; }
  QString _folder;
};

namespace vault_io {

// Writes path + ".tmp", flushes it to disk and renames it over path. Throws VaultError (naming
// `path`) on any failure; the old file then stays as it was.
void writeFile(const QString& path, const QByteArray& bytes);

// The vault on documents + "/Pondlark". When that folder is missing and documents + "/marbelo" (an
// earlier install's records) exists, the older folder is first moved to the new name; a failed move
// is ignored and a new, empty folder is used.
std::shared_ptr<IoVault> ioVaultAt(const QString& documents);

}  // namespace vault_io
