// Entry of pondlark-setup.exe: safe DLL loading, the switches, the log, the removal flow.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_log.h"
#include "pondlark-setup/switches.h"
#include "pondlark-setup/uninstall_flow.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Started from a downloads folder, it must not pick up DLLs lying beside it. Looked up by name: Windows 7
  // without its loader update lacks the function, and the program must still start there.
  using SetDirs = BOOL(WINAPI*)(DWORD);
  if (auto set = reinterpret_cast<SetDirs>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }

  std::vector<std::wstring> args;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i)
      args.emplace_back(argv[i]);
    LocalFree(argv);
  }
  const Switches switches = parseSwitches(normalizeArgs(args));

  openSetupLog();
  logText(startLine(args));
  const int code = uninstallMain(switches.quiet, switches.nokill, switches.all);
  closeSetupLog();
  // The window thread may still be alive; end the process here rather than unwind around it.
  ExitProcess(static_cast<UINT>(code));
}
