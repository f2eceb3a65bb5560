// The uninstaller's texts: log lines, the question's explanation and the final detail.
#include <gtest/gtest.h>

#include "engine/utf8.h"
#include "pondlark-setup/setup_format.h"

namespace {

TEST(Format, LogLines) {
  EXPECT_EQ(logLine(2024, 3, 5, 7, 8, 9, L"[setup] 사용자가 취소"),
            L"2024/03/05 07:08:09 [setup] 사용자가 취소\n");
  EXPECT_EQ(startLine({L"/quiet", L"--all"}),
            L"[setup] 시작 v0.2.73(84) uninstaller=true args=[/quiet --all]");
  EXPECT_EQ(startLine({}), L"[setup] 시작 v0.2.73(84) uninstaller=true args=[]");
}

// The explanation says what the box shown will do: unticked the records stay (the sentence as it always
// read), ticked they go, and without a Documents folder only the login can go.
TEST(Format, AskExplanationFollowsTheBox) {
  const std::wstring here = L"설치 폴더의 파일과 바로가기·자동 시작을 지워요. ";
  const std::wstring elsewhere =
      L"설치 폴더가 아니라서 파일은 그대로 두고, 바로가기·자동 시작·앱 목록 항목을 지워요. ";
  struct Case {
    bool installFolder, ticked, documents;
    std::wstring text;
  };
  for (const Case& c : {
           Case{true, false, true, here + L"로그인 정보·그림 기록(문서\\Pondlark)은 남겨요."},
           Case{true, false, false, here + L"로그인 정보·그림 기록(문서\\Pondlark)은 남겨요."},
           Case{true, true, true, here + L"로그인 정보·그림 기록(문서\\Pondlark)도 함께 지워요."},
           Case{true, true, false,
                here + L"로그인 정보도 함께 지워요. 그림 기록은 문서 폴더를 찾지 못해 남아요."},
           Case{false, false, true, elsewhere + L"로그인 정보·그림 기록(문서\\Pondlark)은 남겨요."},
           Case{false, true, true, elsewhere + L"로그인 정보·그림 기록(문서\\Pondlark)도 함께 지워요."},
       }) {
    EXPECT_EQ(askExplanation(c.installFolder, c.ticked, c.documents), c.text) << engine::utf8FromWide(c.text);
  }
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
    EXPECT_EQ(finalDetail(c.failed, c.folder, c.removal), c.detail)
        << c.failed << " " << engine::utf8FromWide(c.folder);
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
