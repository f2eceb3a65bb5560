#include "pondlark-setup/uninstall_flow.h"

#include <windows.h>

#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "pondlark-setup/credential_names.h"
#include "pondlark-setup/footprint.h"
#include "pondlark-setup/paths.h"
#include "pondlark-setup/processes.h"
#include "pondlark-setup/progress.h"
#include "pondlark-setup/removal.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_log.h"
#include "pondlark-setup/setup_texts.h"
#include "pondlark-setup/ui_windows.h"
#include "pondlark-setup/win_util.h"

namespace {

using UI = std::shared_ptr<installUI>;

void step(const UI& ui, int n, const std::wstring& status) {
  if (ui) ui->Step(n, status);
}

// Logs the failure, shows it unless quiet, and answers the exit code.
int fail(const UI& ui, bool quiet, const stepErr& e) {
  logText(fillText(kLogFailed, {static_cast<long long>(e.code), e.Error()}));
  if (!quiet) {
    if (ui) {
      ui->Detail(kDetailLogPrefix + setupLogPath());
      ui->Done(e.msg, true);
    } else {
      msgBox(e.Error(), kAppName, MB_OK | MB_ICONERROR);
    }
  }
  return e.code;
}

void cleanLegacy() {
  for (const wchar_t* value : kLegacyRunValues)
    deleteRunValue(value);
  for (const wchar_t* key : kLegacyUninstallKeys)
    deleteKey(key);
  for (REFKNOWNFOLDERID folder : {FOLDERID_Programs, FOLDERID_Desktop}) {
    for (const wchar_t* name : kLegacyShortcuts)
      deleteShortcut(folder, name);
  }
  std::wstring local = envVar(L"LOCALAPPDATA");
  if (local.empty()) return;
  std::wstring old = joinPath(local, kLegacyInstallFolder);
  if (!isFolder(old)) return;
  DWORD err = removeTree(old);
  if (err && !isMissing(err)) logText(fillText(kLogLegacyFolderFailed, {old + L": " + errorText(err)}));
}

struct FileResult {
  int failed = 0;
};

// A link is removed itself; where it leads is no part of the installation. One the system will not let go
// of without following it stays, and with it the folder.
void removeLinks(const std::wstring& folder) {
  for (const std::wstring& link : listLinks(folder)) {
    DWORD err = deleteFile(link);
    if (err && !isMissing(err)) {
      logText(fillText(kLogLinkLeft, {link, errorText(err)}));
    } else {
      logText(fillText(kLogLinkDeleted, {link}));
    }
  }
}

FileResult removeFiles(const UI& ui, const std::vector<std::wstring>& files, const std::wstring& folder) {
  FileResult r;
  const int n = static_cast<int>(files.size());
  for (int i = 0; i < n; ++i) {
    if (showsFileStatus(i, n)) {
      step(ui, fileStep(i), fillText(kStepFiles, {static_cast<long long>(i + 1), static_cast<long long>(n)}));
    }
    DWORD err = deleteFile(files[i]);
    if (err && !isMissing(err)) {
      logText(fillText(kLogDeleteFailed, {files[i], errorText(err)}));
      ++r.failed;
    }
  }
  removeLinks(folder);
  removeEmptyDirs(folder);
  logText(fillText(kLogFiles, {static_cast<long long>(n), static_cast<long long>(r.failed), folder}));
  return r;
}

void removeRecord(const std::wstring& path) {
  if (GetFileAttributesW(longPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return;
  DWORD err = removeTree(path);
  if (err) {
    logText(fillText(kLogRecordFailed, {path, errorText(err)}));
  } else {
    logText(fillText(kLogRecordDeleted, {path}));
  }
}

// The user's records, the app's preferences and its saved login. Without a Documents folder the records
// and the earlier data folder stay; the login still goes, as the user asked.
void removeRecords(const std::wstring& documents) {
  if (!documents.empty()) {
    for (const wchar_t* name : kRecordFolders)
      removeRecord(joinPath(documents, name));
    std::wstring appData = envVar(L"APPDATA");
    if (!appData.empty()) removeTree(joinPath(appData, kLegacyDataFolder));
  } else {
    logText(kLogNoDocuments);
  }
  std::wstring appData = envVar(L"APPDATA");
  if (!appData.empty()) removeRecord(joinPath(appData, kPrefsFolder));

  std::vector<std::wstring> keys(kCredentialKeys.begin(), kCredentialKeys.end());
  for (const CredentialTarget& t : credentialTargets(kCredentialService, keys)) {
    DWORD err = deleteCredential(t.name, t.onlyQtKeychain);
    if (err == 0) {
      logText(fillText(kLogCredentialDeleted, {t.name}));
    } else if (err != ERROR_NOT_FOUND) {
      logText(fillText(kLogCredentialFailed, {t.name, errorText(err)}));
    }
  }
}

// The command interpreter by its full path; a relative one would be looked for in the current folder.
std::wstring cmdProgram() {
  std::wstring root = envVar(L"SystemRoot");
  if (root.empty()) {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH);
    if (n > 0 && n < MAX_PATH) root.assign(buf, n);
  }
  return root.empty() ? std::wstring() : joinPath(root, kCmdProgram);
}

void scheduleFolderRemoval(const std::wstring& command) {
  std::wstring program = cmdProgram();
  if (program.empty()) {
    logText(fillText(kLogScheduleFailed, {errorText(ERROR_ENVVAR_NOT_FOUND)}));
    return;
  }
  std::wstring cwd = tempFolder();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  std::wstring line = command;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
    logText(fillText(kLogScheduleFailed, {errorText(GetLastError())}));
    return;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

int uninstallMain(bool quiet, bool nokill, bool all) {
  setWindowTexts(kWindowTitle, kSubtitle);

  DWORD pathError = 0;
  const std::wstring own = ownProgramPath(&pathError);
  if (own.empty()) return fail(nullptr, quiet, {4, kErrNoOwnPath, pathError});
  const std::wstring program = cleanPath(own);
  const std::wstring folder = folderOf(program);

  // Only a folder the app was installed to is cleared; started from anywhere else the files stay.
  const std::wstring local = knownFolder(FOLDERID_LocalAppData);
  const std::wstring defaultFolder = local.empty() ? std::wstring() : joinPath(local, kDefaultInstallFolder);
  const std::wstring recorded = readInstallLocation();
  const bool installed =
      isInstallFolder(folder, recorded, defaultFolder, isRegularFile(joinPath(folder, kAppImage)));
  const std::vector<std::wstring> files =
      installed ? listFiles(folder, program) : std::vector<std::wstring>{};
  const int n = static_cast<int>(files.size());

  UI ui = quiet ? nullptr : newInstallUI(progressTotal(n));
  const std::wstring documents = knownFolder(FOLDERID_Documents);

  bool records = all;
  if (ui) {
    const wchar_t* question = installed ? kAskText : kAskTextNotInstall;
    logText(fillText(kLogAsked, {std::wstring(question)}));
    AskAnswer answer = ui->Ask(kAskTitle, question, {kAskRecords}, {all}, kAskConfirm);
    if (!answer.yes) {
      logText(kLogCancelled);
      return 1;
    }
    records = !answer.checks.empty() && answer.checks[0];
  }

  step(ui, 0, kStepClosing);
  if (std::optional<stepErr> e = closeApp(nokill)) return fail(ui, quiet, *e);

  step(ui, 1, kStepRegistry);
  deleteRunValue(kRunValue);
  deleteKey(kUninstallKey);
  deleteKey(kEarlierInstallerKey);
  cleanLegacy();

  step(ui, 2, kStepShortcuts);
  deleteShortcut(FOLDERID_Programs, kShortcutName);
  deleteShortcut(FOLDERID_Desktop, kShortcutName);

  FileResult fileResult;
  if (installed) {
    fileResult = removeFiles(ui, files, folder);
  } else {
    logText(fillText(kLogNotInstall, {expectedInstallFolder(recorded, defaultFolder), folder}));
  }

  if (records) {
    step(ui, recordsStep(n), documents.empty() ? kStepLogin : kStepRecords);
    removeRecords(documents);
  }

  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  step(ui, finishStep(n), kStepFinishing);

  std::optional<std::wstring> removal;
  std::wstring detail;
  if (installed) {
    FolderRemoval how = FolderRemoval::scheduled;
    if (holdsLinks(folder)) {
      // The command interpreter's tree removal may follow a link out of the folder.
      how = FolderRemoval::holdsLinks;
      logText(fillText(kLogScheduleLinks, {folder}));
    } else if (!(removal = delayedRemovalCommand(folder))) {
      how = FolderRemoval::unquotable;
      logText(fillText(kLogScheduleRefused, {folder}));
    }
    detail = finalDetail(fileResult.failed, folder, how);
  } else {
    detail = notInstallDetail(records, records && !documents.empty());
  }
  logText(fillText(kLogDetail, {detail}));
  if (ui) {
    ui->Detail(detail);
    ui->Done(kAllDone, false);
  }

  if (removal) scheduleFolderRemoval(*removal);
  return 0;
}
