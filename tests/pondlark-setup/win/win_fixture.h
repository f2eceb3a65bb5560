// Helpers of the uninstaller's Windows tests: the install footprint in the Wine prefix, processes, the log.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

// Folders of the test run.
std::wstring binFolder();      // where the test program, pondlark-setup.exe and fake\pondlark.exe are
std::wstring screensFolder();  // where screenshots are kept for review
std::wstring installFolder();  // %LOCALAPPDATA%\Programs\Pondlark
std::wstring knownPath(REFKNOWNFOLDERID id);
std::wstring env(const wchar_t* name);

// Files.
void writeFile(const std::wstring& path, const std::string& content);
bool exists(const std::wstring& path);
void copyFile(const std::wstring& from, const std::wstring& to);
void makeFolders(const std::wstring& path);
void removeAll(const std::wstring& path);
// Relative paths, sorted; a link is listed as an entry and never walked into.
std::vector<std::wstring> filesBelow(const std::wstring& folder);
std::string readFileText(const std::wstring& path);

// Links, made the way this system allows: its own symbolic links, or under Wine a Unix symbolic link made
// from the Unix side, which Wine shows as a plain file or as a folder reparse point and follows on open.
enum class LinkKind { None, Native, Unix };
LinkKind makeLink(const std::wstring& link, const std::wstring& target, bool folder);
// Removes a link that makeLink made, never what it leads to.
void dropLink(const std::wstring& link, LinkKind kind);
bool linkPresent(const std::wstring& link);  // the link itself, whether or not its target exists

// Registry under HKEY_CURRENT_USER.
void setRegString(const std::wstring& key, const std::wstring& name, const std::wstring& value);
bool regKeyExists(const std::wstring& key);
bool regValueExists(const std::wstring& key, const std::wstring& name);

// Points the user's Documents known folder at a drive that does not exist, and back on destruction.
class DocumentsHidden {
 public:
  DocumentsHidden();
  ~DocumentsHidden();
  DocumentsHidden(const DocumentsHidden&) = delete;
  DocumentsHidden& operator=(const DocumentsHidden&) = delete;

 private:
  bool _had = false;
  std::wstring _was;
};

// Generic credentials.
void writeCredential(const std::wstring& target, const std::wstring& comment);
bool credentialExists(const std::wstring& target);
void deleteCredentialIfAny(const std::wstring& target);

// Processes.
struct Child {
  HANDLE process = nullptr;
  DWORD pid = 0;
};
Child startProgram(const std::wstring& exe, const std::wstring& args);
// The exit code, or STILL_ACTIVE when it did not end in time.
DWORD waitExit(const Child& child, DWORD ms);
void endProgram(Child& child);
bool waitUntil(const std::function<bool()>& condition, DWORD ms);
bool mutexExists();
bool anyProcess(const wchar_t* image);

// The uninstaller's log as text, "" when missing.
std::wstring readSetupLog();
std::wstring setupLogFile();

// The whole footprint of an installed app, the earlier products and the user's records.
struct Footprint {
  std::wstring install, programs, desktop, documents, appData, localAppData;
  std::vector<std::wstring> installedFiles;  // relative to install, the uninstaller's copy not counted

  Footprint();
  // Lays everything down; the uninstaller is copied into the install folder.
  void lay();
  // Removes whatever a test left, and waits for a delayed folder removal still running.
  void clear();
};
