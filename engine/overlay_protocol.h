// The overlay channel between the app and the host, the host's half: the channel's name, its methods, the
// readers that take an argument out of a call, the alpha modes with their answer texts, and the maps the
// host answers with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/value.h"

namespace overlay_protocol {

inline constexpr char kChannel[] = "pondlark/overlay";

// The host's methods in the order a call's name is compared with them.
enum class Method {
  supported,
  setOverlay,
  setAlphaMode,
  setClickThrough,
  setFocusable,
  notify,
  pickRegion,
  captureRegion,
  isRemote,
  getWorkArea,
  getCursor,
  unknown,  // answered "not implemented"
};

// Exact, case-sensitive comparison of every byte.
Method methodFromName(std::string_view name);
const char* methodName(Method m);

// The second channel: the app asks the host to open the system's notification settings, and the host
// answers a flag, true when it opened them.
inline constexpr char kKeepAliveChannel[] = "pondlark/keepalive";
inline constexpr char kOpenNotifSettings[] = "openNotifSettings";

// The two calls the host makes, always with null arguments.
inline constexpr char kHotkeyEvent[] = "hotkey";
inline constexpr char kWorkAreaChangedEvent[] = "workAreaChanged";

// Readers of a call's arguments. They never fail: null arguments, a missing key or a value of another kind
// give the default. A bare flag stands for every flag key of the call and a bare 32-bit integer for every
// integer key; a bare 64-bit integer and a bare text give the default. Under a key a 64-bit integer gives
// its low 32 bits, and a real or a text gives the default.
bool readFlag(const engine::Value& args, std::string_view key, bool fallback);
int32_t readInt(const engine::Value& args, std::string_view key, int32_t fallback);
std::string readText(const engine::Value& args, std::string_view key);

// Alpha modes: 1 frame with blur-behind, 2 layered with accent colouring, 3 layered colour key; every other
// code is accent colouring alone, kept as 0.
inline constexpr int32_t kAlphaDwm = 1;
inline constexpr int32_t kAlphaLayeredAccent = 2;
inline constexpr int32_t kAlphaColorKey = 3;
inline constexpr int32_t kAlphaAccent = 0;

// The code an applied mode is kept as.
int32_t storedAlphaMode(int32_t code);
// "dwm", "layered+accent", "colorkey" or "accent", with "(실패)" right after it when the mode failed.
std::string alphaModeHow(int32_t code, bool ok);
// The how text of a turned-off overlay.
inline constexpr char kHowWindow[] = "window";

// Screen rectangles in physical pixels, right and bottom exclusive.
struct ScreenRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The primary monitor's work area: x, y, w, h and dpi as 64-bit integers, scale = dpi / 96 as a real; a dpi
// of 0 counts as 96.
engine::Value workAreaMap(const ScreenRect& workArea, uint32_t dpi);

// The answer of setOverlay, and of setAlphaMode (without a work area).
engine::Value overlayAnswer(bool ok, const std::string& how, const engine::Value& workArea);
engine::Value alphaModeAnswer(bool ok, const std::string& how);

// The cursor: the client point divided by the scale, the screen point, whether the client point lies in the
// client area, whether the position is current, and the error of a failed first read.
struct CursorReading {
  int32_t screenX = 0, screenY = 0;
  int32_t clientX = 0, clientY = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  double scale = 1.0;
  bool ok = true;
  int64_t err = 0;
};
engine::Value cursorMap(const CursorReading& c);

// A picked region as x, y, w, h (32-bit integers) from its edges.
engine::Value regionMap(const ScreenRect& r);

}  // namespace overlay_protocol
