// Deleting files and folder trees without ever following a link: an entry is opened as itself, where the
// open landed is checked, and it is deleted through its handle.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Deletes one entry itself: a file (a read-only one too), an empty folder, or a link of either kind, never
// what a link leads to. An entry that the system opens as something other than itself (a link it shows
// as a plain file or folder, as Wine does) stays, with kErrorStoppedOnLink. Answers 0 or the error.
DWORD deleteEntry(const std::wstring& path);

// Deletes one entry itself as deleteEntry does, but only when where it really is lies below `within` (a
// folder's realLocation, taken before): an entry reached through a folder on its path swapped for a link
// since then stays, with kErrorStoppedOnLink. Without `within` nothing goes.
DWORD deleteWithin(const std::wstring& path, const std::wstring& within);

// Where an entry really is, every link on its path resolved, as the system names an open entry; "" when it
// cannot be opened.
std::wstring realLocation(const std::wstring& path);

// Whether the entry is a link itself, of either kind, or one the system shows as a plain entry.
bool isLinkItself(const std::wstring& path);

inline bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Deletes a folder with everything in it; links inside are removed, never followed. A missing path is
// no error. Answers 0 or the first error met; it goes on past errors.
DWORD removeTree(const std::wstring& path);

// Every regular file below the folder, in lexical walking order, except the program file given.
// Folders that cannot be read are skipped; links are neither listed nor followed.
std::vector<std::wstring> listFiles(const std::wstring& folder, const std::wstring& ownProgram = {});

// Every link below the folder, of either kind, in walking order; none is followed.
std::vector<std::wstring> listLinks(const std::wstring& folder);

// Whether the folder is a link itself or holds one at any depth.
bool holdsLinks(const std::wstring& folder);

// What became of one link: 0 when it went, else why it stays.
struct LinkRemoval {
  std::wstring path;
  DWORD error = 0;
};
// Deletes every link below the folder itself, each as deleteWithin does; what they lead to stays. Nothing
// when the folder is a link.
std::vector<LinkRemoval> removeLinks(const std::wstring& folder, const std::wstring& within);

// Tries to delete every folder below the folder, inner ones first, each as deleteWithin does; those that
// are not empty stay.
void removeEmptyDirs(const std::wstring& folder, const std::wstring& within);
