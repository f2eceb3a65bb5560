// Pointer and keys synthesised through the X server with XTest, on the application's own connection. Kept
// apart so that Xlib's macros stay out of the tests.
#pragma once

#include <cstdint>

namespace xtest {

void moveTo(int x, int y);
void button(unsigned button, bool down);
// keysym: an X key symbol (0xffe3 Control_L, 0xffe1 Shift_L, 0x6f o, 0xff1b Escape).
void key(uint32_t keysym, bool down);
// Waits for the X server to have handled every request sent so far.
void sync();

inline constexpr uint32_t kControlL = 0xffe3, kShiftL = 0xffe1, kO = 0x006f, kEscape = 0xff1b;

}  // namespace xtest

namespace xtest {

// A bare X window of another client, below whatever is raised later; it counts the button presses the
// X server gives it.
class BareWindow {
 public:
  BareWindow(int x, int y, int w, int h);
  ~BareWindow();
  BareWindow(const BareWindow&) = delete;
  BareWindow& operator=(const BareWindow&) = delete;
  // Reads what the server sent so far.
  int presses();
  bool mapped();

 private:
  void _drain();
  void* _display = nullptr;
  unsigned long _window = 0;
  int _presses = 0;
  bool _mapped = false;
};

}  // namespace xtest

namespace xtest {

// Stands in for a compositing manager: owns the screen's _NET_WM_CM_S0 selection while it lives, which is
// how programs learn that one runs. Nothing is composited (bare Xvfb paints translucent windows opaque).
class CompositorClaim {
 public:
  CompositorClaim();
  ~CompositorClaim();
  CompositorClaim(const CompositorClaim&) = delete;
  CompositorClaim& operator=(const CompositorClaim&) = delete;

 private:
  void* _display = nullptr;
  unsigned long _window = 0;
};

}  // namespace xtest
