#include "host/win32/install_log.h"

#include <windows.h>

#include "engine/utf8.h"
#include "host/win32/host_names.h"
#include "winbase/system.h"

std::wstring installLogPath() {
  std::wstring temp = tempFolder();
  return temp.empty() ? std::wstring() : temp + L"\\" + kInstallLogName;
}

void appendInstallLog(const std::wstring& text) {
  const std::wstring path = installLogPath();
  if (path.empty()) return;
  // Shared for writing too: the installed copy starts while the installing process still writes its last
  // line, and neither line may be lost.
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // An unpaired surrogate in a path still gives a readable line.
  std::string line = engine::utf8FromWide(text) + "\r\n";
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
}
