// Names and numbers the host shares with the system, with the app and with the uninstaller.
#pragma once

#include <array>

// The main window and the single instance.
inline constexpr wchar_t kWindowClass[] = L"PondlarkMainWnd";
inline constexpr wchar_t kMutexName[] = L"Local\\Pondlark.SingleInstance.v1";
inline constexpr int kAppIconResource = 101;

// The program's files: the program itself, the uninstaller beside it, and the data folder that holds the
// app library with everything the app needs.
inline constexpr wchar_t kProgramName[] = L"pondlark.exe";
inline constexpr wchar_t kUninstallerName[] = L"pondlark-setup.exe";
inline constexpr wchar_t kDataFolderName[] = L"data";
inline constexpr wchar_t kAppLibraryName[] = L"pondlark-app.dll";
inline constexpr wchar_t kAssetsFolderName[] = L"assets";
inline constexpr wchar_t kIcuDataName[] = L"icudtl.dat";
inline constexpr wchar_t kAppFileName[] = L"app.so";

// Command-line switches.
inline constexpr wchar_t kUninstallSwitch[] = L"--uninstall";
inline constexpr wchar_t kPortableSwitch[] = L"--portable";
inline constexpr wchar_t kInstalledSwitch[] = L"--installed";

// The install footprint, per user.
inline constexpr wchar_t kInstallSuffix[] = L"\\Programs\\Pondlark";  // after the LocalAppData folder
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pondlark";
inline constexpr wchar_t kPublisher[] = L"Pondlark";
inline constexpr wchar_t kInstallLogName[] = L"pondlark-install.log";

// What two earlier products left behind; removed at every install.
inline constexpr std::array<const wchar_t*, 2> kLegacyImages = {L"marbelo.exe", L"tindle.exe"};
inline constexpr wchar_t kLegacyInstallFolder[] = L"\\Programs\\Marbelo";  // after the LocalAppData folder
inline constexpr std::array<const wchar_t*, 2> kLegacyRunValues = {L"Marbelo", L"Tindle"};
inline constexpr std::array<const wchar_t*, 2> kLegacyUninstallKeys = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Marbelo",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tindle",
};
inline constexpr std::array<const wchar_t*, 2> kLegacyShortcuts = {L"Marbelo.lnk", L"Tindle.lnk"};
inline constexpr unsigned kTaskkillWaitMs = 8000;

// The title bar follows the system's light or dark setting.
inline constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";
inline constexpr unsigned kDarkModeAttribute = 20;
