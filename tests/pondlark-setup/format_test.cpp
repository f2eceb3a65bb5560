// The uninstaller's texts: filling, UTF-8, log lines and the final detail.
#include <gtest/gtest.h>

#include "pondlark-setup/setup_format.h"

namespace {

TEST(Format, FillText) {
  EXPECT_EQ(fillText(L"pid %d 종료", {42LL}), L"pid 42 종료");
  EXPECT_EQ(fillText(L"%s: %s", {std::wstring(L"a"), std::wstring(L"b")}), L"a: b");
  EXPECT_EQ(fillText(L"%d%%", {7LL}), L"7%");
  EXPECT_EQ(fillText(L"%d / %d", {1LL}), L"1 / %d");  // a missing value leaves its mark
  EXPECT_EQ(fillText(L"100%", {}), L"100%");
}

TEST(Format, Utf8RoundTrip) {
  const std::wstring text = L"폰드라크 지우기 — C:\\x 😀";
  const std::string bytes = toUtf8(text);
  EXPECT_EQ(bytes,
            "\xED\x8F\xB0\xEB\x93\x9C\xEB\x9D\xBC\xED\x81\xAC \xEC\xA7\x80\xEC\x9A\xB0\xEA\xB8\xB0 "
            "\xE2\x80\x94 C:\\x \xF0\x9F\x98\x80");
  EXPECT_EQ(fromUtf8(bytes), text);
  EXPECT_EQ(fromUtf8("a\xFF"
                     "b"),
            L"a\xFFFD"
            L"b");
  EXPECT_EQ(fromUtf8("\xED\x8F"), L"\xFFFD\xFFFD");  // cut short
}

TEST(Format, LogLines) {
  EXPECT_EQ(logLine(2024, 3, 5, 7, 8, 9, L"[setup] 사용자가 취소"),
            L"2024/03/05 07:08:09 [setup] 사용자가 취소\n");
  EXPECT_EQ(startLine({L"/quiet", L"--all"}),
            L"[setup] 시작 v0.2.73(84) uninstaller=true args=[/quiet --all]");
  EXPECT_EQ(startLine({}), L"[setup] 시작 v0.2.73(84) uninstaller=true args=[]");
}

TEST(Format, FinalDetail) {
  struct Case {
    int failed;
    const wchar_t* folder;
    FolderRemoval removal;
    const wchar_t* detail;
  };
  for (const Case& c : {
           Case{0, L"C:\\P\\Pondlark", FolderRemoval::scheduled,
                L"폴더 C:\\P\\Pondlark 는 이 창을 닫으면 사라져요."},
           Case{2, L"C:\\P\\Pondlark", FolderRemoval::scheduled,
                L"파일 2개는 지우지 못했어요(사용 중). 창을 닫으면 다시 시도해요."},
           // Without a delayed removal the folder is the user's to delete, whatever stayed inside.
           Case{2, L"C:\\P\\100%", FolderRemoval::unquotable, L"폴더 C:\\P\\100% 는 직접 지워 주세요."},
           Case{0, L"C:\\P\\Pondlark", FolderRemoval::holdsLinks,
                L"폴더 C:\\P\\Pondlark 에 다른 곳을 가리키는 링크가 있어 폴더는 남겨 두었어요. 직접 지워 "
                L"주세요."},
           Case{3, L"C:\\P\\Pondlark", FolderRemoval::holdsLinks,
                L"폴더 C:\\P\\Pondlark 에 다른 곳을 가리키는 링크가 있어 폴더는 남겨 두었어요. 직접 지워 "
                L"주세요."},
       }) {
    EXPECT_EQ(finalDetail(c.failed, c.folder, c.removal), c.detail) << c.failed << " " << toUtf8(c.folder);
  }
}

// Run from elsewhere, the detail names what went and no folder.
TEST(Format, NotInstallDetail) {
  const std::wstring stayed = L"설치 폴더가 아니라서 파일은 그대로 두었어요. ";
  EXPECT_EQ(notInstallDetail(false, false),
            stayed + L"바로가기·자동 시작·앱 목록 항목(예전 버전 포함)을 지웠어요.");
  EXPECT_EQ(notInstallDetail(true, false),
            stayed + L"바로가기·자동 시작·앱 목록 항목(예전 버전 포함)과 로그인 정보·설정을 지웠어요.");
  EXPECT_EQ(
      notInstallDetail(true, true),
      stayed + L"바로가기·자동 시작·앱 목록 항목(예전 버전 포함)과 로그인 정보·설정·그림 기록을 지웠어요.");
}

}  // namespace
