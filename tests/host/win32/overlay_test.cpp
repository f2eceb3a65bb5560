// The overlay in this process, on a window of its own with a fake engine: the channel's methods and what
// they do to the window, the window messages, the cursor, and captures.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "engine/overlay_protocol.h"
#include "host/win32/host_geometry.h"
#include "host/win32/overlay.h"
#include "tests/host/win32/host_fixture.h"
#include "winbase/system.h"

using engine::MethodReply;
using engine::Value;
namespace op = overlay_protocol;

namespace {

// Records what the overlay tells the engine.
class FakeLink : public EngineLink {
 public:
  // Keeps the handler so that the fixture can call it as the engine would. The overlay hands over
  // an empty one when it goes, which the attach test checks.
  void setChannelHandler(const char* channel, CallHandler h) override {
    handler = std::move(h);
    channelName = channel;
  }
  // Only the method is kept; the channel name is dropped, so these tests do not check which
  // channel an event used.
  void sendEvent(const char*, const char* method) override { events.push_back(method); }
  void forceRedraw() override { ++redraws; }

  CallHandler handler;
  std::string channelName;
  std::vector<std::string> events;
  int redraws = 0;
};

// A pending answer that keeps what it was given and where it went.
struct Outcome {
  // Stays empty until an answer is sent, which is how the tests tell a pending call from an
  // answered one.
  std::optional<MethodReply> reply;
  bool dropped = false;
  // The thread on which the reply object was destroyed, not the one that called send().
  DWORD thread = 0;
};

// The overlay owns the reply and destroys it when it is done, so what happened is kept in an
// Outcome shared with the test, which can read it afterwards.
class RecordingReply : public PendingReply {
 public:
  explicit RecordingReply(std::shared_ptr<Outcome> o) : _outcome(std::move(o)) {}
  ~RecordingReply() override {
    _outcome->thread = GetCurrentThreadId();
    // Destroyed without an answer counts as dropped. send() sets the reply first, so an answered
    // call does not get here with an empty one.
    if (!_outcome->reply) _outcome->dropped = true;
  }
  void send(const MethodReply& r) override { _outcome->reply = r; }

 private:
  std::shared_ptr<Outcome> _outcome;
};

Overlay* routed = nullptr;  // the overlay the test window's messages go to

// Passes a message to the overlay first and to the default handling only if the overlay returns no
// value. While a window is being made or destroyed, routed is null and the default handling takes
// everything.
LRESULT CALLBACK testWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (routed)
    if (auto handled = routed->handleWindowMessage(w, m, wp, lp)) return *handled;
  return DefWindowProcW(w, m, wp, lp);
}

HWND makeWindow(RECT r, DWORD style) {
  // A window class can be registered only once under its name in a process, while makeWindow()
  // runs for each test and sometimes twice in one.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = testWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PondOverlayTest";
    registered = RegisterClassW(&wc) != 0;
  }
  // WS_EX_APPWINDOW is set so that the tests can see the overlay form take it away and the window
  // form bring it back.
  HWND w = CreateWindowExW(WS_EX_APPWINDOW, L"PondOverlayTest", L"overlay test", style | WS_VISIBLE, r.left,
                           r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  return w;
}

// Tries the accent call on a scratch window and reports whether it works on this system. The alpha
// mode test uses the answer to choose the expected text, so it can run both on Windows and under
// Wine.
bool accentWorks() {
  HWND scratch =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  struct Accent {
    int32_t state, flags, color, animation;
  } accent{0, 2, 0, 0};
  struct Data {
    DWORD attribute;
    void* data;
    SIZE_T size;
  } data{19, &accent, sizeof accent};
  using Fn = BOOL(WINAPI*)(HWND, Data*);
  // The function is looked up at run time, as the SDK headers do not declare it. If it is not
  // there, fn is null and the result is false without a call.
  auto fn = systemFunction<Fn>(L"user32.dll", "SetWindowCompositionAttribute");
  const bool works = fn && fn(scratch, &data);
  DestroyWindow(scratch);
  return works;
}

