/*
 * Deletes the current user's registry entries and shortcut files, one per call, and reports no
 * failure: an entry already gone passes silently.
 */
#include "winbase/footprint_removal.h"

#include "winbase/footprint.h"
#include "winbase/path_text.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"

void deleteRunValue(const wchar_t* name) {
  HKEY key;
  // KEY_SET_VALUE is the only right that deleting a value needs.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

void deleteRegKey(const wchar_t* path, bool withSubkeys) {
  if (withSubkeys) {
    RegDeleteTreeW(HKEY_CURRENT_USER, path);
  } else {
    RegDeleteKeyW(HKEY_CURRENT_USER, path);
  }
}

void deleteShortcut(REFKNOWNFOLDERID folder, const wchar_t* name) {
  const std::wstring dir = knownFolder(folder);
  if (!dir.empty()) deleteEntry(joinPath(dir, name));
}
