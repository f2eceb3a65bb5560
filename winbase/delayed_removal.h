// The delayed removal of an install folder: once the program has ended, the system's command interpreter
// removes the folder with everything in it. It is never handed a folder that holds a link, a root, or a
// path it cannot quote.
#pragma once

#include <windows.h>

#include <string>

#include "winbase/folder_removal.h"

// Whether the folder may be handed to the delayed removal: scheduled when it may.
FolderRemoval folderRemovalCheck(const std::wstring& folder);

// Checks the folder again and starts the command without waiting for it. Answers scheduled, or why not;
// *error holds the system's error when the command could not be started.
FolderRemoval scheduleFolderRemoval(const std::wstring& folder, DWORD* error);
