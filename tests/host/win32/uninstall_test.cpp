// "--uninstall" on an install folder that holds links to a folder and a file elsewhere.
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
    removeAll(install);
  }

  bool logHas(const std::wstring& line) {
    const std::wstring log = engine::wideFromUtf8(readFile(installLogPath()));
    const bool has = log.find(line) != std::wstring::npos;
    if (!has)
      ADD_FAILURE() << "missing: " << engine::utf8FromWide(line) << "\nlog:\n" << engine::utf8FromWide(log);
    return has;
  }

  const std::wstring install = joinPath(knownFolder(FOLDERID_LocalAppData), kInstallFolderName);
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

}  // namespace
