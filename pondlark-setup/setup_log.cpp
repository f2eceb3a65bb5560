/*
 * Writes dated UTF-8 lines to a log file held open between openSetupLog and closeSetupLog; before,
 * after, or when opening failed, they go to the standard error stream.
 */
#include "pondlark-setup/setup_log.h"

#include <windows.h>

#include "engine/utf8.h"
#include "pondlark-setup/footprint.h"
#include "pondlark-setup/setup_format.h"
#include "winbase/system.h"

namespace {

HANDLE gLog = INVALID_HANDLE_VALUE;

void writeAll(HANDLE h, const std::string& bytes) {
  // GetStdHandle gives null when the process has no standard error stream; the line is then
  // dropped.
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

std::wstring setupLogPath() {
  std::wstring temp = tempFolder();
  if (temp.empty()) return {};
  return temp + L"\\" + kLogFileName;
}

void openSetupLog() {
  std::wstring path = setupLogPath();
  if (path.empty()) return;
  // Append access with OPEN_ALWAYS keeps what earlier runs wrote and puts each new line at the
  // end.
  gLog = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

void closeSetupLog() {
  if (gLog != INVALID_HANDLE_VALUE) CloseHandle(gLog);
  gLog = INVALID_HANDLE_VALUE;
}

void logText(std::wstring_view text) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::string line =
      engine::utf8FromWide(logLine(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, text));
  writeAll(gLog != INVALID_HANDLE_VALUE ? gLog : GetStdHandle(STD_ERROR_HANDLE), line);
}
