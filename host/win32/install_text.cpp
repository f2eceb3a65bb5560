#include "host/win32/install_text.h"

#include <cwctype>

#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"

std::wstring normalizePath(std::wstring_view path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path)
    out += c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  while (!out.empty() && out.back() == L'\\')
    out.pop_back();
  return out;
}

bool samePath(std::wstring_view a, std::wstring_view b) {
  return normalizePath(a) == normalizePath(b);
}

std::wstring folderOfPath(std::wstring_view path) {
  size_t cut = path.find_last_of(L"\\/");
  return std::wstring(cut == std::wstring_view::npos ? path : path.substr(0, cut));
}

bool hasSwitch(const std::vector<std::wstring>& args, std::wstring_view name) {
  for (const std::wstring& a : args)
    if (a == name) return true;
  return false;
}

std::wstring quotedCommand(std::wstring_view program, std::wstring_view args) {
  std::wstring out = L"\"" + std::wstring(program) + L"\"";
  if (!args.empty()) out += L" " + std::wstring(args);
  return out;
}

std::wstring runValueText(std::wstring_view programFile) {
  return quotedCommand(programFile);
}

std::wstring uninstallCommand(std::wstring_view programFile) {
  return quotedCommand(programFile, kUninstallSwitch);
}

std::wstring taskkillCommand(std::wstring_view image) {
  return L"taskkill /im " + std::wstring(image) + L" /f";
}

std::optional<std::wstring> delayedRemovalCommand(std::wstring_view systemFolder, std::wstring_view folder) {
  std::wstring normal = normalizePath(folder);
  const bool root =
      normal.empty() || (normal.size() == 2 && normal[1] == L':') || normal.find(L'\\') == std::wstring::npos;
  if (root || systemFolder.empty()) return std::nullopt;
  for (std::wstring_view part : {folder, systemFolder})
    if (part.find_first_of(L"\"%") != std::wstring_view::npos) return std::nullopt;
  // The interpreter drops the outermost pair of quotes after /c, so the whole command is wrapped in one.
  return L"cmd /d /c \"\"" + std::wstring(systemFolder) +
         L"\\PING.EXE\" -n 3 127.0.0.1 >nul & rmdir /s /q \"" + std::wstring(folder) + L"\"\"";
}

std::wstring logCode(uint32_t code) {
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
  return kLogLaunchFailed + std::to_wstring(error);
}

std::vector<CopyItem> ownFiles(std::wstring_view programFile, std::wstring_view installFolder,
                               bool uninstallerBeside, bool dataHoldsApp) {
  const std::wstring here = folderOfPath(programFile);
  const std::wstring dir(installFolder);
  std::vector<CopyItem> items = {{std::wstring(programFile), dir + L"\\" + kProgramName, false}};
  if (uninstallerBeside)
    items.push_back({here + L"\\" + kUninstallerName, dir + L"\\" + kUninstallerName, false});
  if (dataHoldsApp) items.push_back({here + L"\\" + kDataFolderName, dir + L"\\" + kDataFolderName, true});
  return items;
}
