// Link-safe deletion and the delayed removal on real folders: a folder and a file outside, links to them
// inside the folder that goes.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/utf8.h"
#include "tests/support/win/win_fixture.h"
#include "winbase/delayed_removal.h"
#include "winbase/footprint.h"
#include "winbase/install_folder.h"
#include "winbase/path_text.h"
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
  EXPECT_EQ(scheduleFolderRemoval(via, &error), FolderRemoval::isLink);
  EXPECT_TRUE(removeLinks(via, realLocation(via)).empty());
  EXPECT_TRUE(linkPresent(inside + L"\\data\\linked"));
  dropLink(via, kind);
}

// A folder on the path swapped for a link after the folder's real location was taken: the entry of the
// same name it now leads to is someone else's and stays; what is still inside goes.
TEST_F(SafeDelete, NothingGoesFromOutsideWhereTheFolderReallyWas) {
  const std::wstring real = realLocation(inside);
  ASSERT_FALSE(real.empty());
  writeFile(outside + L"\\own.txt", "theirs");
  removeAll(inside + L"\\data");
  const LinkKind kind = makeLink(inside + L"\\data", outside, true);
  if (kind == LinkKind::none) GTEST_SKIP() << "this system makes no links here";

  EXPECT_EQ(deleteWithin(inside + L"\\data\\own.txt", real), kErrorStoppedOnLink);
  EXPECT_EQ(readFile(outside + L"\\own.txt"), "theirs");
  EXPECT_EQ(deleteWithin(inside + L"\\readonly.txt", {}), kErrorStoppedOnLink) << "unbounded";
  EXPECT_EQ(deleteWithin(inside + L"\\readonly.txt", real), 0u);
  EXPECT_FALSE(exists(inside + L"\\readonly.txt"));
  dropLink(inside + L"\\data", kind);
}

// A folder the app may clear: where it was installed, never a drive, a user's or the system's folder or a
// parent of one, never a link, and only while it holds the program.
TEST_F(SafeDelete, WhichFoldersAreAnInstallation) {
  writeFile(inside + L"\\" + kProgramName, "exe");
  const std::wstring profile = knownFolder(FOLDERID_Profile);
  ASSERT_FALSE(profile.empty());
  struct Case {
    std::wstring folder;
    FolderRemoval want;
  };
  const std::vector<Case> cases = {
      {inside, FolderRemoval::scheduled},
      {inside + L"\\data", FolderRemoval::notInstall},
      {L"C:\\", FolderRemoval::userFolder},
      {profile, FolderRemoval::userFolder},
      {folderOf(profile), FolderRemoval::userFolder},
      {knownFolder(FOLDERID_Documents), FolderRemoval::userFolder},
      {knownFolder(FOLDERID_LocalAppData), FolderRemoval::userFolder},
      {joinPath(knownFolder(FOLDERID_LocalAppData), L"Programs"), FolderRemoval::userFolder},
      {knownFolder(FOLDERID_ProgramFiles), FolderRemoval::userFolder},
      {tempFolder(), FolderRemoval::userFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::utf8FromWide(c.folder));
    if (c.want == FolderRemoval::userFolder) {
      // Judged before the program is looked for: holding it never makes such a folder the app's.
      ASSERT_FALSE(c.folder.empty());
      EXPECT_EQ(installFolderCheck(c.folder), c.want);
    } else {
      std::wstring real;
      EXPECT_EQ(installFolderCheck(c.folder, &real), c.want);
      EXPECT_EQ(real.empty(), c.want != FolderRemoval::scheduled);
    }
  }

  const std::wstring via = root + L"\\via";
  const LinkKind kind = makeLink(via, inside, true);
  if (kind == LinkKind::none) return;
  EXPECT_EQ(installFolderCheck(via), FolderRemoval::isLink);
  dropLink(via, kind);
}

TEST_F(SafeDelete, APlainFolderGoesAfterThePause) {
  SetFileAttributesW((inside + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  DWORD error = 0;
  ASSERT_EQ(scheduleFolderRemoval(inside, &error), FolderRemoval::scheduled);
  EXPECT_TRUE(exists(inside)) << "removed before the pause";
  EXPECT_TRUE(waitUntil([&] { return !exists(inside); }, 20000)) << "the folder stayed";
  EXPECT_EQ(scheduleFolderRemoval(L"C:\\", &error), FolderRemoval::userFolder);
}

// "%" is allowed in a user's name: such a folder goes like any other, and what its name would expand to
// is never touched.
TEST_F(SafeDelete, AFolderWithPercentSignsGoesToo) {
  const std::wstring odd = root + L"\\100%USERNAME%!x!\\Pondlark";
  const std::wstring expanded = root + L"\\100" + envVar(L"USERNAME") + L"!x!\\Pondlark";
  writeFile(odd + L"\\own.txt", "own");
  writeFile(expanded + L"\\keep.txt", "keep");
  DWORD error = 0;
  ASSERT_EQ(scheduleFolderRemoval(odd, &error), FolderRemoval::scheduled);
  EXPECT_TRUE(waitUntil([&] { return !exists(odd); }, 20000)) << "the folder stayed";
  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_EQ(readFile(expanded + L"\\keep.txt"), "keep");
}

}  // namespace
