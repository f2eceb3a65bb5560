#include "host/win32/uninstall.h"

#include <windows.h>

#include <shlobj.h>

#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"
#include "host/win32/install.h"
#include "host/win32/install_text.h"
#include "host/win32/win_util.h"

void RunUninstall() {
  HKEY run;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
    RegDeleteValueW(run, kAppTitle);
    RegCloseKey(run);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  for (REFKNOWNFOLDERID id : {FOLDERID_Programs, FOLDERID_Desktop}) {
    const std::wstring folder = KnownFolderPath(id);
    if (!folder.empty()) DeleteFileW((folder + L"\\" + kShortcutName).c_str());
  }
  if (KnownFolderPath(FOLDERID_LocalAppData).empty()) return;
  // The interpreter waits about two seconds, by when this process has ended and its file is free.
  if (auto command = delayedRemovalCommand(SystemFolder(), InstallDirectory())) {
    if (HANDLE p = StartSystemTool(L"cmd.exe", *command)) CloseHandle(p);
  }
}
