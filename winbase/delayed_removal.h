// The delayed removal of what is left of an install folder once the program has ended: the system's command
// interpreter deletes the named files lying directly in it (the program's own file, those that would not go
// before) and then the folder, if that leaves it empty; it never recurses. It is never handed a folder that
// is not the app's to clear (installFolderCheck's refusals), nor one that holds a link.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "winbase/folder_removal.h"

// Whether the folder may be handed to the delayed removal: scheduled when it may. With `real` (where the
// folder really was when it was judged) the folder must still really be there.
FolderRemoval folderRemovalCheck(const std::wstring& folder, const std::wstring& real = {});

// Checks the folder again and starts the command without waiting for it, naming the files given by their
// names in the folder. Answers scheduled, or why not; *error holds the system's error when the command
// could not be started.
FolderRemoval scheduleFolderRemoval(const std::wstring& folder, const std::vector<std::wstring>& names,
                                    DWORD* error, const std::wstring& real = {});
