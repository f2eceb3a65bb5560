#include "host/win32/uninstall.h"

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "host/win32/host_texts.h"
#include "host/win32/install.h"
#include "host/win32/install_log.h"
#include "winbase/delayed_removal.h"
#include "winbase/footprint.h"
#include "winbase/footprint_removal.h"
#include "winbase/install_folder.h"
#include "winbase/path_text.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"
#include "winbase/text_format.h"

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

  // Every file goes now, but this program's own, which is in use; the delayed command then deletes only
  // that and those that would not go, by name, and the folder when that leaves it empty. A link goes
  // itself; while one stays, so does the folder, left to the user.
  const std::wstring program = ownProgramPath();
  std::vector<std::wstring> left;
  for (const std::wstring& file : listFiles(dir, program)) {
    const DWORD err = deleteWithin(file, real);
    if (err == kErrorStoppedOnLink) {
      appendInstallLog(kLogUninstallTag + linkLine(file, errorText(err)));
    } else if (err && !isMissing(err)) {
      appendInstallLog(kLogUninstallTag + fileLeftLine(file, errorText(err)));
      left.push_back(file);
    }
  }
  for (const LinkRemoval& link : removeLinks(dir, real))
    appendInstallLog(kLogUninstallTag + linkLine(link.path, link.error ? errorText(link.error) : L""));
  removeEmptyDirs(dir, real);

  // It waits about two seconds, by when this process has ended and its file is free.
  const RemovalNames names = removalNames(systemFolder(), dir, program, left);
  DWORD error = 0;
  const FolderRemoval how = scheduleFolderRemoval(dir, names.names, &error, real);
  if (how != FolderRemoval::scheduled) {
    tell(how, error);
  } else if (!names.allLeftNamed) {
    appendInstallLog(kLogUninstallTag + std::wstring(kLogNotice) +
                     filesLeftText(static_cast<int>(left.size()), dir));
  }
}
