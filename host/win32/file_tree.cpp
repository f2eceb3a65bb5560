/*
 * Copies a single file or a whole folder tree through Win32 calls. copyTree reads the full listing
 * of a folder first, then passes files to copyOneFile and subfolders to itself. Errors travel as
 * system codes: the first one is kept while the rest of the tree is still copied.
 */
#include "host/win32/file_tree.h"

#include <shlobj.h>

#include <vector>

namespace {

struct Entry {
  std::wstring name;
  DWORD attributes = 0;
};

std::vector<Entry> readFolder(const std::wstring& folder) {
  std::vector<Entry> out;
  WIN32_FIND_DATAW data;
  HANDLE h =
      FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") out.push_back({name, data.dwFileAttributes});
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return out;
}

bool isLink(DWORD a) {
  return a & FILE_ATTRIBUTE_REPARSE_POINT;
}

void keep(DWORD& first, DWORD err) {
  if (err && !first) first = err;
}

DWORD clearReadOnly(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  return a;
}

}  // namespace

DWORD copyOneFile(const std::wstring& from, const std::wstring& to) {
  // CopyFileW refuses a read-only target with access denied, so the attribute goes first; a target
  // that does not exist yet is left alone.
  clearReadOnly(to);
  if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return 0;
  return GetLastError();
}

DWORD copyTree(const std::wstring& from, const std::wstring& to) {
  DWORD first = 0;
  // An existing folder is no error, so copying over an earlier install merges into it.
  if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  for (const Entry& e : readFolder(from)) {
    // Following a link could lead out of the source folder or round in a circle.
    if (isLink(e.attributes)) continue;
    const std::wstring src = from + L"\\" + e.name, dst = to + L"\\" + e.name;
    keep(first, (e.attributes & FILE_ATTRIBUTE_DIRECTORY) ? copyTree(src, dst) : copyOneFile(src, dst));
  }
  return first;
}
