/*
 * Gives the uninstaller's tests their hold on the system around them: files, links, values under
 * HKEY_CURRENT_USER, credentials, child processes and the log. Footprint builds on these helpers:
 * lay() calls clear() and then plants a full installation. Writers such as writeFile, setRegString
 * and writeCredential report no failure, so a test that depends on one has to look with the
 * matching probe. Some results must be handed on: the LinkKind from makeLink tells dropLink how to
 * remove the link, and the Child from startProgram holds a process handle until endProgram closes
 * it.
 */
#include "tests/pondlark-setup/win/win_fixture.h"

#include <shlobj.h>
#include <tlhelp32.h>
#include <wincred.h>

#include <algorithm>

#include "pondlark-setup/footprint.h"
#include "pondlark-setup/paths.h"
#include "pondlark-setup/removal.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/win_util.h"

std::wstring binFolder() {
  DWORD err = 0;
  return folderOf(ownProgramPath(&err));
}

std::wstring screensFolder() {
  return cleanPath(binFolder() + L"\\..\\screens");
}

std::wstring knownPath(REFKNOWNFOLDERID id) {
  return knownFolder(id);
}

std::wstring env(const wchar_t* name) {
  return envVar(name);
}

std::wstring installFolder() {
  return knownFolder(FOLDERID_LocalAppData) + L"\\" + kDefaultInstallFolder;
}

void makeFolders(const std::wstring& path) {
  // Makes the missing parents too. For a folder that is already there it returns an error code,
  // which is ignored, so callers need not check first.
  SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
}