// Owns a real window with an overlay on it and plays the engine's part: call() puts a method into
// the handler the overlay registered, and the FakeLink records what comes back.
class OverlayInProcess : public testing::Test {
 protected:
  void SetUp() override { make({200, 150, 700, 550}); }
  // The order matters. Routing stops first, since DestroyWindow sends messages and they would
  // otherwise reach an overlay that is already gone; the overlay goes while its window still
  // exists.
  void TearDown() override {
    routed = nullptr;
    overlay.reset();
    if (window) DestroyWindow(window);
  }

  // Also replaces the window and overlay made by SetUp, for tests that need another place, style
  // or cursor source. The old pair is taken down in the same order as in TearDown.
  void make(RECT r, CursorReaders cursor = systemCursorReaders(), DWORD style = WS_OVERLAPPEDWINDOW) {
    routed = nullptr;
    overlay.reset();
    if (window) DestroyWindow(window);
    window = makeWindow(r, style);
    overlay = std::make_unique<Overlay>(window, &link, std::move(cursor));
    overlay->attach(link);
    // Routing starts only now, so the messages sent while the window was created did not reach a
    // half-made overlay.
    routed = overlay.get();
  }

  // Calls the handler directly on this thread. Most methods have answered when it returns; a
  // capture has not, and its outcome is filled later while messages are pumped.
  std::shared_ptr<Outcome> call(const std::string& method, Value args = {}) {
    auto outcome = std::make_shared<Outcome>();
    link.handler(engine::MethodCall{method, std::move(args)}, std::make_unique<RecordingReply>(outcome));
    return outcome;
  }
  // For methods that answer at once. Without a success the test is marked as failed, and a missing
  // answer becomes a null Value so that the caller can go on.
  Value result(const std::string& method, Value args = {}) {
    auto o = call(method, std::move(args));
    EXPECT_TRUE(o->reply && o->reply->kind == MethodReply::Kind::success) << method;
    return o->reply ? o->reply->result : Value();
  }

  LONG_PTR windowStyle() const { return GetWindowLongPtrW(window, GWL_STYLE); }
  LONG_PTR windowExStyle() const { return GetWindowLongPtrW(window, GWL_EXSTYLE); }
  RECT rect() const {
    RECT r;
    GetWindowRect(window, &r);
    return r;
  }

  // Declared before the overlay and so destroyed after it: the overlay holds a pointer to the link
  // and still clears its handler there when it goes.
  FakeLink link;
  HWND window = nullptr;
  std::unique_ptr<Overlay> overlay;
};

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(OverlayInProcess, AttachListensOnTheChannel) {
  EXPECT_EQ(link.channelName, "pondlark/overlay");
  EXPECT_EQ(result("supported"), Value::flag(true));
  // The capital S makes this an unknown method. It must be answered as not implemented and must
  // leave the overlay off.
  auto unknown = call("SetOverlay", args({{"on", Value::flag(true)}}));
  ASSERT_TRUE(unknown->reply);
  EXPECT_EQ(unknown->reply->kind, MethodReply::Kind::notImplemented);
  EXPECT_FALSE(overlay->overlayOn());
  EXPECT_EQ(result("isRemote"), Value::flag(false));
  overlay.reset();
  routed = nullptr;
  EXPECT_FALSE(link.handler) << "the channel goes with the overlay";
}

