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

class OverlayInHost : public testing::Test {
 protected:
  void SetUp() override {
    host = Start(BinFolder() + L"\\pondlark.exe", L"--portable");
    ASSERT_TRUE(stub.Connect());
    window = MainWindowOf(host.pid);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(window); }));
  }
  void TearDown() override {
    End(host);
    EndStrayHosts();
  }

  std::vector<std::string> Events() { return Texts(*stub.State().find("events")); }
  size_t Clicks() { return stub.State().find("clicks")->ifList()->size(); }
  RECT Rect() const {
    RECT r;
    GetWindowRect(window, &r);
    return r;
  }

  Child host;
  StubClient stub;
  HWND window = nullptr;
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(OverlayInHost, OnTwiceThenOffGivesTheWindowBack) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE), ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  const RECT before = Rect();
  const int32_t redraws = *stub.State().find("redraws")->ifInt32();
  Value on = stub.Result("setOverlay", Args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(2)}}));
  ASSERT_TRUE(on.find("workArea"));
  const Value& wa = *on.find("workArea");
  RECT area{static_cast<LONG>(*wa.find("x")->ifInt64()), static_cast<LONG>(*wa.find("y")->ifInt64()), 0, 0};
  area.right = area.left + static_cast<LONG>(*wa.find("w")->ifInt64());
  area.bottom = area.top + static_cast<LONG>(*wa.find("h")->ifInt64());
  EXPECT_TRUE(SameRect(Rect(), area));
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & ~WS_CLIPSIBLINGS,
            static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  stub.Result("setOverlay", Args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(3)}}));
  Value off = stub.Result("setOverlay", Args({{"on", Value::flag(false)}, {"alphaMode", Value::int32(0)}}));
  EXPECT_EQ(*off.find("how"), Value::text("window"));
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), style);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE), ex);
  EXPECT_TRUE(SameRect(Rect(), before));
  EXPECT_EQ(*stub.State().find("redraws")->ifInt32(), redraws + 3)
      << "the view redraws after each change of form";
}

TEST_F(OverlayInHost, TheHotKeyAndWorkAreaChanges) {
  SetForegroundWindow(window);
  Keys({VK_CONTROL, VK_SHIFT, 'O'});
  EXPECT_TRUE(WaitUntil([&] { return Events() == std::vector<std::string>{"hotkey"}; }))
      << "in window form too";

  SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(Events(), std::vector<std::string>{"hotkey"}) << "no work-area event in window form";

  stub.Result("setOverlay", Args({{"on", Value::flag(true)}}));
  SetWindowPos(window, nullptr, 50, 50, 300, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"hotkey", "workAreaChanged"}));
  EXPECT_TRUE(SameRect(Rect(), PrimaryWorkArea()));

  Keys({VK_CONTROL, VK_SHIFT, 'O'});
  EXPECT_TRUE(WaitUntil([&] { return Events().size() == 3; }));
  EXPECT_EQ(Events().back(), "hotkey");
}

TEST_F(OverlayInHost, ClicksFallThroughOnlyWithClickThrough) {
  stub.Result("setOverlay", Args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(2)}}));
  ColourWindow below({900, 500, 1100, 700}, RGB(0, 0, 0));
  SetWindowPos(below.handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  auto click = [&] {
    MoveCursor(1000, 600);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
  };
  EXPECT_EQ(stub.Result("setClickThrough", Args({{"on", Value::flag(true)}})), Value::flag(true));
  click();
  EXPECT_TRUE(PumpUntil([&] { return below.clicks() == 1; })) << "the click reaches the window below";
  EXPECT_EQ(Clicks(), 0u);

  EXPECT_EQ(stub.Result("setClickThrough", Args({{"on", Value::flag(false)}})), Value::flag(false));
  click();
  EXPECT_TRUE(WaitUntil([&] { return Clicks() == 1; })) << "the click lands on the overlay";
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(below.clicks(), 1);
}

TEST_F(OverlayInHost, GetCursorAndTheWorkArea) {
  MoveCursor(400, 300);
  Value cursor;
  EXPECT_TRUE(WaitUntil([&] {  // Wine may give a process the old position for a moment
    cursor = stub.Result("getCursor");
    return *cursor.find("sx") == Value::int64(400) && *cursor.find("sy") == Value::int64(300);
  }));
  POINT client{400, 300};
  ScreenToClient(window, &client);
  EXPECT_EQ(*cursor.find("x"), Value::real(client.x / PrimaryMonitorScale()));
  EXPECT_EQ(*cursor.find("inside"), Value::flag(true));
  EXPECT_EQ(*cursor.find("ok"), Value::flag(true));

  MoveCursor(1500, 1100);
  EXPECT_TRUE(WaitUntil([&] { return *stub.Result("getCursor").find("sx") == Value::int64(1500); }));
  EXPECT_EQ(*stub.Result("getCursor").find("inside"), Value::flag(false));

  const RECT wa = PrimaryWorkArea();
  EXPECT_EQ(stub.Result("getWorkArea"), Value::map({{"x", Value::int64(wa.left)},
                                                    {"y", Value::int64(wa.top)},
                                                    {"w", Value::int64(wa.right - wa.left)},
                                                    {"h", Value::int64(wa.bottom - wa.top)},
                                                    {"dpi", Value::int64(96)},
                                                    {"scale", Value::real(1.0)}}));
  EXPECT_EQ(stub.Call("getcursor").reply.kind, MethodReply::Kind::notImplemented);
}

TEST_F(OverlayInHost, ASecondCaptureWhileBusyIsAnsweredNullAtOnce) {
  const Value region = Args({{"x", Value::int32(0)},
                             {"y", Value::int32(0)},
                             {"w", Value::int32(640)},
                             {"h", Value::int32(480)},
                             {"maxW", Value::int32(320)}});
  auto answers = stub.CallAll({{"captureRegion", region}, {"captureRegion", region}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].order, 0) << "the second is answered first, at once";
  EXPECT_TRUE(answers[1].reply.result.isNull());
  EXPECT_EQ(answers[0].order, 1);
  ASSERT_TRUE(answers[0].reply.result.ifBytes());
  auto picture = DecodeJpeg(*answers[0].reply.result.ifBytes());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 320u);
  EXPECT_EQ(picture->height, 240u);
}

}  // namespace
