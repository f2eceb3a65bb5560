// What the uninstaller knows of the installation beyond what the host also knows (winbase/footprint.h).
#pragma once

#include <array>

#include "winbase/footprint.h"

// The uninstaller's own version and build, as its version resource reads them.
inline constexpr wchar_t kSetupVersion[] = L"0.2.73";
inline constexpr wchar_t kSetupBuild[] = L"84";

// Registry, all under HKEY_CURRENT_USER.
inline constexpr wchar_t kInstallLocationValue[] = L"InstallLocation";
inline constexpr wchar_t kEarlierInstallerKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3F9A1D64-2C7E-4E0B-9B15-7D2A8C6E4F10}_is1";

// Shortcuts that earlier products and earlier installers left.
inline constexpr std::array<const wchar_t*, 3> kLegacyShortcuts = {L"Marbelo.lnk", L"Tindle.lnk",
                                                                   L"Pondlark.lnk"};
inline constexpr wchar_t kLegacyDataFolder[] = L"Marbelo";  // under APPDATA

// The user's records, on request: folders under Documents, the preference folder under APPDATA.
inline constexpr std::array<const wchar_t*, 2> kRecordFolders = {L"Pondlark", L"marbelo"};
inline constexpr wchar_t kPrefsFolder[] = L"Pondlark";

// The app's entries in the Windows credential store: its service and the keys it stores.
inline constexpr wchar_t kCredentialService[] = L"Pondlark";
inline constexpr std::array<const wchar_t*, 2> kCredentialKeys = {L"Pondlark/saved_password",
                                                                  L"Pondlark/auth_token"};

// Files.
inline constexpr wchar_t kLogFileName[] = L"pondlark-uninstall.log";
