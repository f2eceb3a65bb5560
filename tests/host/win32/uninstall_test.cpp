// "--uninstall" on an install folder that holds links to a folder and a file elsewhere, that gets them
// after the program ended, that is a link itself, whose path holds "%", or with a file in use.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include "engine/utf8.h"
#include "host/win32/install_log.h"
#include "tests/support/win/win_fixture.h"
#include "winbase/footprint.h"
#include "winbase/path_text.h"
#include "winbase/system.h"
#include "winbase/text_format.h"

namespace {

class HostUninstall : public testing::Test {
 protected:
  void SetUp() override {
    delayedRemovalsDone();
    removeAll(install);
    DeleteFileW(installLogPath().c_str());
    copyFile(binFolder() + L"\\pondlark.exe", install + L"\\pondlark.exe");
    copyFile(binFolder() + L"\\data\\pondlark-app.dll", install + L"\\data\\pondlark-app.dll");
  }
  void TearDown() override {
    endProgram(uninstall);
    delayedRemovalsDone();
    links.dropLinks();
    if (madeKind != LinkKind::none) dropLink(install, madeKind);
    removeAll(install);
    removeAll(downloads + L"\\elsewhere");
    removeAll(downloads + L"\\100%USERNAME%");
    removeAll(downloads + L"\\100" + envVar(L"USERNAME"));
  }

  // The program and its data folder, as the install step lays them.
  void layProgram(const std::wstring& folder) {
    copyFile(binFolder() + L"\\pondlark.exe", folder + L"\\pondlark.exe");
    copyFile(binFolder() + L"\\data\\pondlark-app.dll", folder + L"\\data\\pondlark-app.dll");
  }

  bool logHas(const std::wstring& line) {
    const std::wstring log = engine::wideFromUtf8(readFile(installLogPath()));
    const bool has = log.find(line) != std::wstring::npos;
    if (!has)
      ADD_FAILURE() << "missing: " << engine::utf8FromWide(line) << "\nlog:\n" << engine::utf8FromWide(log);
    return has;
  }

