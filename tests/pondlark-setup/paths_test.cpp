// Path cleaning, the install-folder guard and the delayed removal's command line.
#include <gtest/gtest.h>

#include "pondlark-setup/credential_names.h"
#include "pondlark-setup/paths.h"

namespace {

TEST(Paths, CleanTable) {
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

TEST(Paths, FolderOfAndCompare) {
  EXPECT_EQ(folderOf(L"C:\\p\\q\\pondlark-setup.exe"), L"C:\\p\\q");
  EXPECT_EQ(folderOf(L"C:\\x.exe"), L"C:\\");
  EXPECT_EQ(folderOf(L"x.exe"), L".");
  EXPECT_EQ(folderOf(L"\\\\srv\\sh\\a.exe"), L"\\\\srv\\sh\\");
  EXPECT_EQ(joinPath(L"C:\\Docs\\", L"Pondlark"), L"C:\\Docs\\Pondlark");

  EXPECT_TRUE(samePath(L"C:\\Users\\A\\AppData\\Local\\Programs\\Pondlark",
                       L"c:/users/a/appdata/local/programs/pondlark/"));
  EXPECT_FALSE(samePath(L"C:\\P\\Pondlark", L"C:\\P\\Pondlark2"));
  EXPECT_TRUE(isRootPath(L"C:\\"));
  EXPECT_TRUE(isRootPath(L"\\\\srv\\share\\"));
  EXPECT_FALSE(isRootPath(L"C:\\x"));
}

TEST(Paths, InstallFolderGuard) {
  const wchar_t* def = L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark";
  struct Case {
    const wchar_t* own;
    const wchar_t* recorded;
    const wchar_t* defaultLocation;
    bool holdsApp;
    bool want;
  };
  const Case cases[] = {
      {def, L"", def, true, true},
      {L"c:/users/A/appdata/local/programs/pondlark/", L"", def, true, true},
      {L"D:\\Apps\\Pondlark", L"D:\\Apps\\Pondlark\\", def, true, true},
      {def, L"D:\\Apps\\Pondlark", def, true, false},  // the recorded location wins
      {def, L"", def, false, false},                   // no app beside it
      {L"C:\\Users\\a\\Downloads", L"", def, true, false},
      {L"C:\\", L"C:\\", def, true, false},
      {L"C:\\x", L"", L"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.own) + L" | " + c.recorded));
    EXPECT_EQ(isInstallFolder(c.own, c.recorded, c.defaultLocation, c.holdsApp), c.want);
  }
}

TEST(Paths, DelayedRemovalCommand) {
  EXPECT_EQ(delayedRemovalCommand(L"C:\\Users\\a b\\Programs\\Pondlark"),
            L"cmd /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"C:\\Users\\a b\\Programs\\Pondlark\"");
  EXPECT_EQ(delayedRemovalCommand(L"C:\\Users\\%USERNAME%\\x"), std::nullopt);
  EXPECT_EQ(delayedRemovalCommand(L"C:\\a\" & del C:\\b"), std::nullopt);
  EXPECT_EQ(delayedRemovalCommand(L""), std::nullopt);
}

TEST(Credentials, TargetsOfBothNamingSchemes) {
  std::vector<CredentialTarget> t = credentialTargets(L"Pondlark", {L"password", L"auth_token"});
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].name, L"password");
  EXPECT_TRUE(t[0].onlyQtKeychain);
  EXPECT_EQ(t[1].name, L"password@Pondlark");
  EXPECT_FALSE(t[1].onlyQtKeychain);
  EXPECT_EQ(t[3].name, L"auth_token@Pondlark");
}

}  // namespace
