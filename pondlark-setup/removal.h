// The uninstaller's deletions: files, folder trees, registry entries, shortcuts, credentials.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

// Deletes one file, a read-only one too. Answers 0 or the system error.
DWORD deleteFile(const std::wstring& path);

inline bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Deletes a folder with everything in it; links inside are removed, never followed. A missing path is
// no error. Answers 0 or the first error met; it goes on past errors.
DWORD removeTree(const std::wstring& path);

// Every regular file below the folder, in lexical walking order, except the program file given.
// Folders that cannot be read are skipped; links are neither listed nor followed.
std::vector<std::wstring> listFiles(const std::wstring& folder, const std::wstring& ownProgram);

// Tries to delete every folder below the folder, inner ones first; those that are not empty stay.
void removeEmptyDirs(const std::wstring& folder);

// Registry, under HKEY_CURRENT_USER; results are ignored by the flow.
void deleteRunValue(const wchar_t* name);
void deleteKey(const wchar_t* path);
std::wstring readInstallLocation();

// The file of that name in the known folder, when the folder can be looked up.
void deleteShortcut(REFKNOWNFOLDERID folder, const wchar_t* name);

// Deletes a generic credential. When onlyQtKeychain, an entry another program wrote is left alone.
// Answers 0 when deleted, ERROR_NOT_FOUND when absent or not ours, else the system error.
DWORD deleteCredential(const std::wstring& target, bool onlyQtKeychain);
