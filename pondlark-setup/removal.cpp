/*
 * Reads the recorded install folder and deletes stored logins.
 */
#include "pondlark-setup/removal.h"

#include <wincred.h>

#include "pondlark-setup/credential_names.h"
#include "pondlark-setup/footprint.h"

std::wstring readInstallLocation() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  // The size is in bytes and includes the terminator, so the string starts too long and is cut at
  // the first null below.
  std::wstring out(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, RRF_RT_REG_SZ, nullptr,
                   out.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  out.resize(wcsnlen(out.c_str(), out.size()));
  return out;
}

// The entry is read before deletion because its comment shows who wrote it. Another program's
// entry is reported as not found, so callers treat it like an absent one.
DWORD deleteCredential(const std::wstring& target, bool onlyQtKeychain) {
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    DWORD err = GetLastError();
    return err;
  }
  bool ours = !onlyQtKeychain || (cred->Comment && std::wstring_view(cred->Comment) == kQtKeychainComment);
  CredFree(cred);
  if (!ours) return ERROR_NOT_FOUND;
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return 0;
  return GetLastError();
}
