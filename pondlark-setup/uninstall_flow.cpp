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
#include "winbase/delayed_removal.h"
#include "winbase/footprint_removal.h"
#include "winbase/path_text.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"
#include "winbase/text_format.h"

namespace {

using UI = std::shared_ptr<InstallUi>;

void step(const UI& ui, int n, const std::wstring& status) {
  if (ui) ui->step(n, status);
}

// Logs the failure, shows it unless quiet, and answers the exit code.
int fail(const UI& ui, bool quiet, const StepErr& e) {
  logText(fillText(kLogFailed, {static_cast<long long>(e.code), e.error()}));
  if (!quiet) {
    if (ui) {
      ui->detail(kDetailLogPrefix + setupLogPath());
      ui->done(e.msg, true);
    } else {
      msgBox(e.error(), kAppName, MB_OK | MB_ICONERROR);
    }
  }
  return e.code;
}

void cleanLegacy() {
  for (const wchar_t* value : kLegacyRunValues)
    deleteRunValue(value);
  for (const wchar_t* key : kLegacyUninstallKeys)
    deleteRegKey(key, false);
  for (REFKNOWNFOLDERID folder : {FOLDERID_Programs, FOLDERID_Desktop}) {
    for (const wchar_t* name : kLegacyShortcuts)
      deleteShortcut(folder, name);
  }
  std::wstring local = envVar(L"LOCALAPPDATA");
  if (local.empty()) return;
  std::wstring old = joinPath(local, kLegacyInstallFolder);
  if (!folderExists(old)) return;
  DWORD err = removeTree(old);
  if (err && !isMissing(err)) logText(fillText(kLogLegacyFolderFailed, {old + L": " + errorText(err)}));
}

struct FileResult {
  int failed = 0;
};

// A link is removed itself; where it leads is no part of the installation. One the system will not let go
// of without following it stays, and with it the folder.
void removeLinksIn(const std::wstring& folder) {
  for (const LinkRemoval& link : removeLinks(folder))
    logText(kLogTag + linkLine(link.path, link.error ? errorText(link.error) : L""));
}

FileResult removeFiles(const UI& ui, const std::vector<std::wstring>& files, const std::wstring& folder) {
  FileResult r;
  const int n = static_cast<int>(files.size());
  for (int i = 0; i < n; ++i) {
    if (showsFileStatus(i, n)) {
      step(ui, fileStep(i), fillText(kStepFiles, {static_cast<long long>(i + 1), static_cast<long long>(n)}));
    }
    DWORD err = deleteEntry(files[i]);
    if (err && !isMissing(err)) {
      logText(fillText(kLogDeleteFailed, {files[i], errorText(err)}));
      ++r.failed;
    }
  }
  removeLinksIn(folder);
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
  const std::wstring defaultFolder = local.empty() ? std::wstring() : joinPath(local, kInstallFolderName);
  const std::wstring recorded = readInstallLocation();
  const bool installed =
      isInstallFolder(folder, recorded, defaultFolder, isRegularFile(joinPath(folder, kProgramName)));
  const std::vector<std::wstring> files =
      installed ? listFiles(folder, program) : std::vector<std::wstring>{};
  const int n = static_cast<int>(files.size());

  UI ui = quiet ? nullptr : newInstallUi(progressTotal(n));
  const std::wstring documents = knownFolder(FOLDERID_Documents);

  bool records = all;
  if (ui) {
    const Question question{kAskTitle,
                            askExplanation(installed, false, !documents.empty()),
                            askExplanation(installed, true, !documents.empty()),
                            {kAskRecords},
                            {all},
                            kAskConfirm};
    logText(fillText(kLogAsked, {all ? question.explanationTicked : question.explanation}));
    AskAnswer answer = ui->ask(question);
    if (!answer.yes) {
      logText(kLogCancelled);
      return 1;
    }
    records = !answer.checks.empty() && answer.checks[0];
  }

  step(ui, 0, kStepClosing);
  if (std::optional<StepErr> e = closeApp(nokill)) return fail(ui, quiet, *e);

  step(ui, 1, kStepRegistry);
  deleteRunValue(kRunValue);
  deleteRegKey(kUninstallKey, false);
  deleteRegKey(kEarlierInstallerKey, false);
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

  FolderRemoval removal = FolderRemoval::notStarted;
  std::wstring detail;
  if (installed) {
    removal = folderRemovalCheck(folder);
    if (removal != FolderRemoval::scheduled) logText(kLogTag + removalLine(removal, folder, L""));
    detail = finalDetail(fileResult.failed, folder, removal);
  } else {
    detail = notInstallDetail(records, records && !documents.empty());
  }
  logText(fillText(kLogDetail, {detail}));
  if (ui) {
    ui->detail(detail);
    ui->done(kAllDone, false);
  }

  // Checked again: a link may have come while the window stood open.
  if (removal == FolderRemoval::scheduled) {
    DWORD error = 0;
    removal = scheduleFolderRemoval(folder, &error);
    if (removal != FolderRemoval::scheduled)
      logText(kLogTag + removalLine(removal, folder, errorText(error)));
  }
  return 0;
}
