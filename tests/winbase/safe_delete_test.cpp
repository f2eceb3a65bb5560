// Link-safe deletion and the delayed removal on real folders: a folder and a file outside, links to them
// inside the folder that goes.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/utf8.h"
#include "tests/support/win/win_fixture.h"
#include "winbase/delayed_removal.h"
#include "winbase/safe_delete.h"
#include "winbase/system.h"
#include "winbase/text_format.h"

namespace {

class SafeDelete : public testing::Test {
 protected:
  void SetUp() override {
    delayedRemovalsDone();
    removeAll(inside);
    writeFile(inside + L"\\data\\own.txt", "own");
    writeFile(inside + L"\\readonly.txt", "ro");
    SetFileAttributesW((inside + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  }
  void TearDown() override {
    delayedRemovalsDone();
    links.dropLinks();
    removeAll(root);
  }

  const std::wstring root = tempFolder() + L"\\safe-delete";
  const std::wstring inside = root + L"\\Pondlark";
  const std::wstring outside = root + L"\\outside";
  OutsideLinks links{outside};
};

TEST_F(SafeDelete, ATreeGoesButWhatItsLinksLeadToStays) {
  if (!links.linkFrom(inside + L"\\data")) GTEST_SKIP() << "this system makes no links here";
  EXPECT_EQ(listFiles(inside),
            (std::vector<std::wstring>{inside + L"\\data\\own.txt", inside + L"\\readonly.txt"}));
  EXPECT_EQ(listLinks(inside),
            (std::vector<std::wstring>{inside + L"\\data\\linked", inside + L"\\data\\linked.txt"}));
  EXPECT_TRUE(holdsLinks(inside));
  EXPECT_FALSE(holdsLinks(outside));

  const DWORD err = removeTree(inside);
  EXPECT_TRUE(links.outsideWhole());
  EXPECT_FALSE(exists(inside + L"\\data\\own.txt"));
  EXPECT_FALSE(exists(inside + L"\\readonly.txt")) << "read-only files go too";
  // A link the system lets go of goes itself; one it would only follow stays, and says so.
  for (const OutsideLinks::Made& m : links.made()) {
    SCOPED_TRACE(engine::utf8FromWide(m.path));
    if (m.kind == LinkKind::native) {
      EXPECT_FALSE(linkPresent(m.path));
    } else {
      EXPECT_TRUE(linkPresent(m.path));
      EXPECT_EQ(err, kErrorStoppedOnLink);
    }
  }
}

TEST_F(SafeDelete, TheDelayedRemovalIsNeverHandedAFolderWithALink) {
  if (!links.linkFrom(inside + L"\\data")) GTEST_SKIP() << "this system makes no links here";
  DWORD error = 0;
  EXPECT_EQ(scheduleFolderRemoval(inside, &error), FolderRemoval::holdsLinks);
  EXPECT_FALSE(anyProcess(L"cmd.exe"));

  EXPECT_TRUE(exists(inside + L"\\data\\own.txt"));
  EXPECT_TRUE(links.outsideWhole());

  // Nor a folder that is a link itself, and nothing inside one is removed.
  const std::wstring via = root + L"\\via";
  const LinkKind kind = makeLink(via, inside, true);
  if (kind == LinkKind::none) return;
  EXPECT_EQ(scheduleFolderRemoval(via, &error), FolderRemoval::holdsLinks);
  EXPECT_TRUE(removeLinks(via).empty());
  EXPECT_TRUE(linkPresent(inside + L"\\data\\linked"));
  dropLink(via, kind);
}

TEST_F(SafeDelete, APlainFolderGoesAfterThePause) {
  SetFileAttributesW((inside + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  DWORD error = 0;
  ASSERT_EQ(scheduleFolderRemoval(inside, &error), FolderRemoval::scheduled);
  EXPECT_TRUE(exists(inside)) << "removed before the pause";
  EXPECT_TRUE(waitUntil([&] { return !exists(inside); }, 20000)) << "the folder stayed";

  for (const wchar_t* refused : {L"C:\\", L"C:\\Users\\100%\\x"})
    EXPECT_EQ(scheduleFolderRemoval(refused, &error), FolderRemoval::unquotable);
}

}  // namespace