TEST_F(OverlayInProcess, OnTwiceThenOffRestoresStylesAndPlace) {
  // Taken before the first change, as the window has to get exactly these back after two calls
  // that turn the overlay on.
  const LONG_PTR style = windowStyle(), ex = windowExStyle();
  const RECT before = rect();
  const RECT wa = primaryWorkArea();

  Value first = result("setOverlay", args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(2)}}));
  EXPECT_EQ(*first.find("workArea"), overlay->workAreaMap());
  EXPECT_EQ(windowStyle() & ~WS_CLIPSIBLINGS, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  // Five bits are looked at and four expected: WS_EX_APPWINDOW must be gone, while the other four
  // are set. Any other extended bit is ignored here.
  EXPECT_EQ(windowExStyle() &
                (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_LAYERED),
            static_cast<LONG_PTR>(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED));
  EXPECT_TRUE(sameRect(rect(), wa)) << "the overlay covers the work area";
  EXPECT_EQ(link.redraws, 1);

  // Already in overlay form, so only the mode may change. If this call saved the window's style
  // and place again, turning off would restore the overlay's.
  result("setOverlay", args({{"on", Value::flag(true)}, {"alphaMode", Value::int32(3)}}));
  EXPECT_EQ(overlay->alphaMode(), 3);

  Value off = result("setOverlay", args({{"on", Value::flag(false)}}));
  EXPECT_EQ(*off.find("ok"), Value::flag(true));
  EXPECT_EQ(*off.find("how"), Value::text("window"));
  EXPECT_EQ(windowStyle(), style);
  EXPECT_EQ(windowExStyle(), ex);
  EXPECT_TRUE(sameRect(rect(), before));
  EXPECT_FALSE(overlay->overlayOn());
}

TEST_F(OverlayInProcess, OffWhenNeverOnOnlyEndsClickThrough) {
  EXPECT_EQ(result("setClickThrough", Value::flag(true)), Value::flag(true)) << "a bare flag stands for on";
  EXPECT_TRUE(windowExStyle() & WS_EX_TRANSPARENT);
  // Read after click-through is on and before the off call, so that the comparison shows the off
  // call leaving the plain style alone.
  const LONG_PTR style = windowStyle();
  const RECT before = rect();
  Value off = result("setOverlay");  // null arguments read as off
  EXPECT_EQ(*off.find("ok"), Value::flag(true));
  EXPECT_EQ(*off.find("how"), Value::text("window"));
  EXPECT_FALSE(windowExStyle() & WS_EX_TRANSPARENT);
  EXPECT_FALSE(overlay->clickThrough());
  EXPECT_EQ(windowStyle(), style);
  EXPECT_TRUE(sameRect(rect(), before));
}

// A saved rectangle without width or height would restore a window nobody can see, so a fixed
// place is used instead: (60, 60) with a size of 1100 by 700.
TEST_F(OverlayInProcess, AnEmptySavedPlaceRestoresTheDefault) {
  // A popup without a frame can really be 0 by 0. An overlapped window would be held to the
  // system's minimum size and the case would not arise.
  make({300, 300, 300, 300}, systemCursorReaders(), WS_POPUP);
  ASSERT_TRUE(sameRect(rect(), RECT{300, 300, 300, 300}));
  result("setOverlay", args({{"on", Value::flag(true)}}));
  result("setOverlay", args({{"on", Value::flag(false)}}));
  EXPECT_TRUE(sameRect(rect(), RECT{60, 60, 1160, 760}));
}

