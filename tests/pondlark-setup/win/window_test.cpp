// The uninstaller window in this process under Xvfb: its pages, its clicks, its paint.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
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

// The window thread paints on its own time, and a grab under load can come back blank or show an earlier
// state: a frame is only trusted once it shows what is looked for. The first such frame within 3 s.
std::optional<Pixels> shotWhere(HWND hwnd, const std::function<bool(const Pixels&)>& shows) {
  std::optional<Pixels> shot;
  waitUntil(
      [&] {
        Pixels s = capture(hwnd);
        if (!shows(s)) return false;
        shot = std::move(s);
        return true;
      },
      3000);
  return shot;
}

// A frame where (x, y) shows the colour.
std::optional<Pixels> shotShowing(HWND hwnd, int x, int y, COLORREF colour) {
  return shotWhere(hwnd, [&](const Pixels& s) { return s.at(x, y) == colour; });
}

bool showsSoon(HWND hwnd, int x, int y, COLORREF colour) {
  return shotShowing(hwnd, x, y, colour).has_value();
}

constexpr COLORREF kHeader = RGB(38, 27, 20);
constexpr COLORREF kAccent = RGB(240, 106, 59);
constexpr COLORREF kLight = RGB(240, 232, 226);
constexpr COLORREF kRed = RGB(255, 77, 79);
constexpr COLORREF kGreen = RGB(82, 196, 26);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The question as the flow asks it, from the install folder (scheduled) or from one it leaves, with its
// boxes.
Question askFor(FolderRemoval folder, std::vector<std::wstring> labels, std::vector<bool> initial) {
  return {kAskTitle,
          askExplanation(folder, false, true),
          askExplanation(folder, true, true),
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
    return ui->ask(askFor(FolderRemoval::scheduled, {kAskRecords, L"둘째 칸"}, {false, true}));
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
  // The steps before it may still be painted first.
  std::optional<Pixels> filled = shotWhere(hwnd, [](const Pixels& s) {
    return s.at(100, 141) == kAccent && s.at(231, 141) == kAccent && s.at(236, 141) == kLight;
  });
  ASSERT_TRUE(filled) << "the fill does not end at the step's place";
  savePicture(*filled, L"uninstall-progress.png");
  click(hwnd, 420, 244);  // no close button yet
  EXPECT_EQ(ui->window(), hwnd);

  ui->detail(L"폴더 C:\\Pondlark 는 이 창을 닫으면 사라져요.");
  auto done = std::async(std::launch::async, [&] { ui->done(kAllDone, Ending::complete); });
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

// How tall a text wraps at the window's font and the given width, as the window draws it; a word it
// cannot break that still reaches past the width counts as no fit.
int wrappedHeight(const std::wstring& s, int width, int px) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, s.c_str(), -1, &r, DT_CALCRECT | kWrappedText);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return r.right > width ? 1 << 20 : r.bottom - r.top;
}

// The final pages of the runs the flow can end in.
std::vector<std::pair<const wchar_t*, Outcome>> endings(const std::wstring& folder) {
  auto outcome = [&](FolderRemoval how, bool refused, bool ticked) {
    Outcome o;
    o.folder = how;
    o.folderPath = folder;
    o.refused = refused;
    o.recordsTicked = ticked;
    return o;
  };
  Outcome busy = outcome(FolderRemoval::scheduled, false, false);
  busy.failedFiles = 12;
  Outcome busyDeeper = busy;
  busyDeeper.failedRetried = false;
  Outcome noDocs = outcome(FolderRemoval::notInstall, true, true);
  noDocs.documentsKnown = false;
  Outcome someLeft = outcome(FolderRemoval::notInstall, true, true);
  someLeft.recordsLeft = {L"문서\\Pondlark", L"문서\\marbelo"};
  someLeft.drawingsLeft = someLeft.loginLeft = true;
  Outcome linksAndRecords = outcome(FolderRemoval::holdsLinks, false, true);
  linksAndRecords.recordsLeft = {L"문서\\Pondlark",
                                 L"C:\\Users\\Gildong Hong 2024\\AppData\\Roaming\\Pondlark"};
  linksAndRecords.prefsLeft = true;
  linksAndRecords.drawingsLeft = true;
  return {
      {L"done", outcome(FolderRemoval::scheduled, false, false)},
      {L"busy", busy},
      {L"busy-deeper", busyDeeper},
      {L"percent-name", outcome(FolderRemoval::unquotable, false, false)},
      {L"links", outcome(FolderRemoval::holdsLinks, false, false)},
      {L"links-records", linksAndRecords},
      {L"not-started", outcome(FolderRemoval::notStarted, false, false)},
      {L"linked-folder", outcome(FolderRemoval::isLink, true, true)},
      {L"user-folder", outcome(FolderRemoval::userFolder, true, true)},
      {L"elsewhere", outcome(FolderRemoval::notInstall, true, false)},
      {L"elsewhere-no-documents", noDocs},
      {L"elsewhere-some-left", someLeft},
  };
}

