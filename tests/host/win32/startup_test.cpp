// pondlark.exe started as a user starts it, with the stub engine: the window, the engine, one instance.
#include <gtest/gtest.h>

#include <windows.h>

#include "host/win32/host_geometry.h"
#include "host/win32/host_names.h"
#include "host/win32/host_texts.h"
#include "host/win32/win32_window.h"
#include "tests/host/win32/host_fixture.h"
#include "tests/host/win32/stub_protocol.h"

using engine::Value;

namespace {

class HostStart : public testing::Test {
 protected:
  void TearDown() override {
    endProgram(host);
    endProcesses(L"pondlark.exe");
    setLogPixels(96);
  }

  // From the build folder, without installing.
  static Child startHost(const std::wstring& args) {
    return startProgram(binFolder() + L"\\pondlark.exe", L"--portable" + (args.empty() ? L"" : L" " + args));
  }

  Child host;
};

std::vector<int32_t> ints(const Value* list) {
  std::vector<int32_t> out;
  if (list && list->ifList())
    for (const Value& v : *list->ifList())
      out.push_back(v.ifInt32() ? *v.ifInt32() : -1);
  return out;
}

TEST_F(HostStart, ShownWithTheFirstFrameWithTheEngineFirstInLine) {
  host = startHost(L"--stub-hold-frames 폰드라크 \"a b\" \"\"");
  StubClient stub;
  ASSERT_TRUE(stub.connect());
  Value state = stub.state();  // answered on the UI thread: the window and the engine exist
  HWND window = mainWindowOf(host.pid);
  ASSERT_TRUE(window);
  EXPECT_FALSE(IsWindowVisible(window)) << "shown before the engine drew a frame";
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), kAppTitle);

  stub.frame();
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));

  // The arguments after the program name, in UTF-8, empty ones kept.
  EXPECT_EQ(texts(*state.find("args")),
            (std::vector<std::string>{"--portable", "--stub-hold-frames", "폰드라크", "a b", ""}));

  // The view fills the client area.
  HWND view = GetWindow(window, GW_CHILD);
  ASSERT_TRUE(view);
  RECT client, inner;
  GetClientRect(window, &client);
  GetClientRect(view, &inner);
  EXPECT_EQ(inner.right, client.right);
  EXPECT_EQ(inner.bottom, client.bottom);

  // Every message is the engine's to take first; a font change reaches it as well.
  EXPECT_EQ(SendMessageW(window, kStubEchoMessage, 0, 0), kStubEchoResult);
  SendMessageW(window, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(*stub.state().find("fonts"), Value::int32(1));

  savePicture(grab(nullptr, RECT{0, 0, 640, 840}), L"host-window.png");
  EXPECT_EQ(quitHost(host), 0u);
}

TEST_F(HostStart, AnEngineWithoutViewEndsWith1) {
  for (const wchar_t* args : {L"--stub-no-view", L"--stub-no-engine"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(args)));
    host = startHost(args);
    EXPECT_EQ(waitExit(host, 15000), 1u);
    endProgram(host);
  }
}

TEST_F(HostStart, GeometryFollowsTheDpi) {
  for (DWORD dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    setLogPixels(dpi);
    host = startHost(L"");
    StubClient stub;
    ASSERT_TRUE(stub.connect());
    const Value state = stub.state();
    setLogPixels(96);
    const IntRect r = mainWindowRect(dpi);
    EXPECT_EQ(ints(state.find("windowRect")), (std::vector<int32_t>{r.left, r.top, r.right, r.bottom}));
    const IntSize least = minTrackSize(dpi);
    EXPECT_EQ(ints(state.find("minTrack")), (std::vector<int32_t>{least.width, least.height}));
    EXPECT_EQ(quitHost(host), 0u);
  }
}

TEST_F(HostStart, ASecondStartBringsTheFirstWindowBack) {
  host = startHost(L"");
  StubClient stub;
  ASSERT_TRUE(stub.connect());
  HWND window = mainWindowOf(host.pid);
  ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window); }));

  auto secondStart = [&] {
    Child second = startHost(L"--second");
    EXPECT_EQ(waitExit(second, 15000), 0u);
    endProgram(second);
  };

  SendMessageW(window, WM_CLOSE, 0, 0);  // hidden to the tray
  ASSERT_FALSE(IsWindowVisible(window));
  secondStart();
  EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(window) && GetForegroundWindow() == window; }));

  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  secondStart();
  EXPECT_TRUE(waitUntil([&] { return !IsIconic(window) && IsWindowVisible(window); }));

  // The second start's arguments stay with it.
  EXPECT_EQ(texts(*stub.state().find("args")), (std::vector<std::string>{"--portable"}));
  EXPECT_EQ(waitExit(host, 0), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(quitHost(host), 0u);
}

// The window class alone, in this process.
TEST(MainWindowClass, FollowsTheSystemsSuggestionsAndLimits) {
  Win32Window window;
  ASSERT_TRUE(window.create(L"window test", POINT{120, 40}, SIZE{480, 760}));
  HWND w = window.getHandle();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.right - r.left, 480);
  EXPECT_FALSE(IsWindowVisible(w)) << "created hidden";

  MINMAXINFO limits{};
  SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, 480);
  EXPECT_EQ(limits.ptMinTrackSize.y, 640);

  RECT suggested{200, 100, 900, 1200};  // as when the window reaches a monitor of 144 DPI
  SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right, 900);
  EXPECT_EQ(r.bottom, 1200);

  // A child embedded fills the client area and follows its size.
  HWND child =
      CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w, nullptr, nullptr, nullptr);
  window.embedChild(child);
  SetWindowPos(w, nullptr, 0, 0, 600, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client, inner;
  GetClientRect(w, &client);
  GetClientRect(child, &inner);
  EXPECT_EQ(inner.right, client.right);
  EXPECT_EQ(inner.bottom, client.bottom);

  window.destroy();
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace
