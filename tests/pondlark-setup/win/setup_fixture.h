// Helpers of the uninstaller's Windows tests beyond the shared ones: the install footprint in the Wine
// prefix, the user's records and saved login, the uninstaller's log.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/win/win_fixture.h"

std::wstring installFolder();  // %LOCALAPPDATA%\Programs\Pondlark

// Points the user's Documents known folder at a drive that does not exist, and back on destruction.
class DocumentsHidden : public ShellFolderAt {
 public:
  DocumentsHidden() : ShellFolderAt(L"Personal", L"Q:\\nowhere") {}
};

// Generic credentials.
void writeCredential(const std::wstring& target, const std::wstring& comment);
bool credentialExists(const std::wstring& target);
void deleteCredentialIfAny(const std::wstring& target);

// The running app's single-instance mutex exists.
bool mutexExists();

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
