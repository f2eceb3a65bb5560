#include "winbase/safe_delete.h"

#include <algorithm>

#include "engine/utf8.h"
#include "winbase/path_text.h"
#include "winbase/text_format.h"

namespace {

struct Entry {
  std::wstring name;
  DWORD attributes = 0;
  DWORD tag = 0;  // the reparse tag, when the entry is a reparse point
};

bool isDir(DWORD attributes) {
  return attributes & FILE_ATTRIBUTE_DIRECTORY;
}

// Symbolic links and junctions carry a name-surrogate tag. Wine shows a linked folder as a reparse point
// without any tag. Other reparse points (cloud placeholders, deduplicated files) are the entries themselves.
bool isFlaggedLink(const Entry& e) {
  return (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (e.tag == 0 || IsReparseTagNameSurrogate(e.tag));
}

Entry entryOf(const WIN32_FIND_DATAW& data) {
  const bool reparse = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  return {data.cFileName, data.dwFileAttributes, reparse ? data.dwReserved0 : 0};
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
    out.push_back(entryOf(data));
  } while (FindNextFileW(h, &data));
  FindClose(h);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return engine::utf8FromWide(a.name) < engine::utf8FromWide(b.name);
  });
  return true;
}

// The entry a path names, as its folder lists it; false when there is none.
bool readEntry(const std::wstring& path, Entry& out) {
  WIN32_FIND_DATAW data;
  HANDLE h =
      FindFirstFileExW(longPath(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  out = entryOf(data);
  return true;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// Where the system says an open entry is; "" when it cannot tell.
std::wstring handlePath(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);
  }
  return {};
}

// Where a folder really is, links on the way resolved; "" when it cannot be told.
std::wstring resolvedFolder(const std::wstring& folder) {
  HANDLE h = CreateFileW(longPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring out = handlePath(h);
  CloseHandle(h);
  return out;
}

// Whether a path the system gave for an open entry lies below a folder's real location.
bool liesBelow(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty()) return false;
  std::wstring prefix = folder;
  if (prefix.back() != L'\\') prefix += L'\\';
  return path.size() > prefix.size() && sameText(path.substr(0, prefix.size()), prefix);
}

// Opens the entry itself with the given access, never what a link leads to. The system is asked not to
// follow a link; one that follows it all the same (Wine with a link it shows as a plain entry) is caught by
// where the handle landed: elsewhere than the entry of that name in its folder (resolved as `parent`). With
// `within` (a folder's real location) the handle must also have landed below it, so that a folder on the
// path swapped for a link since `within` was resolved leads nowhere.
HANDLE openItself(const std::wstring& path, DWORD access, const std::wstring& parent,
                  const std::wstring& within, DWORD* error) {
  HANDLE h = CreateFileW(longPath(path).c_str(), access | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return h;
  }
  const std::wstring landed = handlePath(h);
  if (!within.empty() && !liesBelow(landed, within)) {
    CloseHandle(h);
    *error = kErrorStoppedOnLink;
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return h;  // the reparse point itself: the system did not follow it
  }
  if (!parent.empty() && !landed.empty()) {
    std::wstring expected = parent;
    if (expected.back() != L'\\') expected += L'\\';
    expected += leafOf(path);
    if (!sameText(landed, expected)) {
      CloseHandle(h);
      *error = kErrorStoppedOnLink;
      return INVALID_HANDLE_VALUE;
    }
  }
  return h;
}

DWORD dispose(HANDLE h) {
  FILE_DISPOSITION_INFO d{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) ? 0 : GetLastError();
}

// A read-only entry refuses deletion: clear the attribute and try again; when it still stays, it stays
// read-only.
DWORD disposeReadOnly(HANDLE h, DWORD err) {
  FILE_BASIC_INFO was{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &was, sizeof was) ||
      !(was.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    return err;
  }
  FILE_BASIC_INFO now{};  // zero times: left as they are
  now.FileAttributes = was.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
  if (now.FileAttributes == 0) now.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &now, sizeof now)) return err;
  DWORD again = dispose(h);
  if (again) {
    now.FileAttributes = was.FileAttributes;
    SetFileInformationByHandle(h, FileBasicInfo, &now, sizeof now);
  }
  return again;
}

DWORD deleteIn(const std::wstring& path, const std::wstring& parent, const std::wstring& within = {}) {
  DWORD err = 0;
  HANDLE h = openItself(path, DELETE | FILE_WRITE_ATTRIBUTES, parent, within, &err);
  if (h == INVALID_HANDLE_VALUE && err == ERROR_ACCESS_DENIED)
    h = openItself(path, DELETE, parent, within, &err);
  if (h == INVALID_HANDLE_VALUE) return err;
  err = dispose(h);
  if (err == ERROR_ACCESS_DENIED) err = disposeReadOnly(h, err);
  CloseHandle(h);
  return err;
}

