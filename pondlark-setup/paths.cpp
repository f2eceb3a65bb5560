/*
 * Picks the recorded location over the default and compares it with the program's own folder. An
 * empty path on either side is a mismatch, decided before samePath is asked.
 */
#include "pondlark-setup/paths.h"

#include "winbase/path_text.h"

std::wstring expectedInstallFolder(std::wstring_view recordedLocation, std::wstring_view defaultLocation) {
  return std::wstring(recordedLocation.empty() ? defaultLocation : recordedLocation);
}

bool isInstallLocation(std::wstring_view ownFolder, std::wstring_view recordedLocation,
                       std::wstring_view defaultLocation) {
  std::wstring expected = expectedInstallFolder(recordedLocation, defaultLocation);
  if (expected.empty() || ownFolder.empty()) return false;
  return samePath(ownFolder, expected);
}
