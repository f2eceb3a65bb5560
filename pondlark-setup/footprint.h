// What the uninstaller knows of the installation: registry names, shortcuts, folders, the app's signs.
#pragma once

#include <array>

// The uninstaller's own version and build, as its version resource reads them.
inline constexpr wchar_t kSetupVersion[] = L"0.2.73";
inline constexpr wchar_t kSetupBuild[] = L"84";

// Registry, all under HKEY_CURRENT_USER.
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"폰드라크";
inline constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pondlark";
inline constexpr wchar_t kInstallLocationValue[] = L"InstallLocation";
inline constexpr wchar_t kEarlierInstallerKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3F9A1D64-2C7E-4E0B-9B15-7D2A8C6E4F10}_is1";

// Shortcuts, in the Start-menu programs and the desktop known folders.
inline constexpr wchar_t kShortcutName[] = L"폰드라크.lnk";

// What two earlier products left behind.
inline constexpr std::array<const wchar_t*, 2> kLegacyRunValues = {L"Marbelo", L"Tindle"};
inline constexpr std::array<const wchar_t*, 2> kLegacyUninstallKeys = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marbelo",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tindle",
};
inline constexpr std::array<const wchar_t*, 3> kLegacyShortcuts = {L"Marbelo.lnk", L"Tindle.lnk",
                                                                   L"Pondlark.lnk"};
inline constexpr wchar_t kLegacyInstallFolder[] = L"Programs\\Marbelo";  // under LOCALAPPDATA
inline constexpr wchar_t kLegacyDataFolder[] = L"Marbelo";               // under APPDATA

// The install folder the host's install step uses, under the LocalAppData known folder.
inline constexpr wchar_t kDefaultInstallFolder[] = L"Programs\\Pondlark";

// The user's records, on request: folders under Documents, the preference folder under APPDATA.
inline constexpr std::array<const wchar_t*, 2> kRecordFolders = {L"Pondlark", L"marbelo"};
inline constexpr wchar_t kPrefsFolder[] = L"Pondlark";

// The app's entries in the Windows credential store: its service and the keys it stores.
inline constexpr wchar_t kCredentialService[] = L"Pondlark";
inline constexpr std::array<const wchar_t*, 2> kCredentialKeys = {L"Pondlark/saved_password",
                                                                  L"Pondlark/auth_token"};

// Signs of a running app.
inline constexpr wchar_t kAppMutex[] = L"Local\\Pondlark.SingleInstance.v1";
inline constexpr wchar_t kAppImage[] = L"pondlark.exe";

// Files.
inline constexpr wchar_t kLogFileName[] = L"pondlark-uninstall.log";

// The delayed removal of the install folder; the quoted folder follows.
inline constexpr wchar_t kCmdProgram[] = L"System32\\cmd.exe";  // under SystemRoot
inline constexpr wchar_t kDelayedRemovalPrefix[] = L"cmd /c ping -n 3 127.0.0.1 >nul & rmdir /s /q ";