enum class Kind { file, folder, link, unreadable };

struct Found {
  Kind kind = Kind::file;
  std::wstring resolved;  // for a folder, where it really is
};

Found classify(const std::wstring& path, const Entry& e, const std::wstring& parent) {
  if (isFlaggedLink(e)) return {Kind::link, {}};
  DWORD err = 0;
  HANDLE h = openItself(path, 0, parent, {}, &err);
  if (h == INVALID_HANDLE_VALUE) {
    if (err == kErrorStoppedOnLink) return {Kind::link, {}};
    // A folder that cannot be opened is not walked into: it might lead anywhere.
    return {isDir(e.attributes) ? Kind::unreadable : Kind::file, {}};
  }
  Found f{isDir(e.attributes) ? Kind::folder : Kind::file, isDir(e.attributes) ? handlePath(h) : L""};
  CloseHandle(h);
  return f;
}

struct Tree {
  std::vector<std::wstring> files, folders, links;
};

// `here` is where the folder really is.
void scan(const std::wstring& folder, const std::wstring& here, Tree& out) {
  std::vector<Entry> entries;
  if (!readFolder(folder, entries)) return;
  for (const Entry& e : entries) {
    std::wstring path = folder + L"\\" + e.name;
    Found f = classify(path, e, here);
    switch (f.kind) {
      case Kind::file:
        out.files.push_back(path);
        break;
      case Kind::link:
        out.links.push_back(path);
        break;
      case Kind::folder:
        out.folders.push_back(path);
        scan(path, f.resolved, out);
        break;
      case Kind::unreadable:
        break;
    }
  }
}

Tree scanTree(const std::wstring& folder) {
  Tree t;
  scan(folder, resolvedFolder(folder), t);
  return t;
}

DWORD removeIn(const std::wstring& path, const Entry& e, const std::wstring& parent) {
  Found f = classify(path, e, parent);
  if (f.kind != Kind::folder) return deleteIn(path, parent);
  DWORD first = 0;
  std::vector<Entry> entries;
  readFolder(path, entries);
  for (const Entry& child : entries) {
    DWORD err = removeIn(path + L"\\" + child.name, child, f.resolved);
    if (err && !first) first = err;
  }
  DWORD err = deleteIn(path, parent);
  if (err && !isMissing(err) && !first) first = err;
  return first;
}

}  // namespace

DWORD deleteEntry(const std::wstring& path) {
  return deleteIn(path, resolvedFolder(folderOf(path)));
}

DWORD deleteWithin(const std::wstring& path, const std::wstring& within) {
  if (within.empty()) return kErrorStoppedOnLink;
  return deleteIn(path, resolvedFolder(folderOf(path)), within);
}

std::wstring realLocation(const std::wstring& path) {
  return resolvedFolder(path);
}

DWORD removeTree(const std::wstring& path) {
  Entry e;
  if (!readEntry(path, e)) {
    DWORD err = GetLastError();
    return isMissing(err) ? 0 : err;
  }
  return removeIn(path, e, resolvedFolder(folderOf(path)));
}

std::vector<std::wstring> listFiles(const std::wstring& folder, const std::wstring& ownProgram) {
  std::vector<std::wstring> files = scanTree(folder).files;
  if (ownProgram.empty()) return files;
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const std::wstring& f) { return samePath(f, ownProgram); }),
              files.end());
  return files;
}

std::vector<std::wstring> listLinks(const std::wstring& folder) {
  return scanTree(folder).links;
}

bool isLinkItself(const std::wstring& path) {
  Entry e;
  return readEntry(path, e) && classify(path, e, resolvedFolder(folderOf(path))).kind == Kind::link;
}

bool holdsLinks(const std::wstring& folder) {
  return isLinkItself(folder) || !listLinks(folder).empty();
}

std::vector<LinkRemoval> removeLinks(const std::wstring& folder, const std::wstring& within) {
  std::vector<LinkRemoval> out;
  // Inside a linked folder lies someone else's tree.
  if (isLinkItself(folder)) return out;
  for (const std::wstring& link : listLinks(folder)) {
    DWORD err = deleteWithin(link, within);
    out.push_back({link, isMissing(err) ? 0 : err});
  }
  return out;
}

void removeEmptyDirs(const std::wstring& folder, const std::wstring& within) {
  std::vector<std::wstring> folders = scanTree(folder).folders;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (samePath(*it, folder)) continue;
    deleteWithin(*it, within);
  }
}