  const std::wstring install = joinPath(knownFolder(FOLDERID_LocalAppData), kInstallFolderName);
  const std::wstring downloads = knownFolder(FOLDERID_Profile) + L"\\Downloads";
  LinkKind madeKind = LinkKind::none;  // install made a link to another folder
  OutsideLinks links{knownFolder(FOLDERID_Profile) + L"\\Downloads\\outside"};
  Child uninstall;
};

TEST_F(HostUninstall, WhatTheLinksLeadToStaysAndTheUserIsToldOfTheFolder) {
  if (!links.linkFrom(install + L"\\data")) GTEST_SKIP() << "this system makes no links here";

  uninstall = startProgram(install + L"\\pondlark.exe", L"--uninstall");
  ASSERT_EQ(waitExit(uninstall, 30000), 0u);
  // The delayed step, when the host started one before it ended, has had its time.
  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_TRUE(links.outsideWhole()) << "what the links lead to was touched";

  // A link the system lets go of goes itself; one it would only follow stays, and then the folder is left
  // to the user, as the uninstaller leaves it.
  bool linksLeft = false;
  for (const OutsideLinks::Made& m : links.made()) {
    SCOPED_TRACE(engine::utf8FromWide(m.path));
    if (m.kind == LinkKind::native) {
      EXPECT_FALSE(linkPresent(m.path));
      logHas(L"[uninstall] 링크 삭제(가리키는 곳은 그대로) " + m.path + L"\r\n");
    } else {
      linksLeft = true;
      EXPECT_TRUE(linkPresent(m.path));
      logHas(L"[uninstall] 링크 남김 " + m.path + L": " + errorText(kErrorStoppedOnLink) + L"\r\n");
    }
  }
  if (linksLeft) {
    EXPECT_TRUE(exists(install + L"\\pondlark.exe")) << "the folder was removed";
    logHas(L"[uninstall] 폴더 정리 예약 안 함(링크가 남음): " + install + L"\r\n");
    logHas(L"[uninstall] 안내: 폴더 " + install +
           L" 에 다른 곳을 가리키는 링크가 있어 폴더는 남겨 두었어요. 직접 지워 주세요.\r\n");
  } else {
    EXPECT_FALSE(exists(install));
  }
}

// The program deletes its files itself; the delayed command, which starts only after it ended, deletes its
// program file by name and the folder without its tree: links made in the folder meanwhile are not
// followed, and the folder stays with them.
TEST_F(HostUninstall, LinksMadeAfterItEndedAreNotFollowed) {
  writeFile(install + L"\\data\\assets\\one.png", "png");
  uninstall = startProgram(install + L"\\pondlark.exe", L"--uninstall");
  ASSERT_EQ(waitExit(uninstall, 30000), 0u);
  if (!links.linkFrom(install)) GTEST_SKIP() << "this system makes no links here";
  ASSERT_TRUE(exists(install + L"\\pondlark.exe")) << "the links came after the command had run";
  EXPECT_FALSE(exists(install + L"\\data")) << "the program leaves its files to the command";

  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_TRUE(links.outsideWhole()) << "what the links lead to was touched";
  EXPECT_FALSE(exists(install + L"\\pondlark.exe"));
  std::vector<std::wstring> left = filesBelow(install);
  EXPECT_EQ(left, (std::vector<std::wstring>{L"linked", L"linked.txt"}));
}

// A file in use that lies deeper in the folder is not named to the delayed command: it stays, the folder
// with it, and the log tells the user; the program file still goes.
TEST_F(HostUninstall, AFileInUseDeeperDownIsLeftAndTold) {
  const std::wstring dll = install + L"\\data\\pondlark-app.dll";
  HANDLE lock = CreateFileW(dll.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  uninstall = startProgram(install + L"\\pondlark.exe", L"--uninstall");
  const DWORD code = waitExit(uninstall, 30000);
  ASSERT_TRUE(delayedRemovalsDone());
  CloseHandle(lock);
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(filesBelow(install), std::vector<std::wstring>{L"data\\pondlark-app.dll"});
  logHas(L"[uninstall] 삭제 실패 " + dll + L": ");
  logHas(L"[uninstall] 안내: 파일 1개는 지우지 못했어요(사용 중). 폴더 " + install +
         L" 는 직접 지워 주세요.\r\n");
}

// The install folder itself a link to someone else's folder holding the program: left whole, judged as the
// uninstaller judges it, and the log tells the user.
TEST_F(HostUninstall, AnInstallFolderThatIsALinkIsLeftWhole) {
  const std::wstring elsewhere = downloads + L"\\elsewhere";
  removeAll(elsewhere);
  layProgram(elsewhere);
  writeFile(elsewhere + L"\\mine.txt", "mine");
  writeFile(elsewhere + L"\\sub\\deep.txt", "deep");
  const std::vector<std::wstring> before = filesBelow(elsewhere);
  removeAll(install);
  madeKind = makeLink(install, elsewhere, true);
  if (madeKind == LinkKind::none) GTEST_SKIP() << "this system makes no links here";

  uninstall = startProgram(install + L"\\pondlark.exe", L"--uninstall");
  ASSERT_EQ(waitExit(uninstall, 30000), 0u);
  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_EQ(filesBelow(elsewhere), before);
  EXPECT_EQ(readFile(elsewhere + L"\\mine.txt"), "mine");
  logHas(L"[uninstall] 폴더를 지우지 않음(폴더가 링크) → 그대로: " + install + L"\r\n");
  logHas(L"[uninstall] 안내: 폴더 " + install + L" 는 다른 곳을 가리키는 링크라서 그대로 두었어요.\r\n");
}

// "%" is allowed in a Windows user name and so in the install folder's path: the folder goes like any
// other, and the folder its name would expand to stays.
TEST_F(HostUninstall, AnInstallFolderWithPercentSignsGoes) {
  const std::wstring local = downloads + L"\\100%USERNAME%\\Local";
  const std::wstring odd = joinPath(local, kInstallFolderName);
  const std::wstring expanded =
      joinPath(downloads + L"\\100" + envVar(L"USERNAME") + L"\\Local", kInstallFolderName);
  layProgram(odd);
  writeFile(expanded + L"\\keep.txt", "keep");
  {
    ShellFolderAt localAppData(L"Local AppData", local);
    uninstall = startProgram(odd + L"\\pondlark.exe", L"--uninstall");
    ASSERT_EQ(waitExit(uninstall, 30000), 0u);
  }
  EXPECT_TRUE(waitUntil([&] { return !exists(odd); }, 20000)) << "the folder stayed";
  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_EQ(readFile(expanded + L"\\keep.txt"), "keep");
  const std::wstring log = engine::wideFromUtf8(readFile(installLogPath()));
  EXPECT_EQ(log.find(L"폴더 정리 예약"), std::wstring::npos) << engine::utf8FromWide(log);
}

}  // namespace
