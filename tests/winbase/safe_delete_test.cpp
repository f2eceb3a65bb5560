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
    if (swappedKind != LinkKind::none) dropLink(inside + L"\\prog.exe", swappedKind);
    removeAll(root);
    removeAll(otherProfile);
  }

  const std::wstring root = tempFolder() + L"\\safe-delete";
  const std::wstring inside = root + L"\\Pondlark";
  const std::wstring outside = root + L"\\outside";
  // Another account's profile beside this one.
  const std::wstring otherProfile = folderOf(knownFolder(FOLDERID_Profile)) + L"\\gildong";
  OutsideLinks links{outside};
  LinkKind swappedKind = LinkKind::none;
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
  EXPECT_EQ(scheduleFolderRemoval(inside, {}, &error), FolderRemoval::holdsLinks);
  EXPECT_FALSE(anyProcess(L"cmd.exe"));

  EXPECT_TRUE(exists(inside + L"\\data\\own.txt"));
  EXPECT_TRUE(links.outsideWhole());

  // Nor a folder that is a link itself, and nothing inside one is removed.
  const std::wstring via = root + L"\\via";
  const LinkKind kind = makeLink(via, inside, true);
  if (kind == LinkKind::none) return;
  EXPECT_EQ(scheduleFolderRemoval(via, {}, &error), FolderRemoval::isLink);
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
// parent of one, nor any account's profile, never a link, and only while it holds the program. A "%" in
// its own name keeps it from the delayed removal's command, not from being cleared.
TEST_F(SafeDelete, WhichFoldersAreAnInstallation) {
  const std::wstring profile = knownFolder(FOLDERID_Profile);
  ASSERT_FALSE(profile.empty());
  const std::wstring percent = root + L"\\Pond%USERNAME%lark";
  const std::wstring otherInstall = otherProfile + L"\\AppData\\Local\\Programs\\Pondlark";
  for (const std::wstring& folder : {inside, otherProfile, otherInstall, percent})
    writeFile(folder + L"\\" + kProgramName, "exe");
  struct Case {
    std::wstring folder;
    FolderRemoval want;
  };
  const std::vector<Case> cases = {
      {inside, FolderRemoval::scheduled},
      {inside + L"\\data", FolderRemoval::notInstall},
      {percent, FolderRemoval::scheduled},
      {otherInstall, FolderRemoval::scheduled},
      {L"C:\\", FolderRemoval::userFolder},
      {profile, FolderRemoval::userFolder},
      {folderOf(profile), FolderRemoval::userFolder},
      {otherProfile, FolderRemoval::userFolder},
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
  EXPECT_EQ(folderRemovalCheck(percent), FolderRemoval::unquotable);

  const std::wstring via = root + L"\\via";
  const LinkKind kind = makeLink(via, inside, true);
  if (kind == LinkKind::none) return;
  EXPECT_EQ(installFolderCheck(via), FolderRemoval::isLink);
  dropLink(via, kind);
}

TEST_F(SafeDelete, APlainFolderGoesAfterThePause) {
  // What is left once the program has deleted what it could: named files, a read-only one among them.
  removeAll(inside + L"\\data");
  writeFile(inside + L"\\prog.exe", "exe");
  DWORD error = 0;
  ASSERT_EQ(scheduleFolderRemoval(inside, {L"prog.exe", L"readonly.txt"}, &error), FolderRemoval::scheduled);
  EXPECT_TRUE(exists(inside + L"\\prog.exe")) << "removed before the pause";
  EXPECT_TRUE(waitUntil([&] { return !exists(inside); }, 20000)) << "the folder stayed";
  EXPECT_EQ(scheduleFolderRemoval(L"C:\\", {}, &error), FolderRemoval::userFolder);
}

// The pause is open to anyone: links made inside the folder during it, and a link put in place of a file
// the command names, lead it nowhere. It deletes the other named files and leaves the folder with the links.
TEST_F(SafeDelete, LinksMadeDuringThePauseAreNotFollowed) {
  removeAll(inside + L"\\data");
  writeFile(inside + L"\\prog.exe", "exe");
  writeFile(inside + L"\\sub\\deep.txt", "deep");
  DWORD error = 0;
  ASSERT_EQ(scheduleFolderRemoval(inside, {L"prog.exe", L"readonly.txt"}, &error), FolderRemoval::scheduled);
  if (!links.linkFrom(inside)) GTEST_SKIP() << "this system makes no links here";
  DeleteFileW((inside + L"\\prog.exe").c_str());
  swappedKind = makeLink(inside + L"\\prog.exe", outside + L"\\folder", true);
  ASSERT_NE(swappedKind, LinkKind::none);
  ASSERT_TRUE(exists(inside + L"\\readonly.txt")) << "the links came after the command had run";

  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_TRUE(links.outsideWhole()) << "what the links lead to was touched";
  EXPECT_FALSE(exists(inside + L"\\readonly.txt"));
  EXPECT_TRUE(linkPresent(inside + L"\\prog.exe"));
  EXPECT_EQ(readFile(inside + L"\\sub\\deep.txt"), "deep") << "the command went into a folder";
}

// "%" is allowed in a user's name: a folder below one goes like any other, a named file with one goes by
// its wildcard, and what either name would expand to is never touched.
TEST_F(SafeDelete, AFolderWithPercentSignsGoesToo) {
  const std::wstring odd = root + L"\\100%USERNAME%!x!\\Pondlark";
  const std::wstring expanded = root + L"\\100" + envVar(L"USERNAME") + L"!x!\\Pondlark";
  writeFile(odd + L"\\own.txt", "own");
  writeFile(odd + L"\\%USERNAME%.txt", "own");
  writeFile(expanded + L"\\keep.txt", "keep");
  DWORD error = 0;
  ASSERT_EQ(scheduleFolderRemoval(odd, {L"own.txt", L"%USERNAME%.txt"}, &error), FolderRemoval::scheduled);
  EXPECT_TRUE(waitUntil([&] { return !exists(odd); }, 20000)) << "the folder stayed";
  ASSERT_TRUE(delayedRemovalsDone());
  EXPECT_EQ(readFile(expanded + L"\\keep.txt"), "keep");
}

}  // namespace
