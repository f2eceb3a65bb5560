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

// Another account's profile lies directly in the users folder; what lies deeper, or beside it, does not.
TEST(PathText, DirectlyInTable) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* parent;
    bool in;
  };
  const Case cases[] = {
      {L"C:\\Users\\gildong", L"C:\\Users", true},
      {L"c:/users/Gildong/", L"C:\\Users\\", true},
      {L"C:\\Users\\gildong\\AppData", L"C:\\Users", false},
      {L"C:\\Users", L"C:\\Users", false},
      {L"C:\\UsersOld\\gildong", L"C:\\Users", false},
      {L"C:\\Users\\a\\..\\b", L"C:\\Users", true},
      {L"C:\\", L"C:\\", false},
      {L"C:\\x", L"C:\\", true},
      {L"\\\\srv\\share\\x", L"\\\\srv\\share", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder) + L" | " + c.parent));
    EXPECT_EQ(directlyIn(c.folder, c.parent), c.in);
  }
}

// The command deletes only the files it names, each with a wildcard in place of its first character and of
// every "%", then the folder without its tree: never "/s", never a bare name a folder could take. It runs
// the system folder's ping by its full path, never one lying in its current folder, and is never made for
// a folder whose text could break out of its quotes, expand, or name a whole drive. A "%" in the folders
// above, as a user name may hold, is no reason to refuse: the command runs in the parent and names the
// last element alone.
TEST(PathText, DelayedRemovalOnlyOfAQuotableFolder) {
  const std::wstring sys = L"C:\\windows\\system32";
  const std::vector<std::wstring> names = {L"pondlark-setup.exe", L"100%.txt"};
  auto command = [](const std::wstring& target) {
    return L"cmd /d /c \"\"C:\\windows\\system32\\PING.EXE\" -n 3 127.0.0.1 >nul & del /f /q \"" + target +
           L"\\?ondlark-setup.exe\" & del /f /q \"" + target + L"\\?00?.txt\" & rmdir \"" + target + L"\"\"";
  };
  struct Case {
    const wchar_t* folder;
    std::wstring line, currentFolder;
  };
  const Case good[] = {
      {L"C:\\Users\\a b\\Programs\\Pondlark", command(L"C:\\Users\\a b\\Programs\\Pondlark"), L""},
      {L"C:\\Users\\a&b^c!d\\x\\", command(L"C:\\Users\\a&b^c!d\\x"), L""},
      {L"\\\\srv\\share\\Pondlark", command(L"\\\\srv\\share\\Pondlark"), L""},
      {L"C:\\Users\\100%\\AppData\\Local\\Programs\\Pondlark\\", command(L"Pondlark"),
       L"C:\\Users\\100%\\AppData\\Local\\Programs"},
      {L"C:\\Users\\%USERNAME%\\x", command(L"x"), L"C:\\Users\\%USERNAME%"},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder)));
    EXPECT_TRUE(quotableFolder(c.folder));
    const std::optional<RemovalCommand> made = delayedRemovalCommand(sys, c.folder, names);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->commandLine, c.line);
    EXPECT_EQ(made->currentFolder, c.currentFolder);
    EXPECT_EQ(made->named, 2u);
  }
  // Without names it only removes the folder if that is empty.
  EXPECT_EQ(
      delayedRemovalCommand(sys, L"C:\\P\\Pondlark", {})->commandLine,
      L"cmd /d /c \"\"C:\\windows\\system32\\PING.EXE\" -n 3 127.0.0.1 >nul & rmdir \"C:\\P\\Pondlark\"\"");

  for (const wchar_t* bad : {L"", L"C:", L"C:\\", L"C:/", L"\\", L"\\\\srv\\share", L"Programs\\Pondlark",
                             L"\\Programs\\Pondlark", L"C:Programs", L"C:\\a\" & del C:\\b",
                             L"C:\\Users\\a\\100%", L"C:\\Users\\a\\%TEMP%", L"\\\\srv\\100%\\Pondlark"}) {
    EXPECT_FALSE(quotableFolder(bad)) << testing::PrintToString(std::wstring(bad));
    EXPECT_FALSE(delayedRemovalCommand(sys, bad, names)) << testing::PrintToString(std::wstring(bad));
  }
  EXPECT_FALSE(delayedRemovalCommand(L"", L"C:\\x\\y", names));
  EXPECT_FALSE(delayedRemovalCommand(L"C:\\100%\\system32", L"C:\\x\\y", names));

  // A folder whose own name holds "%" is still one whose files may be judged and deleted; only the command
  // cannot name it.
  for (const wchar_t* folder : {L"C:\\Users\\a\\100%", L"C:\\Users\\a\\%TEMP%", L"C:\\Users\\a b\\x"})
    EXPECT_TRUE(fullFolderPath(folder)) << testing::PrintToString(std::wstring(folder));
  for (const wchar_t* folder :
       {L"", L"C:\\", L"\\\\srv\\share", L"Programs\\Pondlark", L"C:\\a\" & del C:\\b"})
    EXPECT_FALSE(fullFolderPath(folder)) << testing::PrintToString(std::wstring(folder));
}

