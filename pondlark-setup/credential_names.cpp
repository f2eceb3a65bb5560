/*
 * Lists two candidate entries for each non-empty key: "k" with service "S" gives "k", then "k@S".
 */
#include "pondlark-setup/credential_names.h"

std::vector<CredentialTarget> credentialTargets(std::wstring_view service,
                                                const std::vector<std::wstring>& keys) {
  std::vector<CredentialTarget> out;
  for (const std::wstring& key : keys) {
    if (key.empty()) continue;
    out.push_back({key, true});
    out.push_back({key + L"@" + std::wstring(service), false});
  }
  return out;
}
