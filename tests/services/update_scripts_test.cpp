/*
 * Pins the exact text of the two scripts that replace the installed program on Windows, and the
 * answers of UpdateService, which has no store update to offer. The launcher runs the batch script
 * in a hidden window; the batch script waits for the old process, copies the stage over the
 * installation, restarts the program and deletes what was used.
 */
#include <gtest/gtest.h>

#include "app/services/update_service_io.h"
#include "app/services/update_win.h"
#include "tests/support/capture.h"

namespace {

// A user folder with a blank, "&", "%" and Hangul: the scripts must keep each path one path.
const QString kUser = QStringLiteral("C:\\Users\\김 철수 & 100%");
const QString kWork = kUser + QStringLiteral("\\AppData\\Local\\Temp\\plupd1a2b3c");
const QString kInstall = kUser + QStringLiteral("\\AppData\\Local\\Pondlark");

TEST(UpdateScripts, TheBatchScriptByteForByte) {
  const QString bat = WinUpdate::batScript(4242, kWork + "\\stage", kInstall, kInstall + "\\pondlark.exe",
                                           kWork + "\\update.zip", kWork + "\\apply.vbs");
  // Percent signs in paths are doubled because cmd would otherwise read them as variables, while
  // %~f0, the script's own path, must stay single. Copying has to follow the wait, as Windows
  // locks a running program's file.
  const QString expected = QString::fromUtf8(R"(@echo off
chcp 65001>nul
:wait
tasklist /fi "PID eq 4242" | find "4242" >nul 2>&1 && ( ping -n 2 127.0.0.1 >nul & goto wait )
robocopy "C:\Users\김 철수 & 100%%\AppData\Local\Temp\plupd1a2b3c\stage" "C:\Users\김 철수 & 100%%\AppData\Local\Pondlark" /e /r:3 /w:1 >nul
start "" "C:\Users\김 철수 & 100%%\AppData\Local\Pondlark\pondlark.exe"
rd /s /q "C:\Users\김 철수 & 100%%\AppData\Local\Temp\plupd1a2b3c\stage" >nul 2>&1
del "C:\Users\김 철수 & 100%%\AppData\Local\Temp\plupd1a2b3c\update.zip" >nul 2>&1
del "C:\Users\김 철수 & 100%%\AppData\Local\Temp\plupd1a2b3c\apply.vbs" >nul 2>&1
(goto) 2>nul & del "%~f0"
)")
                               .replace(u'\n', QStringLiteral("\r\n"));
  EXPECT_EQ(bat.toUtf8(), expected.toUtf8());
}

TEST(UpdateScripts, TheLauncherByteForByte) {
  // VBScript writes a quote inside a string as two, so cmd receives the path in two pairs of
  // quotes and strips the outer one. The percent sign stays single here.
  const QString vbs = WinUpdate::vbsScript(kWork + "\\apply.bat");
  EXPECT_EQ(
      vbs.toUtf8(),
      QString::fromUtf8(
          R"(CreateObject("WScript.Shell").Run "cmd /c """"C:\Users\김 철수 & 100%\AppData\Local\Temp\plupd1a2b3c\apply.bat""""", 0, False)")
          .append(QStringLiteral("\r\n"))
          .toUtf8());
}

TEST(UpdateService, NeverFindsAStoreUpdate) {
  UpdateService service;
  auto check = capture(service.check());
  ASSERT_TRUE(check.done());
  EXPECT_EQ(check.get(), std::nullopt);
  auto can = capture(service.canInstall());
  ASSERT_TRUE(can.done());
  EXPECT_TRUE(can.get());
  // Both calls must simply return, even with a null first argument and no update found.
  service.prompt(nullptr, Json::object());
  service.cleanupDownloads();
}

}  // namespace
