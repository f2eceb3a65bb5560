// Windows paths as text: cleaning, comparing, roots, and the command line of the delayed removal.
#include "winbase/path_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PathText, CleanTable) {
  struct Case {
    const wchar_t* in;
    const wchar_t* want;
  };
  const Case cases[] = {
      {L"C:\\a\\b\\..\\c\\.\\d\\", L"C:\\a\\c\\d"},
      {L"C:/Users//x/", L"C:\\Users\\x"},
      {L"C:\\", L"C:\\"},
      {L"C:", L"C:."},
      {L"", L"."},
      {L"C:\\..\\x", L"C:\\x"},
      {L"a\\..\\..\\b", L"..\\b"},
      {L"\\\\server\\share\\x\\..\\y", L"\\\\server\\share\\y"},
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"\\\\?\\C:\\a\\.\\b", L"\\\\?\\C:\\a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.in)));
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

TEST(PathText, FoldersLeavesAndComparison) {
  EXPECT_EQ(folderOf(L"C:\\p\\q\\pondlark-setup.exe"), L"C:\\p\\q");
  EXPECT_EQ(folderOf(L"C:/x/y/pondlark.exe"), L"C:\\x\\y");
  EXPECT_EQ(folderOf(L"C:\\x.exe"), L"C:\\");
  EXPECT_EQ(folderOf(L"x.exe"), L".");
  EXPECT_EQ(folderOf(L"\\\\srv\\sh\\a.exe"), L"\\\\srv\\sh\\");
  EXPECT_EQ(leafOf(L"C:\\p\\data\\linked"), L"linked");
  EXPECT_EQ(joinPath(L"C:\\Docs\\", L"Pondlark"), L"C:\\Docs\\Pondlark");

  // Letter case, "/" against "\" and trailing separators make no other folder.
  const wchar_t* dir = L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark";
  for (const wchar_t* same :
       {L"c:\\users\\a\\appdata\\local\\programs\\pondlark", L"C:/Users/a/AppData/Local/Programs/Pondlark/",
        L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark\\\\"})
    EXPECT_TRUE(samePath(dir, same)) << testing::PrintToString(std::wstring(same));
  for (const wchar_t* other :
       {L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark2", L"C:\\Users\\a\\Downloads",
        L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark\\data"})
    EXPECT_FALSE(samePath(dir, other)) << testing::PrintToString(std::wstring(other));

  EXPECT_TRUE(isRootPath(L"C:\\"));
  EXPECT_TRUE(isRootPath(L"\\\\srv\\share\\"));
  EXPECT_FALSE(isRootPath(L"C:\\x"));
  EXPECT_EQ(longPath(L"C:\\a"), L"\\\\?\\C:\\a");
  EXPECT_EQ(longPath(L"\\\\srv\\sh\\a"), L"\\\\?\\UNC\\srv\\sh\\a");
}

TEST(PathText, QuotedCommands) {
  const std::wstring exe = L"C:\\Users\\김\\AppData\\Local\\Programs\\Pondlark\\pondlark.exe";
  EXPECT_EQ(quotedCommand(exe), L"\"" + exe + L"\"");
  EXPECT_EQ(quotedCommand(exe, L"--installed"), L"\"" + exe + L"\" --installed");
}

// Clearing a folder clears what lies below it: the profile covers Documents, a drive covers everything on
// it, a sibling with a longer name covers nothing.
TEST(PathText, CoversFolderTable) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* other;
    bool covers;
  };
  const Case cases[] = {
      {L"C:\\Users\\a", L"C:\\Users\\a\\Documents", true},
      {L"c:/users/A/", L"C:\\Users\\a", true},
      {L"C:\\", L"C:\\Users\\a\\Documents", true},
      {L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark", L"C:\\Users\\a\\AppData\\Local", false},
      {L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark", L"C:\\Users\\a\\AppData\\Local\\Programs", false},
      {L"C:\\Users\\a\\Doc", L"C:\\Users\\a\\Documents", false},
      {L"D:\\Users\\a", L"C:\\Users\\a\\Documents", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder) + L" | " + c.other));
    EXPECT_EQ(coversFolder(c.folder, c.other), c.covers);
  }
}

// The command runs the system folder's ping by its full path, never one lying in its current folder, and
// is never made for a folder whose text could break out of its quotes, expand, or name a whole drive. A "%"
// in the folders above, as a user name may hold, is no reason to refuse: the command runs in the parent
// and names the last element alone.
TEST(PathText, DelayedRemovalOnlyOfAQuotableFolder) {
  const std::wstring sys = L"C:\\windows\\system32";
  auto command = [](const std::wstring& target) {
    return L"cmd /d /c \"\"C:\\windows\\system32\\PING.EXE\" -n 3 127.0.0.1 >nul & rmdir /s /q \"" + target +
           L"\"\"";
  };
  struct Case {
    const wchar_t* folder;
    std::wstring line, currentFolder;
  };
  const Case good[] = {
      {L"C:\\Users\\a b\\Programs\\Pondlark", command(L"C:\\Users\\a b\\Programs\\Pondlark"), L""},
      {L"C:\\Users\\a&b^c!d\\x", command(L"C:\\Users\\a&b^c!d\\x"), L""},
      {L"\\\\srv\\share\\Pondlark", command(L"\\\\srv\\share\\Pondlark"), L""},
      {L"C:\\Users\\100%\\AppData\\Local\\Programs\\Pondlark\\", command(L"Pondlark"),
       L"C:\\Users\\100%\\AppData\\Local\\Programs"},
      {L"C:\\Users\\%USERNAME%\\x", command(L"x"), L"C:\\Users\\%USERNAME%"},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder)));
    EXPECT_TRUE(quotableFolder(c.folder));
    const std::optional<RemovalCommand> made = delayedRemovalCommand(sys, c.folder);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->commandLine, c.line);
    EXPECT_EQ(made->currentFolder, c.currentFolder);
  }
  for (const wchar_t* bad : {L"", L"C:", L"C:\\", L"C:/", L"\\", L"\\\\srv\\share", L"Programs\\Pondlark",
                             L"\\Programs\\Pondlark", L"C:Programs", L"C:\\a\" & del C:\\b",
                             L"C:\\Users\\a\\100%", L"C:\\Users\\a\\%TEMP%", L"\\\\srv\\100%\\Pondlark"}) {
    EXPECT_FALSE(quotableFolder(bad)) << testing::PrintToString(std::wstring(bad));
    EXPECT_FALSE(delayedRemovalCommand(sys, bad)) << testing::PrintToString(std::wstring(bad));
  }
  EXPECT_FALSE(delayedRemovalCommand(L"", L"C:\\x\\y"));
  EXPECT_FALSE(delayedRemovalCommand(L"C:\\100%\\system32", L"C:\\x\\y"));
}

}  // namespace
