// The uninstaller window in this process under Xvfb: its pages, its clicks, its paint.
#include <gtest/gtest.h>

#include <windows.h>

#include <future>
#include <optional>

#include "engine/utf8.h"
#include "pondlark-setup/layout.h"
#include "pondlark-setup/progress.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_texts.h"
#include "pondlark-setup/ui_windows.h"
#include "tests/pondlark-setup/win/setup_fixture.h"

namespace {

using namespace std::chrono_literals;

// What the window shows, painted now.
Pixels capture(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return grab(hwnd, rc);
}

void click(HWND hwnd, int x, int y) {
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// The window thread paints on its own time: wait until the pixel shows the colour.
// A frame where (x, y) shows colour, taken within 3 s; a grab under load can come back blank, so a
// picture is only trusted once its probe pixel is right.
std::optional<Pixels> shotShowing(HWND hwnd, int x, int y, COLORREF colour) {
  std::optional<Pixels> shot;
  waitUntil(
      [&] {
        Pixels s = capture(hwnd);
        if (s.at(x, y) != colour) return false;
        shot = std::move(s);
        return true;
      },
      3000);
  return shot;
}

bool showsSoon(HWND hwnd, int x, int y, COLORREF colour) {
  return shotShowing(hwnd, x, y, colour).has_value();
}

constexpr COLORREF kHeader = RGB(38, 27, 20);
constexpr COLORREF kAccent = RGB(240, 106, 59);
constexpr COLORREF kLight = RGB(240, 232, 226);
constexpr COLORREF kRed = RGB(255, 77, 79);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The question as the flow asks it, from the install folder or from elsewhere, with its boxes.
Question askFor(bool installFolder, std::vector<std::wstring> labels, std::vector<bool> initial) {
  return {kAskTitle,
          askExplanation(installFolder, false, true),
          askExplanation(installFolder, true, true),
          std::move(labels),
          std::move(initial),
          kAskConfirm};
}

bool sameArea(const Pixels& a, const Pixels& b, const UiRect& r) {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (a.at(x, y) != b.at(x, y)) return false;
    }
  }
  return true;
}

std::shared_ptr<InstallUi> openWindow(int total) {
  setWindowTexts(kWindowTitle, kSubtitle);
  return newInstallUi(total);
}

