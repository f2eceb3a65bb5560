// The region picker in a running host, driven by mouse and keys as a user drives it.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/pond_engine.h"
#include "host/win32/region_picker.h"
#include "host/win32/tray_icon.h"
#include "tests/host/win32/host_fixture.h"

using engine::Value;

namespace {

class PickerInHost : public testing::Test {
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

  // Starts a picker on a connection of its own and waits until its window shows.
  HWND OpenPicker(StubClient& caller) {
    EXPECT_TRUE(caller.Connect());
    EXPECT_TRUE(caller.PostCall("pickRegion"));
    HWND picker = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
      picker = FindWindowW(kPickerClass, nullptr);
      return picker && IsWindowVisible(picker);
    }));
    return picker;
  }

  Value Answer(StubClient& caller) {
    auto answer = caller.ReceiveAnswer();
    EXPECT_TRUE(answer);
    if (!answer) return Value::text("no answer");
    EXPECT_EQ(answer->status, POND_REPLY_ANSWERED);
    return answer->reply.result;
  }

  Child host;
  StubClient stub;
  HWND window = nullptr;
};

// The picker reads the cursor when it handles a button, so the press waits until the picker has taken
// the mouse before the cursor moves on.
void PressLeftAt(POINT at) {
  MoveCursor(at.x, at.y);
  MouseButton(MOUSEEVENTF_LEFTDOWN);
  HWND picker = FindWindowW(kPickerClass, nullptr);
  const DWORD thread = GetWindowThreadProcessId(picker, nullptr);
  EXPECT_TRUE(WaitUntil([&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) && info.hwndCapture == picker;
  }));
}

void Drag(POINT from, POINT to) {
  PressLeftAt(from);
  MoveCursor((from.x + to.x) / 2, (from.y + to.y) / 2);
  MoveCursor(to.x, to.y);
  MouseButton(MOUSEEVENTF_LEFTUP);
}

Value Region(int x, int y, int w, int h) {
  return Value::map(
      {{"x", Value::int32(x)}, {"y", Value::int32(y)}, {"w", Value::int32(w)}, {"h", Value::int32(h)}});
}

TEST_F(PickerInHost, SelectionsAndCancels) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    Value expected;
  };
  const Case cases[] = {
      {"40 by 30 is enough",
       [](HWND) {
         Drag({300, 200}, {340, 230});
       },
       Region(300, 200, 40, 30)},
      {"drawn backwards",
       [](HWND) {
         Drag({340, 230}, {300, 200});
       },
       Region(300, 200, 40, 30)},
      {"39 wide",
       [](HWND) {
         Drag({300, 200}, {339, 400});
       },
       Value()},
      {"29 high",
       [](HWND) {
         Drag({300, 200}, {500, 229});
       },
       Value()},
      {"a click without a drag",
       [](HWND) {
         Drag({300, 200}, {300, 200});
       },
       Value()},
      {"Esc",
       [](HWND) {
         Keys({'A'});
         Keys({VK_ESCAPE});
       },
       Value()},
      {"the right button",
       [](HWND) {
         MoveCursor(500, 500);
         MouseButton(MOUSEEVENTF_RIGHTDOWN);
         MouseButton(MOUSEEVENTF_RIGHTUP);
       },
       Value()},
      {"closed", [](HWND picker) { PostMessageW(picker, WM_CLOSE, 0, 0); }, Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubClient caller;
    HWND picker = OpenPicker(caller);
    ASSERT_TRUE(picker);
    c.act(picker);
    EXPECT_EQ(Answer(caller), c.expected);
    EXPECT_TRUE(WaitUntil([] { return !FindWindowW(kPickerClass, nullptr); })) << "the picker window stays";
  }
}

TEST_F(PickerInHost, OnePickerAtATimeWhileTheAppGoesOn) {
  StubClient caller;
  ASSERT_TRUE(OpenPicker(caller));
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(WaitUntil([&] {  // the instruction, white on the dimmed screen
    for (int x = 500; x < 1100; x += 2)
      if (GetRValue(GetPixel(screen, x, 58)) > 200) return true;
    return false;
  }));
  SaveScreen(RECT{0, 0, 1600, 200}, L"region-picker-instruction.png");
  // Other calls are answered meanwhile; a second picker is refused at once.
  EXPECT_EQ(stub.Result("supported"), Value::flag(true));
  EXPECT_EQ(stub.Result("pickRegion"), Value());
  PressLeftAt({600, 400});
  MoveCursor(760, 470);
  // Kept for review once the hole shows the screen undimmed.
  EXPECT_TRUE(WaitUntil([&] { return GetPixel(screen, 700, 440) != GetPixel(screen, 900, 600); }));
  ReleaseDC(nullptr, screen);
  SaveScreen(RECT{0, 0, 1000, 700}, L"region-picker.png");
  MouseButton(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(Answer(caller), Region(600, 400, 160, 70));
}

TEST_F(PickerInHost, AQuitMessageDuringThePickerEndsTheProgram) {
  StubClient caller;
  ASSERT_TRUE(OpenPicker(caller));
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
  EXPECT_EQ(Answer(caller), Value());
  EXPECT_EQ(WaitExit(host, 15000), 0u);
}

TEST_F(PickerInHost, QuittingFromTheTrayDuringThePicker) {
  StubClient caller;
  ASSERT_TRUE(OpenPicker(caller));
  PostMessageW(window, WM_COMMAND, kTrayMenuQuit, 0);
  EXPECT_EQ(Answer(caller), Value());
  EXPECT_EQ(WaitExit(host, 15000), 0u);
}

}  // namespace
