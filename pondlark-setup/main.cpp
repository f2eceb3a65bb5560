// Entry of pondlark-setup.exe: safe DLL loading, the switches, the log, the removal flow.
#include <windows.h>

#include <string>
#include <vector>

#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_log.h"
#include "pondlark-setup/switches.h"
#include "pondlark-setup/uninstall_flow.h"
#include "winbase/system.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  loadLibrariesFromSystemOnly();
  const std::vector<std::wstring> args = commandLineArguments();
  const Switches switches = parseSwitches(normalizeArgs(args));

  openSetupLog();
  logText(startLine(args));
  const int code = uninstallMain(switches.quiet, switches.nokill, switches.all);
  closeSetupLog();
  // The window thread may still be alive; end the process here rather than unwind around it.
  ExitProcess(static_cast<UINT>(code));
}
