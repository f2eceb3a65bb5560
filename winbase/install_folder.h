// Whether a folder is an installation of the app that may be cleared: the one judgement both Windows
// programs make before they remove an install folder or anything in it.
#pragma once

#include <string>
#include <vector>

#include "winbase/folder_removal.h"

// The folders no install folder may be or hold: the user's profile and known folders, the system's
// program and data folders, the temporary folder, each as named and where it really is. Those that cannot
// be looked up are left out.
std::vector<std::wstring> protectedFolders();

// scheduled when the folder is the app's to clear: a full path that is no root, no link itself, neither
// a protected folder nor a parent of one, and holding the app's program file as a regular file. Otherwise
// why not. `real` (when given) receives where the folder really is, resolved now, for deleteWithin; a
// folder that cannot be opened is no installation.
FolderRemoval installFolderCheck(const std::wstring& folder, std::wstring* real = nullptr);

// The part of the check that still holds once the files are gone: root, link, protected folder.
FolderRemoval folderRefusal(const std::wstring& folder);
