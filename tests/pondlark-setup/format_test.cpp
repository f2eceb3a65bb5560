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
// read), ticked they go, and without a Documents folder only the login can go. From a folder that is not
// cleared it says why the files stay; from one the delayed removal cannot name, that the folder stays.
TEST(Format, AskExplanationFollowsTheBox) {
  const std::wstring here = L"설치 폴더의 파일과 바로가기·자동 시작을 지워요. ";
  const std::wstring what = L"파일은 그대로 두고, 바로가기·자동 시작·앱 목록 항목을 지워요. ";
  const std::wstring elsewhere = L"설치 폴더가 아니라서 " + what;
  const std::wstring stay = L"로그인 정보·그림 기록(문서\\Pondlark)은 남겨요.";
  const std::wstring go = L"로그인 정보·그림 기록(문서\\Pondlark)도 함께 지워요.";
  using enum FolderRemoval;
  struct Case {
    FolderRemoval folder;
    bool ticked, documents;
    std::wstring text;
  };
  for (const Case& c : {
           Case{scheduled, false, true, here + stay},
           Case{scheduled, false, false, here + stay},
           Case{scheduled, true, true, here + go},
           Case{scheduled, true, false,
                here + L"로그인 정보도 함께 지워요. 그림 기록은 문서 폴더를 찾지 못해 남아요."},
           Case{notInstall, false, true, elsewhere + stay},
           Case{notInstall, true, true, elsewhere + go},
           Case{isLink, false, true, L"설치 폴더가 링크라서 " + what + stay},
           Case{userFolder, true, true, L"설치 위치가 드라이브나 사용자 폴더라서 " + what + go},
           // A "%" in the folder's own name: its files go, the folder is the user's, as the last page says.
           Case{unquotable, false, true, here + L"폴더는 남으니 직접 지워 주세요. " + stay},
       }) {
    EXPECT_EQ(askExplanation(c.folder, c.ticked, c.documents), c.text) << engine::utf8FromWide(c.text);
  }
}

