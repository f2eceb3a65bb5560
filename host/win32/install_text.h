// The install step's decisions and texts that need no system call: switches, the command lines it starts,
// the registry values it writes, the lines of its log and the files it copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whether the arguments after the program name hold the switch exactly (case and all).
bool hasSwitch(const std::vector<std::wstring>& args, std::wstring_view name);

// The Run value starts the program at sign-in; quoted, as the uninstall command is.
std::wstring runValueText(std::wstring_view programFile);
std::wstring uninstallCommand(std::wstring_view programFile);

// The command line that ends every process of an image.
std::wstring taskkillCommand(std::wstring_view image);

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
