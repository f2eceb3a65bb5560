// The delayed removal of an install folder: once the program has ended, the system's command interpreter
// removes the folder with everything in it. It is never handed a folder that is not the app's to clear
// (installFolderCheck's refusals), nor one that holds a link.
#pragma once

#include <windows.h>

#include <string>

#include "winbase/folder_removal.h"

// Whether the folder may be handed to the delayed removal: scheduled when it may. With `real` (where the
// folder really was when it was judged) the folder must still really be there.
FolderRemoval folderRemovalCheck(const std::wstring& folder, const std::wstring& real = {});

// Checks the folder again and starts the command without waiting for it. Answers scheduled, or why not;
// *error holds the system's error when the command could not be started.
FolderRemoval scheduleFolderRemoval(const std::wstring& folder, DWORD* error, const std::wstring& real = {});
