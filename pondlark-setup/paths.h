// The uninstaller's guard over the folder it clears: only an installation of the app.
#pragma once

#include <string>
#include <string_view>

// Whether the uninstaller may clear the folder it runs from: only the recorded install location (or, with
// none recorded, the default one), never a root, and only while it holds the app's program file.
bool isInstallFolder(std::wstring_view ownFolder, std::wstring_view recordedLocation,
                     std::wstring_view defaultLocation, bool holdsApp);

// The expected install location: the recorded one, else the default.
std::wstring expectedInstallFolder(std::wstring_view recordedLocation, std::wstring_view defaultLocation);
