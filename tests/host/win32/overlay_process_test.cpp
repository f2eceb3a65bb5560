// The overlay channel in a running host, called as the app calls it: window form and overlay form, the hot
// key, work-area changes, clicks falling through, the cursor and captures.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/pond_engine.h"
#include "host/win32/overlay.h"
#include "tests/host/win32/host_fixture.h"

using engine::MethodReply;
using engine::Value;

namespace {

// Drives the overlay of a running host from outside: calls go through the stub engine's pipe,
// while input and window messages go to the host's window as the system would send them. Results
// are read back from two sides, the stub's recorded state and the real window's styles and
// position. The stub's events and clicks add up over a test, so the expected lists grow from step
// to step. What the host does on its own time is waited for; what a sent message does is checked
// at once.
class OverlayInHost : public HostRunning {
 protected:
  std::vector<std::string> events() { return texts(*stub.state().find("events")); }
  size_t clicks() { return stub.state().find("clicks")->ifList()->size(); }
  RECT rect() const {
    RECT r;
    GetWindowRect(window, &r);
    return r;
  }
};

// RECT has no comparison of its own, so the four edges are compared here.
bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(OverlayInHost, OnTwiceThenOffGivesTheWindowBack) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE), ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  const RECT before = rect();
  // The view may already have been redrawn during start, so later counts are taken relative to
  // this one.
  const int32_t redraws = *stub.state().find("redraws")->ifInt32();
  Value on = stub.result("setOverlay", args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(2)}}));
  ASSERT_TRUE(on.find("workArea"));
  const Value& wa = *on.find("workArea");
  // The answer gives a corner and a size, while RECT holds edges: x 0 and w 1600 give left 0 and
  // right 1600.
  RECT area{static_cast<LONG>(*wa.find("x")->ifInt64()), static_cast<LONG>(*wa.find("y")->ifInt64()), 0, 0};
  area.right = area.left + static_cast<LONG>(*wa.find("w")->ifInt64());
  area.bottom = area.top + static_cast<LONG>(*wa.find("h")->ifInt64());
  EXPECT_TRUE(sameRect(rect(), area));
  // Windows adds WS_CLIPSIBLINGS to top-level windows by itself, so the bit is left out of the
  // comparison.
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & ~WS_CLIPSIBLINGS,
            static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // Turning on a second time must not save the overlay's own style and place over those of the
  // window. The exact comparisons after turning off would show it.
  stub.result("setOverlay", args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(3)}}));
  Value off = stub.result("setOverlay", args({{"on", Value::flag(false)}, {"alphaMode", Value::int32(0)}}));
  EXPECT_EQ(*off.find("how"), Value::text("window"));
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), style);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE), ex);
  EXPECT_TRUE(sameRect(rect(), before));
  EXPECT_EQ(*stub.state().find("redraws")->ifInt32(), redraws + 3)
      << "the view redraws after each change of form";
}

TEST_F(OverlayInHost, TheHotKeyAndWorkAreaChanges) {
  SetForegroundWindow(window);
  keys({VK_CONTROL, VK_SHIFT, 'O'});
  EXPECT_TRUE(waitUntil([&] { return events() == std::vector<std::string>{"hotkey"}; }))
      << "in window form too";

  // SendMessage returns only when the host's window procedure is done, so the missing event can be
  // checked without waiting. The hot key arrives as a posted message and needs waitUntil.
  SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(events(), std::vector<std::string>{"hotkey"}) << "no work-area event in window form";

  stub.result("setOverlay", args({{"on", Value::flag(true)}}));
  // Moves the overlay off the work area first. Otherwise it would already have the right place and
  // the check after the message would prove nothing.
  SetWindowPos(window, nullptr, 50, 50, 300, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"hotkey", "workAreaChanged"}));
  EXPECT_TRUE(sameRect(rect(), primaryWorkArea()));

  keys({VK_CONTROL, VK_SHIFT, 'O'});
  EXPECT_TRUE(waitUntil([&] { return events().size() == 3; }));
  EXPECT_EQ(events().back(), "hotkey");
}