// A name that is not a plain file name ends the list there, and so does the interpreter's line limit.
TEST(PathText, DelayedRemovalNamesStopWhereTheCommandCannotGo) {
  const std::wstring sys = L"C:\\windows\\system32";
  const std::wstring folder = L"C:\\P\\Pondlark";
  for (const wchar_t* odd : {L"", L".", L"..", L"a\\b.txt", L"a/b", L"*.exe", L"a?.exe", L"a\"b"}) {
    const auto made = delayedRemovalCommand(sys, folder, {L"one.exe", odd, L"three.exe"});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->named, 1u) << testing::PrintToString(std::wstring(odd));
    EXPECT_EQ(made->commandLine.find(L"three"), std::wstring::npos);
  }
  std::vector<std::wstring> many(400, std::wstring(40, L'x') + L".dll");
  const auto made = delayedRemovalCommand(sys, folder, many);
  ASSERT_TRUE(made);
  EXPECT_GT(made->named, 50u);
  EXPECT_LT(made->named, many.size());
  EXPECT_LE(made->commandLine.size(), 8191u);
  EXPECT_TRUE(std::wstring_view(made->commandLine).ends_with(L" & rmdir \"C:\\P\\Pondlark\"\""));
}

// The delayed removal is given the program's own file first, then each file that would not go and lies
// directly in the folder; one deeper down stays, and so does one past the command's limit.
TEST(PathText, RemovalNamesTable) {
  const std::wstring sys = L"C:\\windows\\system32";
  const std::wstring folder = L"C:\\P\\Pondlark";
  const std::wstring own = folder + L"\\pondlark-setup.exe";
  struct Case {
    const char* name;
    std::wstring ownProgram;
    std::vector<std::wstring> left;
    std::vector<std::wstring> names;
    bool allLeftNamed;
  };
  const std::vector<Case> cases = {
      {"nothing left", own, {}, {L"pondlark-setup.exe"}, true},
      {"the app still running",
       own,
       {folder + L"\\pondlark.exe"},
       {L"pondlark-setup.exe", L"pondlark.exe"},
       true},
      {"deeper down",
       own,
       {folder + L"\\data\\icudtl.dat", folder + L"\\pondlark.exe"},
       {L"pondlark-setup.exe", L"pondlark.exe"},
       false},
      {"own file elsewhere",
       L"C:\\Downloads\\pondlark.exe",
       {folder + L"\\PONDLARK.EXE"},
       {L"PONDLARK.EXE"},
       true},
      {"own file among those left",
       own,
       {L"c:/p/pondlark/Pondlark-Setup.exe"},
       {L"pondlark-setup.exe"},
       true},
      {"no own file", L"", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RemovalNames got = removalNames(sys, folder, c.ownProgram, c.left);
    EXPECT_EQ(got.names, c.names);
    EXPECT_EQ(got.allLeftNamed, c.allLeftNamed);
  }

  std::vector<std::wstring> many;
  for (int i = 0; i < 400; ++i)
    many.push_back(folder + L"\\" + std::wstring(40, L'x') + std::to_wstring(i) + L".dll");
  const RemovalNames past = removalNames(sys, folder, own, many);
  EXPECT_EQ(past.names.front(), L"pondlark-setup.exe");
  EXPECT_LT(past.names.size(), many.size());
  EXPECT_FALSE(past.allLeftNamed);
  // A folder the command cannot name gets no names: whatever would not go stays with it.
  const RemovalNames unnamed =
      removalNames(sys, L"C:\\P\\100%", L"C:\\P\\100%\\pondlark-setup.exe", {L"C:\\P\\100%\\pondlark.exe"});
  EXPECT_TRUE(unnamed.names.empty());
  EXPECT_FALSE(unnamed.allLeftNamed);
}

}  // namespace
