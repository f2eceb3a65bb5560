// The uninstaller's deletions: files, folder trees, registry entries, shortcuts, credentials.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

// The system's "stopped after reaching a symbolic link" error, which the cross headers lack.
inline constexpr DWORD kErrorStoppedOnLink = 681;

// Deletes one entry itself: a file (a read-only one too), an empty folder, or a link of either kind, never
// what a link leads to. An entry that the system opens as something other than itself (a link it shows
// as a plain file or folder, as Wine does) stays, with kErrorStoppedOnLink. Answers 0 or the error.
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

// Every link below the folder, of either kind, in walking order; none is followed.
std::vector<std::wstring> listLinks(const std::wstring& folder);

// Whether the folder is a link itself or holds one at any depth.
bool holdsLinks(const std::wstring& folder);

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