TEST_F(OverlayInHost, ClicksFallThroughOnlyWithClickThrough) {
  stub.result("setOverlay", args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(2)}}));
  ColourWindow below({900, 500, 1100, 700}, RGB(0, 0, 0));
  // Both windows may be topmost, so the order is set by hand: the coloured window leaves the
  // topmost group and the overlay is raised over it. The click at (1000, 600) is the middle of the
  // coloured window and thus lies on both.
  SetWindowPos(below.handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  auto click = [&] {
    moveCursor(1000, 600);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
  };
  EXPECT_EQ(stub.result("setClickThrough", args({{"on", Value::flag(true)}})), Value::flag(true));
  click();
  // The window below belongs to this process and counts a click only when its messages are
  // dispatched here, hence pumpUntil. Clicks on the overlay are counted in the host, where
  // waitUntil is enough.
  EXPECT_TRUE(pumpUntil([&] { return below.clicks() == 1; })) << "the click reaches the window below";
  EXPECT_EQ(clicks(), 0u);

  EXPECT_EQ(stub.result("setClickThrough", args({{"on", Value::flag(false)}})), Value::flag(false));
  click();
  EXPECT_TRUE(waitUntil([&] { return clicks() == 1; })) << "the click lands on the overlay";
  // The condition is never met, so this just pumps for 100 ms and gives a click that wrongly fell
  // through time to arrive.
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(below.clicks(), 1);
}

TEST_F(OverlayInHost, GetCursorAndTheWorkArea) {
  moveCursor(400, 300);
  Value cursor;
  EXPECT_TRUE(waitUntil([&] {  // Wine may give a process the old position for a moment
    cursor = stub.result("getCursor");
    return *cursor.find("sx") == Value::int64(400) && *cursor.find("sy") == Value::int64(300);
  }));
  POINT client{400, 300};
  ScreenToClient(window, &client);
  // The answer's x is relative to the client area and divided by the monitor's scale, while sx and
  // sy stay in screen pixels.
  EXPECT_EQ(*cursor.find("x"), Value::real(client.x / primaryMonitorScale()));
  EXPECT_EQ(*cursor.find("inside"), Value::flag(true));
  EXPECT_EQ(*cursor.find("ok"), Value::flag(true));

  moveCursor(1500, 1100);
  EXPECT_TRUE(waitUntil([&] { return *stub.result("getCursor").find("sx") == Value::int64(1500); }));
  EXPECT_EQ(*stub.result("getCursor").find("inside"), Value::flag(false));

  const RECT wa = primaryWorkArea();
  // The map is compared whole, so an extra or missing entry fails too. At 96 DPI the scale is 96 /
  // 96 = 1.0.
  EXPECT_EQ(stub.result("getWorkArea"), Value::map({{"x", Value::int64(wa.left)},
                                                    {"y", Value::int64(wa.top)},
                                                    {"w", Value::int64(wa.right - wa.left)},
                                                    {"h", Value::int64(wa.bottom - wa.top)},
                                                    {"dpi", Value::int64(96)},
                                                    {"scale", Value::real(1.0)}}));
  // Method names are matched with their case, so this one is unknown.
  EXPECT_EQ(stub.call("getcursor").reply.kind, MethodReply::Kind::notImplemented);
}

TEST_F(OverlayInHost, ASecondCaptureWhileBusyIsAnsweredNullAtOnce) {
  const Value region = args({{"x", Value::int32(0)},
                             {"y", Value::int32(0)},
                             {"w", Value::int32(640)},
                             {"h", Value::int32(480)},
                             {"maxW", Value::int32(320)}});
  // Both calls go out together, so the second arrives while the first capture is still busy. The
  // answers stand in the order of the calls; their order field tells which was answered first.
  auto answers = stub.callAll({{"captureRegion", region}, {"captureRegion", region}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].order, 0) << "the second is answered first, at once";
  EXPECT_TRUE(answers[1].reply.result.isNull());
  EXPECT_EQ(answers[0].order, 1);
  ASSERT_TRUE(answers[0].reply.result.ifBytes());
  auto picture = decodeJpeg(*answers[0].reply.result.ifBytes());
  ASSERT_TRUE(picture);
  // 640 is over the limit of 320, so both sides are halved and 480 becomes 240.
  EXPECT_EQ(picture->width, 320u);
  EXPECT_EQ(picture->height, 240u);
}

}  // namespace
