/*
 * Installs the program into the user's own folder when it is started from elsewhere, or runs the
 * uninstall. runInstallStep puts COM around installOrUninstall, which decides by switches and
 * location, then copies the files, makes the shortcuts, writes the registry, clears away earlier
 * products and starts the installed copy. Once copying has begun, only a failed copy stops the
 * sequence; the later steps at most log their result. The started copy finds itself in the install
 * folder, so it carries on as the program instead of installing again.
 */
#include "host/win32/install.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "host/win32/file_tree.h"
#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"
#include "host/win32/install_log.h"
#include "host/win32/install_text.h"
#include "host/win32/uninstall.h"
#include "winbase/footprint.h"
#include "winbase/footprint_removal.h"
#include "winbase/path_text.h"
#include "winbase/process_start.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"

std::wstring installDirectory() {
  return knownFolder(FOLDERID_LocalAppData) + L"\\" + kInstallFolderName;
}

bool copyOwnFiles(const std::wstring& programFile, const std::wstring& dir) {
  // Creates missing parent folders too. The result is not needed: an existing folder also reports
  // an error, and a folder that could not be made shows up as a failed copy.
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  const std::wstring here = folderOf(programFile);
  // If the running file itself bears the uninstaller's name, it is already copied as the program
  // and does not count as a neighbour.
  const bool uninstaller =
      fileExists(here + L"\\" + kUninstallerName) && !samePath(programFile, here + L"\\" + kUninstallerName);
  const bool data = fileExists(here + L"\\" + kDataFolderName + L"\\" + kAppLibraryName);
  DWORD first = 0;
  for (const CopyItem& item : ownFiles(programFile, dir, uninstaller, data)) {
    DWORD err = item.folder ? copyTree(item.from, item.to) : copyOneFile(item.from, item.to);
    // The remaining items are still copied, but one error is enough to make the result false.
    if (err && !first) first = err;
  }
  appendInstallLog(copyLine(first));
  return first == 0;
}

HRESULT createShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& folder) {
  IShellLinkW* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return hr;
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(folder.c_str());
  link->SetDescription(kAppTitle);
  IPersistFile* file = nullptr;
  // Saving goes through a second interface of the same object; each of the two holds its own
  // reference and is released separately.
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) {
    hr = file->Save(linkPath.c_str(), TRUE);
    file->Release();
  }
  link->Release();
  return hr;
}

void createShortcuts(const std::wstring& programFile, const std::wstring& dir) {
  const std::wstring programs = knownFolder(FOLDERID_Programs);
  // With an unknown folder the link path would begin at the root of the drive, so the shortcut is
  // left out.
  if (!programs.empty()) {
    HRESULT hr = createShortcut(programs + L"\\" + kShortcutName, programFile, dir);
    appendInstallLog(shortcutLine(false, static_cast<uint32_t>(hr)));
  }
  const std::wstring desktop = knownFolder(FOLDERID_Desktop);
  if (!desktop.empty()) {
    HRESULT hr = createShortcut(desktop + L"\\" + kShortcutName, programFile, dir);
    appendInstallLog(shortcutLine(true, static_cast<uint32_t>(hr)));
  }
}

bool writeRegString(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminating zero: "abc" takes (3 + 1) * 2 = 8.
  LSTATUS st = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return st == ERROR_SUCCESS;
}

namespace {

void writeRegDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
}

}  // namespace

void registerInstall(const std::wstring& programFile, const std::wstring& dir) {
  // The log shows the Run value and the display name only. The name stands for the whole uninstall
  // entry, because Windows lists no entry without one.
  const bool run = writeRegString(kRunKey, kRunValue, runValueText(programFile));
  const bool uninst = writeRegString(kUninstallKey, L"DisplayName", kAppTitle);
  writeRegString(kUninstallKey, L"DisplayIcon", programFile);
  writeRegString(kUninstallKey, L"UninstallString", uninstallCommand(programFile));
  writeRegString(kUninstallKey, L"InstallLocation", dir);
  writeRegString(kUninstallKey, L"Publisher", kPublisher);
  // NoModify and NoRepair take the Change and Repair choices away from the entry in the list of
  // installed programs.
  writeRegDword(kUninstallKey, L"NoModify", 1);
  writeRegDword(kUninstallKey, L"NoRepair", 1);
  appendInstallLog(registryLine(run, uninst));
}

