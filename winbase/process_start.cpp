#include "winbase/process_start.h"

#include "winbase/path_text.h"
#include "winbase/system.h"

HANDLE startSystemProgram(const wchar_t* exeName, const std::wstring& commandLine, DWORD* error,
                          const std::wstring& currentFolder) {
  const std::wstring system = systemFolder();
  if (system.empty()) {
    if (error) *error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  const std::wstring cwd = currentFolder.empty() ? tempFolder() : currentFolder;
  const std::wstring exe = joinPath(system, exeName);
  std::wstring line = commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      cwd.empty() ? system.c_str() : cwd.c_str(), &si, &pi)) {
    if (error) *error = GetLastError();
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}
