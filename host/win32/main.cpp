// Entry of pondlark.exe: safe DLL loading, the install step, one instance per logon, the main window.
#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "host/win32/host_geometry.h"
#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"
#include "host/win32/host_window.h"
#include "host/win32/install.h"
#include "host/win32/install_text.h"
#include "host/win32/win_util.h"

namespace {

// Every argument after the program name in UTF-8; one that cannot be converted becomes empty.
std::vector<std::string> CollectEntryArguments() {
  std::vector<std::string> out;
  for (const std::wstring& arg : CommandLineArguments()) {
    std::string utf8;
    if (!WideToUtf8(arg, utf8)) utf8.clear();
    out.push_back(std::move(utf8));
  }
  return out;
}

bool OpenDebugConsole() {
  if (!AllocConsole()) return false;
  if (!std::freopen("CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (!std::freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  return true;
}

void HandOverToRunningInstance() {
  HWND window = FindWindowW(kWindowClass, kAppTitle);
  if (!window) window = FindWindowW(nullptr, kAppTitle);
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Started from a downloads folder, it must not pick up libraries lying beside it. Looked up by name: a
  // system without the loader update lacks the function, and the program must still start there.
  using SetDirs = BOOL(WINAPI*)(DWORD);
  if (auto set = SystemFunction<SetDirs>(L"kernel32.dll", "SetDefaultDllDirectories"))
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);

  if (RunInstallStep()) return 0;

  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    HandOverToRunningInstance();
    return 0;
  }

  bool consoleOpened = false;
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) consoleOpened = OpenDebugConsole();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto window = std::make_unique<HostWindow>(
      ProjectBeside(folderOfPath(OwnProgramPath()), CollectEntryArguments()), consoleOpened);
  if (!window->Create(kAppTitle, POINT{kWindowOrigin.x, kWindowOrigin.y},
                      SIZE{kWindowSize.width, kWindowSize.height})) {
    window.reset();
    return 1;
  }
  window->SetExitOnClose(true);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CoUninitialize();
  window.reset();
  return 0;
}
