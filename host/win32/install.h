// The self-install at every start, and the switch "--uninstall": copy the program's own files to the
// per-user programs folder, shortcuts, registry, the clean-up of earlier products, and the installed copy
// started in its place.
#pragma once

#include <windows.h>

#include <string>

// True when the program must end now with exit code 0: an uninstall ran, or the install finished.
bool runInstallStep();

// The LocalAppData known folder followed by "\Programs\Pondlark"; the suffix alone when it is unknown.
std::wstring installDirectory();

// Copies the program's own files from where it runs into the install folder. False when a copy failed.
bool copyOwnFiles(const std::wstring& programFile, const std::wstring& dir);

// A shell link to the target, working in the folder, described by the app's title. Answers the result of
// the save, or of the step that failed before it.
HRESULT createShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& folder);
void createShortcuts(const std::wstring& programFile, const std::wstring& dir);

// REG_SZ under HKEY_CURRENT_USER, the terminating zero counted.
bool writeRegString(const wchar_t* key, const wchar_t* name, const std::wstring& text);
void registerInstall(const std::wstring& programFile, const std::wstring& dir);

void removeLegacyInstalls();
void launchInstalledCopy(const std::wstring& programFile);
