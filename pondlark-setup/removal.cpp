#include "pondlark-setup/removal.h"

#include <shlobj.h>
#include <wincred.h>

#include <algorithm>

#include "pondlark-setup/credential_names.h"
#include "pondlark-setup/footprint.h"
#include "pondlark-setup/paths.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/win_util.h"

namespace {

struct Entry {
  std::wstring name;
  DWORD attributes = 0;
};

bool isLink(DWORD attributes) {
  return attributes & FILE_ATTRIBUTE_REPARSE_POINT;
}
bool isDir(DWORD attributes) {
  return attributes & FILE_ATTRIBUTE_DIRECTORY;
}

// The folder's entries sorted by name, or false when it cannot be read.
bool readFolder(const std::wstring& folder, std::vector<Entry>& out) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(longPath(folder + L"\\*").c_str(), FindExInfoBasic, &data,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back({name, data.dwFileAttributes});
  } while (FindNextFileW(h, &data));
  FindClose(h);
  std::sort(out.begin(), out.end(),
            [](const Entry& a, const Entry& b) { return toUtf8(a.name) < toUtf8(b.name); });
  return true;
}

void walkFiles(const std::wstring& folder, const std::wstring& ownProgram, std::vector<std::wstring>& out) {
  std::vector<Entry> entries;
  if (!readFolder(folder, entries)) return;
  for (const Entry& e : entries) {
    std::wstring path = folder + L"\\" + e.name;
    if (isLink(e.attributes)) continue;
    if (isDir(e.attributes)) {
      walkFiles(path, ownProgram, out);
    } else if (!samePath(path, ownProgram)) {
      out.push_back(path);
    }
  }
}

void walkFolders(const std::wstring& folder, std::vector<std::wstring>& out) {
  std::vector<Entry> entries;
  if (!readFolder(folder, entries)) return;
  for (const Entry& e : entries) {
    if (isLink(e.attributes) || !isDir(e.attributes)) continue;
    std::wstring path = folder + L"\\" + e.name;
    out.push_back(path);
    walkFolders(path, out);
  }
}

DWORD removeFolderOnly(const std::wstring& path) {
  if (RemoveDirectoryW(longPath(path).c_str())) return 0;
  DWORD err = GetLastError();
  DWORD a = GetFileAttributesW(longPath(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(longPath(path).c_str(), a & ~FILE_ATTRIBUTE_READONLY) &&
      RemoveDirectoryW(longPath(path).c_str())) {
    return 0;
  }
  return err;
}

}  // namespace

DWORD deleteFile(const std::wstring& path) {
  std::wstring p = longPath(path);
  if (DeleteFileW(p.c_str())) return 0;
  DWORD err = GetLastError();
  if (err != ERROR_ACCESS_DENIED) return err;
  DWORD a = GetFileAttributesW(p.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY))
    return err;
  if (!SetFileAttributesW(p.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) return err;
  if (DeleteFileW(p.c_str())) return 0;
  DWORD again = GetLastError();
  SetFileAttributesW(p.c_str(), a);  // it stays, and stays read-only
  return again;
}

DWORD removeTree(const std::wstring& path) {
  DWORD a = GetFileAttributesW(longPath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    return isMissing(err) ? 0 : err;
  }
  if (!isDir(a)) return deleteFile(path);
  if (isLink(a)) return removeFolderOnly(path);  // the link goes, what it points at stays
  DWORD first = 0;
  std::vector<Entry> entries;
  readFolder(path, entries);
  for (const Entry& e : entries) {
    DWORD err = removeTree(path + L"\\" + e.name);
    if (err && !first) first = err;
  }
  DWORD err = removeFolderOnly(path);
  if (err && !isMissing(err) && !first) first = err;
  return first;
}

std::vector<std::wstring> listFiles(const std::wstring& folder, const std::wstring& ownProgram) {
  std::vector<std::wstring> out;
  walkFiles(folder, ownProgram, out);
  return out;
}

void removeEmptyDirs(const std::wstring& folder) {
  std::vector<std::wstring> folders;
  walkFolders(folder, folders);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (samePath(*it, folder)) continue;
    RemoveDirectoryW(longPath(*it).c_str());
  }
}

void deleteRunValue(const wchar_t* name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

void deleteKey(const wchar_t* path) {
  RegDeleteKeyW(HKEY_CURRENT_USER, path);
}

std::wstring readInstallLocation() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring out(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, RRF_RT_REG_SZ, nullptr,
                   out.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  out.resize(wcsnlen(out.c_str(), out.size()));
  return out;
}

void deleteShortcut(REFKNOWNFOLDERID folder, const wchar_t* name) {
  std::wstring dir = knownFolder(folder);
  if (dir.empty()) return;
  deleteFile(dir + L"\\" + name);
}

DWORD deleteCredential(const std::wstring& target, bool onlyQtKeychain) {
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    DWORD err = GetLastError();
    return err;
  }
  bool ours = !onlyQtKeychain || (cred->Comment && std::wstring_view(cred->Comment) == kQtKeychainComment);
  CredFree(cred);
  if (!ours) return ERROR_NOT_FOUND;
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return 0;
  return GetLastError();
}
