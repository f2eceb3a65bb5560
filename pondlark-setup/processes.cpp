/*
 * Detects and ends the running app for the removal. closeApp drives it: appRunning checks the
 * mutex and then the process list, eachProcess hands matching ids to killApp, and polling waits
 * for the app to vanish.
 */
#include "pondlark-setup/processes.h"

#include <tlhelp32.h>

#include "pondlark-setup/footprint.h"
#include "pondlark-setup/setup_log.h"
#include "pondlark-setup/setup_texts.h"
#include "winbase/system.h"
#include "winbase/text_format.h"

std::wstring StepErr::error() const {
  if (!err) return msg;
  return msg + L": " + errorText(*err);
}

void eachProcess(const wchar_t* image, const std::function<void(DWORD)>& callback) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return;
  DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W e;
  // Process32FirstW fails unless the size is set beforehand.
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (e.th32ProcessID == self) continue;
    if (CompareStringOrdinal(e.szExeFile, -1, image, -1, TRUE) == CSTR_EQUAL) callback(e.th32ProcessID);
  }
  CloseHandle(snap);
}

bool processExists(const wchar_t* image) {
  bool found = false;
  eachProcess(image, [&](DWORD) { found = true; });
  return found;
}

bool appRunning() {
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, kAppMutex);
  if (m) {
    CloseHandle(m);
    return true;
  }
  // Catches a process whose mutex is absent or cannot be opened.
  return processExists(kProgramName);
}

void killApp(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (!h) {
    logText(fillText(kLogOpenFailed, {static_cast<long long>(pid), errorText(GetLastError())}));
    return;
  }
  if (TerminateProcess(h, 1)) logText(fillText(kLogKilled, {static_cast<long long>(pid)}));
  CloseHandle(h);
}

std::optional<StepErr> closeApp(bool nokill) {
  if (!appRunning()) return std::nullopt;
  if (nokill) return StepErr{3, kErrAppRunning, std::nullopt};
  logText(kLogKilling);
  eachProcess(kProgramName, killApp);
  // Polls for at most 25 * 200 ms, about five seconds, and stops early once the app is gone; the
  // half second below is waited in either case.
  for (int i = 0; i < 25 && appRunning(); ++i)
    Sleep(200);
  Sleep(500);
  return std::nullopt;
}