void writeFile(const std::wstring& path, const std::string& content) {
  makeFolders(folderOf(path));
  // CREATE_ALWAYS empties a file that exists, and share mode 0 keeps others from opening it until
  // the handle is closed.
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void copyFile(const std::wstring& from, const std::wstring& to) {
  makeFolders(folderOf(to));
  // FALSE lets the copy replace an existing file, which lay() needs for pondlark.exe.
  CopyFileW(from.c_str(), to.c_str(), FALSE);
}

void removeAll(const std::wstring& path) {
  removeTree(path);
}

namespace {

// Goes depth first and carries the path relative to root: with rel "data" and an entry "assets",
// child is "data\assets", and the call for it adds "data\assets\one.png". An empty folder leaves
// no entry, and one that is missing or cannot be listed adds nothing.
void walk(const std::wstring& root, const std::wstring& rel, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((root + (rel.empty() ? L"" : L"\\" + rel) + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = d.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring child = rel.empty() ? name : rel + L"\\" + name;
    // A folder that is a reparse point is recorded like a file; walking into it could leave root
    // or go round in a loop.
    if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      walk(root, child, out);
    } else {
      out.push_back(child);
    }
  } while (FindNextFileW(h, &d));
  FindClose(h);
}

}  // namespace

std::vector<std::wstring> filesBelow(const std::wstring& folder) {
  std::vector<std::wstring> out;
  walk(folder, L"", out);
  // The order FindNextFileW gives depends on the file system; sorting lets a test compare with a
  // fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

std::string readFileText(const std::wstring& path) {
  // Sharing for reading alone makes the open fail while another process has the file open for
  // writing; the result is then empty, as for a missing or empty file.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  // A successful read of 0 bytes is the end of the file: 5000 bytes arrive as 4096, then 904, then
  // 0.
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got)
    bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

bool linkPresent(const std::wstring& link) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(link.c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

namespace {

// Wine's own export: the Unix path of a Windows one, allocated on the process heap.
std::wstring unixPath(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  // Windows itself lacks this export, so the pointer is null there and the empty result tells
  // callers that no Unix side exists.
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return {};
  char* raw = toUnix(path.c_str());
  if (!raw) return {};
  std::wstring out = fromUtf8(raw);
  HeapFree(GetProcessHeap(), 0, raw);
  return out;
}

// Runs a Unix shell command under Wine and waits for it. Wine starts a Unix program without a process
// to wait on, so the command leaves a mark when it is done.
bool runUnix(const std::wstring& command) {
  const std::wstring shell = L"Z:\\bin\\sh";
  const std::wstring mark = tempFolder() + L"\\unix-command-done";
  const std::wstring unixMark = unixPath(mark);
  if (unixMark.empty() || GetFileAttributesW(shell.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  // A mark left by an earlier command would end the wait below before this one has run.
  DeleteFileW(mark.c_str());
  // The command sits between double quotes, so it must hold none itself. The ";" runs touch even
  // when the command fails: a true result means it ended, not that it worked.
  std::wstring line = L"sh -c \"" + command + L"; touch '" + unixMark + L"'\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  bool done = waitUntil([&] { return GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000);
  DeleteFileW(mark.c_str());
  return done;
}

std::wstring quoted(const std::wstring& s) {
  // Keeps blanks and "$" literal for the shell; s must not hold a single quote, which would end
  // the quoting early.
  return L"'" + s + L"'";
}

// The Unix path of the link's own name: its folder's path and its name, so that nothing resolves it.
std::wstring unixLinkPath(const std::wstring& link) {
  std::wstring folder = unixPath(folderOf(link));
  return folder.empty() ? folder : folder + L"/" + link.substr(link.rfind(L'\\') + 1);
}

}  // namespace

LinkKind makeLink(const std::wstring& link, const std::wstring& target, bool folder) {
  makeFolders(folderOf(link));
  constexpr DWORD kUnprivileged = 0x2;  // allowed in developer mode from Windows 10 on
  DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kUnprivileged;
  // Some systems answer yes and make nothing: only a symbolic link that is there counts.
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(link.c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
      FindClose(h);
      // dwReserved0 holds the reparse tag only when the attribute is set, hence the order of the
      // tests. A junction has another tag and does not count.
      if ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && d.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
        return LinkKind::Native;
      }
    }
  }
  // Reached when no native link was made. Without the Wine export both paths are empty, and the
  // answer is None before any shell is started.
  std::wstring from = unixLinkPath(link);
  std::wstring to = unixPath(target);
  if (from.empty() || to.empty() || !runUnix(L"ln -s " + quoted(to) + L" " + quoted(from))) {
    return LinkKind::None;
  }
  // runUnix() does not tell whether ln succeeded, so the link itself is looked for.
  return linkPresent(link) ? LinkKind::Unix : LinkKind::None;
}

void dropLink(const std::wstring& link, LinkKind kind) {
  if (kind == LinkKind::Native) {
    deleteFile(link);
  } else if (kind == LinkKind::Unix) {
    // rm on the link's own name, without a trailing separator, never reaches into its target; it also
    // takes a link whose target is gone, which Wine no longer shows.
    runUnix(L"rm -f " + quoted(unixLinkPath(link)));
  }
}

void setRegString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  // The size is in bytes and includes the terminator: "old" gives (3 + 1) * 2 = 8.
  RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

bool regKeyExists(const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

bool regValueExists(const std::wstring& key, const std::wstring& name) {
  // With no buffers passed, the call just tells whether the value is there, whatever its type.
  return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

namespace {
constexpr wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
}

DocumentsHidden::DocumentsHidden() {
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  // RRF_NOEXPAND keeps variables such as %USERPROFILE% as text, so the destructor puts back the
  // same text and not its expansion.
  _had =
      RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal",
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buf, &size) == ERROR_SUCCESS;
  if (_had) _was = buf;
  const std::wstring nowhere = L"Q:\\nowhere";
  RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", REG_EXPAND_SZ, nowhere.c_str(),
                  static_cast<DWORD>((nowhere.size() + 1) * sizeof(wchar_t)));
}

DocumentsHidden::~DocumentsHidden() {
  if (_had) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", REG_EXPAND_SZ, _was.c_str(),
                    static_cast<DWORD>((_was.size() + 1) * sizeof(wchar_t)));
  } else {
    // There was no value to put back, so the one written by the constructor is removed; an empty
    // string would be a different state.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal");
  }
}

void writeCredential(const std::wstring& target, const std::wstring& comment) {
  std::string secret = "s3cret";
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = const_cast<wchar_t*>(target.c_str());
  c.Comment = const_cast<wchar_t*>(comment.c_str());
  c.CredentialBlobSize = static_cast<DWORD>(secret.size());
  c.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // Replaces a credential that already has this target and type, so repeated calls leave one.
  CredWriteW(&c, 0);
}

bool credentialExists(const std::wstring& target) {
  PCREDENTIALW c = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) return false;
  CredFree(c);
  return true;
}

