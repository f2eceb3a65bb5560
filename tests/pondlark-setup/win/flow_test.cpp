// pondlark-setup.exe run as a user would run it, in a Wine prefix laid out like an installed app.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <optional>

#include "engine/utf8.h"
#include "pondlark-setup/footprint.h"
#include "pondlark-setup/res/resource.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_texts.h"
#include "tests/pondlark-setup/win/setup_fixture.h"
#include "winbase/folder_removal.h"
#include "winbase/path_text.h"
#include "winbase/system.h"
#include "winbase/text_format.h"

namespace {

constexpr DWORD kRunLimitMs = 60000;

class SetupFlow : public testing::Test {
 protected:
  void SetUp() override { fp.lay(); }
  void TearDown() override {
    endProgram(app);
    endProgram(setup);
    fp.clear();
  }

  // Starts the installed app stand-in from the install folder and waits until it is seen running.
  void startApp(bool withMutex) {
    app = startProgram(fp.install + L"\\pondlark.exe", withMutex ? L"" : L"--no-mutex");
    ASSERT_NE(app.process, nullptr);
    ASSERT_TRUE(waitUntil([&] { return withMutex ? mutexExists() : anyProcess(L"pondlark.exe"); }, 10000));
  }

  DWORD runSetup(const std::wstring& exe, const std::wstring& args) {
    setup = startProgram(exe, args);
    EXPECT_NE(setup.process, nullptr);
    return waitExit(setup, kRunLimitMs);
  }

  // Posts a click at (x, y) until the program ends.
  DWORD clickUntilEnd(int x, int y) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < kRunLimitMs) {
      if (HWND w = FindWindowW(L"PondlarkSetupWnd", nullptr))
        PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
      DWORD code = waitExit(setup, 200);
      if (code != STILL_ACTIVE) return code;
    }
    return STILL_ACTIVE;
  }

  // A copy in a downloads folder, named like the app, with the user's files beside it.
  std::wstring strayCopy() {
    const std::wstring stray = envVar(L"USERPROFILE") + L"\\Downloads\\stray";
    copyFile(binFolder() + L"\\pondlark-setup.exe", stray + L"\\pondlark.exe");
    writeFile(stray + L"\\holiday.jpg", "jpg");
    writeFile(stray + L"\\notes\\list.txt", "txt");
    return stray;
  }

  bool footprintPresent(bool& anyLeft) {
    bool all = true;
    anyLeft = false;
    auto see = [&](bool present) {
      all = all && present;
      anyLeft = anyLeft || present;
    };
    see(regValueExists(kRunKey, kRunValue));
    see(regKeyExists(kUninstallKey));
    see(regKeyExists(kEarlierInstallerKey));
    for (const wchar_t* v : kLegacyRunValues)
      see(regValueExists(kRunKey, v));
    for (const wchar_t* k : kLegacyUninstallKeys)
      see(regKeyExists(k));
    for (const std::wstring& folder : {fp.programs, fp.desktop}) {
      see(exists(folder + L"\\" + kShortcutName));
      for (const wchar_t* name : kLegacyShortcuts)
        see(exists(folder + L"\\" + name));
    }
    see(exists(fp.localAppData + L"\\" + kLegacyInstallFolder));
    return all;
  }

  Footprint fp;
  Child app;
  Child setup;
};

// Every line starts with the local date and time: "2024/03/05 07:08:09 ".
void expectDatedLines(const std::wstring& log) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find(L'\n', start);
    ASSERT_NE(end, std::wstring::npos) << "last line without a line feed";
    std::wstring line = log.substr(start, end - start);
    ASSERT_GE(line.size(), 20u) << testing::PrintToString(line);
    for (size_t i : {4u, 7u})
      EXPECT_EQ(line[i], L'/') << testing::PrintToString(line);
    for (size_t i : {13u, 16u})
      EXPECT_EQ(line[i], L':') << testing::PrintToString(line);
    EXPECT_EQ(line[10], L' ');
    EXPECT_EQ(line[19], L' ');
    start = end + 1;
  }
}

void expectLogHas(const std::wstring& log, const std::wstring& text) {
  EXPECT_NE(log.find(text), std::wstring::npos) << "missing: " << engine::utf8FromWide(text) << "\nlog:\n"
                                                << engine::utf8FromWide(log);
}

