#include "winbase/delayed_removal.h"

#include "winbase/path_text.h"
#include "winbase/process_start.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"

FolderRemoval folderRemovalCheck(const std::wstring& folder) {
  if (!quotableFolder(folder)) return FolderRemoval::unquotable;
  if (holdsLinks(folder)) return FolderRemoval::holdsLinks;
  return FolderRemoval::scheduled;
}

FolderRemoval scheduleFolderRemoval(const std::wstring& folder, DWORD* error) {
  const FolderRemoval how = folderRemovalCheck(folder);
  if (how != FolderRemoval::scheduled) return how;
  const auto command = delayedRemovalCommand(systemFolder(), folder);
  if (!command) {
    *error = ERROR_PATH_NOT_FOUND;  // the system folder is unknown
    return FolderRemoval::notStarted;
  }
  HANDLE process = startSystemProgram(L"cmd.exe", *command, error);
  if (!process) return FolderRemoval::notStarted;
  CloseHandle(process);
  return FolderRemoval::scheduled;
}
