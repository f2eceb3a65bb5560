// Where the uninstaller expects the installation: the recorded install location, else the default one.
#pragma once

#include <string>
#include <string_view>

// Whether the folder it runs from is where the app was installed: the recorded install location (or, with
// none recorded, the default one). Whether that folder may be cleared is installFolderCheck's to judge.
bool isInstallLocation(std::wstring_view ownFolder, std::wstring_view recordedLocation,
                       std::wstring_view defaultLocation);

// The expected install location: the recorded one, else the default.
std::wstring expectedInstallFolder(std::wstring_view recordedLocation, std::wstring_view defaultLocation);