void deleteCredentialIfAny(const std::wstring& target) {
  CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}

Child startProgram(const std::wstring& exe, const std::wstring& args) {
  // The quotes keep a program path with blanks together as the first argument. CreateProcessW may
  // write into the command line, so it gets the string's own buffer.
  std::wstring line = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Child c;
  // Windows does not remove a folder that is a running process's working directory; starting in
  // the temp folder keeps the child from pinning the test's current one.
  std::wstring cwd = tempFolder();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &pi)) {
    return c;
  }
  CloseHandle(pi.hThread);
  c.process = pi.hProcess;
  c.pid = pi.dwProcessId;
  return c;
}

DWORD waitExit(const Child& child, DWORD ms) {
  // A child that never started, a timeout and a failed wait all give STILL_ACTIVE, which is 259; a
  // program that exits with 259 looks the same.
  if (!child.process || WaitForSingleObject(child.process, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(child.process, &code);
  return code;
}

void endProgram(Child& child) {
  if (!child.process) return;
  if (WaitForSingleObject(child.process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(child.process, 99);
    // TerminateProcess returns before the process is gone, and its program file cannot be deleted
    // until then.
    WaitForSingleObject(child.process, 5000);
  }
  CloseHandle(child.process);
  // With the handle reset, a second call returns at once instead of closing it twice.
  child = {};
}

bool waitUntil(const std::function<bool()>& condition, DWORD ms) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms. The condition is tested before the time, so it runs at least once even with ms at 0.
  DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(50);
  }
}

bool mutexExists() {
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, kAppMutex);
  if (!m) return false;
  CloseHandle(m);
  return true;
}

bool anyProcess(const wchar_t* image) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  bool found = false;
  PROCESSENTRY32W e;
  // Process32FirstW fails unless the size is filled in first.
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok && !found; ok = Process32NextW(snap, &e)) {
    // szExeFile is the bare file name, so image must be one too, such as "cmd.exe"; case is
    // ignored.
    found = CompareStringOrdinal(e.szExeFile, -1, image, -1, TRUE) == CSTR_EQUAL;
  }
  CloseHandle(snap);
  return found;
}

std::wstring setupLogFile() {
  return tempFolder() + L"\\" + kLogFileName;
}

std::wstring readSetupLog() {
  // Unlike readFileText(), this also shares for writing, so the log can be read while another
  // process still has it open to write.
  HANDLE h = CreateFileW(setupLogFile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got)
    bytes.append(buf, got);
  CloseHandle(h);
  // Converted once all bytes are together, since a character of several bytes may be split between
  // two reads.
  return fromUtf8(bytes);
}

Footprint::Footprint()
    : install(installFolder()),
      programs(knownFolder(FOLDERID_Programs)),
      desktop(knownFolder(FOLDERID_Desktop)),
      documents(knownFolder(FOLDERID_Documents)),
      appData(envVar(L"APPDATA")),
      localAppData(envVar(L"LOCALAPPDATA")),
      installedFiles{L"pondlark.exe", L"readonly.txt", L"data\\icudtl.dat", L"data\\assets\\one.png",
                     L"data\\assets\\two.png"} {}

