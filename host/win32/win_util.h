// Small system look-ups of the host: texts between UTF-8 and UTF-16, its own path, folders, DPI.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <string_view>
#include <vector>

// UTF-16 from UTF-8; ill-formed input is converted as the system does, not refused.
std::wstring Utf8ToWide(std::string_view text);
// UTF-8 from UTF-16; false when the text holds an unpaired surrogate.
bool WideToUtf8(std::wstring_view text, std::string& out);

// The program's arguments after the program name, split by the system's rules.
std::vector<std::wstring> CommandLineArguments();

// The full path of the running program file, empty when it cannot be read.
std::wstring OwnProgramPath();
// The path of a known folder of the current user, empty when it cannot be obtained.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id);
// The system's temporary folder without a trailing separator, empty when unknown.
std::wstring TempFolder();
// The system folder (System32), empty when unknown.
std::wstring SystemFolder();

bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);

// DPI of a monitor and of a window as the system reports them for this DPI-aware process; the screen's DPI
// where the system lacks the per-monitor calls.
UINT MonitorDpi(HMONITOR monitor);
UINT WindowDpi(HWND window);

// A function of a system library already loaded, looked up by name; null when missing.
template <typename Fn>
Fn SystemFunction(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}
