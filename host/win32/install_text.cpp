/*
 * Builds the command lines, log lines and copy list of the install step from its arguments alone.
 * The caller looks up what exists on disk and passes it in as flags, so the decisions here depend
 * on nothing else. Log details begin with two spaces, which sets them under the start line of
 * their run.
 */
#include "host/win32/install_text.h"

#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"
#include "winbase/footprint.h"
#include "winbase/path_text.h"

bool hasSwitch(const std::vector<std::wstring>& args, std::wstring_view name) {
  for (const std::wstring& a : args)
    if (a == name) return true;
  return false;
}

std::wstring runValueText(std::wstring_view programFile) {
  return quotedCommand(programFile);
}

std::wstring uninstallCommand(std::wstring_view programFile) {
  return quotedCommand(programFile, kUninstallSwitch);
}

std::wstring taskkillCommand(std::wstring_view image) {
  // The image name goes in without quotes, so it must not contain spaces; /f ends the process
  // without asking it.
  return L"taskkill /im " + std::wstring(image) + L" /f";
}

std::wstring logCode(uint32_t code) {
  // Access denied as an HRESULT, 0x80070005, reads -2147024891, while a plain system error such as
  // 5 stays 5.
  return std::to_wstring(static_cast<int32_t>(code));
}

std::wstring installStartLine(std::wstring_view here, std::wstring_view dir) {
  return L"[install] here=" + std::wstring(here) + L" dir=" + std::wstring(dir);
}

std::wstring copyLine(uint32_t code) {
  return L"  copy rc=" + logCode(code);
}

std::wstring shortcutLine(bool desktop, uint32_t hresult) {
  return std::wstring(desktop ? L"  lnk desktop hr=" : L"  lnk programs hr=") + logCode(hresult);
}

std::wstring registryLine(bool run, bool uninst) {
  return std::wstring(L"  reg run=") + (run ? L"1" : L"0") + L" uninst=" + (uninst ? L"1" : L"0");
}

std::wstring launchFailedLine(uint32_t error) {
  // Written unsigned, unlike the codes that pass through logCode.
  return kLogLaunchFailed + std::to_wstring(error);
}

std::vector<CopyItem> ownFiles(std::wstring_view programFile, std::wstring_view installFolder,
                               bool uninstallerBeside, bool dataHoldsApp) {
  const std::wstring here = folderOf(programFile);
  const std::wstring dir(installFolder);
  std::vector<CopyItem> items = {{std::wstring(programFile), dir + L"\\" + kProgramName, false}};
  if (uninstallerBeside)
    items.push_back({here + L"\\" + kUninstallerName, dir + L"\\" + kUninstallerName, false});
  // The last field marks a folder, which the caller copies as a tree.
  if (dataHoldsApp) items.push_back({here + L"\\" + kDataFolderName, dir + L"\\" + kDataFolderName, true});
  return items;
}