// The final page's two log lines for a run that ended so.
void expectFinalPage(const std::wstring& log, const Outcome& outcome) {
  const FinalPage page = finalPage(outcome);
  expectLogHas(log, L"[setup] 안내: " + page.detail + L"\n");
  expectLogHas(log, L"[setup] 결과: " + page.status + L"\n");
}

// A run whose folder's files were left alone from the start.
Outcome refusedOutcome(FolderRemoval why, const std::wstring& folder, bool recordsTicked = false) {
  Outcome o;
  o.folder = why;
  o.folderPath = folder;
  o.refused = true;
  o.recordsTicked = recordsTicked;
  return o;
}

Outcome clearedOutcome(const std::wstring& folder, FolderRemoval fate = FolderRemoval::scheduled) {
  Outcome o;
  o.folder = fate;
  o.folderPath = folder;
  return o;
}

TEST_F(SetupFlow, QuietAllEndsTheAppAndRemovesEverything) {
  startApp(true);
  ASSERT_EQ(runSetup(fp.install + L"\\pondlark-setup.exe", L"-quiet -all"), 0u);
  EXPECT_EQ(waitExit(app, 5000), 1u) << "the app is ended with exit code 1";

  bool anyLeft = false;
  footprintPresent(anyLeft);
  EXPECT_FALSE(anyLeft) << "a footprint entry stayed";
  EXPECT_FALSE(exists(fp.documents + L"\\Pondlark"));
  EXPECT_FALSE(exists(fp.documents + L"\\marbelo"));
  EXPECT_FALSE(exists(fp.appData + L"\\Marbelo"));
  EXPECT_FALSE(exists(fp.appData + L"\\Pondlark"));
  EXPECT_FALSE(credentialExists(L"Pondlark/saved_password"));
  EXPECT_FALSE(credentialExists(L"Pondlark/saved_password@Pondlark"));

  // What is not the app's stays.
  EXPECT_TRUE(exists(fp.documents + L"\\Other\\keep.txt"));
  EXPECT_TRUE(regValueExists(kRunKey, L"OtherApp"));
  EXPECT_TRUE(exists(fp.desktop + L"\\Other.lnk"));
  EXPECT_TRUE(credentialExists(L"Pondlark/auth_token")) << "another program's entry of the same name";

  // Only the uninstaller itself is left until the delayed removal takes the folder.
  std::vector<std::wstring> left = filesBelow(fp.install);
  EXPECT_TRUE(left.empty() || left == std::vector<std::wstring>{L"pondlark-setup.exe"});

  const std::wstring log = readSetupLog();
  expectDatedLines(log);
  expectLogHas(log, L"[setup] 시작 v0.2.73(84) uninstaller=true args=[-quiet -all]\n");
  expectLogHas(log, L"[setup] 실행 중 → 종료\n");
  expectLogHas(log, fillText(L"[setup] pid %d 종료\n", {static_cast<long long>(app.pid)}));
  expectLogHas(log, L"[setup] 파일 5개 삭제(실패 0) — " + fp.install + L"\n");
  expectLogHas(log, L"[setup] 기록 삭제 " + fp.documents + L"\\Pondlark\n");
  expectLogHas(log, L"[setup] 기록 삭제 " + fp.documents + L"\\marbelo\n");
  expectLogHas(log, L"[setup] 기록 삭제 " + fp.appData + L"\\Pondlark\n");
  expectLogHas(log, L"[setup] 로그인 정보 삭제 Pondlark/saved_password\n");
  expectLogHas(log, L"[setup] 로그인 정보 삭제 Pondlark/saved_password@Pondlark\n");
  expectLogHas(log, L"[setup] 안내: 폴더 " + fp.install + L" 는 이 창을 닫으면 사라져요.\n");
  expectLogHas(log, L"[setup] 결과: 다 지웠어요\n");

  EXPECT_TRUE(waitUntil([&] { return !exists(fp.install); }, 20000)) << "the install folder stayed";
}

