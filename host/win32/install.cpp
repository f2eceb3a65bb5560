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
#include "host/win32/win_util.h"

std::wstring InstallDirectory() {
  return KnownFolderPath(FOLDERID_LocalAppData) + kInstallSuffix;
}

bool CopyOwnFiles(const std::wstring& programFile, const std::wstring& dir) {
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  const std::wstring here = folderOfPath(programFile);
  const bool uninstaller =
      FileExists(here + L"\\" + kUninstallerName) && !samePath(programFile, here + L"\\" + kUninstallerName);
  const bool data = FileExists(here + L"\\" + kDataFolderName + L"\\" + kAppLibraryName);
  DWORD first = 0;
  for (const CopyItem& item : ownFiles(programFile, dir, uninstaller, data)) {
    DWORD err = item.folder ? CopyTree(item.from, item.to) : CopyOneFile(item.from, item.to);
    if (err && !first) first = err;
  }
  AppendInstallLog(copyLine(first));
  return first == 0;
}

HRESULT CreateShortcut(const std::wstring& linkPath, const std::wstring& target, const std::wstring& folder) {
  IShellLinkW* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return hr;
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(folder.c_str());
  link->SetDescription(kAppTitle);
  IPersistFile* file = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) {
    hr = file->Save(linkPath.c_str(), TRUE);
    file->Release();
  }
  link->Release();
  return hr;
}

void CreateShortcuts(const std::wstring& programFile, const std::wstring& dir) {
  const std::wstring programs = KnownFolderPath(FOLDERID_Programs);
  if (!programs.empty()) {
    HRESULT hr = CreateShortcut(programs + L"\\" + kShortcutName, programFile, dir);
    AppendInstallLog(shortcutLine(false, static_cast<uint32_t>(hr)));
  }
  const std::wstring desktop = KnownFolderPath(FOLDERID_Desktop);
  if (!desktop.empty()) {
    HRESULT hr = CreateShortcut(desktop + L"\\" + kShortcutName, programFile, dir);
    AppendInstallLog(shortcutLine(true, static_cast<uint32_t>(hr)));
  }
}

bool WriteRegString(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  LSTATUS st = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return st == ERROR_SUCCESS;
}

namespace {

void WriteRegDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
}

void DeleteRunValue(const wchar_t* name) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  RegDeleteValueW(k, name);
  RegCloseKey(k);
}

}  // namespace

void RegisterInstall(const std::wstring& programFile, const std::wstring& dir) {
  const bool run = WriteRegString(kRunKey, kAppTitle, runValueText(programFile));
  const bool uninst = WriteRegString(kUninstallKey, L"DisplayName", kAppTitle);
  WriteRegString(kUninstallKey, L"DisplayIcon", programFile);
  WriteRegString(kUninstallKey, L"UninstallString", uninstallCommand(programFile));
  WriteRegString(kUninstallKey, L"InstallLocation", dir);
  WriteRegString(kUninstallKey, L"Publisher", kPublisher);
  WriteRegDword(kUninstallKey, L"NoModify", 1);
  WriteRegDword(kUninstallKey, L"NoRepair", 1);
  AppendInstallLog(registryLine(run, uninst));
}

HANDLE StartSystemTool(const wchar_t* exeName, const std::wstring& commandLine) {
  const std::wstring system = SystemFolder();
  const std::wstring temp = TempFolder();
  if (system.empty()) return nullptr;
  const std::wstring exe = system + L"\\" + exeName;
  std::wstring line = commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  // The temporary folder as the current folder: it neither holds the install folder open nor lends a
  // program of its own to a name the tool looks up.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      temp.empty() ? system.c_str() : temp.c_str(), &si, &pi)) {
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

void RemoveLegacyInstalls() {
  for (const wchar_t* image : kLegacyImages) {
    if (HANDLE p = StartSystemTool(L"taskkill.exe", taskkillCommand(image))) {
      WaitForSingleObject(p, kTaskkillWaitMs);
      CloseHandle(p);
    }
  }
  const std::wstring local = KnownFolderPath(FOLDERID_LocalAppData);
  if (!local.empty()) RemoveTree(local + kLegacyInstallFolder);
  for (const wchar_t* value : kLegacyRunValues)
    DeleteRunValue(value);
  for (const wchar_t* key : kLegacyUninstallKeys)
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
  for (const wchar_t* name : kLegacyShortcuts) {
    for (REFKNOWNFOLDERID id : {FOLDERID_Programs, FOLDERID_Desktop}) {
      const std::wstring folder = KnownFolderPath(id);
      if (!folder.empty()) DeleteFileW((folder + L"\\" + name).c_str());
    }
  }
}

void LaunchInstalledCopy(const std::wstring& programFile) {
  std::wstring line = quotedCommand(programFile, kInstalledSwitch);
  const std::wstring dir = InstallDirectory();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(programFile.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                     &pi)) {
    AppendInstallLog(kLogLaunched);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    AppendInstallLog(launchFailedLine(GetLastError()));
  }
}

namespace {

bool InstallOrUninstall() {
  const std::vector<std::wstring> args = CommandLineArguments();
  if (hasSwitch(args, kUninstallSwitch)) {
    AppendInstallLog(kLogUninstallStart);
    RunUninstall();
    return true;
  }
  const std::wstring program = OwnProgramPath();
  const std::wstring here = folderOfPath(program);
  const std::wstring dir = InstallDirectory();
  AppendInstallLog(installStartLine(here, dir));
  if (samePath(here, dir)) {
    AppendInstallLog(kLogAlreadyInstalled);
    return false;
  }
  if (hasSwitch(args, kPortableSwitch)) {
    AppendInstallLog(kLogPortable);
    return false;
  }
  if (KnownFolderPath(FOLDERID_LocalAppData).empty() || program.empty()) {
    AppendInstallLog(kLogNoLocalAppData);
    return false;
  }
  if (!CopyOwnFiles(program, dir)) {
    AppendInstallLog(kLogCopyFailed);
    return false;
  }
  const std::wstring installed = dir + L"\\" + kProgramName;
  CreateShortcuts(installed, dir);
  RegisterInstall(installed, dir);
  RemoveLegacyInstalls();
  LaunchInstalledCopy(installed);
  AppendInstallLog(kLogInstallDone);
  return true;
}

}  // namespace

bool RunInstallStep() {
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const bool result = InstallOrUninstall();
  if (com) CoUninitialize();
  return result;
}
