// The install step's pure decisions and texts.
#include "host/win32/install_text.h"

#include <gtest/gtest.h>

#include "host/win32/host_texts.h"

namespace {

// Checks the functions that decide and word the install step, with fixed inputs and without
// touching files, registry or processes. The expected texts are written out in full, because the
// registry values and log lines must match to the character. Here a switch counts only if a whole
// argument equals it, case included; a longer argument that contains it does not.
TEST(InstallText, SwitchesMatchWholeAndExactly) {
  const std::vector<std::wstring> args = {L"--Portable", L"--portable=1", L"x--portable", L"--uninstall"};
  EXPECT_FALSE(hasSwitch(args, L"--portable"));
  EXPECT_TRUE(hasSwitch(args, L"--uninstall"));
  EXPECT_FALSE(hasSwitch({}, L"--uninstall"));
}

TEST(InstallText, CommandLinesAndRegistryTexts) {
  const std::wstring exe = L"C:\\Users\\김\\AppData\\Local\\Programs\\Pondlark\\pondlark.exe";
  EXPECT_EQ(runValueText(exe), L"\"" + exe + L"\"");
  EXPECT_EQ(uninstallCommand(exe), L"\"" + exe + L"\" --uninstall");
  EXPECT_EQ(taskkillCommand(L"marbelo.exe"), L"taskkill /im marbelo.exe /f");
}

TEST(InstallText, LogLines) {
  EXPECT_EQ(installStartLine(L"C:\\d", L"C:\\i"), L"[install] here=C:\\d dir=C:\\i");
  EXPECT_EQ(copyLine(0), L"  copy rc=0");
  EXPECT_EQ(copyLine(5), L"  copy rc=5");
  EXPECT_EQ(shortcutLine(false, 0), L"  lnk programs hr=0");
  // The code is printed as a signed 32-bit number: 0x80070005 is 2147942405, and less 4294967296
  // that gives -2147024891. The launch error further down is printed unsigned instead.
  EXPECT_EQ(shortcutLine(true, 0x80070005u), L"  lnk desktop hr=-2147024891");
  EXPECT_EQ(registryLine(true, false), L"  reg run=1 uninst=0");
  EXPECT_EQ(launchFailedLine(2), std::wstring(kLogLaunchFailed) + L"2");
  EXPECT_EQ(launchFailedLine(0x80000000u), std::wstring(kLogLaunchFailed) + L"2147483648") << "unsigned";
}

// Each item holds a source, a target and whether it is a folder. The program is always listed and
// renamed to pondlark.exe; the setup program and the data folder join it only when the flags say
// so.
TEST(InstallText, OnlyTheProgramsOwnFilesAreCopied) {
  const std::wstring dir = L"C:\\L\\Programs\\Pondlark";
  EXPECT_EQ(ownFiles(L"C:\\U\\Downloads\\pondlark (1).exe", dir, false, false),
            (std::vector<CopyItem>{{L"C:\\U\\Downloads\\pondlark (1).exe", dir + L"\\pondlark.exe", false}}));
  EXPECT_EQ(ownFiles(L"C:\\U\\zip\\pondlark.exe", dir, true, true),
            (std::vector<CopyItem>{{L"C:\\U\\zip\\pondlark.exe", dir + L"\\pondlark.exe", false},
                                   {L"C:\\U\\zip\\pondlark-setup.exe", dir + L"\\pondlark-setup.exe", false},
                                   {L"C:\\U\\zip\\data", dir + L"\\data", true}}));
}

}  // namespace
