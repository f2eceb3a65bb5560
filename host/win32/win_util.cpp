/*
 * Wraps Win32 look-ups so that callers get plain strings and numbers, with failure shown as an
 * empty string, false or a fallback value. Texts are converted in two passes, one to measure and
 * one to fill. The DPI functions try the newer per-monitor or per-window call, found at run time
 * and remembered, and fall back to ScreenDpi. Apart from those remembered pointers nothing is kept
 * between calls.
 */
#include "host/win32/win_util.h"

#include <shellapi.h>

std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so n counts no terminator: the two bytes of "é" give n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The output is cleared first, so it is empty after a failure. Empty input needs its own answer
// because the system call rejects a length of 0, which would read as ill-formed text.
bool WideToUtf8(std::wstring_view text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                              nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                      n, nullptr, nullptr);
  return true;
}

std::vector<std::wstring> CommandLineArguments() {
  std::vector<std::wstring> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i)
      args.emplace_back(argv[i]);
    // The array and its strings are one block, so this single call frees them all, after the
    // copies are made.
    LocalFree(argv);
  }
  return args;
}

std::wstring OwnProgramPath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A buffer that is too small gives a cut path and n equal to its size, so only a smaller n
    // proves the path whole. The size doubles from 260 up to 33280, the first step past 32768, and
    // then the search gives up.
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::wstring KnownFolderPath(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw) out = raw;
  // Needed after a failed call too; a null pointer is allowed.
  CoTaskMemFree(raw);
  return out;
}

std::wstring TempFolder() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // A result above MAX_PATH is the size that would have been needed, and the buffer then holds no
  // path.
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring out(buf, n);
  // Stops at three characters so that a root such as "C:\" keeps its separator; "C:\Temp\" becomes
  // "C:\Temp".
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
    out.pop_back();
  return out;
}

std::wstring SystemFolder() {
  wchar_t buf[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(buf, n);
}

bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // The invalid value has all bits set, the directory bit included, so without the first test a
  // missing path would pass as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

UINT ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

UINT MonitorDpi(HMONITOR monitor) {
  // The per-monitor call lives in a library the host does not otherwise use; it comes from the system
  // folder only.
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static GetDpiForMonitorFn fn = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT x = 0, y = 0;
  if (fn && monitor && SUCCEEDED(fn(monitor, 0 /* effective DPI */, &x, &y)) && x) return x;
  return ScreenDpi();
}

UINT WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static GetDpiForWindowFn fn = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  // GetDpiForWindow answers 0 for an invalid window, which also leads to the screen's DPI.
  if (fn && window)
    if (UINT dpi = fn(window)) return dpi;
  return ScreenDpi();
}
