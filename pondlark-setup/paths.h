// Path handling of the uninstaller in plain text: cleaning, comparing, the install-folder guard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Lexical cleaning with Windows rules: "/" becomes "\", repeated separators, "." and ".." elements go,
// no trailing separator except at a root. An empty path cleans to ".".
std::wstring cleanPath(std::wstring_view path);

// The folder that holds a file: everything before the last separator, cleaned.
std::wstring folderOf(std::wstring_view path);

std::wstring joinPath(std::wstring_view folder, std::wstring_view name);

// Both cleaned, then compared ignoring letter case.
bool samePath(std::wstring_view a, std::wstring_view b);

// "C:\", "\", "\\server\share": a path with nothing above it.
bool isRootPath(std::wstring_view path);

// Whether the uninstaller may clear the folder it runs from: only the recorded install location (or, with
// none recorded, the default one), never a root, and only while it holds the app's program file.
bool isInstallFolder(std::wstring_view ownFolder, std::wstring_view recordedLocation,
                     std::wstring_view defaultLocation, bool holdsApp);

// The expected install location: the recorded one, else the default.
std::wstring expectedInstallFolder(std::wstring_view recordedLocation, std::wstring_view defaultLocation);

// The command line that removes the folder after a pause, or nothing when the folder's text could break
// out of its quotes or be expanded by the command interpreter.
std::optional<std::wstring> delayedRemovalCommand(std::wstring_view folder);