TEST_F(OverlayInProcess, AlphaModes) {
  const bool accent = accentWorks();  // the system's accent colouring; Wine has none that works
  struct Case {
    Value alphaMode;
    int32_t stored;
    std::string how;
    bool layered;
  };
  // The rows run in order on one overlay, and the last depends on the one before it. 7 is no known
  // mode and becomes 0. 0x100000002 keeps its low 32 bits, which are 2. The real 3.0 is not taken
  // as an integer, so the 2 just stored is used again; a 3 there would show that it was converted.
  const Case cases[] = {
      {Value::int32(2), 2, op::alphaModeHow(2, accent), true},
      {Value::int32(3), 3, "colorkey", true},
      {Value::int32(1), 1, "", false},  // the frame and blur-behind: whichever of the two works
      {Value::int32(7), 0, op::alphaModeHow(0, accent), false},
      {Value::int64(0x100000002LL), 2, op::alphaModeHow(2, accent), true},
      {Value::real(3.0), 2, op::alphaModeHow(2, accent), true},  // a real: the stored mode again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::describe(c.alphaMode));
    Value answer = result("setAlphaMode", args({{"alphaMode", c.alphaMode}}));
    EXPECT_EQ(overlay->alphaMode(), c.stored);
    const std::string how = *answer.find("how")->ifText();
    if (c.stored == 1) {
      // Mode 1 may or may not work on the system at hand, so both texts are accepted. The next
      // check still ties "ok" to the text given.
      EXPECT_TRUE(how == "dwm" || how == "dwm(실패)") << how;
    } else {
      EXPECT_EQ(how, c.how);
    }
    // "ok" must agree with "how": it is false exactly when the text carries the failure mark.
    EXPECT_EQ(*answer.find("ok"), Value::flag(how.find("(실패)") == std::string::npos));
    EXPECT_EQ((windowExStyle() & WS_EX_LAYERED) != 0, c.layered);
  }
  // The colour key is the one the mode sets.
  result("setAlphaMode", args({{"alphaMode", Value::int32(3)}}));
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  // Read back from the system and not from the overlay. The flags must be LWA_COLORKEY alone, so
  // the alpha value plays no part.
  ASSERT_TRUE(GetLayeredWindowAttributes(window, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(255, 0, 255));
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
}

// With neither window nor link each method must still answer. applyAlphaMode() leaves the caller's
// text as it was, and setClickThrough(true) answers false, since nothing was switched on. Turning
// off counts as done.
TEST_F(OverlayInProcess, WithoutAWindowTheAnswersSayNo) {
  Overlay none(nullptr, nullptr);
  std::string how = "unchanged";
  EXPECT_FALSE(none.applyAlphaMode(2, how));
  EXPECT_EQ(how, "unchanged");
  const Value on = none.turnOn(2);
  EXPECT_EQ(*on.find("ok"), Value::flag(false));
  EXPECT_EQ(*on.find("how"), Value::text(""));
  EXPECT_EQ(*none.turnOff().find("ok"), Value::flag(true));
  EXPECT_FALSE(none.setClickThrough(true));
}

TEST_F(OverlayInProcess, FocusableAndActivation) {
  EXPECT_EQ(result("setFocusable", args({{"on", Value::flag(false)}})), Value::flag(false));
  EXPECT_FALSE(windowExStyle() & WS_EX_NOACTIVATE) << "in window form nothing changes";
  // No value means that the default handling decides, so a click activates the window as usual
  // while it is in window form.
  EXPECT_FALSE(overlay->handleWindowMessage(window, WM_MOUSEACTIVATE, 0, 0));

  result("setOverlay", args({{"on", Value::flag(true)}}));
  // MA_NOACTIVATE lets the click through to the overlay without taking the focus from the program
  // the user is working in.
  EXPECT_EQ(overlay->handleWindowMessage(window, WM_MOUSEACTIVATE, 0, 0),
            std::optional<LRESULT>(MA_NOACTIVATE));
  // Making the overlay focusable does two things: it removes WS_EX_NOACTIVATE and brings the
  // window to the foreground. Turning it off puts the style back.
  EXPECT_EQ(result("setFocusable", args({{"on", Value::flag(true)}})), Value::flag(true));
  EXPECT_FALSE(windowExStyle() & WS_EX_NOACTIVATE);
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(result("setFocusable", args({{"on", Value::flag(false)}})), Value::flag(false));
  EXPECT_TRUE(windowExStyle() & WS_EX_NOACTIVATE);
}

TEST_F(OverlayInProcess, WindowMessagesWhileOnAndOff) {
  struct Case {
    UINT message;
    WPARAM wparam;
    // No value means that the message goes on to the default handling; a value is the overlay's
    // own answer and ends it there.
    std::optional<LRESULT> whenOff, whenOn;
    bool eventWhenOn;
  };
  // Each message is tried in both forms. A settings change counts only for the work area, not for
  // the wallpaper, and a timer only with the overlay's own id; that timer is consumed in window
  // form too.
  const Case cases[] = {
      {WM_SETTINGCHANGE, SPI_SETWORKAREA, std::nullopt, 0, true},
      {WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, std::nullopt, std::nullopt, false},
      {WM_DISPLAYCHANGE, 0, std::nullopt, std::nullopt, true},  // the default handling goes on
      {WM_DPICHANGED, 0, std::nullopt, 0, true},
      {WM_TIMER, kTopmostTimerId, 0, 0, false},
      {WM_TIMER, 5, std::nullopt, std::nullopt, false},
  };
  for (bool on : {false, true}) {
    result("setOverlay", args({{"on", Value::flag(on)}}));
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.message << " on=" << on);
      // Shifts the overlay away before each message, so that a return to the work area can only
      // come from the handling under test.
      if (on) SetWindowPos(window, nullptr, 10, 10, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
      // Cleared after the shift, so only events of the message that follows are counted.
      link.events.clear();
      EXPECT_EQ(overlay->handleWindowMessage(window, c.message, c.wparam, 0), on ? c.whenOn : c.whenOff);
      const bool event = on && c.eventWhenOn;
      EXPECT_EQ(link.events,
                event ? std::vector<std::string>{"workAreaChanged"} : std::vector<std::string>{});
      if (event) {
        EXPECT_TRUE(sameRect(rect(), primaryWorkArea())) << "fitted to the work area again";
      }
    }
  }
  // The hot key reaches the app in either form; other windows' messages are not the overlay's.
  link.events.clear();
  EXPECT_EQ(overlay->handleWindowMessage(window, WM_HOTKEY, kOverlayHotkeyId, 0), std::optional<LRESULT>(0));
  EXPECT_EQ(link.events, std::vector<std::string>{"hotkey"});
  // The same hot key message for another window is left alone, so the overlay checks the handle
  // and not just the id.
  EXPECT_FALSE(overlay->handleWindowMessage(GetDesktopWindow(), WM_HOTKEY, kOverlayHotkeyId, 0));
}