TEST(SetupWindow, QuestionPageThenProgressThenClose) {
  auto ui = openWindow(progressTotal(10));
  ASSERT_TRUE(ui) << "no window came up";
  HWND hwnd = ui->window();

  auto asked = std::async(std::launch::async, [&] {
    return ui->ask(askFor(true, {kAskRecords, L"둘째 칸"}, {false, true}));
  });
  ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
  std::optional<Pixels> shown = shotShowing(hwnd, 376, 244, kAccent);
  ASSERT_TRUE(shown) << "no question page";

  Pixels question = *shown;
  ASSERT_EQ(question.width, 500);
  ASSERT_EQ(question.height, 270);
  EXPECT_EQ(question.at(10, 40), kHeader);
  EXPECT_EQ(question.at(200, 85), kAccent);   // header line
  EXPECT_EQ(question.at(30, 40), kAccent);    // the mark
  EXPECT_EQ(question.at(46, 42), kWhite);     // its dot
  EXPECT_EQ(question.at(376, 244), kAccent);  // confirm button
  EXPECT_EQ(question.at(292, 244), kLight);   // cancel button
  EXPECT_EQ(question.at(34, 182), kLight);    // first checkbox, off
  EXPECT_EQ(question.at(34, 206), kAccent);   // second checkbox, on
  EXPECT_EQ(question.at(40, 206), kWhite);    // with its tick
  EXPECT_EQ(question.at(250, 150), kWhite);   // background

  click(hwnd, 300, 182);  // on the label, but past the clickable area
  click(hwnd, 100, 182);
  std::optional<Pixels> ticked = shotShowing(hwnd, 34, 182, kAccent);
  ASSERT_TRUE(ticked);
  // The explanation follows the first box: another sentence while it is ticked, the first one once more
  // when it is not.
  const UiRect explanation = questionLayout(kWindowWidth, kWindowHeight, 2).detail;
  EXPECT_FALSE(sameArea(question, *ticked, explanation)) << "the explanation did not change with the box";
  click(hwnd, 100, 182);
  std::optional<Pixels> unticked = shotShowing(hwnd, 34, 182, kLight);
  ASSERT_TRUE(unticked);
  EXPECT_TRUE(sameArea(question, *unticked, explanation));
  click(hwnd, 100, 182);
  EXPECT_TRUE(showsSoon(hwnd, 34, 182, kAccent));
  click(hwnd, 40, 206);  // the second one off
  EXPECT_TRUE(showsSoon(hwnd, 34, 206, kLight));

  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(420, 244));  // confirm
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
  AskAnswer answer = asked.get();
  EXPECT_TRUE(answer.yes);
  EXPECT_EQ(answer.checks, (std::vector<bool>{true, false}));

  const int total = progressTotal(10);
  struct Case {
    int step, percent;
  };
  for (Case c :
       {Case{0, 0}, Case{1, 6}, Case{fileStep(0), 26}, Case{fileStep(9), 86}, Case{finishStep(10), 93}}) {
    ui->step(c.step, kStepFiles);
    EXPECT_EQ(ui->percent(), c.percent) << c.step << "/" << total;
  }
  ui->step(7, kStepRecords);  // 46 %: the fill ends at x = 232
  std::optional<Pixels> filled = shotShowing(hwnd, 100, 141, kAccent);
  ASSERT_TRUE(filled);
  Pixels progress = *filled;
  savePicture(progress, L"uninstall-progress.png");
  EXPECT_EQ(progress.at(231, 141), kAccent);
  EXPECT_EQ(progress.at(236, 141), kLight);
  click(hwnd, 420, 244);  // no close button yet
  EXPECT_EQ(ui->window(), hwnd);

  ui->detail(L"폴더 C:\\Pondlark 는 이 창을 닫으면 사라져요.");
  auto done = std::async(std::launch::async, [&] { ui->done(kAllDone, false); });
  std::optional<Pixels> closing = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(closing) << "no close button";
  EXPECT_EQ(ui->percent(), 100);
  Pixels final = *closing;
  savePicture(final, L"uninstall-done.png");
  EXPECT_EQ(final.at(460, 141), kAccent);  // a full bar
  EXPECT_EQ(final.at(384, 244), kAccent);  // close button
  EXPECT_EQ(done.wait_for(200ms), std::future_status::timeout) << "Done waits for the user";
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(424, 244));
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

// How tall a text wraps at the window's font and the given width.
int wrappedHeight(const std::wstring& s, int width, int px) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, s.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return r.bottom - r.top;
}

