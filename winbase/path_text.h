// Windows paths and command lines as plain text: cleaning, comparing, quoting, the delayed removal's command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Lexical cleaning with Windows rules: "/" becomes "\", repeated separators, "." and ".." elements go,
// no trailing separator except at a root. An empty path cleans to ".".
std::wstring cleanPath(std::wstring_view path);

// The folder that holds a file: everything before the last separator, cleaned.
std::wstring folderOf(std::wstring_view path);

// The last element of a path: everything after the last separator.
std::wstring leafOf(std::wstring_view path);

std::wstring joinPath(std::wstring_view folder, std::wstring_view name);

// Both cleaned, then compared ignoring letter case.
bool samePath(std::wstring_view a, std::wstring_view b);

// "C:\", "\", "\\server\share", or a path of no folder at all ("", "C:"): nothing above it to keep.
bool isRootPath(std::wstring_view path);

// An absolute path in the form that lifts the classic length limit from file operations.
std::wstring longPath(const std::wstring& path);

// "\"" + program + "\"", then a blank and the arguments when there are any.
std::wstring quotedCommand(std::wstring_view program, std::wstring_view args = {});

// A folder the delayed removal's command can name: a full path, not a root, and nothing in it that could
// break out of its quotes or be expanded.
bool quotableFolder(std::wstring_view folder);

// The command line of the system's command interpreter that removes the folder after about two seconds:
// the system folder's ping as the pause, then the folder's tree removal. Nothing unless both folders
// are quotable.
std::optional<std::wstring> delayedRemovalCommand(std::wstring_view systemFolder, std::wstring_view folder);
