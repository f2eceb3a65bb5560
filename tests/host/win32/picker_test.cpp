// The region picker in a running host, driven by mouse and keys as a user drives it.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/pond_engine.h"
#include "host/win32/region_picker.h"
#include "host/win32/tray_icon.h"
#include "tests/host/win32/host_fixture.h"
#include "tests/host/win32/stub_protocol.h"
#include "winbase/system.h"

using engine::Value;

namespace {

class PickerInHost : public HostRunning {
 protected:
  // Starts a picker on a connection of its own and waits until its window shows.
  HWND openPicker(StubClient& caller) {
    EXPECT_TRUE(caller.connect());
    EXPECT_TRUE(caller.postCall("pickRegion"));
    HWND picker = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      picker = FindWindowW(kPickerClass, nullptr);
      return picker && IsWindowVisible(picker);
    }));
    return picker;
  }

  Value answer(StubClient& caller) {
    auto answer = caller.receiveAnswer();
    EXPECT_TRUE(answer);
    if (!answer) return Value::text("no answer");
    EXPECT_EQ(answer->status, POND_REPLY_ANSWERED);
    return answer->reply.result;
  }
};

// The host sees the cursor where the test put it (Wine may hand a process a stale position for a moment).
// Wine can also drop a warp of the pointer that arrives while a window takes the mouse, so the move is sent
// again until it shows.
void moveSeen(StubClient& stub, POINT at) {
  EXPECT_TRUE(waitUntil([&] {
    moveCursor(at.x, at.y);
    const Value c = stub.result("getCursor");
    return *c.find("sx") == Value::int64(at.x) && *c.find("sy") == Value::int64(at.y);
  }));
}

// The picker reads the cursor when it handles a button, so the press waits until the picker has taken
// the mouse before the cursor moves on.
void pressLeftAt(StubClient& stub, POINT at) {
  moveSeen(stub, at);
  mouseButton(MOUSEEVENTF_LEFTDOWN);
  HWND picker = FindWindowW(kPickerClass, nullptr);
  const DWORD thread = GetWindowThreadProcessId(picker, nullptr);
  EXPECT_TRUE(waitUntil([&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) && info.hwndCapture == picker;
  }));
}

void drag(StubClient& stub, POINT from, POINT to) {
  pressLeftAt(stub, from);
  moveCursor((from.x + to.x) / 2, (from.y + to.y) / 2);
  moveSeen(stub, to);
  mouseButton(MOUSEEVENTF_LEFTUP);
}

Value region(int x, int y, int w, int h) {
  return Value::map(
      {{"x", Value::int32(x)}, {"y", Value::int32(y)}, {"w", Value::int32(w)}, {"h", Value::int32(h)}});
}

TEST_F(PickerInHost, SelectionsAndCancels) {
  enum class Act { drag, escape, rightButton, close };
  struct Case {
    const char* name;
    Act act;
    POINT from, to;
    Value expected;
  };
  const Case cases[] = {
      {"40 by 30 is enough", Act::drag, {300, 200}, {340, 230}, region(300, 200, 40, 30)},
      {"drawn backwards", Act::drag, {340, 230}, {300, 200}, region(300, 200, 40, 30)},
      {"39 wide", Act::drag, {300, 200}, {339, 400}, Value()},
      {"29 high", Act::drag, {300, 200}, {500, 229}, Value()},
      {"a click without a drag", Act::drag, {300, 200}, {300, 200}, Value()},
      {"Esc after another key", Act::escape, {}, {}, Value()},
      {"the right button", Act::rightButton, {500, 500}, {}, Value()},
      {"closed", Act::close, {}, {}, Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubClient caller;
    HWND picker = openPicker(caller);
    ASSERT_TRUE(picker);
    switch (c.act) {
      case Act::drag:
        drag(stub, c.from, c.to);
        break;
      case Act::escape:
        keys({'A'});
        keys({VK_ESCAPE});
        break;
      case Act::rightButton:
        moveCursor(c.from.x, c.from.y);
        mouseButton(MOUSEEVENTF_RIGHTDOWN);
        mouseButton(MOUSEEVENTF_RIGHTUP);
        break;
      case Act::close:
        PostMessageW(picker, WM_CLOSE, 0, 0);
        break;
    }
    EXPECT_EQ(answer(caller), c.expected);
    EXPECT_TRUE(waitUntil([] { return !FindWindowW(kPickerClass, nullptr); })) << "the picker window stays";
  }
}

TEST_F(PickerInHost, OnePickerAtATimeWhileTheAppGoesOn) {
  StubClient caller;
  ASSERT_TRUE(openPicker(caller));
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(waitUntil([&] {  // the instruction, white on the dimmed screen
    for (int x = 500; x < 1100; x += 2)
      if (GetRValue(GetPixel(screen, x, 58)) > 200) return true;
    return false;
  }));
  savePicture(grab(nullptr, RECT{0, 0, 1600, 200}), L"region-picker-instruction.png");
  // Other calls are answered meanwhile; a second picker is refused at once.
  EXPECT_EQ(stub.result("supported"), Value::flag(true));
  EXPECT_EQ(stub.result("pickRegion"), Value());
  pressLeftAt(stub, {600, 400});
  moveSeen(stub, {760, 470});
  // Kept for review once the hole shows the screen undimmed.
  EXPECT_TRUE(waitUntil([&] { return GetPixel(screen, 700, 440) != GetPixel(screen, 900, 600); }));
  ReleaseDC(nullptr, screen);
  savePicture(grab(nullptr, RECT{0, 0, 1000, 700}), L"region-picker.png");
  mouseButton(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(answer(caller), region(600, 400, 160, 70));
}

TEST_F(PickerInHost, AQuitMessageDuringThePickerEndsTheProgram) {
  StubClient caller;
  ASSERT_TRUE(openPicker(caller));
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
  EXPECT_EQ(answer(caller), Value());
  EXPECT_EQ(waitExit(host, 15000), 0u);
}

TEST_F(PickerInHost, QuittingFromTheTrayDuringThePicker) {
  const std::wstring teardown = tempFolder() + L"\\" + kStubTeardownFile;
  DeleteFileW(teardown.c_str());
  StubClient caller;
  ASSERT_TRUE(openPicker(caller));
  EXPECT_EQ(stub.result("pickRegion"), Value()) << "refused, and the first goes on";
  PostMessageW(window, WM_COMMAND, kTrayMenuQuit, 0);
  EXPECT_EQ(answer(caller), Value());
  EXPECT_EQ(waitExit(host, 15000), 0u);
  // The engine went only once the app's call had returned.
  EXPECT_NE(readFile(teardown).find("inside-call=no"), std::string::npos) << readFile(teardown);
}

}  // namespace