void removeLegacyInstalls() {
  for (const wchar_t* image : kLegacyImages) {
    if (HANDLE p = startSystemProgram(L"taskkill.exe", taskkillCommand(image))) {
      // A running program keeps its own file locked, so its end is awaited before the folder is
      // removed below. The wait is limited to 8 seconds for each image, so a hanging taskkill
      // cannot block the start for good.
      WaitForSingleObject(p, kTaskkillWaitMs);
      CloseHandle(p);
    }
  }
  const std::wstring local = knownFolder(FOLDERID_LocalAppData);
  // Skipped when LocalAppData is unknown, since the deletion could otherwise hit a path outside
  // it.
  if (!local.empty()) removeTree(joinPath(local, kLegacyInstallFolder));
  for (const wchar_t* value : kLegacyRunValues)
    deleteRunValue(value);
  for (const wchar_t* key : kLegacyUninstallKeys)
    deleteRegKey(key, true);
  for (const wchar_t* name : kLegacyShortcuts) {
    deleteShortcut(FOLDERID_Programs, name);
    deleteShortcut(FOLDERID_Desktop, name);
  }
}

void launchInstalledCopy(const std::wstring& programFile) {
  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring line = quotedCommand(programFile, kInstalledSwitch);
  const std::wstring dir = installDirectory();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(programFile.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                     &pi)) {
    appendInstallLog(kLogLaunched);
    // Closing the handles does not end the new process; it only gives up this process's hold on
    // it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    appendInstallLog(launchFailedLine(GetLastError()));
  }
}

namespace {

bool installOrUninstall() {
  const std::vector<std::wstring> args = commandLineArguments();
  // Looked at before anything else, so the uninstall also works from inside the install folder.
  if (hasSwitch(args, kUninstallSwitch)) {
    appendInstallLog(kLogUninstallStart);
    runUninstall();
    return true;
  }
  const std::wstring program = ownProgramPath();
  const std::wstring here = folderOf(program);
  const std::wstring dir = installDirectory();
  appendInstallLog(installStartLine(here, dir));
  // This ends the chain of starts: the copy launched below arrives here with both folders equal
  // and returns false.
  if (samePath(here, dir)) {
    appendInstallLog(kLogAlreadyInstalled);
    return false;
  }
  if (hasSwitch(args, kPortableSwitch)) {
    appendInstallLog(kLogPortable);
    return false;
  }
  // Without LocalAppData, installDirectory answers only a suffix, which must not be used as a copy
  // target.
  if (knownFolder(FOLDERID_LocalAppData).empty() || program.empty()) {
    appendInstallLog(kLogNoLocalAppData);
    return false;
  }
  if (!copyOwnFiles(program, dir)) {
    appendInstallLog(kLogCopyFailed);
    return false;
  }
  // The installed file has a fixed name, so the shortcuts and the registry must point to it and
  // not to the name of the running file.
  const std::wstring installed = dir + L"\\" + kProgramName;
  createShortcuts(installed, dir);
  registerInstall(installed, dir);
  removeLegacyInstalls();
  launchInstalledCopy(installed);
  appendInstallLog(kLogInstallDone);
  return true;
}

}  // namespace

bool runInstallStep() {
  // Shell links need COM. Success includes the case that COM was already initialised on this
  // thread, and each success needs its own CoUninitialize; a failure must not be balanced.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const bool result = installOrUninstall();
  if (com) CoUninitialize();
  return result;
}