TEST_F(OverlayInProcess, CursorReadsAndItsFallbacks) {
  struct Source {
    bool cursorOk, physicalOk;
  };
  // The two readers give different points, so sx alone tells which one was used: 300 for the
  // first, 310 for the second.
  POINT cursorAt{300, 250}, physicalAt{310, 260};
  Source source{true, true};
  // Both readers look at the flags and points above by reference, so the test can make either fail
  // between calls. The first also sets an error code, which the answer must report.
  CursorReaders readers{[&](POINT* p) {
                          if (!source.cursorOk) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
                          *p = cursorAt;
                          return TRUE;
                        },
                        [&](POINT* p) {
                          if (!source.physicalOk) return FALSE;
                          *p = physicalAt;
                          return TRUE;
                        }};
  make({200, 150, 700, 550}, readers);
  // The client area's corner on the screen. The expected x below is 300 less this corner, divided
  // by the scale.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const double scale = primaryMonitorScale();

  Value first = result("getCursor");
  EXPECT_EQ(*first.find("sx"), Value::int64(300));
  EXPECT_EQ(*first.find("sy"), Value::int64(250));
  EXPECT_EQ(*first.find("x"), Value::real((300 - origin.x) / scale));
  EXPECT_EQ(*first.find("inside"), Value::flag(true));
  EXPECT_EQ(*first.find("ok"), Value::flag(true));
  EXPECT_EQ(*first.find("err"), Value::int64(0));

  // The second reader steps in and the answer is good, yet "err" still carries the first reader's
  // error. So "err" alone does not mean that the position is missing.
  source.cursorOk = false;
  Value physical = result("getCursor");
  EXPECT_EQ(*physical.find("sx"), Value::int64(310));
  EXPECT_EQ(*physical.find("ok"), Value::flag(true));
  EXPECT_EQ(*physical.find("err"), Value::int64(ERROR_ACCESS_DENIED));

  // With both readers failing, the last point read is repeated and "ok" turns false. cursorAt
  // moves to (5000, 5000) to show that the unreadable position is not used.
  source.physicalOk = false;
  cursorAt = {5000, 5000};
  Value last = result("getCursor");  // no hook in window form: the last point, not current
  EXPECT_EQ(*last.find("sx"), Value::int64(310));
  EXPECT_EQ(*last.find("ok"), Value::flag(false));
  EXPECT_EQ(*last.find("err"), Value::int64(ERROR_ACCESS_DENIED));

  // In overlay form the mouse hook follows the real cursor: once it has seen the mouse move, its point
  // stands in for a cursor that cannot be read.
  result("setOverlay", args({{"on", Value::flag(true)}}));
  std::thread mover([] {  // the hook runs on this thread, so the move comes from another while this one pumps
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Without the absolute flag this is a relative move of 7 to the right, from wherever the
    // cursor is.
    in.mi.dx = 7;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &in, sizeof in);
  });
  Value hooked;
  // The hook is called only while this thread handles messages, so the method is asked again and
  // again between pumps until "ok" comes back true.
  EXPECT_TRUE(pumpUntil([&] {
    hooked = result("getCursor");
    return *hooked.find("ok") == Value::flag(true);
  }));
  // The thread must be joined before its object goes, since destroying a std::thread that is still
  // joinable ends the program.
  mover.join();
  EXPECT_NE(*hooked.find("sx"), Value::int64(310)) << "a point of the hook, not the last one read";
  EXPECT_EQ(*hooked.find("err"), Value::int64(ERROR_ACCESS_DENIED));
}

