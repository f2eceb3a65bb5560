/*
 * Turns the names and arguments of overlay calls into typed values and builds the maps sent back.
 * A name is looked up in a table parallel to Method, the readers pull single arguments with a
 * default, and the map builders pack rectangles, cursor state and results. The functions keep no
 * state between calls, so they need no set order.
 */
#include "engine/overlay_protocol.h"

#include <array>

using engine::Map;
using engine::Value;

namespace overlay_protocol {

namespace {

// An entry's index is cast straight to Method, so this order must match the enumerators, and a new
// method goes into both at the same place. Method::unknown is 11, one past the end, which is why
// methodName gives it an empty text.
constexpr std::array<const char*, 11> kNames = {
    "supported",  "setOverlay",    "setAlphaMode", "setClickThrough", "setFocusable", "notify",
    "pickRegion", "captureRegion", "isRemote",     "getWorkArea",     "getCursor",
};

}  // namespace

Method methodFromName(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<Method>(i);
  return Method::unknown;
}

const char* methodName(Method m) {
  size_t i = static_cast<size_t>(m);
  return i < kNames.size() ? kNames[i] : "";
}

bool readFlag(const Value& args, std::string_view key, bool fallback) {
  if (const bool* bare = args.ifFlag()) return *bare;
  // find answers null for anything that is not a map, so null arguments end at the fallback too.
  if (const Value* v = args.find(key))
    if (const bool* b = v->ifFlag()) return *b;
  return fallback;
}

int32_t readInt(const Value& args, std::string_view key, int32_t fallback) {
  if (const int32_t* bare = args.ifInt32()) return *bare;
  if (const Value* v = args.find(key)) {
    if (const int32_t* i = v->ifInt32()) return *i;
    // Going through uint32_t keeps the low 32 bits: 4294967297 reads as 1.
    if (const int64_t* l = v->ifInt64()) return static_cast<int32_t>(static_cast<uint32_t>(*l));
  }
  return fallback;
}

std::string readText(const Value& args, std::string_view key) {
  if (const Value* v = args.find(key))
    if (const std::string* s = v->ifText()) return *s;
  return {};
}

int32_t storedAlphaMode(int32_t code) {
  // The range test relies on the three named codes being consecutive; 4 and -1 both become 0.
  return code >= kAlphaDwm && code <= kAlphaColorKey ? code : kAlphaAccent;
}

std::string alphaModeHow(int32_t code, bool ok) {
  std::string how;
  switch (storedAlphaMode(code)) {
    case kAlphaDwm:
      how = "dwm";
      break;
    case kAlphaLayeredAccent:
      how = "layered+accent";
      break;
    case kAlphaColorKey:
      how = "colorkey";
      break;
    default:
      how = "accent";
  }
  if (!ok) how += "(실패)";
  return how;
}

Value workAreaMap(const ScreenRect& wa, uint32_t dpi) {
  // Must come before the map is built, as both dpi and scale use it: 0 gives 96 and 1.0, 144 gives
  // 1.5.
  if (dpi == 0) dpi = 96;
  return Value::map(Map{
      {"x", Value::int64(wa.left)},
      {"y", Value::int64(wa.top)},
      {"w", Value::int64(static_cast<int64_t>(wa.right) - wa.left)},
      {"h", Value::int64(static_cast<int64_t>(wa.bottom) - wa.top)},
      {"dpi", Value::int64(dpi)},
      {"scale", Value::real(dpi / 96.0)},
  });
}

Value overlayAnswer(bool ok, const std::string& how, const Value& workArea) {
  return Value::map(Map{{"ok", Value::flag(ok)}, {"how", Value::text(how)}, {"workArea", workArea}});
}

Value alphaModeAnswer(bool ok, const std::string& how) {
  return Value::map(Map{{"ok", Value::flag(ok)}, {"how", Value::text(how)}});
}

Value cursorMap(const CursorReading& c) {
  double scale = c.scale > 0 ? c.scale : 1.0;
  // Compared in unscaled client pixels with the far edges exclusive: at width 800, x 799 is inside
  // and 800 is not.
  bool inside = c.clientX >= 0 && c.clientY >= 0 && c.clientX < c.clientWidth && c.clientY < c.clientHeight;
  return Value::map(Map{
      {"x", Value::real(c.clientX / scale)},
      {"y", Value::real(c.clientY / scale)},
      {"sx", Value::int64(c.screenX)},
      {"sy", Value::int64(c.screenY)},
      {"inside", Value::flag(inside)},
      {"ok", Value::flag(c.ok)},
      {"err", Value::int64(c.err)},
  });
}

Value regionMap(const ScreenRect& r) {
  return Value::map(Map{
      {"x", Value::int32(r.left)},
      {"y", Value::int32(r.top)},
      {"w", Value::int32(static_cast<int32_t>(static_cast<int64_t>(r.right) - r.left))},
      {"h", Value::int32(static_cast<int32_t>(static_cast<int64_t>(r.bottom) - r.top))},
  });
}

}  // namespace overlay_protocol
