// The uninstaller window in this process under Xvfb: its pages, its clicks, its paint.
#include <gtest/gtest.h>

#include <windows.h>

#include <future>
#include <optional>

#include "pondlark-setup/layout.h"
#include "pondlark-setup/progress.h"
#include "pondlark-setup/setup_format.h"
#include "pondlark-setup/setup_texts.h"
#include "pondlark-setup/ui_windows.h"
#include "tests/pondlark-setup/win/png_writer.h"
#include "tests/pondlark-setup/win/win_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  COLORREF at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return RGB(p[0], p[1], p[2]);
  }
};

// Paints the window now and reads back what it shows.
Shot capture(HWND hwnd) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT rc;
  GetClientRect(hwnd, &rc);
  Shot s;
  s.width = rc.right;
  s.height = rc.bottom;
  HDC window = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(window);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = s.width;
  info.bmiHeader.biHeight = -s.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, s.width, s.height, window, 0, 0, SRCCOPY);
  GdiFlush();
  const uint8_t* bgra = static_cast<const uint8_t*>(bits);
  for (int i = 0; i < s.width * s.height; ++i) {
    s.rgb.push_back(bgra[i * 4 + 2]);
    s.rgb.push_back(bgra[i * 4 + 1]);
    s.rgb.push_back(bgra[i * 4 + 0]);
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(hwnd, window);
  return s;
}

void save(const Shot& s, const wchar_t* name) {
  writeFile(screensFolder() + L"\\" + name, encodePng(s.width, s.height, s.rgb));
}

void click(HWND hwnd, int x, int y) {
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// The window thread paints on its own time: wait until the pixel shows the colour.
// A frame where (x, y) shows colour, taken within 3 s; a grab under load can come back blank, so a
// picture is only trusted once its probe pixel is right.
std::optional<Shot> shotShowing(HWND hwnd, int x, int y, COLORREF colour) {
  std::optional<Shot> shot;
  waitUntil(
      [&] {
        Shot s = capture(hwnd);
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

std::shared_ptr<installUI> openWindow(int total) {
  setWindowTexts(kWindowTitle, kSubtitle);
  return newInstallUI(total);
}

TEST(SetupWindow, QuestionPageThenProgressThenClose) {
  auto ui = openWindow(progressTotal(10));
  ASSERT_TRUE(ui) << "no window came up";
  HWND hwnd = ui->window();

  auto asked = std::async(std::launch::async, [&] {
    return ui->Ask(kAskTitle, kAskText, {kAskRecords, L"둘째 칸"}, {false, true}, kAskConfirm);
  });
  ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
  std::optional<Shot> shown = shotShowing(hwnd, 376, 244, kAccent);
  ASSERT_TRUE(shown) << "no question page";

  Shot question = *shown;
  save(question, L"uninstall-question.png");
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
    ui->Step(c.step, kStepFiles);
    EXPECT_EQ(ui->percent(), c.percent) << c.step << "/" << total;
  }
  ui->Step(7, kStepRecords);  // 46 %: the fill ends at x = 232
  std::optional<Shot> filled = shotShowing(hwnd, 100, 141, kAccent);
  ASSERT_TRUE(filled);
  Shot progress = *filled;
  save(progress, L"uninstall-progress.png");
  EXPECT_EQ(progress.at(231, 141), kAccent);
  EXPECT_EQ(progress.at(236, 141), kLight);
  click(hwnd, 420, 244);  // no close button yet
  EXPECT_EQ(ui->window(), hwnd);

  ui->Detail(L"폴더 C:\\Pondlark 는 이 창을 닫으면 사라져요.");
  auto done = std::async(std::launch::async, [&] { ui->Done(kAllDone, false); });
  std::optional<Shot> closing = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(closing) << "no close button";
  EXPECT_EQ(ui->percent(), 100);
  Shot final = *closing;
  save(final, L"uninstall-done.png");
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
           Case{kAskText, q.detail},
           Case{kAskTextNotInstall, q.detail},
           Case{finalDetail(0, folder), p.detail},
           Case{finalDetail(12, folder), p.detail},
           Case{finalDetail(0, folder, FolderRemoval::holdsLinks), p.detail},
           Case{notInstallDetail(false, false), p.detail},
           Case{notInstallDetail(true, false), p.detail},
           Case{notInstallDetail(true, true), p.detail},
       }) {
    EXPECT_LE(wrappedHeight(c.text, c.room.right - c.room.left, 12), c.room.bottom - c.room.top)
        << toUtf8(c.text);
  }

  auto ui = openWindow(progressTotal(0));
  ASSERT_TRUE(ui);
  HWND hwnd = ui->window();
  auto asked = std::async(std::launch::async, [&] {
    return ui->Ask(kAskTitle, kAskTextNotInstall, {kAskRecords}, {true}, kAskConfirm);
  });
  ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
  std::optional<Shot> question = shotShowing(hwnd, 34, 182, kAccent);
  ASSERT_TRUE(question);
  save(*question, L"uninstall-question-elsewhere.png");
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(420, 244));
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);

  ui->Step(recordsStep(0), kStepLogin);
  std::optional<Shot> login = shotShowing(hwnd, 100, 141, kAccent);
  ASSERT_TRUE(login);
  save(*login, L"uninstall-login-step.png");

  ui->Detail(notInstallDetail(true, true));
  auto done = std::async(std::launch::async, [&] { ui->Done(kAllDone, false); });
  std::optional<Shot> final = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(final);
  save(*final, L"uninstall-done-elsewhere.png");
  ui->Detail(finalDetail(0, folder, FolderRemoval::holdsLinks));
  capture(hwnd);  // the new detail is painted before the next grab is trusted
  std::optional<Shot> links = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(links);
  save(*links, L"uninstall-done-links.png");
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(424, 244));
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(SetupWindow, ClosingDuringTheQuestionAnswersNo) {
  auto ui = openWindow(5);
  ASSERT_TRUE(ui);
  auto asked = std::async(std::launch::async,
                          [&] { return ui->Ask(kAskTitle, kAskText, {kAskRecords}, {true}, kAskConfirm); });
  ASSERT_TRUE(waitUntil([&] { return ui->asking(); }, 5000));
  PostMessageW(ui->window(), WM_CLOSE, 0, 0);
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(asked.get().yes);

  // The flow goes on without a window: nothing blocks.
  ui->Step(2, kStepShortcuts);
  ui->Detail(L"x");
  auto done = std::async(std::launch::async, [&] { ui->Done(kAllDone, false); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(SetupWindow, FailureShowsARedBarAtTheStepReached) {
  auto ui = openWindow(10);
  ASSERT_TRUE(ui);
  HWND hwnd = ui->window();
  ui->Step(5, kStepShortcuts);  // 50 %
  auto done = std::async(std::launch::async, [&] { ui->Done(kErrAppRunning, true); });
  std::optional<Shot> failedShot = shotShowing(hwnd, 384, 244, kAccent);
  ASSERT_TRUE(failedShot) << "no close button";
  Shot failed = *failedShot;
  save(failed, L"uninstall-failed.png");
  EXPECT_EQ(ui->percent(), 50);
  EXPECT_EQ(failed.at(100, 141), kRed);
  EXPECT_EQ(failed.at(300, 141), kLight);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(424, 244));
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

}  // namespace