// The explanations and final details the flow can show, at a path of ordinary length, fit their room
// uncut; the pages with the longest are kept as pictures.
TEST(SetupWindow, ExplanationsAndDetailsFitTheirRoom) {
  const std::wstring folder = L"C:\\Users\\Gildong\\AppData\\Local\\Programs\\Pondlark";
  const QuestionLayout q = questionLayout(kWindowWidth, kWindowHeight, 1);
  const ProgressLayout p = progressLayout(kWindowWidth, kWindowHeight, 100);
  struct Case {
    std::wstring text;
    UiRect room;
  };
  for (const Case& c : {
           Case{askExplanation(true, false, true), q.detail},
           Case{askExplanation(true, true, true), q.detail},
           Case{askExplanation(true, true, false), q.detail},
           Case{askExplanation(false, false, true), q.detail},
           Case{askExplanation(false, true, true), q.detail},
           Case{askExplanation(false, true, false), q.detail},
           Case{finalDetail(0, folder), p.detail},
           Case{finalDetail(12, folder), p.detail},
           Case{finalDetail(0, folder, FolderRemoval::holdsLinks), p.detail},
           Case{notInstallDetail(false, false), p.detail},
           Case{notInstallDetail(true, false), p.detail},
           Case{notInstallDetail(true, true), p.detail},
       }) {
    EXPECT_LE(wrappedHeight(c.text, c.room.right - c.room.left, 12), c.room.bottom - c.room.top)
        << engine::utf8FromWide(c.text);
  }

  // The question as the flow asks it from the install folder, kept as pictures with its box off and on.
  {
    auto ui = openWindow(progressTotal(3));
    ASSERT_TRUE(ui);
    HWND hwnd = ui->window();
    auto asked =
        std::async(std::launch::async, [&] { return ui->ask(askFor(true, {kAskRecords}, {false})); });
    ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
    std::optional<Pixels> off = shotShowing(hwnd, 376, 244, kAccent);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->at(34, 182), kLight);
    savePicture(*off, L"uninstall-question.png");
    click(hwnd, 100, 182);
    std::optional<Pixels> on = shotShowing(hwnd, 34, 182, kAccent);
    ASSERT_TRUE(on);
    savePicture(*on, L"uninstall-question-ticked.png");
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
  }

  auto ui = openWindow(progressTotal(0));
  ASSERT_TRUE(ui);
  HWND hwnd = ui->window();
  auto asked = std::async(std::launch::async, [&] { return ui->ask(askFor(false, {kAskRecords}, {true})); });
  ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
  std::optional<Pixels> question = shotShowing(hwnd, 34, 182, kAccent);
  ASSERT_TRUE(question);
  savePicture(*question, L"uninstall-question-elsewhere.png");
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(420, 244));
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);

  ui->step(recordsStep(0), kStepLogin);
  std::optional<Pixels> login = shotShowing(hwnd, 100, 141, kAccent);
  ASSERT_TRUE(login);
  savePicture(*login, L"uninstall-login-step.png");

  ui->detail(notInstallDetail(true, true));
  auto done = std::async(std::launch::async, [&] { ui->done(kAllDone, false); });
  std::optional<Pixels> final = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(final);
  savePicture(*final, L"uninstall-done-elsewhere.png");
  ui->detail(finalDetail(0, folder, FolderRemoval::holdsLinks));
  capture(hwnd);  // the new detail is painted before the next grab is trusted
  std::optional<Pixels> links = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(links);
  savePicture(*links, L"uninstall-done-links.png");
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(424, 244));
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(SetupWindow, ClosingDuringTheQuestionAnswersNo) {
  auto ui = openWindow(5);
  ASSERT_TRUE(ui);
  auto asked = std::async(std::launch::async, [&] { return ui->ask(askFor(true, {kAskRecords}, {true})); });
  ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
  PostMessageW(ui->window(), WM_CLOSE, 0, 0);
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(asked.get().yes);

  // The flow goes on without a window: nothing blocks.
  ui->step(2, kStepShortcuts);
  ui->detail(L"x");
  auto done = std::async(std::launch::async, [&] { ui->done(kAllDone, false); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(SetupWindow, FailureShowsARedBarAtTheStepReached) {
  auto ui = openWindow(10);
  ASSERT_TRUE(ui);
  HWND hwnd = ui->window();
  ui->step(5, kStepShortcuts);  // 50 %
  auto done = std::async(std::launch::async, [&] { ui->done(kErrAppRunning, true); });
  std::optional<Pixels> failedShot = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(failedShot) << "no close button";
  Pixels failed = *failedShot;
  savePicture(failed, L"uninstall-failed.png");
  EXPECT_EQ(ui->percent(), 50);
  EXPECT_EQ(failed.at(100, 141), kRed);
  EXPECT_EQ(failed.at(300, 141), kLight);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(424, 244));
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

}  // namespace
