#include "winbase/delayed_removal.h"

#include "winbase/install_folder.h"
#include "winbase/path_text.h"
#include "winbase/process_start.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"

FolderRemoval folderRemovalCheck(const std::wstring& folder, const std::wstring& real) {
  const FolderRemoval refusal = folderRefusal(folder);
  if (refusal != FolderRemoval::scheduled) return refusal;
  // Its files may go, but the command could not name the folder.
  if (!quotableFolder(folder)) return FolderRemoval::unquotable;
  // Swapped for a link (or for another folder) since it was judged.
  if (!real.empty() && realLocation(folder) != real) return FolderRemoval::isLink;
  if (holdsLinks(folder)) return FolderRemoval::holdsLinks;
  return FolderRemoval::scheduled;
}

FolderRemoval scheduleFolderRemoval(const std::wstring& folder, const std::vector<std::wstring>& names,
                                    DWORD* error, const std::wstring& real) {
  const FolderRemoval how = folderRemovalCheck(folder, real);
  if (how != FolderRemoval::scheduled) return how;
  const auto command = delayedRemovalCommand(systemFolder(), folder, names);
  if (!command) {
    *error = ERROR_PATH_NOT_FOUND;  // the system folder is unknown
    return FolderRemoval::notStarted;
  }
  HANDLE process = startSystemProgram(L"cmd.exe", command->commandLine, error, command->currentFolder);
  if (!process) return FolderRemoval::notStarted;
  CloseHandle(process);
  return FolderRemoval::scheduled;
}