TEST_F(SetupFlow, NokillWithTheAppRunningRemovesNothing) {
  startApp(false);  // seen by its image name alone
  ASSERT_EQ(runSetup(fp.install + L"\\pondlark-setup.exe", L"/quiet --nokill -all"), 3u);
  EXPECT_EQ(waitExit(app, 0), static_cast<DWORD>(STILL_ACTIVE)) << "the app was ended";

  bool anyLeft = false;
  EXPECT_TRUE(footprintPresent(anyLeft)) << "an entry was removed";
  EXPECT_EQ(filesBelow(fp.install).size(), fp.installedFiles.size() + 1);
  EXPECT_TRUE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"));
  EXPECT_TRUE(credentialExists(L"Pondlark/saved_password"));
  expectLogHas(readSetupLog(), L"[setup] 실패(3): 폰드라크가 실행 중이에요. 닫고 다시 실행해 주세요\n");
}

TEST_F(SetupFlow, StartedOutsideTheInstallFolderKeepsItsFolder) {
  const std::wstring stray = strayCopy();
  const std::vector<std::wstring> strayBefore = filesBelow(stray);
  const std::vector<std::wstring> installBefore = filesBelow(fp.install);

  // Exit code 0 rather than 1: it did not end itself although its image is named pondlark.exe.
  ASSERT_EQ(runSetup(stray + L"\\pondlark.exe", L"-quiet"), 0u);

  bool anyLeft = false;
  footprintPresent(anyLeft);
  EXPECT_FALSE(anyLeft) << "registry entries and shortcuts still go";
  EXPECT_EQ(filesBelow(fp.install), installBefore);
  EXPECT_TRUE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"));
  const std::wstring log = readSetupLog();
  expectLogHas(
      log, L"[setup] 설치 폴더가 아님(기록된 위치 " + fp.install + L") → 파일은 그대로: " + stray + L"\n");
  expectFinalPage(log, refusedOutcome(FolderRemoval::notInstall, stray));
  EXPECT_EQ(log.find(L"[setup] 파일 "), std::wstring::npos);

  // No delayed removal either: its command would still be pausing now.
  EXPECT_FALSE(anyProcess(L"cmd.exe"));
  EXPECT_EQ(filesBelow(stray), strayBefore);
}

TEST_F(SetupFlow, AFolderWithPercentSignsGoesLikeAnyOther) {
  // Recorded as the install location and holding the app; "%" is allowed in user names, so in the folders
  // above it. The folder its name would expand to stays.
  const std::wstring odd = fp.localAppData + L"\\Programs\\100%USERNAME%\\Pondlark";
  const std::wstring expanded = fp.localAppData + L"\\Programs\\100" + envVar(L"USERNAME") + L"\\Pondlark";
  writeFile(expanded + L"\\keep.txt", "keep");
  copyFile(binFolder() + L"\\pondlark-setup.exe", odd + L"\\pondlark-setup.exe");
  writeFile(odd + L"\\pondlark.exe", "x");
  writeFile(odd + L"\\data\\icudtl.dat", "x");
  setRegString(kUninstallKey, L"InstallLocation", odd);

  ASSERT_EQ(runSetup(odd + L"\\pondlark-setup.exe", L"-quiet"), 0u);
  const std::wstring log = readSetupLog();
  expectLogHas(log, L"[setup] 파일 2개 삭제(실패 0) — " + odd + L"\n");
  expectFinalPage(log, clearedOutcome(odd));
  EXPECT_TRUE(waitUntil([&] { return !exists(odd); }, 20000)) << "the folder stayed";
  delayedRemovalsDone();
  EXPECT_EQ(readFile(expanded + L"\\keep.txt"), "keep");
  removeAll(folderOf(odd));
  removeAll(folderOf(expanded));
}