void Footprint::lay() {
  // Also needed for writeFile(): a read-only readonly.txt from an earlier run could not be opened
  // for writing.
  clear();
  for (const std::wstring& f : installedFiles)
    writeFile(install + L"\\" + f, "x");
  // Has to follow the loop, which put a one-byte "x" at this path; the other way round the program
  // would be overwritten.
  copyFile(binFolder() + L"\\fake\\pondlark.exe", install + L"\\pondlark.exe");
  copyFile(binFolder() + L"\\pondlark-setup.exe", install + L"\\pondlark-setup.exe");
  SetFileAttributesW((install + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  setRegString(kRunKey, kRunValue, install + L"\\pondlark.exe");
  setRegString(kRunKey, L"Marbelo", L"C:\\old\\marbelo.exe");
  setRegString(kRunKey, L"Tindle", L"C:\\old\\tindle.exe");
  setRegString(kRunKey, L"OtherApp", L"C:\\other\\other.exe");
  setRegString(kUninstallKey, L"DisplayName", kRunValue);
  setRegString(kUninstallKey, L"InstallLocation", install);
  setRegString(kEarlierInstallerKey, L"DisplayName", L"Pondlark");
  for (const wchar_t* key : kLegacyUninstallKeys)
    setRegString(key, L"DisplayName", L"old");

  for (const std::wstring& folder : {programs, desktop}) {
    writeFile(folder + L"\\" + kShortcutName, "lnk");
    for (const wchar_t* name : kLegacyShortcuts)
      writeFile(folder + L"\\" + name, "lnk");
    writeFile(folder + L"\\Other.lnk", "lnk");
  }
  writeFile(localAppData + L"\\" + kLegacyInstallFolder + L"\\marbelo.exe", "old");

  writeFile(documents + L"\\Pondlark\\items\\i-1.json", "{}");
  writeFile(documents + L"\\marbelo\\old.json", "{}");
  writeFile(documents + L"\\Other\\keep.txt", "keep");
  writeFile(appData + L"\\Marbelo\\prefs.json", "{}");
  writeFile(appData + L"\\Pondlark\\prefs.json", "{}");
  writeCredential(L"Pondlark/saved_password", L"QtKeychain");
  writeCredential(L"Pondlark/saved_password@Pondlark", L"QtKeychain");
  writeCredential(L"Pondlark/auth_token", L"Some other program");
}

// The wait goes by image name, so an unrelated cmd.exe or ping.exe holds it up as well. Its result
// is not used: after 20 seconds the removal starts regardless.
void Footprint::clear() {
  // A delayed removal of an earlier test must not reach into this one.
  waitUntil([] { return !anyProcess(L"cmd.exe") && !anyProcess(L"ping.exe"); }, 20000);
  removeAll(install);
  removeAll(env(L"USERPROFILE") + L"\\Downloads\\stray");
  removeAll(localAppData + L"\\" + kLegacyInstallFolder);
  for (const std::wstring& folder : {programs, desktop}) {
    DeleteFileW((folder + L"\\" + kShortcutName).c_str());
    for (const wchar_t* name : kLegacyShortcuts)
      DeleteFileW((folder + L"\\" + name).c_str());
    DeleteFileW((folder + L"\\Other.lnk").c_str());
  }
  for (const wchar_t* name : {L"Pondlark", L"marbelo", L"Other"})
    removeAll(documents + L"\\" + name);
  removeAll(appData + L"\\Marbelo");
  removeAll(appData + L"\\Pondlark");
  HKEY k;
  // Opens the key without creating it, and removes single values, because the Run key is shared
  // with other programs; the uninstall keys below go as whole trees.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
    for (const wchar_t* v : {kRunValue, L"Marbelo", L"Tindle", L"OtherApp"})
      RegDeleteValueW(k, v);
    RegCloseKey(k);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  RegDeleteTreeW(HKEY_CURRENT_USER, kEarlierInstallerKey);
  for (const wchar_t* key : kLegacyUninstallKeys)
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
  for (const wchar_t* t : {L"Pondlark/saved_password", L"Pondlark/saved_password@Pondlark",
                           L"Pondlark/auth_token", L"Pondlark/auth_token@Pondlark"}) {
    deleteCredentialIfAny(t);
  }
  // With the old log gone, readSetupLog() returns nothing until something writes a new one.
  DeleteFileW(setupLogFile().c_str());
}
