// Names and numbers the host shares with the system, with the app and with the uninstaller.
#pragma once

#include <array>

// The main window and the single instance.
inline constexpr wchar_t kWindowClass[] = L"PondlarkMainWnd";
inline constexpr int kAppIconResource = 101;

// The data folder beside the program (and the uninstaller) holds the app library with everything the app
// needs.
inline constexpr wchar_t kDataFolderName[] = L"data";
inline constexpr wchar_t kAppLibraryName[] = L"pondlark-app.dll";
inline constexpr wchar_t kAssetsFolderName[] = L"assets";
inline constexpr wchar_t kIcuDataName[] = L"icudtl.dat";
inline constexpr wchar_t kAppFileName[] = L"app.so";

// Command-line switches.
inline constexpr wchar_t kUninstallSwitch[] = L"--uninstall";
inline constexpr wchar_t kPortableSwitch[] = L"--portable";
inline constexpr wchar_t kInstalledSwitch[] = L"--installed";

// The install footprint beyond what the uninstaller also knows (winbase/footprint.h).
inline constexpr wchar_t kPublisher[] = L"Pondlark";
inline constexpr wchar_t kInstallLogName[] = L"pondlark-install.log";

// What two earlier products left behind; removed at every install.
inline constexpr std::array<const wchar_t*, 2> kLegacyImages = {L"marbelo.exe", L"tindle.exe"};
inline constexpr std::array<const wchar_t*, 2> kLegacyShortcuts = {L"Marbelo.lnk", L"Tindle.lnk"};
inline constexpr unsigned kTaskkillWaitMs = 8000;

// The title bar follows the system's light or dark setting.
inline constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";
inline constexpr unsigned kDarkModeAttribute = 20;