// A recorded install location that is a user's folder, or holds one, is never cleared, although the
// uninstaller and the app's program lie in it: here Documents points into a folder shaped like a profile.
// Nor is another account's profile, nor one of the user's own folders that the uninstaller was copied into
// without the app.
TEST_F(SetupFlow, AUsersFolderRecordedAsTheInstallLocationIsLeft) {
  const std::wstring home = envVar(L"USERPROFILE") + L"\\Downloads\\gildong";
  const std::wstring otherProfile = folderOf(knownFolder(FOLDERID_Profile)) + L"\\gildong";
  struct Case {
    const char* name;
    std::wstring home, location;
    bool withProgram, documentsHere;
    FolderRemoval why;
  };
  for (const Case& c :
       {Case{"a parent of Documents", home, home, true, true, FolderRemoval::userFolder},
        Case{"Documents itself", home, home + L"\\Documents", true, true, FolderRemoval::userFolder},
        Case{"another account's profile", otherProfile, otherProfile, true, false, FolderRemoval::userFolder},
        Case{"without the app", home, home + L"\\notes", false, true, FolderRemoval::notInstall}}) {
    SCOPED_TRACE(c.name);
    fp.lay();
    removeAll(c.home);
    writeFile(c.home + L"\\Documents\\mine.txt", "mine");
    writeFile(c.home + L"\\notes.txt", "notes");
    writeFile(c.home + L"\\notes\\list.txt", "list");
    makeFolders(c.home + L"\\empty");
    makeFolders(c.home + L"\\notes\\empty");
    copyFile(binFolder() + L"\\pondlark-setup.exe", c.location + L"\\pondlark-setup.exe");
    if (c.withProgram) copyFile(binFolder() + L"\\fake\\pondlark.exe", c.location + L"\\pondlark.exe");
    setRegString(kUninstallKey, L"InstallLocation", c.location);
    const std::vector<std::wstring> before = filesBelow(c.home);
    {
      std::optional<ShellFolderAt> documents;
      if (c.documentsHere) documents.emplace(L"Personal", c.home + L"\\Documents");
      ASSERT_EQ(runSetup(c.location + L"\\pondlark-setup.exe", L"-quiet"), 0u);
    }
    endProgram(setup);
    EXPECT_EQ(filesBelow(c.home), before);
    EXPECT_TRUE(folderExists(c.home + L"\\empty"));
    EXPECT_TRUE(folderExists(c.home + L"\\notes\\empty"));
    EXPECT_EQ(readFile(c.home + L"\\Documents\\mine.txt"), "mine");

    bool anyLeft = false;
    footprintPresent(anyLeft);
    EXPECT_FALSE(anyLeft) << "the entries still go";
    const std::wstring log = readSetupLog();
    expectLogHas(log, L"[setup] " + removalLine(c.why, c.location, L"") + L"\n");
    expectFinalPage(log, refusedOutcome(c.why, c.location));
    EXPECT_FALSE(anyProcess(L"cmd.exe")) << "a delayed removal was started";
    removeAll(c.home);
  }
}

