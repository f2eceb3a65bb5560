// The install footprint both Windows programs know: registry names, shortcuts, folders, the app's signs.
#pragma once

#include <array>

// Registry, all under HKEY_CURRENT_USER: the value that starts the app at sign-in and its entry in the
// system's list of installed programs.
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"폰드라크";
inline constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pondlark";

// The shortcut in the Start-menu programs and the desktop known folders.
inline constexpr wchar_t kShortcutName[] = L"폰드라크.lnk";

// The install folder under the LocalAppData known folder, and the programs in it.
inline constexpr wchar_t kInstallFolderName[] = L"Programs\\Pondlark";
inline constexpr wchar_t kProgramName[] = L"pondlark.exe";
inline constexpr wchar_t kUninstallerName[] = L"pondlark-setup.exe";

// The running app holds this mutex.
inline constexpr wchar_t kAppMutex[] = L"Local\\Pondlark.SingleInstance.v1";

// What two earlier products left behind.
inline constexpr std::array<const wchar_t*, 2> kLegacyRunValues = {L"Marbelo", L"Tindle"};
inline constexpr std::array<const wchar_t*, 2> kLegacyUninstallKeys = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marbelo",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tindle",
};
inline constexpr wchar_t kLegacyInstallFolder[] = L"Programs\\Marbelo";  // under LocalAppData
