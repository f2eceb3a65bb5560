// Where the installation is expected, and the credential-store entries that are the app's.
#include <gtest/gtest.h>

#include "pondlark-setup/credential_names.h"
#include "pondlark-setup/paths.h"

namespace {

// Checks which folder counts as the installation and which credential names are looked for on the
// app's behalf.
TEST(Paths, InstallLocation) {
  const wchar_t* def = L"C:\\Users\\a\\AppData\\Local\\Programs\\Pondlark";
  struct Case {
    const wchar_t* own;
    const wchar_t* recorded;
    const wchar_t* defaultLocation;
    bool want;
  };
  // Letter case, slash direction and a trailing separator make no difference. The default counts
  // only while the recorded location is empty, and with both empty nothing matches.
  const Case cases[] = {
      {def, L"", def, true},
      {L"c:/users/A/appdata/local/programs/pondlark/", L"", def, true},
      {L"D:\\Apps\\Pondlark", L"D:\\Apps\\Pondlark\\", def, true},
      {def, L"D:\\Apps\\Pondlark", def, false},  // the recorded location wins
      {L"C:\\Users\\a\\Downloads", L"", def, false},
      {L"C:\\x", L"", L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.own) + L" | " + c.recorded));
    EXPECT_EQ(isInstallLocation(c.own, c.recorded, c.defaultLocation), c.want);
  }
}

TEST(Credentials, TargetsOfBothNamingSchemes) {
  std::vector<CredentialTarget> t = credentialTargets(L"Pondlark", {L"password", L"auth_token"});
  // Two keys in two schemes make four targets, grouped by key: the bare name first, then the one
  // with the app's name after "@". The bare name does not say whose it is, so it carries the
  // onlyQtKeychain mark.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].name, L"password");
  EXPECT_TRUE(t[0].onlyQtKeychain);
  EXPECT_EQ(t[1].name, L"password@Pondlark");
  EXPECT_FALSE(t[1].onlyQtKeychain);
  EXPECT_EQ(t[3].name, L"auth_token@Pondlark");
}

}  // namespace