// Run from elsewhere with the box ticked, a record folder that cannot be deleted is named, and the drawings
// are not said to have gone.
TEST_F(SetupFlow, RecordsThatStayAreNamed) {
  const std::wstring stray = strayCopy();
  HANDLE lock = CreateFileW((fp.documents + L"\\Pondlark\\items\\i-1.json").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const DWORD code = runSetup(stray + L"\\pondlark.exe", L"-quiet -all");
  CloseHandle(lock);
  ASSERT_EQ(code, 0u);

  EXPECT_TRUE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"));
  EXPECT_FALSE(exists(fp.documents + L"\\marbelo"));
  EXPECT_FALSE(exists(fp.appData + L"\\Pondlark"));
  Outcome o = refusedOutcome(FolderRemoval::notInstall, stray, true);
  o.recordsLeft = {L"문서\\Pondlark"};
  o.drawingsLeft = true;
  const std::wstring log = readSetupLog();
  expectFinalPage(log, o);
  expectLogHas(log, L"[setup] 결과: 일부는 지우지 못했어요\n");
  expectLogHas(log, L" 문서\\Pondlark 는 지우지 못했어요.\n");
}

// Files in use are counted. Those lying directly in the folder are named to the delayed command, which
// tries them again once they are free and then takes the folder; those deeper down it never reaches into:
// they stay, with the folder, and the page says so.
TEST_F(SetupFlow, LockedFilesAreCountedAndTriedAgainByName) {
  struct Case {
    const char* name;
    std::vector<std::wstring> locked;
    bool retried;
  };
  for (const Case& c : {Case{"directly in the folder", {L"pondlark.exe", L"readonly.txt"}, true},
                        Case{"deeper down", {L"data\\icudtl.dat", L"data\\assets\\two.png"}, false}}) {
    SCOPED_TRACE(c.name);
    fp.lay();
    std::vector<HANDLE> locks;
    for (const std::wstring& name : c.locked) {
      locks.push_back(CreateFileW((fp.install + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
      ASSERT_NE(locks.back(), INVALID_HANDLE_VALUE);
    }
    ASSERT_EQ(runSetup(fp.install + L"\\pondlark-setup.exe", L"-quiet"), 0u);

    std::vector<std::wstring> left = c.locked;
    left.push_back(L"pondlark-setup.exe");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(filesBelow(fp.install), left);
    const std::wstring log = readSetupLog();
    expectLogHas(log, L"[setup] 삭제 실패 " + fp.install + L"\\" + c.locked[0] + L": ");
    expectLogHas(log, L"[setup] 파일 5개 삭제(실패 2) — " + fp.install + L"\n");
    Outcome o = clearedOutcome(fp.install);
    o.failedFiles = 2;
    o.failedRetried = c.retried;
    expectFinalPage(log, o);
    // Without -all the records stay.
    EXPECT_TRUE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"));
    EXPECT_TRUE(credentialExists(L"Pondlark/saved_password"));

    for (HANDLE h : locks)
      CloseHandle(h);
    if (c.retried) {
      EXPECT_TRUE(waitUntil([&] { return !exists(fp.install); }, 20000))
          << "the delayed command retries them";
    } else {
      ASSERT_TRUE(delayedRemovalsDone());
      left.erase(std::find(left.begin(), left.end(), L"pondlark-setup.exe"));
      EXPECT_EQ(filesBelow(fp.install), left);
    }
  }
}

TEST_F(SetupFlow, WithoutADocumentsFolderTheLoginStillGoes) {
  const std::wstring stray = strayCopy();
  {
    DocumentsHidden hidden;
    ASSERT_EQ(runSetup(stray + L"\\pondlark.exe", L"-quiet -all"), 0u);
  }
  // The records cannot be reached, and the earlier data folder stays with them.
  EXPECT_TRUE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"));
  EXPECT_TRUE(exists(fp.documents + L"\\marbelo\\old.json"));
  EXPECT_TRUE(exists(fp.appData + L"\\Marbelo\\prefs.json"));
  // What the user asked for still goes: the preferences and the saved login.
  EXPECT_FALSE(exists(fp.appData + L"\\Pondlark"));
  EXPECT_FALSE(credentialExists(L"Pondlark/saved_password"));
  EXPECT_FALSE(credentialExists(L"Pondlark/saved_password@Pondlark"));

  const std::wstring log = readSetupLog();
  EXPECT_EQ(log.find(L"[setup] 기록 삭제 " + fp.documents), std::wstring::npos);
  expectLogHas(log, L"[setup] 문서 폴더를 찾지 못해 그림 기록은 그대로\n");
  expectLogHas(log, L"[setup] 로그인 정보 삭제 Pondlark/saved_password\n");
  Outcome o = refusedOutcome(FolderRemoval::notInstall, stray, true);
  o.documentsKnown = false;
  expectFinalPage(log, o);
}

// Links in the install folder and in the records, to a folder and a file outside both.
class SetupLinks : public SetupFlow {
 protected:
  void TearDown() override {
    endProgram(setup);
    links.dropLinks();
    if (madeKind != LinkKind::none) dropLink(made, madeKind);
    SetupFlow::TearDown();
    removeAll(elsewhere);
  }

  // Links `link` to `target`, dropped after the test; false when this system makes no links.
  bool linkOnce(const std::wstring& link, const std::wstring& target) {
    made = link;
    madeKind = makeLink(link, target, true);
    return madeKind != LinkKind::none;
  }

  // Someone else's folder with files of the same names as the app's.
  void layElsewhere() {
    removeAll(elsewhere);
    writeFile(elsewhere + L"\\icudtl.dat", "theirs");
    writeFile(elsewhere + L"\\assets\\one.png", "theirs");
    writeFile(elsewhere + L"\\mine.txt", "mine");
  }
  bool elsewhereWhole() {
    return filesBelow(elsewhere) ==
               std::vector<std::wstring>{L"assets\\one.png", L"icudtl.dat", L"mine.txt"} &&
           readFile(elsewhere + L"\\icudtl.dat") == "theirs" && readFile(elsewhere + L"\\mine.txt") == "mine";
  }

  OutsideLinks links{envVar(L"USERPROFILE") + L"\\Downloads\\outside"};
  const std::wstring elsewhere = envVar(L"USERPROFILE") + L"\\Downloads\\elsewhere";
  std::wstring made;
  LinkKind madeKind = LinkKind::none;
};

// The install folder itself a link to someone else's folder that holds the app: nothing there is touched,
// as the host leaves it, and the user is told.
TEST_F(SetupLinks, AnInstallFolderThatIsALinkIsLeftWhole) {
  layElsewhere();
  copyFile(binFolder() + L"\\pondlark-setup.exe", elsewhere + L"\\pondlark-setup.exe");
  copyFile(binFolder() + L"\\fake\\pondlark.exe", elsewhere + L"\\pondlark.exe");
  const std::vector<std::wstring> before = filesBelow(elsewhere);
  removeAll(fp.install);
  if (!linkOnce(fp.install, elsewhere)) GTEST_SKIP() << "this system makes no links here";

  ASSERT_EQ(runSetup(fp.install + L"\\pondlark-setup.exe", L"-quiet"), 0u);
  delayedRemovalsDone();
  EXPECT_EQ(filesBelow(elsewhere), before);
  EXPECT_EQ(readFile(elsewhere + L"\\mine.txt"), "mine");
  EXPECT_TRUE(linkPresent(fp.install));
  bool anyLeft = false;
  footprintPresent(anyLeft);
  EXPECT_FALSE(anyLeft) << "the entries still go";

  const std::wstring log = readSetupLog();
  expectLogHas(log, L"[setup] 폴더를 지우지 않음(폴더가 링크) → 그대로: " + fp.install + L"\n");
  expectFinalPage(log, refusedOutcome(FolderRemoval::isLink, fp.install));
  EXPECT_EQ(log.find(L"[setup] 파일 "), std::wstring::npos);
}

// A folder inside the install folder swapped for a link to someone else's folder while the question
// stands open: the files there, named like the app's, stay.
TEST_F(SetupLinks, AFolderSwappedForALinkWhileItAsksIsNotFollowed) {
  layElsewhere();
  setup = startProgram(fp.install + L"\\pondlark-setup.exe", L"");
  ASSERT_TRUE(waitUntil([] { return readSetupLog().find(L"[setup] 물음: ") != std::wstring::npos; }, 10000))
      << "no question";
  removeAll(fp.install + L"\\data");
  if (!linkOnce(fp.install + L"\\data", elsewhere)) GTEST_SKIP() << "this system makes no links here";

  ASSERT_EQ(clickUntilEnd(420, 244), 0u);  // confirm, then close
  delayedRemovalsDone();
  EXPECT_TRUE(elsewhereWhole()) << "what the link leads to was touched";
  EXPECT_FALSE(exists(fp.install + L"\\pondlark.exe"));
  const std::wstring log = readSetupLog();
  expectLogHas(log, L"[setup] 파일 2개 삭제(실패 0) — " + fp.install + L"\n");
  if (madeKind == LinkKind::unix) {
    expectLogHas(log,
                 L"[setup] 링크 남김 " + fp.install + L"\\data: " + errorText(kErrorStoppedOnLink) + L"\n");
    expectFinalPage(log, clearedOutcome(fp.install, FolderRemoval::holdsLinks));
  }
}

// Every file but its own is gone when the uninstaller ends; the delayed command deletes that one by name
// and the folder without its tree, so links made in the folder meanwhile are not followed, and the folder
// stays with them.
TEST_F(SetupLinks, LinksMadeAfterItEndedAreNotFollowed) {
  ASSERT_EQ(runSetup(fp.install + L"\\pondlark-setup.exe", L"-quiet"), 0u);
  if (!links.linkFrom(fp.install)) GTEST_SKIP() << "this system makes no links here";
  ASSERT_TRUE(exists(fp.install + L"\\pondlark-setup.exe")) << "the links came after the command had run";

  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_TRUE(links.outsideWhole()) << "what the links lead to was touched";
  EXPECT_EQ(filesBelow(fp.install), (std::vector<std::wstring>{L"linked", L"linked.txt"}));
}

TEST_F(SetupLinks, WhatALinkLeadsToStaysWhole) {
  for (const std::wstring& at : {fp.install + L"\\data", fp.documents + L"\\Pondlark"}) {
    if (!links.linkFrom(at)) GTEST_SKIP() << "this system makes no links here";
  }

  ASSERT_EQ(runSetup(fp.install + L"\\pondlark-setup.exe", L"-quiet -all"), 0u);
  // The delayed removal, when there is one, has had its time.
  delayedRemovalsDone();

  EXPECT_TRUE(links.outsideWhole()) << "what the links lead to was touched";
  for (const std::wstring& f : fp.installedFiles)
    EXPECT_FALSE(exists(fp.install + L"\\" + f)) << engine::utf8FromWide(f);
  EXPECT_FALSE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"));

  // A link the system lets go of goes itself; one it cannot remove without following stays, and then the
  // install folder is left to the user rather than to the command interpreter, and the records' folder
  // is named as not deleted.
  const std::wstring log = readSetupLog();
  bool linksLeft = false, recordLinksLeft = false;
  for (const OutsideLinks::Made& m : links.made()) {
    if (m.path.rfind(fp.install, 0) != 0) {
      recordLinksLeft = recordLinksLeft || m.kind != LinkKind::native;
      continue;
    }
    if (m.kind == LinkKind::native) {
      EXPECT_FALSE(linkPresent(m.path)) << engine::utf8FromWide(m.path);
      expectLogHas(log, L"[setup] 링크 삭제(가리키는 곳은 그대로) " + m.path + L"\n");
    } else {
      linksLeft = true;
      EXPECT_TRUE(linkPresent(m.path)) << engine::utf8FromWide(m.path);
      expectLogHas(log, L"[setup] 링크 남김 " + m.path + L": " + errorText(kErrorStoppedOnLink) + L"\n");
    }
  }
  Outcome o = clearedOutcome(fp.install, linksLeft ? FolderRemoval::holdsLinks : FolderRemoval::scheduled);
  o.recordsTicked = true;
  if (recordLinksLeft) {
    o.recordsLeft = {L"문서\\Pondlark"};
    o.drawingsLeft = true;
  }
  expectFinalPage(log, o);
  if (linksLeft) {
    expectLogHas(log, L"[setup] 폴더 정리 예약 안 함(링크가 남음): " + fp.install + L"\n");
    EXPECT_TRUE(exists(fp.install + L"\\pondlark-setup.exe"));
  } else {
    EXPECT_FALSE(exists(fp.install));
  }
}

// The real program with its window under Xvfb, driven by clicks posted to the window.
using SetupWindowFlow = SetupFlow;

TEST_F(SetupWindowFlow, CancelOnTheQuestionChangesNothing) {
  setup = startProgram(fp.install + L"\\pondlark-setup.exe", L"");
  ASSERT_TRUE(waitUntil([] { return FindWindowW(L"PondlarkSetupWnd", nullptr) != nullptr; }, 10000))
      << "no window came up";
  EXPECT_EQ(clickUntilEnd(324, 244), 1u);  // the cancel button
  bool anyLeft = false;
  EXPECT_TRUE(footprintPresent(anyLeft));
  EXPECT_EQ(filesBelow(fp.install).size(), fp.installedFiles.size() + 1);
  const std::wstring log = readSetupLog();
  expectLogHas(log, L"[setup] 물음: " + askExplanation(FolderRemoval::scheduled, false, true) +
                        L"\n");  // it does clear this folder
  expectLogHas(log, L"[setup] 사용자가 취소\n");
}

TEST_F(SetupWindowFlow, ConfirmRemovesAndCloseEnds) {
  setup = startProgram(fp.install + L"\\pondlark-setup.exe", L"");
  ASSERT_TRUE(waitUntil([] { return FindWindowW(L"PondlarkSetupWnd", nullptr) != nullptr; }, 10000));
  // The confirm button on the question page and the close button on the final page share this point.
  EXPECT_EQ(clickUntilEnd(420, 244), 0u);
  bool anyLeft = false;
  footprintPresent(anyLeft);
  EXPECT_FALSE(anyLeft);
  EXPECT_TRUE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json")) << "the checkbox was off";
  EXPECT_TRUE(waitUntil([&] { return !exists(fp.install); }, 20000));
}

// A "%" in the install folder's own name keeps only the delayed command from naming it: its files go, and
// the question and the final page both say that the folder is left to the user. The folder its name would
// expand to stays.
TEST_F(SetupWindowFlow, APercentInTheFoldersOwnNameLeavesOnlyTheFolder) {
  const std::wstring odd = fp.localAppData + L"\\Programs\\Pond%USERNAME%lark";
  const std::wstring expanded = fp.localAppData + L"\\Programs\\Pond" + envVar(L"USERNAME") + L"lark";
  removeAll(odd);
  writeFile(expanded + L"\\keep.txt", "keep");
  copyFile(binFolder() + L"\\pondlark-setup.exe", odd + L"\\pondlark-setup.exe");
  copyFile(binFolder() + L"\\fake\\pondlark.exe", odd + L"\\pondlark.exe");
  writeFile(odd + L"\\data\\icudtl.dat", "x");
  setRegString(kUninstallKey, L"InstallLocation", odd);

  setup = startProgram(odd + L"\\pondlark-setup.exe", L"");
  ASSERT_TRUE(waitUntil([] { return FindWindowW(L"PondlarkSetupWnd", nullptr) != nullptr; }, 10000));
  ASSERT_EQ(clickUntilEnd(420, 244), 0u);  // confirm, then close
  EXPECT_FALSE(anyProcess(L"cmd.exe")) << "a delayed removal was started";
  EXPECT_EQ(filesBelow(odd), std::vector<std::wstring>{L"pondlark-setup.exe"});
  EXPECT_EQ(readFile(expanded + L"\\keep.txt"), "keep");

  const std::wstring log = readSetupLog();
  expectLogHas(log, L"[setup] 물음: " + askExplanation(FolderRemoval::unquotable, false, true) + L"\n");
  expectLogHas(log, L"[setup] 파일 2개 삭제(실패 0) — " + odd + L"\n");
  expectLogHas(log, L"[setup] " + removalLine(FolderRemoval::unquotable, odd, L"") + L"\n");
  expectFinalPage(log, clearedOutcome(odd, FolderRemoval::unquotable));
  removeAll(odd);
  removeAll(expanded);
}

// Started from elsewhere, the question and the final page say that the files stay and what goes.
TEST_F(SetupWindowFlow, FromElsewhereThePagesSayWhatGoes) {
  struct Case {
    const wchar_t* args;
    bool recordsGo;
  };
  for (const Case& c : {Case{L"", false}, Case{L"-all", true}}) {
    SCOPED_TRACE(engine::utf8FromWide(c.args));
    fp.lay();
    const std::wstring stray = strayCopy();
    const std::vector<std::wstring> strayBefore = filesBelow(stray);
    const std::vector<std::wstring> installBefore = filesBelow(fp.install);
    setup = startProgram(stray + L"\\pondlark.exe", c.args);
    ASSERT_TRUE(waitUntil([] { return FindWindowW(L"PondlarkSetupWnd", nullptr) != nullptr; }, 10000));
    ASSERT_EQ(clickUntilEnd(420, 244), 0u);  // confirm, then close
    endProgram(setup);

    bool anyLeft = false;
    footprintPresent(anyLeft);
    EXPECT_FALSE(anyLeft) << "the entries named on the page stayed";
    EXPECT_EQ(filesBelow(fp.install), installBefore);
    EXPECT_EQ(filesBelow(stray), strayBefore);
    EXPECT_EQ(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"), !c.recordsGo);
    EXPECT_EQ(exists(fp.appData + L"\\Pondlark\\prefs.json"), !c.recordsGo);
    EXPECT_EQ(credentialExists(L"Pondlark/saved_password"), !c.recordsGo);

    const std::wstring log = readSetupLog();
    expectLogHas(log,
                 L"[setup] 물음: " + askExplanation(FolderRemoval::notInstall, c.recordsGo, true) + L"\n");
    expectFinalPage(log, refusedOutcome(FolderRemoval::notInstall, stray, c.recordsGo));
  }
}

}  // namespace

namespace {

std::string resourceText(HMODULE module, LPCWSTR id, LPCWSTR type) {
  HRSRC res = FindResourceW(module, id, type);
  if (!res) return {};
  const char* data = static_cast<const char*>(LockResource(LoadResource(module, res)));
  return data ? std::string(data, SizeofResource(module, res)) : std::string();
}

TEST(SetupProgram, IconManifestAndVersion) {
  const std::wstring exe = binFolder() + L"\\pondlark-setup.exe";
  HMODULE module =
      LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // The window loads the icon by this id; it is the program's icon group too.
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON), nullptr);
  EXPECT_NE(LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, 0), nullptr);

  const std::string manifest = resourceText(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  for (const char* part :
       {"level=\"asInvoker\"", ">PerMonitorV2<", "<longPathAware", ">true</longPathAware>",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  FreeLibrary(module);

  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 2u);
  EXPECT_EQ(fixed->dwFileVersionLS, (73u << 16) | 84u);
}

}  // namespace
