// Entry of pondlark.exe: safe DLL loading, the install step, one instance per logon, the main window.
#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/utf8.h"
#include "host/win32/host_geometry.h"
#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"
#include "host/win32/host_window.h"
#include "host/win32/install.h"
#include "host/win32/install_text.h"
#include "winbase/footprint.h"
#include "winbase/path_text.h"
#include "winbase/system.h"

namespace {

// Every argument after the program name in UTF-8; one that cannot be converted becomes empty.
std::vector<std::string> collectEntryArguments() {
  std::vector<std::string> out;
  for (const std::wstring& arg : commandLineArguments()) {
    // The empty string keeps the place, so the arguments after it do not move up.
    out.push_back(engine::isWellFormedWide(arg) ? engine::utf8FromWide(arg) : std::string());
  }
  return out;
}

// Gives the process a console of its own and points the C and C++ output streams at it. False when
// the process already has one, as AllocConsole then fails.
bool openDebugConsole() {
  if (!AllocConsole()) return false;
  if (!std::freopen("CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (!std::freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  return true;
}

void handOverToRunningInstance() {
  // Class and title together are the exact match; the title alone is the fallback.
  HWND window = FindWindowW(kWindowClass, kAppTitle);
  if (!window) window = FindWindowW(nullptr, kAppTitle);
  if (!window) return;
  // SW_SHOW brings back a window hidden in the tray, and SW_RESTORE then opens one that is
  // minimised.
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Comes first, so that it already applies to libraries loaded by the steps below.
  loadLibrariesFromSystemOnly();

  // Runs before the mutex is taken. Otherwise the installed copy could start while the installing
  // process still holds it, and would hand over to a process about to end.
  if (runInstallStep()) return 0;

  // The handle stays open until the process ends, which keeps the name taken. GetLastError has to
  // be read right after the call, since a later call may overwrite it.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kAppMutex);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    handOverToRunningInstance();
    return 0;
  }

  bool consoleOpened = false;
  // A parent's console is preferred; a new one is opened only under a debugger, and only then is
  // the flag set.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) consoleOpened = openDebugConsole();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto window = std::make_unique<HostWindow>(
      projectBeside(folderOf(ownProgramPath()), collectEntryArguments()), consoleOpened);
  if (!window->create(kAppTitle, POINT{kWindowOrigin.x, kWindowOrigin.y},
                      SIZE{kWindowSize.width, kWindowSize.height})) {
    window.reset();
    return 1;
  }
  window->setExitOnClose(true);
  MSG msg;
  // GetMessageW answers 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CoUninitialize();
  window.reset();
  return 0;
}
