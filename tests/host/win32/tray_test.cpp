// The tray icon: in this process with the notification area's calls recorded, and in a running host.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include "engine/overlay_protocol.h"
#include "host/win32/host_texts.h"
#include "host/win32/tray_icon.h"
#include "tests/host/win32/host_fixture.h"
#include "tests/host/win32/stub_protocol.h"
#include "winbase/system.h"

using engine::Value;

namespace {

// The structure is copied whole, so a test can still read it after the call that passed the
// pointer has returned.
struct ShellCall {
  DWORD message;
  NOTIFYICONDATAW data;
};

// A real window with a recording function in place of the shell. Each test calls make() itself, so
// that it can set accept before the constructor makes its first call.
class TrayInProcess : public testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"tray test", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
  }
  // The icon goes first because its destructor still records a NIM_DELETE: calls is declared after
  // tray, so left to member destruction it would be gone by then.
  void TearDown() override {
    tray.reset();
    DestroyWindow(window);
  }

  // A second make() builds the new icon before the old one is destroyed, so calls gets the new
  // NIM_ADD ahead of the old NIM_DELETE. accept is read at every call and may change midway.
  void make() {
    tray = std::make_unique<TrayIcon>(window, [this](DWORD m, NOTIFYICONDATAW* d) {
      calls.push_back({m, *d});
      return accept ? TRUE : FALSE;
    });
  }

  // Refused calls are recorded too, so an empty result means that no balloon was even asked for.
  std::vector<ShellCall> balloonsShown() const {
    std::vector<ShellCall> out;
    for (const ShellCall& c : calls)
      if (c.message == NIM_MODIFY && (c.data.uFlags & NIF_INFO)) out.push_back(c);
    return out;
  }
  size_t count(DWORD message) const {
    size_t n = 0;
    for (const ShellCall& c : calls)
      n += c.message == message;
    return n;
  }

  HWND window = nullptr;
  std::unique_ptr<TrayIcon> tray;
  std::vector<ShellCall> calls;
  bool accept = true;
};

TEST_F(TrayInProcess, TheIconGoesInAtOnceAndOutWithTheObject) {
  make();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
  // This refers into calls, and the delete recorded by the reset below may move the vector's
  // storage: don't read d after it.
  const NOTIFYICONDATAW& d = calls[0].data;
  EXPECT_EQ(d.cbSize, sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(d.hWnd, window);
  EXPECT_EQ(d.uID, kTrayIconId);
  EXPECT_EQ(d.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(d.uCallbackMessage, kTrayCallbackMessage);
  EXPECT_TRUE(d.hIcon);
  EXPECT_EQ(std::wstring(d.szTip), kAppTitle);
  tray.reset();
  EXPECT_EQ(count(NIM_DELETE), 1u);
}

TEST_F(TrayInProcess, HidingShowsTheBalloonOncePerRun) {
  make();
  // The window is created without WS_VISIBLE; unless it is shown first, the check after hiding
  // would prove nothing.
  ShowWindow(window, SW_SHOW);
  tray->hideToTray();
  EXPECT_FALSE(IsWindowVisible(window));
  tray->restore();
  EXPECT_TRUE(IsWindowVisible(window));
  tray->hideToTray();
  auto balloons = balloonsShown();
  ASSERT_EQ(balloons.size(), 1u) << "one balloon per run";
  EXPECT_EQ(std::wstring(balloons[0].data.szInfoTitle), kAppTitle);
  EXPECT_EQ(std::wstring(balloons[0].data.szInfo), kHideBalloonText);
  EXPECT_EQ(balloons[0].data.dwInfoFlags, static_cast<DWORD>(NIIF_NONE));

  // The next run tells it again.
  calls.clear();
  // A new object stands for a new run: the balloon comes again although the window and the process
  // are the same.
  make();
  tray->hideToTray();
  EXPECT_EQ(balloonsShown().size(), 1u);
}

TEST_F(TrayInProcess, TaskbarCreatedPutsTheIconBack) {
  make();
  // Windows gives the same number for the same string throughout the session, so this is the value
  // the icon's own registration gets.
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  bool quit = false;
  EXPECT_FALSE(tray->handleMessage(taskbarCreated, 0, 0, &quit)) << "the message goes on to the window";
  // One add from the constructor and one from the message.
  EXPECT_EQ(count(NIM_ADD), 2u);
  EXPECT_FALSE(quit);
}

TEST_F(TrayInProcess, ClicksAndMenuCommands) {
  make();
  bool quit = false;
  // An engaged optional holding 0 means the tray handled the message; an empty one leaves it to
  // the window.
  auto handle = [&](UINT message, WPARAM w, LPARAM l) { return tray->handleMessage(message, w, l, &quit); };

  EXPECT_EQ(handle(kTrayCallbackMessage, kTrayIconId, WM_LBUTTONUP), std::optional<LRESULT>(0));
  EXPECT_FALSE(IsWindowVisible(window)) << "a single click does nothing";
  EXPECT_EQ(handle(kTrayCallbackMessage, kTrayIconId, NIN_BALLOONUSERCLICK), std::optional<LRESULT>(0));
  EXPECT_FALSE(IsWindowVisible(window)) << "a click on a balloon does not open the window";

  // A minimized window still counts as visible, so only the IsIconic check shows that the double
  // click restored it.
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_EQ(handle(kTrayCallbackMessage, kTrayIconId, WM_LBUTTONDBLCLK), std::optional<LRESULT>(0));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));

  ShowWindow(window, SW_HIDE);
  EXPECT_EQ(handle(WM_COMMAND, kTrayMenuOpen, 0), std::optional<LRESULT>(0));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(quit);

  EXPECT_FALSE(handle(WM_COMMAND, 0xE003, 0)) << "another command is not the tray's";
  EXPECT_FALSE(handle(WM_SIZE, 0, 0));
  EXPECT_EQ(handle(WM_COMMAND, kTrayMenuQuit, 0), std::optional<LRESULT>(0));
  EXPECT_TRUE(quit);
}

