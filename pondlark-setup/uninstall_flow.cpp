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
#include "winbase/install_folder.h"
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
      ui->done(e.msg, Ending::failed);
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
  std::vector<std::wstring> left;  // the files that would not go
};

// A link is removed itself; where it leads is no part of the installation. One the system will not let go
// of without following it stays, and with it the folder.
void removeLinksIn(const std::wstring& folder, const std::wstring& real) {
  for (const LinkRemoval& link : removeLinks(folder, real))
    logText(kLogTag + linkLine(link.path, link.error ? errorText(link.error) : L""));
}

// Each file goes only from where the install folder really was when it was judged: one reached through a
// folder swapped for a link since then stays, logged as a link, and so does the folder.
FileResult removeFiles(const UI& ui, const std::vector<std::wstring>& files, const std::wstring& folder,
                       const std::wstring& real) {
  FileResult r;
  const int n = static_cast<int>(files.size());
  for (int i = 0; i < n; ++i) {
    if (showsFileStatus(i, n)) {
      step(ui, fileStep(i), fillText(kStepFiles, {static_cast<long long>(i + 1), static_cast<long long>(n)}));
    }
    DWORD err = deleteWithin(files[i], real);
    if (err == kErrorStoppedOnLink) {
      logText(kLogTag + linkLine(files[i], errorText(err)));
    } else if (err && !isMissing(err)) {
      logText(kLogTag + fileLeftLine(files[i], errorText(err)));
      r.left.push_back(files[i]);
    }
  }
  removeLinksIn(folder, real);
  removeEmptyDirs(folder, real);
  logText(fillText(kLogFiles, {static_cast<long long>(n), static_cast<long long>(r.left.size()), folder}));
  return r;
}

// False when it stays.
bool removeRecord(const std::wstring& path) {
  if (GetFileAttributesW(longPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  DWORD err = removeTree(path);
  if (err) {
    logText(fillText(kLogRecordFailed, {path, errorText(err)}));
    return false;
  }
  logText(fillText(kLogRecordDeleted, {path}));
  return true;
}

// The user's records, the app's preferences and its saved login, and what of them stayed. Without a
// Documents folder the records and the earlier data folder stay; the login still goes, as the user asked.
void removeRecords(const std::wstring& documents, Outcome& out) {
  if (!documents.empty()) {
    for (const wchar_t* name : kRecordFolders) {
      const std::wstring path = joinPath(documents, name);
      if (!removeRecord(path)) {
        out.recordsLeft.push_back(kDetailInDocuments + std::wstring(name));
        out.drawingsLeft = true;
      }
    }
    std::wstring appData = envVar(L"APPDATA");
    if (!appData.empty()) removeTree(joinPath(appData, kLegacyDataFolder));
  } else {
    logText(kLogNoDocuments);
  }
  std::wstring appData = envVar(L"APPDATA");
  if (!appData.empty()) {
    const std::wstring prefs = joinPath(appData, kPrefsFolder);
    if (!removeRecord(prefs)) {
      out.recordsLeft.push_back(prefs);
      out.prefsLeft = true;
    }
  }

  std::vector<std::wstring> keys(kCredentialKeys.begin(), kCredentialKeys.end());
  for (const CredentialTarget& t : credentialTargets(kCredentialService, keys)) {
    DWORD err = deleteCredential(t.name, t.onlyQtKeychain);
    if (err == 0) {
      logText(fillText(kLogCredentialDeleted, {t.name}));
    } else if (err != ERROR_NOT_FOUND) {
      logText(fillText(kLogCredentialFailed, {t.name, errorText(err)}));
      out.loginLeft = true;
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

  // Only the folder the app was installed to is cleared, and only while it is the app's to clear (judged
  // as the host judges it); started from anywhere else the files stay. Where the folder really is is taken
  // now: nothing outside it is deleted later, whatever is swapped in while the question stands open.
  const std::wstring local = knownFolder(FOLDERID_LocalAppData);
  const std::wstring defaultFolder = local.empty() ? std::wstring() : joinPath(local, kInstallFolderName);
  const std::wstring recorded = readInstallLocation();
  std::wstring real;
  const bool atLocation = isInstallLocation(folder, recorded, defaultFolder);
  const FolderRemoval verdict = atLocation ? installFolderCheck(folder, &real) : FolderRemoval::notInstall;
  const bool installed = verdict == FolderRemoval::scheduled;
  // Its files go all the same when the delayed removal cannot name the folder; the folder is the user's.
  const FolderRemoval foreseen = installed && !quotableFolder(folder) ? FolderRemoval::unquotable : verdict;

  UI ui = quiet ? nullptr : newInstallUi(progressTotal(0));
  const std::wstring documents = knownFolder(FOLDERID_Documents);

  bool records = all;
  if (ui) {
    const Question question{kAskTitle,
                            askExplanation(foreseen, false, !documents.empty()),
                            askExplanation(foreseen, true, !documents.empty()),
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

  // Listed after the answer, so that the list is what the folder holds now.
  const std::vector<std::wstring> files =
      installed ? listFiles(folder, program) : std::vector<std::wstring>{};
  const int n = static_cast<int>(files.size());
  if (ui) ui->setTotal(progressTotal(n));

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

  Outcome outcome;
  outcome.folder = verdict;
  outcome.folderPath = folder;
  outcome.refused = !installed;
  outcome.recordsTicked = records;
  outcome.documentsKnown = !documents.empty();
  // What the delayed removal deletes by name once this program has ended: its own file, and those that
  // would not go now.
  RemovalNames left;
  if (installed) {
    const FileResult removed = removeFiles(ui, files, folder, real);
    outcome.failedFiles = static_cast<int>(removed.left.size());
    left = removalNames(systemFolder(), folder, program, removed.left);
    outcome.failedRetried = left.allLeftNamed;
  } else if (!atLocation) {
    logText(fillText(kLogNotInstall, {expectedInstallFolder(recorded, defaultFolder), folder}));
  } else {
    logText(kLogTag + removalLine(verdict, folder, L""));
  }

  if (records) {
    step(ui, recordsStep(n), documents.empty() ? kStepLogin : kStepRecords);
    removeRecords(documents, outcome);
  }

  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  step(ui, finishStep(n), kStepFinishing);

  if (installed) {
    outcome.folder = folderRemovalCheck(folder, real);
    if (outcome.folder != FolderRemoval::scheduled)
      logText(kLogTag + removalLine(outcome.folder, folder, L""));
  }
  const FinalPage page = finalPage(outcome);
  logText(fillText(kLogDetail, {page.detail}));
  logText(fillText(kLogEnding, {page.status}));
  if (ui) {
    ui->detail(page.detail);
    ui->done(page.status, page.ending);
  }

  // Checked again: a link may have come while the window stood open.
  if (installed && outcome.folder == FolderRemoval::scheduled) {
    DWORD error = 0;
    const FolderRemoval removal = scheduleFolderRemoval(folder, left.names, &error, real);
    if (removal != FolderRemoval::scheduled)
      logText(kLogTag + removalLine(removal, folder, errorText(error)));
  }
  return 0;
}
