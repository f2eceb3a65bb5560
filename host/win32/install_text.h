// The install step's decisions and texts that need no system call: path comparison, switches, the command
// lines it starts, the registry values it writes, the lines of its log and the files it copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lower case, "/" as "\", no trailing "\".
std::wstring normalizePath(std::wstring_view path);
bool samePath(std::wstring_view a, std::wstring_view b);

// Everything before the last "\" or "/"; the whole path when it has neither.
std::wstring folderOfPath(std::wstring_view path);

// Whether the arguments after the program name hold the switch exactly (case and all).
bool hasSwitch(const std::vector<std::wstring>& args, std::wstring_view name);

// "\"" + program + "\"", then a blank and the arguments when there are any.
std::wstring quotedCommand(std::wstring_view program, std::wstring_view args = {});

// The Run value starts the program at sign-in; quoted, as the uninstall command is.
std::wstring runValueText(std::wstring_view programFile);
std::wstring uninstallCommand(std::wstring_view programFile);

// The command line that ends every process of an image.
std::wstring taskkillCommand(std::wstring_view image);

// The command line that removes the folder after about two seconds: the system folder's ping as the pause,
// then the folder's removal. Nothing when the folder is empty, a root, or holds a character that could break
// out of its quotes or be expanded.
std::optional<std::wstring> delayedRemovalCommand(std::wstring_view systemFolder, std::wstring_view folder);

// A result code in the log: as a signed 32-bit number.
std::wstring logCode(uint32_t code);
std::wstring installStartLine(std::wstring_view here, std::wstring_view dir);
std::wstring copyLine(uint32_t code);
std::wstring shortcutLine(bool desktop, uint32_t hresult);
std::wstring registryLine(bool run, bool uninst);
std::wstring launchFailedLine(uint32_t error);

// One file or folder the install copies.
struct CopyItem {
  std::wstring from, to;
  bool folder = false;
  friend bool operator==(const CopyItem& a, const CopyItem& b) {
    return a.from == b.from && a.to == b.to && a.folder == b.folder;
  }
};

// What the program's own files are in the start folder: the program file, installed under the program's
// name whatever it is called here; the uninstaller beside it when there is one; the data folder when it holds
// the app library. Nothing else of the start folder is the program's.
std::vector<CopyItem> ownFiles(std::wstring_view programFile, std::wstring_view installFolder,
                               bool uninstallerBeside, bool dataHoldsApp);