TEST_F(TrayInProcess, NotificationTextsAreCutWhole) {
  make();
  const std::wstring smile = L"\U0001F642";  // a surrogate pair
  struct Case {
    std::wstring title, body, shownTitle, shownBody;
  };
  // szInfoTitle has room for 63 units and szInfo for 255, each plus the terminator. 62 letters and
  // the pair make 64: a cut at 63 would leave half a pair, so 62 remain. 61 and the pair make
  // exactly 63 and stay whole.
  const Case cases[] = {
      {std::wstring(100, L'가'), std::wstring(300, L'b'), std::wstring(63, L'가'), std::wstring(255, L'b')},
      {std::wstring(62, L'a') + smile, std::wstring(254, L'b') + smile, std::wstring(62, L'a'),
       std::wstring(254, L'b')},
      {std::wstring(61, L'a') + smile, L"", std::wstring(61, L'a') + smile, L""},
      {L"", L"본문", L"", L"본문"},
  };
  for (const Case& c : cases) {
    calls.clear();
    tray->showBalloon(c.title, c.body);
    auto balloons = balloonsShown();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(std::wstring(balloons[0].data.szInfoTitle), c.shownTitle);
    EXPECT_EQ(std::wstring(balloons[0].data.szInfo), c.shownBody);
    EXPECT_EQ(balloons[0].data.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
  }
}

TEST_F(TrayInProcess, WithoutANotificationAreaNothingShowsAndHidingStillWorks) {
  // Set before make(), because the constructor adds the icon at once.
  accept = false;
  make();
  EXPECT_FALSE(tray->added());
  ShowWindow(window, SW_SHOW);
  tray->hideToTray();
  tray->showBalloon(L"t", L"b");
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(balloonsShown().empty());
  // The constructor, hideToTray and showBalloon make one attempt each.
  EXPECT_EQ(count(NIM_ADD), 3u) << "each of them tried to put the icon in again";
  accept = true;
  tray->showBalloon(L"t", L"b");
  EXPECT_EQ(balloonsShown().size(), 1u);
}

// With uFlags left at zero the call changes nothing; it succeeds only while the shell knows an
// icon with this window and id.
bool hostIconPresent(HWND window) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = kTrayIconId;
  return Shell_NotifyIconW(NIM_MODIFY, &d);
}

using TrayInHost = HostRunning;

TEST_F(TrayInHost, ClosingHidesAndTheIconBringsItBack) {
  EXPECT_TRUE(hostIconPresent(window));
  // SendMessageW returns once the host has handled the message, so the checks can follow without
  // waiting.
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(window));
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(waitExit(host, 0), static_cast<DWORD>(STILL_ACTIVE)) << "closing only hides";

  SendMessageW(window, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(window));

  // The notification area made anew: the host puts its icon back.
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = kTrayIconId;
  // Removed behind the host's back, so only the message sent below can make it add the icon again.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  ASSERT_FALSE(hostIconPresent(window));
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(hostIconPresent(window));

  // A notification of the app goes to the icon.
  EXPECT_EQ(stub.result("notify", args({{"title", Value::text("폰드라크")}, {"body", Value::text("body")}})),
            Value::flag(true));
}

TEST_F(TrayInHost, QuitEndsWith0AndTearsDownTrayOverlayAndEngineInOrder) {
  const std::wstring teardown = tempFolder() + L"\\" + kStubTeardownFile;
  // A record left by an earlier run must not pass for this one's.
  DeleteFileW(teardown.c_str());
  SendMessageW(window, WM_CLOSE, 0, 0);  // quitting works from the tray with the window hidden
  EXPECT_EQ(quitHost(host), 0u);
  // When the overlay let go of its channel the icon was gone; when the engine went, the overlay's hot key
  // and channel were gone too.
  EXPECT_EQ(readFile(teardown),
            "channel-went-with-tray=gone tray=gone hotkey=free channels=0 inside-call=no");
}

}  // namespace
