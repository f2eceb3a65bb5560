#include "host/win32/uninstall.h"

#include <windows.h>

#include <shlobj.h>

#include "host/win32/host_texts.h"
#include "host/win32/install.h"
#include "host/win32/install_log.h"
#include "winbase/delayed_removal.h"
#include "winbase/footprint.h"
#include "winbase/footprint_removal.h"
#include "winbase/install_folder.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"

void runUninstall() {
  deleteRunValue(kRunValue);
  deleteRegKey(kUninstallKey, true);
  deleteShortcut(FOLDERID_Programs, kShortcutName);
  deleteShortcut(FOLDERID_Desktop, kShortcutName);
  if (knownFolder(FOLDERID_LocalAppData).empty()) return;

  const std::wstring dir = installDirectory();
  if (!folderExists(dir)) return;  // removed already
  auto tell = [&](FolderRemoval how, DWORD error) {
    appendInstallLog(kLogUninstallTag + removalLine(how, dir, errorText(error)));
    appendInstallLog(kLogUninstallTag + std::wstring(kLogNotice) + folderLeftText(how, dir));
  };
  // Judged as the uninstaller judges it: a folder that is a link, or someone's folder, is left whole.
  std::wstring real;
  const FolderRemoval ours = installFolderCheck(dir, &real);
  if (ours != FolderRemoval::scheduled) {
    tell(ours, 0);
    return;
  }

  // The interpreter's tree removal would follow a link out of the folder: each goes first, itself, and
  // while one stays the folder is left to the user.
  for (const LinkRemoval& link : removeLinks(dir, real))
    appendInstallLog(kLogUninstallTag + linkLine(link.path, link.error ? errorText(link.error) : L""));
  // It waits about two seconds, by when this process has ended and its file is free.
  DWORD error = 0;
  const FolderRemoval how = scheduleFolderRemoval(dir, &error, real);
  if (how != FolderRemoval::scheduled) tell(how, error);
}
