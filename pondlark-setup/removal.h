// The uninstaller's own deletions beyond the shared base's: the app's saved login, and where the install
// step recorded the install folder.
#pragma once

#include <windows.h>

#include <string>

// The InstallLocation of the installed-programs entry, "" when there is none.
std::wstring readInstallLocation();

// Deletes a generic credential. When onlyQtKeychain, an entry another program wrote is left alone.
// Answers 0 when deleted, ERROR_NOT_FOUND when absent or not ours, else the system error.
DWORD deleteCredential(const std::wstring& target, bool onlyQtKeychain);
