/*
 * Opens the vault in the platform's Documents folder, or in Documents under the home folder when
 * Qt names none.
 */
#include "app/core/vault_app_io.h"

#include <QDir>
#include <QStandardPaths>

#include "app/core/vault_io.h"

namespace vault_app_io {

QCoro::Task<VaultPtr> openVault() {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath() + QStringLiteral("/Documents");
  co_return vault_io::ioVaultAt(documents);
}

}  // namespace vault_app_io
