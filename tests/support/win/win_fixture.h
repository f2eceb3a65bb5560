// Starting and driving the Windows programs under Wine, and what their tests lay down and read back:
// processes, files, links, the registry, pictures of the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// Folders of the test run.
std::wstring binFolder();      // the test program and the programs under test
std::wstring screensFolder();  // pictures kept for review

// A program started by a test; ended (if still running) by endProgram.
struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
};
// Started in the temporary folder; nothing when it cannot be started.
Child startProgram(const std::wstring& exe, const std::wstring& args);
// The exit code, or STILL_ACTIVE when it did not end within the time.
DWORD waitExit(const Child& child, DWORD ms);
void endProgram(Child& child);
bool waitUntil(const std::function<bool()>& condition, DWORD ms = 10000);
// Pumps this thread's messages while waiting.
bool pumpUntil(const std::function<bool()>& condition, DWORD ms = 10000);

bool anyProcess(const wchar_t* image);
// Ends every process of that image (ignoring case) but this one.
void endProcesses(const wchar_t* image);
// Waits until no delayed folder removal runs any more (its interpreter and its pause both ended).
bool delayedRemovalsDone(DWORD ms = 20000);

// Files.
void makeFolders(const std::wstring& path);
void writeFile(const std::wstring& path, const std::string& content);
std::string readFile(const std::wstring& path);  // "" when missing
bool exists(const std::wstring& path);
void copyFile(const std::wstring& from, const std::wstring& to);
// Removes a file or folder with everything in it, never following a link.
void removeAll(const std::wstring& path);
// Relative paths, sorted; a link is listed as an entry and never walked into.
std::vector<std::wstring> filesBelow(const std::wstring& folder);

// Links, made the way this system allows: its own symbolic links, or under Wine a Unix symbolic link made
// from the Unix side, which Wine shows as a plain file or as a folder reparse point and follows on open.
enum class LinkKind { none, native, unix };
LinkKind makeLink(const std::wstring& link, const std::wstring& target, bool folder);
// Removes a link that makeLink made, never what it leads to.
void dropLink(const std::wstring& link, LinkKind kind);
bool linkPresent(const std::wstring& link);  // the link itself, whether or not its target exists

// A folder and a file outside the folder under test, and links to them from inside it. It starts with no
// outside left from an earlier run; the links are dropped and the outside removed when it goes.
class OutsideLinks {
 public:
  explicit OutsideLinks(std::wstring outside);
  ~OutsideLinks();
  OutsideLinks(const OutsideLinks&) = delete;
  OutsideLinks& operator=(const OutsideLinks&) = delete;

  // Lays the outside (a folder with a file and a subfolder, and a file) when it is not there yet, and links
  // at\linked to its folder and at\linked.txt to its file. False when this system makes no links.
  bool linkFrom(const std::wstring& at);
  // The outside holds what was laid, each file with its text.
  bool outsideWhole() const;
  // Drops the links made, so that the folder they are in can go.
  void dropLinks();

  struct Made {
    std::wstring path;
    LinkKind kind;
  };
  const std::vector<Made>& made() const { return _made; }

 private:
  std::wstring _outside;
  std::vector<Made> _made;
};

// Points one of the user's known folders (by its value name under "User Shell Folders": "Personal" for
// Documents, "Local AppData" for LocalAppData) at the path, and back on destruction. Programs started
// after it see the new place.
class ShellFolderAt {
 public:
  ShellFolderAt(const wchar_t* valueName, const std::wstring& path);
  ~ShellFolderAt();
  ShellFolderAt(const ShellFolderAt&) = delete;
  ShellFolderAt& operator=(const ShellFolderAt&) = delete;

 private:
  std::wstring _name;
  bool _had = false;
  std::wstring _was;
};

// Registry under HKEY_CURRENT_USER.
void setRegString(const std::wstring& key, const std::wstring& name, const std::wstring& value);
std::optional<std::wstring> regString(const std::wstring& key, const std::wstring& name);
std::optional<DWORD> regDword(const std::wstring& key, const std::wstring& name);
bool regKeyExists(const std::wstring& key);
bool regValueExists(const std::wstring& key, const std::wstring& name);
void deleteRegValues(const std::wstring& key, std::initializer_list<const wchar_t*> names);
void deleteRegTree(const std::wstring& key);

// Pixels as RGB rows.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  COLORREF at(int x, int y) const;
};
// What a window's client area shows, painted now; or, without a window, the screen in the rectangle.
Pixels grab(HWND window, const RECT& rect);
// Kept as a PNG under the screens folder.
void savePicture(const Pixels& pixels, const wchar_t* name);
