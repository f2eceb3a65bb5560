// Opening the app's own vault in the user's Documents folder.
#pragma once

#include "app/core/vault.h"

namespace vault_app_io {

// The vault "Pondlark" in the platform's Documents folder (after moving an older "marbelo" folder).
QCoro::Task<VaultPtr> openVault();

}  // namespace vault_app_io
