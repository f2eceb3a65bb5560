// Removing the install footprint's registry entries and shortcuts, the same way in both programs.
#pragma once

#include <windows.h>

#include <shlobj.h>

// The value of that name under the Run key; nothing when the key cannot be opened.
void deleteRunValue(const wchar_t* name);

// A key under HKEY_CURRENT_USER: with all its subkeys, or only when it has none.
void deleteRegKey(const wchar_t* path, bool withSubkeys);

// The file of that name in the known folder, when the folder can be looked up; never what a link leads to.
void deleteShortcut(REFKNOWNFOLDERID folder, const wchar_t* name);
