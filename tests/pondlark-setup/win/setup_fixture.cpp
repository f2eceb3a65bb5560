/*
 * Plants the traces of an installed app in the user's profile, registry and credential store, and
 * wipes them again, so that each uninstaller test can start from a known state. lay() calls
 * clear() before it writes its first item, and clear() names the items again one by one, so the
 * two lists have to change together. The probes for credentials, the app mutex and the log ask the
 * system afresh on each call and keep nothing.
 */
#include "tests/pondlark-setup/win/setup_fixture.h"

#include <shlobj.h>
#include <wincred.h>

#include "engine/utf8.h"
#include "pondlark-setup/footprint.h"
#include "winbase/path_text.h"
#include "winbase/system.h"

std::wstring installFolder() {
  return joinPath(knownFolder(FOLDERID_LocalAppData), kInstallFolderName);
}

void writeCredential(const std::wstring& target, const std::wstring& comment) {
  std::string secret = "s3cret";
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  // The structure only borrows these pointers, so target, comment and secret must stay alive until
  // CredWriteW returns.
  c.TargetName = const_cast<wchar_t*>(target.c_str());
  c.Comment = const_cast<wchar_t*>(comment.c_str());
  c.CredentialBlobSize = static_cast<DWORD>(secret.size());
  c.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  CredWriteW(&c, 0);
}

bool credentialExists(const std::wstring& target) {
  PCREDENTIALW c = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) return false;
  CredFree(c);
  return true;
}

void deleteCredentialIfAny(const std::wstring& target) {
  CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}

bool mutexExists() {
  // OpenMutexW fails when nobody holds the mutex, where CreateMutexW would make one. The handle is
  // closed at once, since an open one would keep the mutex alive after the app ends.
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, kAppMutex);
  if (!m) return false;
  CloseHandle(m);
  return true;
}

std::wstring setupLogFile() {
  return tempFolder() + L"\\" + kLogFileName;
}

std::wstring readSetupLog() {
  return engine::wideFromUtf8(readFile(setupLogFile()));
}

// The paths are looked up once, here, and kept as strings: a Footprint built before a
// DocumentsHidden goes on using the real Documents folder.
Footprint::Footprint()
    : install(installFolder()),
      programs(knownFolder(FOLDERID_Programs)),
      desktop(knownFolder(FOLDERID_Desktop)),
      documents(knownFolder(FOLDERID_Documents)),
      appData(envVar(L"APPDATA")),
      localAppData(envVar(L"LOCALAPPDATA")),
      installedFiles{L"pondlark.exe", L"readonly.txt", L"data\\icudtl.dat", L"data\\assets\\one.png",
                     L"data\\assets\\two.png"} {}

void Footprint::lay() {
  clear();
  for (const std::wstring& f : installedFiles)
    writeFile(install + L"\\" + f, "x");
  copyFile(binFolder() + L"\\fake\\pondlark.exe", install + L"\\pondlark.exe");
  copyFile(binFolder() + L"\\pondlark-setup.exe", install + L"\\pondlark-setup.exe");
  // Set after the loop has written the file, because Windows refuses to open a read-only file for
  // writing.
  SetFileAttributesW((install + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  setRegString(kRunKey, kRunValue, install + L"\\pondlark.exe");
  setRegString(kRunKey, L"Marbelo", L"C:\\old\\marbelo.exe");
  setRegString(kRunKey, L"Tindle", L"C:\\old\\tindle.exe");
  setRegString(kRunKey, L"OtherApp", L"C:\\other\\other.exe");
  setRegString(kUninstallKey, L"DisplayName", kRunValue);
  setRegString(kUninstallKey, L"InstallLocation", install);
  setRegString(kEarlierInstallerKey, L"DisplayName", L"Pondlark");
  for (const wchar_t* key : kLegacyUninstallKeys)
    setRegString(key, L"DisplayName", L"old");

  for (const std::wstring& folder : {programs, desktop}) {
    writeFile(folder + L"\\" + kShortcutName, "lnk");
    for (const wchar_t* name : kLegacyShortcuts)
      writeFile(folder + L"\\" + name, "lnk");
    writeFile(folder + L"\\Other.lnk", "lnk");
  }
  writeFile(localAppData + L"\\" + kLegacyInstallFolder + L"\\marbelo.exe", "old");

  writeFile(documents + L"\\Pondlark\\items\\i-1.json", "{}");
  writeFile(documents + L"\\marbelo\\old.json", "{}");
  writeFile(documents + L"\\Other\\keep.txt", "keep");
  writeFile(appData + L"\\Marbelo\\prefs.json", "{}");
  writeFile(appData + L"\\Pondlark\\prefs.json", "{}");
  writeCredential(L"Pondlark/saved_password", L"QtKeychain");
  writeCredential(L"Pondlark/saved_password@Pondlark", L"QtKeychain");
  // The same kind of target as the two above but with another comment text; clear() deletes by
  // target, so the comment makes no difference there.
  writeCredential(L"Pondlark/auth_token", L"Some other program");
}

void Footprint::clear() {
  // A delayed removal of an earlier test must not reach into this one.
  delayedRemovalsDone();
  removeAll(install);
  removeAll(envVar(L"USERPROFILE") + L"\\Downloads\\stray");
  removeAll(localAppData + L"\\" + kLegacyInstallFolder);
  for (const std::wstring& folder : {programs, desktop}) {
    DeleteFileW((folder + L"\\" + kShortcutName).c_str());
    for (const wchar_t* name : kLegacyShortcuts)
      DeleteFileW((folder + L"\\" + name).c_str());
    DeleteFileW((folder + L"\\Other.lnk").c_str());
  }
  for (const wchar_t* name : {L"Pondlark", L"marbelo", L"Other"})
    removeAll(documents + L"\\" + name);
  removeAll(appData + L"\\Marbelo");
  removeAll(appData + L"\\Pondlark");
  deleteRegValues(kRunKey, {kRunValue, L"Marbelo", L"Tindle", L"OtherApp"});
  // The legacy keys are picked by index here, while lay() walks the whole array: a further entry
  // there has to be added to this list.
  for (const wchar_t* key :
       {kUninstallKey, kEarlierInstallerKey, kLegacyUninstallKeys[0], kLegacyUninstallKeys[1]})
    deleteRegTree(key);
  // lay() does not write the last target; it is listed so that one written by a test does not
  // outlast it.
  for (const wchar_t* t : {L"Pondlark/saved_password", L"Pondlark/saved_password@Pondlark",
                           L"Pondlark/auth_token", L"Pondlark/auth_token@Pondlark"}) {
    deleteCredentialIfAny(t);
  }
  DeleteFileW(setupLogFile().c_str());
}
