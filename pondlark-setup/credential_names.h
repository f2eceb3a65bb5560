// Which Windows credential-store entries belong to the app.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CredentialTarget {
  std::wstring name;
  // The bare key says nothing of the service, so such an entry is only ours when QtKeychain wrote it.
  bool onlyQtKeychain = false;
};

// The generic credentials QtKeychain writes for a service's keys. Up to 0.16 its Windows backend
// ignores the service and names the entry by the key alone; from 0.17 on it names it "key@service".
std::vector<CredentialTarget> credentialTargets(std::wstring_view service,
                                                const std::vector<std::wstring>& keys);

// The comment QtKeychain gives the entries it writes.
inline constexpr wchar_t kQtKeychainComment[] = L"QtKeychain";