TEST_F(OverlayInProcess, NotifyHandsTheTextsOn) {
  // Without a callback there is nobody to show the note, and the answer says so with false.
  EXPECT_EQ(result("notify", args({{"title", Value::text("t")}})), Value::flag(false)) << "no callback yet";
  std::vector<std::pair<std::wstring, std::wstring>> shown;
  overlay->notifyCallback = [&](const std::wstring& t, const std::wstring& b) { shown.emplace_back(t, b); };
  EXPECT_EQ(result("notify", args({{"body", Value::text("새 쪽지")}})), Value::flag(true));
  // A title that is not text is read as empty and does not refuse the call. The body is cut short:
  // 0xED opens a three-byte UTF-8 sequence and only one more byte follows.
  EXPECT_EQ(result("notify", args({{"title", Value::int32(5)}, {"body", Value::text("\xed\x95")}})),
            Value::flag(true));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], std::make_pair(std::wstring(), std::wstring(L"새 쪽지")));
  EXPECT_EQ(shown[1].first, L"");
  EXPECT_FALSE(shown[1].second.empty()) << "ill-formed UTF-8 is converted, not refused";
}

TEST_F(OverlayInProcess, CaptureOfAKnownColour) {
  const COLORREF colour = RGB(200, 40, 90);
  // The captured region runs from (820, 320) to (1021, 421) and lies wholly inside this window, so
  // all its pixels should have the one colour.
  ColourWindow paint({800, 300, 1100, 500}, colour);
  // Pumps for 200 ms, as the window paints itself only when its messages are dispatched on this
  // thread.
  pumpUntil([] { return false; }, 200);  // painted
  auto outcome = call("captureRegion", args({{"x", Value::int32(820)},
                                             {"y", Value::int32(320)},
                                             {"w", Value::int32(201)},
                                             {"h", Value::int32(101)},
                                             {"maxW", Value::int32(0)},
                                             {"quality", Value::int32(90)}}));
  // The picture is made on a worker, but the answer is handed over through a message to the
  // window, so this thread has to pump for it to arrive.
  ASSERT_TRUE(pumpUntil([&] { return outcome->reply.has_value(); }));
  ASSERT_TRUE(outcome->reply->result.ifBytes());
  auto picture = decodeJpeg(*outcome->reply->result.ifBytes());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 201u) << "odd widths come out whole";
  EXPECT_EQ(picture->height, 101u);
  // The first pixel, the middle and the last one at (200, 100); a shifted or slanted picture would
  // miss at the edges. The colours are compared with a tolerance because JPEG does not keep them
  // exactly.
  for (auto [x, y] : {std::pair{0u, 0u}, {100u, 50u}, {200u, 100u}})
    EXPECT_TRUE(closeColour(picture->at(x, y), colour)) << std::hex << picture->at(x, y);
  EXPECT_EQ(outcome->thread, GetCurrentThreadId()) << "answered on the UI thread";
}

