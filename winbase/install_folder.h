// Whether a folder is an installation of the app that may be cleared: the one judgement both Windows
// programs make before they remove an install folder or anything in it.
#pragma once

#include <string>

#include "winbase/folder_removal.h"

// scheduled when the folder is the app's to clear: a full path that is no root, no link itself, neither
// one of the user's or the system's folders nor a parent of one (the profile, every known folder such as
// Documents, Desktop, AppData and Program Files, the temporary folder, LocalAppData's Programs), nor any
// account's profile (a folder directly in the users folder), and holding the app's program file as a
// regular file. Otherwise why not. `real` (when given) receives where the folder really is, resolved now,
// for deleteWithin; a folder that cannot be opened is no installation.
FolderRemoval installFolderCheck(const std::wstring& folder, std::wstring* real = nullptr);

// The part of the check that still holds once the files are gone: no root, no link, no user's folder.
FolderRemoval folderRefusal(const std::wstring& folder);
