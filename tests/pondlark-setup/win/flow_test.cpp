// pondlark-setup.exe run as a user would run it, in a Wine prefix laid out like an installed app.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include "engine/utf8.h"
#include "pondlark-setup/footprint.h"
#include "pondlark-setup/res/resource.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_texts.h"
#include "tests/pondlark-setup/win/setup_fixture.h"
#include "winbase/folder_removal.h"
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
  expectLogHas(log, L"[setup] 안내: " + notInstallDetail(false, false) + L"\n");
  EXPECT_EQ(log.find(L"[setup] 파일 "), std::wstring::npos);

  // No delayed removal either: its command would still be pausing now.
  EXPECT_FALSE(anyProcess(L"cmd.exe"));
  EXPECT_EQ(filesBelow(stray), strayBefore);
}

TEST_F(SetupFlow, AFolderTheCommandCannotQuoteIsLeftToTheUser) {
  // Recorded as the install location, it holds the app, but "%" would be expanded by the interpreter.
  const std::wstring odd = fp.localAppData + L"\\Programs\\Pond%lark%";
  copyFile(binFolder() + L"\\pondlark-setup.exe", odd + L"\\pondlark-setup.exe");
  writeFile(odd + L"\\pondlark.exe", "x");
  setRegString(kUninstallKey, L"InstallLocation", odd);

  ASSERT_EQ(runSetup(odd + L"\\pondlark-setup.exe", L"-quiet"), 0u);
  EXPECT_FALSE(anyProcess(L"cmd.exe"));
  EXPECT_EQ(filesBelow(odd), std::vector<std::wstring>{L"pondlark-setup.exe"});
  const std::wstring log = readSetupLog();
  expectLogHas(log, L"[setup] 폴더 정리 예약 안 함(경로에 \" 또는 %): " + odd + L"\n");
  expectLogHas(log, L"[setup] 안내: 폴더 " + odd + L" 는 직접 지워 주세요.\n");
  removeAll(odd);
}

TEST_F(SetupFlow, LockedFilesAreCountedAndTheFolderGoesLater) {
  std::vector<HANDLE> locks;
  for (const wchar_t* name : {L"data\\icudtl.dat", L"data\\assets\\two.png"}) {
    locks.push_back(CreateFileW((fp.install + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(locks.back(), INVALID_HANDLE_VALUE);
  }
  ASSERT_EQ(runSetup(fp.install + L"\\pondlark-setup.exe", L"-quiet"), 0u);

  EXPECT_EQ(filesBelow(fp.install), (std::vector<std::wstring>{L"data\\assets\\two.png", L"data\\icudtl.dat",
                                                               L"pondlark-setup.exe"}));
  const std::wstring log = readSetupLog();
  expectLogHas(log, L"[setup] 삭제 실패 " + fp.install + L"\\data\\icudtl.dat: ");
  expectLogHas(log, L"[setup] 파일 5개 삭제(실패 2) — " + fp.install + L"\n");
  expectLogHas(log, L"[setup] 안내: 파일 2개는 지우지 못했어요(사용 중). 창을 닫으면 다시 시도해요.\n");
  // Without -all the records stay.
  EXPECT_TRUE(exists(fp.documents + L"\\Pondlark\\items\\i-1.json"));
  EXPECT_TRUE(credentialExists(L"Pondlark/saved_password"));

  for (HANDLE h : locks)
    CloseHandle(h);
  EXPECT_TRUE(waitUntil([&] { return !exists(fp.install); }, 20000))
      << "the delayed command retries the folder";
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
  expectLogHas(log, L"[setup] 안내: " + notInstallDetail(true, false) + L"\n");
}

// Links in the install folder and in the records, to a folder and a file outside both.
class SetupLinks : public SetupFlow {
 protected:
  void TearDown() override {
    links.dropLinks();
    SetupFlow::TearDown();
  }

  OutsideLinks links{envVar(L"USERPROFILE") + L"\\Downloads\\outside"};
};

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
  // install folder is left to the user rather than to the command interpreter.
  const std::wstring log = readSetupLog();
  bool linksLeft = false;
  for (const OutsideLinks::Made& m : links.made()) {
    if (m.path.rfind(fp.install, 0) != 0) continue;
    if (m.kind == LinkKind::native) {
      EXPECT_FALSE(linkPresent(m.path)) << engine::utf8FromWide(m.path);
      expectLogHas(log, L"[setup] 링크 삭제(가리키는 곳은 그대로) " + m.path + L"\n");
    } else {
      linksLeft = true;
      EXPECT_TRUE(linkPresent(m.path)) << engine::utf8FromWide(m.path);
      expectLogHas(log, L"[setup] 링크 남김 " + m.path + L": " + errorText(kErrorStoppedOnLink) + L"\n");
    }
  }
  if (linksLeft) {
    expectLogHas(log, L"[setup] 폴더 정리 예약 안 함(링크가 남음): " + fp.install + L"\n");
    expectLogHas(log, L"[setup] 안내: " + finalDetail(0, fp.install, FolderRemoval::holdsLinks) + L"\n");
    EXPECT_TRUE(exists(fp.install + L"\\pondlark-setup.exe"));
  } else {
    expectLogHas(log, L"[setup] 안내: " + finalDetail(0, fp.install) + L"\n");
    EXPECT_FALSE(exists(fp.install));
  }
}

// The real program with its window under Xvfb, driven by clicks posted to the window.
class SetupWindowFlow : public SetupFlow {
 protected:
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
};

TEST_F(SetupWindowFlow, CancelOnTheQuestionChangesNothing) {
  setup = startProgram(fp.install + L"\\pondlark-setup.exe", L"");
  ASSERT_TRUE(waitUntil([] { return FindWindowW(L"PondlarkSetupWnd", nullptr) != nullptr; }, 10000))
      << "no window came up";
  EXPECT_EQ(clickUntilEnd(324, 244), 1u);  // the cancel button
  bool anyLeft = false;
  EXPECT_TRUE(footprintPresent(anyLeft));
  EXPECT_EQ(filesBelow(fp.install).size(), fp.installedFiles.size() + 1);
  const std::wstring log = readSetupLog();
  expectLogHas(log,
               L"[setup] 물음: " + askExplanation(true, false, true) + L"\n");  // it does clear this folder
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
    expectLogHas(log, L"[setup] 물음: " + askExplanation(false, c.recordsGo, true) + L"\n");
    expectLogHas(log, L"[setup] 안내: " + notInstallDetail(c.recordsGo, c.recordsGo) + L"\n");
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