TEST_F(OverlayInProcess, CaptureSizes) {
  struct Case {
    int32_t w, h, maxW;
    UINT width, height;
  };
  // 1920 to 640 is a third, so 1080 becomes 360. For 4000 by 2 the height would be 2 * 720 / 4000
  // = 0.36, and it is held at 1, as a picture needs at least one row. 300 is under the limit and
  // is not enlarged.
  const Case cases[] = {{1920, 1080, 640, 640, 360}, {4000, 2, 720, 720, 1}, {300, 200, 720, 300, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxW);
    auto outcome =
        call("captureRegion",
             args({{"w", Value::int32(c.w)}, {"h", Value::int32(c.h)}, {"maxW", Value::int32(c.maxW)}}));
    ASSERT_TRUE(pumpUntil([&] { return outcome->reply.has_value(); }));
    ASSERT_TRUE(outcome->reply->result.ifBytes());
    auto picture = decodeJpeg(*outcome->reply->result.ifBytes());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
  }
}

// A capture counts as running until its done message has been handled on this thread. Nothing is
// pumped between the first two calls, so the second finds the first still busy however fast the
// worker is.
TEST_F(OverlayInProcess, CapturesRunOneAtATime) {
  auto empty = call("captureRegion");  // w and h 0: answered null through the worker
  auto busy = call("captureRegion", args({{"w", Value::int32(50)}, {"h", Value::int32(50)}}));
  ASSERT_TRUE(busy->reply) << "a second capture is answered at once";
  EXPECT_TRUE(busy->reply->result.isNull());
  // Even an empty region is not answered inside the call; it takes the same way through the worker
  // and leaves the busy flag set until then.
  EXPECT_FALSE(empty->reply) << "the first goes on";
  ASSERT_TRUE(pumpUntil([&] { return empty->reply.has_value(); }));
  EXPECT_TRUE(empty->reply->result.isNull());

  // Started only after the first answer has arrived. A null here would mean that a capture without
  // a picture had left the overlay busy.
  auto next = call("captureRegion", args({{"w", Value::int32(50)}, {"h", Value::int32(40)}}));
  ASSERT_TRUE(pumpUntil([&] { return next->reply.has_value(); }));
  EXPECT_TRUE(next->reply->result.ifBytes()) << "the busy flag was cleared";
}

TEST_F(OverlayInProcess, AnOverlayGoneMidCaptureDropsTheAnswerOnItsOwnThread) {
  // A large region with no pumping afterwards, so the answer is still owed when the overlay goes.
  auto owed = call("captureRegion", args({{"w", Value::int32(1600)}, {"h", Value::int32(1200)}}));
  routed = nullptr;
  overlay.reset();
  // Checked straight after the reset: the overlay itself must destroy the pending reply, on this
  // thread, and not leave that to the worker.
  EXPECT_TRUE(owed->dropped);
  EXPECT_EQ(owed->thread, GetCurrentThreadId());
  // The window is still there and gets the message, but with routed null it ends in the default
  // handling. Pumping for half a second gives a late access to the destroyed overlay the chance to
  // show.
  pumpUntil([] { return false; }, 500);  // the worker's done message finds nobody
}

}  // namespace
