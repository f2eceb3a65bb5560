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

// Whether clearing the folder would clear the other one too: the same folder, or one of its parents. Both
// cleaned, letter case ignored.
bool coversFolder(std::wstring_view folder, std::wstring_view other);

// An absolute path in the form that lifts the classic length limit from file operations.
std::wstring longPath(const std::wstring& path);

// "\"" + program + "\"", then a blank and the arguments when there are any.
std::wstring quotedCommand(std::wstring_view program, std::wstring_view args = {});

// A folder the delayed removal's command can name: a full path, not a root, no quote that could break
// out of its quotes, and no "%" (allowed in user names) where the command would have to name it. The
// interpreter expands "%" in its command (and Wine's expands a variable's value once more), so a "%" in
// the folders above is kept out of the command: it runs in the parent folder and names the last element
// alone, which must then be free of "%", and the parent a drive path (the interpreter cannot run in a
// share).
bool quotableFolder(std::wstring_view folder);

// The command line of the system's command interpreter that removes the folder after about two seconds:
// the system folder's ping as the pause, then the folder's tree removal; and the folder it must run in,
// "" for any (the temporary folder). Nothing unless the folder is quotable and the system folder holds no
// "%" or quote.
struct RemovalCommand {
  std::wstring commandLine;
  std::wstring currentFolder;
};
std::optional<RemovalCommand> delayedRemovalCommand(std::wstring_view systemFolder, std::wstring_view folder);