// The final page says "다 지웠어요" only when everything asked for went. Otherwise its status says that
// something stayed, and its detail what and where; when the folder's files were left alone from the start,
// also what went instead.
TEST(Format, FinalPage) {
  const std::wstring folder = L"C:\\P\\Pondlark";
  const std::wstring docs = L"문서\\Pondlark";
  const std::wstring went = L"바로가기·자동 시작·앱 목록 항목(예전 버전 포함)";
  auto outcome = [&](FolderRemoval how, bool refused) {
    Outcome o;
    o.folder = how;
    o.folderPath = folder;
    o.refused = refused;
    return o;
  };
  struct Case {
    const char* name;
    Outcome outcome;
    std::wstring status, detail;
    Ending ending;
  };
  std::vector<Case> cases;
  cases.push_back({"cleared", outcome(FolderRemoval::scheduled, false), L"다 지웠어요",
                   L"폴더 C:\\P\\Pondlark 는 이 창을 닫으면 사라져요.", Ending::complete});
  Outcome busy = outcome(FolderRemoval::scheduled, false);
  busy.failedFiles = 2;
  cases.push_back({"files in use, retried once closed", busy, L"다 지웠어요",
                   L"파일 2개는 지우지 못했어요(사용 중). 창을 닫으면 다시 시도해요.", Ending::complete});
  // Without a delayed removal the folder is the user's to delete, whatever stayed inside.
  Outcome links = outcome(FolderRemoval::holdsLinks, false);
  links.failedFiles = 3;
  cases.push_back(
      {"a link stays", links, L"폴더는 남겨 두었어요",
       L"폴더 C:\\P\\Pondlark 에 다른 곳을 가리키는 링크가 있어 폴더는 남겨 두었어요. 직접 지워 주세요.",
       Ending::partial});
  cases.push_back({"no interpreter", outcome(FolderRemoval::notStarted, false), L"폴더는 남겨 두었어요",
                   L"폴더 C:\\P\\Pondlark 는 직접 지워 주세요.", Ending::partial});
  // Its files went, but the delayed removal cannot name it: the question said the same.
  cases.push_back({"a \"%\" in the folder's name", outcome(FolderRemoval::unquotable, false),
                   L"폴더는 남겨 두었어요", L"폴더 C:\\P\\Pondlark 는 직접 지워 주세요.", Ending::partial});
  // Files that would not go deeper in the folder are not tried again: they stay, and the folder.
  Outcome deeper = outcome(FolderRemoval::scheduled, false);
  deeper.failedFiles = 2;
  deeper.failedRetried = false;
  cases.push_back({"files in use deeper down", deeper, L"일부는 지우지 못했어요",
                   L"파일 2개는 지우지 못했어요(사용 중). 폴더 C:\\P\\Pondlark 는 직접 지워 주세요.",
                   Ending::partial});
  cases.push_back(
      {"linked folder", outcome(FolderRemoval::isLink, true), L"폴더는 남겨 두었어요",
       L"폴더 C:\\P\\Pondlark 는 다른 곳을 가리키는 링크라서 그대로 두었어요. " + went + L"을 지웠어요.",
       Ending::partial});
  Outcome profile = outcome(FolderRemoval::userFolder, true);
  profile.recordsTicked = true;
  cases.push_back({"a user's folder, records ticked", profile, L"폴더는 남겨 두었어요",
                   L"폴더 C:\\P\\Pondlark 는 드라이브나 사용자 폴더라서 그대로 두었어요. " + went +
                       L"과 로그인 정보·설정·그림 기록을 지웠어요.",
                   Ending::partial});
  Outcome noDocs = outcome(FolderRemoval::notInstall, true);
  noDocs.recordsTicked = true;
  noDocs.documentsKnown = false;
  cases.push_back({"elsewhere, no Documents", noDocs, L"폴더는 남겨 두었어요",
                   L"폴더 C:\\P\\Pondlark 는 설치 폴더가 아니라서 그대로 두었어요. " + went +
                       L"과 로그인 정보·설정을 지웠어요.",
                   Ending::partial});
  Outcome drawings = outcome(FolderRemoval::notInstall, true);
  drawings.recordsTicked = true;
  drawings.recordsLeft = {docs};
  drawings.drawingsLeft = true;
  cases.push_back({"elsewhere, the drawings stayed", drawings, L"일부는 지우지 못했어요",
                   L"폴더 C:\\P\\Pondlark 는 설치 폴더가 아니라서 그대로 두었어요. " + went +
                       L"과 로그인 정보·설정을 지웠어요. " + docs + L" 는 지우지 못했어요.",
                   Ending::partial});
  Outcome most = outcome(FolderRemoval::notInstall, true);
  most.recordsTicked = true;
  most.recordsLeft = {docs, L"C:\\U\\AppData\\Roaming\\Pondlark"};
  most.drawingsLeft = most.prefsLeft = true;
  cases.push_back({"elsewhere, only the login went", most, L"일부는 지우지 못했어요",
                   L"폴더 C:\\P\\Pondlark 는 설치 폴더가 아니라서 그대로 두었어요. " + went +
                       L"과 로그인 정보를 지웠어요. " + docs +
                       L", C:\\U\\AppData\\Roaming\\Pondlark 는 지우지 못했어요.",
                   Ending::partial});
  Outcome login = outcome(FolderRemoval::scheduled, false);
  login.recordsTicked = true;
  login.loginLeft = true;
  cases.push_back({"cleared, the login stayed", login, L"일부는 지우지 못했어요",
                   L"폴더 C:\\P\\Pondlark 는 이 창을 닫으면 사라져요. 로그인 정보는 지우지 못했어요.",
                   Ending::partial});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FinalPage page = finalPage(c.outcome);
    EXPECT_EQ(page.status, c.status) << engine::utf8FromWide(page.status);
    EXPECT_EQ(page.detail, c.detail) << engine::utf8FromWide(page.detail);
    EXPECT_EQ(page.ending, c.ending);
  }
}

}  // namespace