Outcome endingOf(const std::wstring& path, const wchar_t* name) {
  for (const auto& [n, o] : endings(path)) {
    if (std::wstring(n) == name) return o;
  }
  ADD_FAILURE() << "no ending " << engine::utf8FromWide(name);
  return {};
}

// The explanations and final details the flow can show fit their room uncut, at a path of ordinary length
// and at a long one; the pages with the longest are kept as pictures.
TEST(SetupWindow, ExplanationsAndDetailsFitTheirRoom) {
  const std::wstring folder = L"C:\\Users\\Gildong\\AppData\\Local\\Programs\\Pondlark";
  // 124 characters: a long user name and a folder kept in a synchronised, deeply nested place.
  const std::wstring longFolder =
      L"C:\\Users\\Gildong Hong 2024\\OneDrive - Example Company Korea\\바탕 화면\\오래된 프로그램 "
      L"모음\\폰드라크 예전 버전 보관함\\AppData\\Local\\Programs\\Pondlark";
  // As long, without a blank to break at.
  const std::wstring unbroken =
      L"C:\\Users\\GildongHong2024\\OneDrive-ExampleCompanyKorea\\바탕화면\\오래된프로그램모음\\"
      L"폰드라크예전버전보관함\\AppData\\Local\\Programs\\Pondlark";
  const QuestionLayout q = questionLayout(kWindowWidth, kWindowHeight, 1);
  const ProgressLayout p = progressLayout(kWindowWidth, kWindowHeight, 100);
  for (FolderRemoval how : {FolderRemoval::scheduled, FolderRemoval::unquotable, FolderRemoval::notInstall,
                            FolderRemoval::isLink, FolderRemoval::userFolder}) {
    for (bool ticked : {false, true}) {
      for (bool documents : {false, true}) {
        const std::wstring text = askExplanation(how, ticked, documents);
        EXPECT_LE(wrappedHeight(text, q.detail.right - q.detail.left, 12), q.detail.bottom - q.detail.top)
            << engine::utf8FromWide(text);
      }
    }
  }
  for (const std::wstring& path : {folder, longFolder, unbroken}) {
    for (const auto& [name, outcome] : endings(path)) {
      const std::wstring text = finalPage(outcome).detail;
      EXPECT_LE(wrappedHeight(text, p.detail.right - p.detail.left, 12), p.detail.bottom - p.detail.top)
          << engine::utf8FromWide(name) << ": " << engine::utf8FromWide(text);
    }
  }
  EXPECT_GE(longFolder.size(), 120u);
  EXPECT_GE(unbroken.size(), 110u);

  // The question as the flow asks it from the install folder, kept as pictures with its box off and on.
  {
    auto ui = openWindow(progressTotal(3));
    ASSERT_TRUE(ui);
    HWND hwnd = ui->window();
    auto asked = std::async(std::launch::async, [&] {
      return ui->ask(askFor(FolderRemoval::scheduled, {kAskRecords}, {false}));
    });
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

  // From a folder whose own name holds "%": its files go, the folder is the user's.
  {
    auto ui = openWindow(progressTotal(3));
    ASSERT_TRUE(ui);
    HWND hwnd = ui->window();
    auto asked = std::async(std::launch::async, [&] {
      return ui->ask(askFor(FolderRemoval::unquotable, {kAskRecords}, {false}));
    });
    ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
    std::optional<Pixels> shot = shotShowing(hwnd, 376, 244, kAccent);
    ASSERT_TRUE(shot);
    savePicture(*shot, L"uninstall-question-percent.png");
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
  }

  auto ui = openWindow(progressTotal(0));
  ASSERT_TRUE(ui);
  HWND hwnd = ui->window();
  auto asked = std::async(std::launch::async,
                          [&] { return ui->ask(askFor(FolderRemoval::notInstall, {kAskRecords}, {true})); });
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

  const FinalPage page = finalPage(endingOf(folder, L"elsewhere"));
  ui->detail(page.detail);
  auto done = std::async(std::launch::async, [&] { ui->done(page.status, page.ending); });
  std::optional<Pixels> final = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(final);
  savePicture(*final, L"uninstall-done-elsewhere.png");
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(424, 244));
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

// Something left is not shown as a clean end: the status in the accent colour rather than green, the bar
// at the step reached rather than full, and the detail, however long its path, wraps within the page.
TEST(SetupWindow, PagesThatLeaveSomethingSayWhatAndWhere) {
  const std::wstring folder = L"C:\\Users\\Gildong\\AppData\\Local\\Programs\\Pondlark";
  const std::wstring longFolder =
      L"C:\\Users\\Gildong Hong 2024\\OneDrive - Example Company Korea\\바탕 화면\\오래된 프로그램 "
      L"모음\\폰드라크 예전 버전 보관함\\AppData\\Local\\Programs\\Pondlark";
  struct Case {
    const wchar_t* picture;
    Outcome outcome;
  };
  // A folder whose own name holds "%", emptied and left to the user, as the question said.
  const std::wstring percentFolder = L"C:\\Users\\Gildong\\AppData\\Local\\Programs\\Pondlark 100%";
  for (const Case& c : {Case{L"uninstall-done-links.png", endingOf(folder, L"links")},
                        Case{L"uninstall-done-percent.png", endingOf(percentFolder, L"percent-name")},
                        Case{L"uninstall-done-busy-deeper.png", endingOf(folder, L"busy-deeper")},
                        Case{L"uninstall-done-linked-folder.png", endingOf(folder, L"linked-folder")},
                        Case{L"uninstall-done-refused.png", endingOf(folder, L"user-folder")},
                        Case{L"uninstall-done-partial.png", endingOf(folder, L"elsewhere-some-left")},
                        Case{L"uninstall-done-long-path.png", endingOf(longFolder, L"links-records")}}) {
    SCOPED_TRACE(engine::utf8FromWide(c.picture));
    const FinalPage page = finalPage(c.outcome);
    ASSERT_EQ(page.ending, Ending::partial);
    auto ui = openWindow(progressTotal(0));
    ASSERT_TRUE(ui);
    HWND hwnd = ui->window();
    ui->step(finishStep(0), kStepFinishing);
    ui->detail(page.detail);
    auto done = std::async(std::launch::async, [&] { ui->done(page.status, page.ending); });
    std::optional<Pixels> shot = shotShowing(hwnd, 384, 244, kAccent);
    ASSERT_TRUE(shot) << "no close button";
    savePicture(*shot, c.picture);
    EXPECT_EQ(ui->percent(), 80);
    EXPECT_EQ(shot->at(300, 141), kAccent) << "the bar up to the step reached";
    EXPECT_EQ(shot->at(460, 141), kLight) << "not a full bar";
    // The status is painted in the accent colour, nowhere in green.
    bool accent = false, green = false;
    for (int y = 102; y < 126; ++y) {
      for (int x = 32; x < 468; ++x) {
        accent = accent || shot->at(x, y) == kAccent;
        green = green || shot->at(x, y) == kGreen;
      }
    }
    EXPECT_TRUE(accent);
    EXPECT_FALSE(green);
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(424, 244));
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  }
}

TEST(SetupWindow, ClosingDuringTheQuestionAnswersNo) {
  auto ui = openWindow(5);
  ASSERT_TRUE(ui);
  auto asked = std::async(std::launch::async,
                          [&] { return ui->ask(askFor(FolderRemoval::scheduled, {kAskRecords}, {true})); });
  ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
  PostMessageW(ui->window(), WM_CLOSE, 0, 0);
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(asked.get().yes);

  // The flow goes on without a window: nothing blocks.
  ui->step(2, kStepShortcuts);
  ui->detail(L"x");
  auto done = std::async(std::launch::async, [&] { ui->done(kAllDone, Ending::complete); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(SetupWindow, FailureShowsARedBarAtTheStepReached) {
  auto ui = openWindow(10);
  ASSERT_TRUE(ui);
  HWND hwnd = ui->window();
  ui->step(5, kStepShortcuts);  // 50 %
  auto done = std::async(std::launch::async, [&] { ui->done(kErrAppRunning, Ending::failed); });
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
