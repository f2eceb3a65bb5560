// Windows paths and command lines as plain text: cleaning, comparing, quoting, the delayed removal's command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A folder that can be judged at all: a full path, not a root, and no quote in it.
bool fullFolderPath(std::wstring_view folder);

// Whether the folder lies directly in the other one: its parent is that folder. Both cleaned, letter case
// ignored.
bool directlyIn(std::wstring_view folder, std::wstring_view parent);

// A folder the delayed removal's command can name: a full folder path, and no "%" (allowed in user names)
// where the command would have to name it. The interpreter expands "%" in its command (and Wine's expands
// a variable's value once more), so a "%" in the folders above is kept out of the command: it runs in the
// parent folder and names the last element alone, which must then be free of "%", and the parent a drive
// path (the interpreter cannot run in a share).
bool quotableFolder(std::wstring_view folder);

// The command line of the system's command interpreter that removes what is left of a folder after about
// two seconds, the system folder's ping being the pause: the named files lying directly in it, then the
// folder itself when that leaves it empty. Nothing is removed recursively, so a link made inside the
// folder meanwhile is never followed: the folder then stays. Each name is matched with a wildcard in
// place of its first character and of any "%": the interpreter skips a folder that has come to bear the
// name rather than emptying it, and never sees a "%" to expand. Names are taken in order while the line
// stays within the interpreter's limit; `named` says how many were. Also the folder it must run in, ""
// for any (the temporary folder). Nothing unless the folder is quotable and the system folder holds no
// "%" or quote.
struct RemovalCommand {
  std::wstring commandLine;
  std::wstring currentFolder;
  size_t named = 0;
};
std::optional<RemovalCommand> delayedRemovalCommand(std::wstring_view systemFolder, std::wstring_view folder,
                                                    const std::vector<std::wstring>& names);

// The names the delayed removal is given for a folder: the program's own file when it lies directly in the
// folder, then each file that would not go lying directly in it, each once, as many as its command takes.
// `allLeftNamed` whether every file that would not go is among them; those that are not stay, and the
// folder with them.
struct RemovalNames {
  std::vector<std::wstring> names;
  bool allLeftNamed = true;
};
RemovalNames removalNames(std::wstring_view systemFolder, std::wstring_view folder,
                          std::wstring_view ownProgram, const std::vector<std::wstring>& left);
