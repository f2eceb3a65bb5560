/*
 * Gives tests plain calls over Win32 for running programs, laying down files and links, editing
 * the user's registry and copying pixels off the screen. Waiting is built on waitUntil, which
 * polls a condition; pumpUntil, delayedRemovalsDone and runUnix all go through it. Links are tried
 * as Windows symbolic links first and through a Unix shell under Wine second, and the LinkKind
 * that makeLink returns must be handed back to dropLink. OutsideLinks and ShellFolderAt undo their
 * changes in their destructors, so they must live as long as the programs that depend on them.
 */
#include "tests/support/win/win_fixture.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>

#include "engine/utf8.h"
#include "tests/support/win/png_writer.h"
#include "winbase/path_text.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"

std::wstring binFolder() {
  return folderOf(ownProgramPath());
}

std::wstring screensFolder() {
  return cleanPath(binFolder() + L"\\..\\screens");
}

Child startProgram(const std::wstring& exe, const std::wstring& args) {
  // CreateProcessW may write into the command line, so it gets the buffer of a local string and
  // not a constant.
  std::wstring line = quotedCommand(exe, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Child c;
  const std::wstring cwd = tempFolder();
  // On failure the Child keeps its null process, which waitExit reports as STILL_ACTIVE and
  // endProgram ignores.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &pi))
    return c;
  // Only the process handle is kept; the Child owns it until endProgram closes it.
  CloseHandle(pi.hThread);
  c.process = pi.hProcess;
  c.pid = pi.dwProcessId;
  return c;
}

DWORD waitExit(const Child& child, DWORD ms) {
  if (!child.process || WaitForSingleObject(child.process, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(child.process, &code);
  return code;
}

void endProgram(Child& child) {
  if (!child.process) return;
  if (WaitForSingleObject(child.process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(child.process, 99);
    // TerminateProcess only starts the ending. The wait lets the program let go of its files
    // before a test removes them.
    WaitForSingleObject(child.process, 5000);
  }
  CloseHandle(child.process);
  // Clearing the handle makes a second call do nothing.
  child = {};
}

bool waitUntil(const std::function<bool()>& condition, DWORD ms) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32 ms. The condition is tested before the time, so it runs at least once even with ms 0, and
  // once more after the last sleep.
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
}

bool pumpUntil(const std::function<bool()>& condition, DWORD ms) {
  return waitUntil(
      [&] {
        // The queue is emptied before each test of the condition, so windows of this thread go on
        // working between the 20 ms sleeps.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        return condition();
      },
      ms);
}

namespace {

// Calls back with every process of that image (ignoring case) but this one.
void eachProcessOf(const wchar_t* image, const std::function<void(DWORD)>& callback) {
  // The snapshot is a fixed list, so the callback may end processes during the walk; one started
  // later is not seen.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W e;
  // Process32FirstW fails unless dwSize is set beforehand.
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    // Leaving out the own process keeps endProcesses from ending the test program itself. The
    // entry holds a bare file name, so image must be one too, such as cmd.exe.
    if (e.th32ProcessID != GetCurrentProcessId() &&
        CompareStringOrdinal(e.szExeFile, -1, image, -1, TRUE) == CSTR_EQUAL) {
      callback(e.th32ProcessID);
    }
  }
  CloseHandle(snap);
}

}  // namespace

bool anyProcess(const wchar_t* image) {
  bool found = false;
  eachProcessOf(image, [&](DWORD) { found = true; });
  return found;
}

void endProcesses(const wchar_t* image) {
  eachProcessOf(image, [](DWORD pid) {
    // SYNCHRONIZE is needed for the wait below. A process that can't be opened is passed over.
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      TerminateProcess(h, 99);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
  });
}

bool delayedRemovalsDone(DWORD ms) {
  // Processes are matched by name alone, so an unrelated cmd.exe also holds this up until the time
  // runs out.
  return waitUntil([] { return !anyProcess(L"cmd.exe") && !anyProcess(L"ping.exe"); }, ms);
}

void makeFolders(const std::wstring& path) {
  // Creates missing parents as well. A folder that is already there only gives an error code,
  // which is ignored.
  SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
}

void writeFile(const std::wstring& path, const std::string& content) {
  makeFolders(folderOf(path));
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
}

std::string readFile(const std::wstring& path) {
  // Shared for writing too: a log may be read while its program still appends to it.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with zero bytes, which is what ends the loop.
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got)
    bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void copyFile(const std::wstring& from, const std::wstring& to) {
  makeFolders(folderOf(to));
  CopyFileW(from.c_str(), to.c_str(), FALSE);
}

void removeAll(const std::wstring& path) {
  removeTree(path);
}

namespace {

// rel is the path below root, empty at the top: from rel "folder\sub" the entry deep.txt is listed
// as "folder\sub\deep.txt". Folders are not listed themselves, so an empty one leaves no trace in
// the result.
void walk(const std::wstring& root, const std::wstring& rel, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW((root + (rel.empty() ? L"" : L"\\" + rel) + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = d.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring child = rel.empty() ? name : rel + L"\\" + name;
    // A folder that is a reparse point is listed like a file; entering it could leave the tree or
    // go round in a circle.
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
  // The order in which the system lists files is not fixed; sorting lets outsideWhole compare with
  // a written list.
  std::sort(out.begin(), out.end());
  return out;
}

bool linkPresent(const std::wstring& link) {
  WIN32_FIND_DATAW d;
  // The search reads the entry in the parent folder and does not open what the link leads to.
  HANDLE h = FindFirstFileW(link.c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

namespace {

// Wine's own export: the Unix path of a Windows one, allocated on the process heap.
std::wstring unixPath(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  // The export exists only under Wine. Elsewhere the result is empty, which makes runUnix return
  // false and makeLink give up its second way.
  auto toUnix = systemFunction<ToUnix>(L"kernel32.dll", "wine_get_unix_file_name");
  if (!toUnix) return {};
  char* raw = toUnix(path.c_str());
  if (!raw) return {};
  std::wstring out = engine::wideFromUtf8(raw);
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
  // A mark left by an earlier command would end the wait at once.
  DeleteFileW(mark.c_str());
  // The semicolon runs touch even when the command failed, so true means that it ended, not that
  // it worked. This is why makeLink looks for the link afterwards.
  std::wstring line = L"sh -c \"" + command + L"; touch '" + unixMark + L"'\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  bool done = waitUntil([&] { return GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES; });
  DeleteFileW(mark.c_str());
  return done;
}

// Within single quotes the shell leaves spaces and dollar signs in a path alone.
std::wstring quoted(const std::wstring& s) {
  return L"'" + s + L"'";
}

// The Unix path of the link's own name: its folder's path and its name, so that nothing resolves it.
std::wstring unixLinkPath(const std::wstring& link) {
  std::wstring folder = unixPath(folderOf(link));
  // An empty folder path stays empty so that makeLink can see the failure; with the name added it
  // would point into the Unix root.
  return folder.empty() ? folder : folder + L"/" + leafOf(link);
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
      // dwReserved0 holds the reparse tag only when the reparse attribute is set, so both are
      // tested. The tag tells a symbolic link from other reparse points such as junctions.
      if ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && d.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
        return LinkKind::native;
      }
    }
  }
  std::wstring from = unixLinkPath(link);
  std::wstring to = unixPath(target);
  if (from.empty() || to.empty() || !runUnix(L"ln -s " + quoted(to) + L" " + quoted(from))) {
    return LinkKind::none;
  }
  return linkPresent(link) ? LinkKind::unix : LinkKind::none;
}

void dropLink(const std::wstring& link, LinkKind kind) {
  if (kind == LinkKind::native) {
    deleteEntry(link);
  } else if (kind == LinkKind::unix) {
    // rm on the link's own name, without a trailing separator, never reaches into its target; it also
    // takes a link whose target is gone, which Wine no longer shows.
    runUnix(L"rm -f " + quoted(unixLinkPath(link)));
  }
}

OutsideLinks::OutsideLinks(std::wstring outside) : _outside(std::move(outside)) {
  // The parameter has been moved from by now, so the member is used.
  removeAll(_outside);
}

OutsideLinks::~OutsideLinks() {
  // The links go first, while their target still exists.
  dropLinks();
  removeAll(_outside);
}

void OutsideLinks::dropLinks() {
  for (const Made& m : _made)
    dropLink(m.path, m.kind);
  _made.clear();
}

bool OutsideLinks::linkFrom(const std::wstring& at) {
  // The outside is laid once, so later calls for other places link to the same files and do not
  // repair a change that outsideWhole should find.
  if (!exists(_outside)) {
    writeFile(_outside + L"\\folder\\keep.txt", "keep");
    writeFile(_outside + L"\\folder\\sub\\deep.txt", "deep");
    writeFile(_outside + L"\\file.txt", "file");
  }
  bool all = true;
  for (bool folder : {true, false}) {
    const std::wstring link = at + (folder ? L"\\linked" : L"\\linked.txt");
    const LinkKind kind = makeLink(link, _outside + (folder ? L"\\folder" : L"\\file.txt"), folder);
    // Failed links are recorded too, with kind none, which dropLink ignores. The second link is
    // still tried when the first fails.
    _made.push_back({link, kind});
    all = all && kind != LinkKind::none;
  }
  return all;
}

bool OutsideLinks::outsideWhole() const {
  // Comparing the whole list finds added files as well as missing ones. The names stand in the
  // order filesBelow sorts them.
  return filesBelow(_outside) ==
             std::vector<std::wstring>{L"file.txt", L"folder\\keep.txt", L"folder\\sub\\deep.txt"} &&
         readFile(_outside + L"\\file.txt") == "file" &&
         readFile(_outside + L"\\folder\\keep.txt") == "keep" &&
         readFile(_outside + L"\\folder\\sub\\deep.txt") == "deep";
}

namespace {
constexpr wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
}

ShellFolderAt::ShellFolderAt(const wchar_t* valueName, const std::wstring& path) : _name(valueName) {
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  // RRF_NOEXPAND keeps variables such as %USERPROFILE% as written, so that the destructor puts
  // back the text and not the path it stood for.
  _had =
      RegGetValueW(HKEY_CURRENT_USER, kShellFolders, valueName,
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buf, &size) == ERROR_SUCCESS;
  if (_had) _was = buf;
  // The size is in bytes and includes the terminator: a path of 4 characters takes (4 + 1) * 2 =
  // 10.
  RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, valueName, REG_EXPAND_SZ, path.c_str(),
                  static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

ShellFolderAt::~ShellFolderAt() {
  if (_had) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, _name.c_str(), REG_EXPAND_SZ, _was.c_str(),
                    static_cast<DWORD>((_was.size() + 1) * sizeof(wchar_t)));
  } else {
    // A value that was not there before is removed again, not left behind empty.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, _name.c_str());
  }
}

void setRegString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

std::optional<std::wstring> regString(const std::wstring& key, const std::wstring& name) {
  DWORD size = 0;
  // The first call only asks for the size in bytes; the second fills the buffer. A missing value
  // or one of another type, such as a DWORD, gives nullopt.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring out(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, out.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size counts the terminator: "ab" reports at least 6 bytes, so 3 characters, and is cut
  // back to 2 here.
  out.resize(wcsnlen(out.c_str(), out.size()));
  return out;
}

std::optional<DWORD> regDword(const std::wstring& key, const std::wstring& name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool regKeyExists(const std::wstring& key) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

bool regValueExists(const std::wstring& key, const std::wstring& name) {
  return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

void deleteRegValues(const std::wstring& key, std::initializer_list<const wchar_t*> names) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  // One name that is missing does not stop the others from being deleted.
  for (const wchar_t* name : names)
    RegDeleteValueW(k, name);
  RegCloseKey(k);
}

void deleteRegTree(const std::wstring& key) {
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

COLORREF Pixels::at(int x, int y) const {
  // With a width of 100, the pixel at x 5, y 2 starts at (2 * 100 + 5) * 3 = 615. x and y must lie
  // within the picture; they are not checked.
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return RGB(p[0], p[1], p[2]);
}

Pixels grab(HWND window, const RECT& rect) {
  // Paints the window before the copy, without waiting for the message loop, so the picture is not
  // an old one.
  if (window) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pixels s;
  s.width = rect.right - rect.left;
  s.height = rect.bottom - rect.top;
  // A null window gives the screen's device context, so rect is in client coordinates with a
  // window and in screen coordinates without.
  HDC source = GetDC(window);
  HDC mem = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = s.width;
  // A negative height puts the top row first, the order that Pixels and encodePng use.
  info.bmiHeader.biHeight = -s.height;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row needs no padding, so pixel i is simply at byte i * 4.
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, s.width, s.height, source, rect.left, rect.top, SRCCOPY);
  // GDI may hold drawing calls back; they must be finished before the bitmap's memory is read
  // directly.
  GdiFlush();
  const auto* bgra = static_cast<const uint8_t*>(bits);
  s.rgb.reserve(static_cast<size_t>(s.width) * s.height * 3);
  for (int i = 0; i < s.width * s.height; ++i) {
    // The bitmap stores blue, green, red and an unused byte, so the order is turned round.
    s.rgb.push_back(bgra[i * 4 + 2]);
    s.rgb.push_back(bgra[i * 4 + 1]);
    s.rgb.push_back(bgra[i * 4 + 0]);
  }
  // The bitmap must leave the device context before it is deleted. Its memory goes with it, so the
  // pixels are copied out above.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(window, source);
  return s;
}

void savePicture(const Pixels& pixels, const wchar_t* name) {
  makeFolders(screensFolder());
  writeFile(screensFolder() + L"\\" + name, encodePng(pixels.width, pixels.height, pixels.rgb));
}
