#include "host/win32/file_tree.h"

#include <shlobj.h>

#include <vector>

namespace {

struct Entry {
  std::wstring name;
  DWORD attributes = 0;
};

std::vector<Entry> ReadFolder(const std::wstring& folder) {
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

bool IsLink(DWORD a) {
  return a & FILE_ATTRIBUTE_REPARSE_POINT;
}

void Keep(DWORD& first, DWORD err) {
  if (err && !first) first = err;
}

DWORD ClearReadOnly(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  return a;
}

}  // namespace

DWORD CopyOneFile(const std::wstring& from, const std::wstring& to) {
  ClearReadOnly(to);
  if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return 0;
  return GetLastError();
}

DWORD CopyTree(const std::wstring& from, const std::wstring& to) {
  DWORD first = 0;
  if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  for (const Entry& e : ReadFolder(from)) {
    if (IsLink(e.attributes)) continue;
    const std::wstring src = from + L"\\" + e.name, dst = to + L"\\" + e.name;
    Keep(first, (e.attributes & FILE_ATTRIBUTE_DIRECTORY) ? CopyTree(src, dst) : CopyOneFile(src, dst));
  }
  return first;
}

DWORD RemoveTree(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : err;
  }
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) ? 0 : GetLastError();
  DWORD first = 0;
  if (!IsLink(a)) {  // a linked folder goes as a link; what it points at is not ours
    for (const Entry& e : ReadFolder(path))
      Keep(first, RemoveTree(path + L"\\" + e.name));
  }
  if (!RemoveDirectoryW(path.c_str())) Keep(first, GetLastError());
  return first;
}
