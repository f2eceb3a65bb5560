// The host's half of the overlay channel: the method table, the argument readers, the alpha modes and the
// answer maps.
#include "engine/overlay_protocol.h"

#include <gtest/gtest.h>

#include "tests/engine/value_print.h"

using engine::Value;
namespace op = overlay_protocol;

namespace {

// Checks names and enum in both directions.
TEST(OverlayProtocol, MethodNamesCompareExactly) {
  const char* names[] = {"supported",    "setOverlay",  "setAlphaMode", "setClickThrough",
                         "setFocusable", "notify",      "pickRegion",   "captureRegion",
                         "isRemote",     "getWorkArea", "getCursor"};
  // The index is cast to Method, so this list must keep the order of the enum. A method inserted
  // in the middle of the enum has to be inserted at the same place here.
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(op::methodFromName(names[i]), static_cast<op::Method>(i)) << names[i];
    EXPECT_STREQ(op::methodName(static_cast<op::Method>(i)), names[i]);
  }
  for (const char* other : {"SetOverlay", "setoverlay", "setOverlay ", "setOverla", "", "hotkey"})
    EXPECT_EQ(op::methodFromName(other), op::Method::unknown) << other;
  // The length of 8 is given by hand: six letters, the zero byte and the x. Without it the text
  // would end at the zero byte and match "notify".
  EXPECT_EQ(op::methodFromName(std::string_view("notify\0x", 8)), op::Method::unknown);
}

// The flag and integer readers take a bare value whatever the key, or look the key up in a map.
// What they cannot use gives the fallback.
TEST(OverlayProtocol, ReadersFallBackToTheirDefaults) {
  const Value list = Value::list({Value::flag(true)});
  const Value map = Value::map({
      {"flag", Value::flag(true)},
      {"int", Value::int32(-5)},
      {"long", Value::int64(0x100000002LL)},
      {"longNegative", Value::int64(-3)},
      {"longLow", Value::int64(0xFFFFFFFFLL)},
      {"real", Value::real(2.0)},
      {"text", Value::text("폰드라크")},
      {"one", Value::int32(1)},
  });
  struct FlagCase {
    const char* name;
    Value args;
    const char* key;
    bool fallback, expected;
  };
  // Where a value should be read, the fallback is its opposite, so the expected result cannot come
  // from the fallback by chance.
  const FlagCase flags[] = {
      {"null", Value(), "on", true, true},
      {"bare flag for any key", Value::flag(true), "on", false, true},
      {"bare false", Value::flag(false), "anything", true, false},
      {"under the key", map, "flag", false, true},
      {"missing key", map, "absent", true, true},
      {"the integer 1 is no flag", map, "one", false, false},
      {"a text is no flag", map, "text", false, false},
      {"a list", list, "on", false, false},
      {"a bare integer", Value::int32(1), "on", false, false},
  };
  for (const FlagCase& c : flags)
    EXPECT_EQ(op::readFlag(c.args, c.key, c.fallback), c.expected) << c.name;

  struct IntCase {
    const char* name;
    Value args;
    const char* key;
    int32_t fallback, expected;
  };
  // An int64 under a key keeps its low 32 bits: 0x100000002 gives 2, and 0xFFFFFFFF gives -1. A
  // bare int64 is not read at all and gives the fallback, unlike a bare int32.
  const IntCase ints[] = {
      {"null", Value(), "x", 720, 720},
      {"bare int32 for any key", Value::int32(9), "quality", 60, 9},
      {"bare int64 gives the default", Value::int64(9), "quality", 60, 60},
      {"under the key", map, "int", 0, -5},
      {"int64 low bits", map, "long", 0, 2},
      {"negative int64", map, "longNegative", 0, -3},
      {"int64 low bits all set", map, "longLow", 0, -1},
      {"a real gives the default", map, "real", 7, 7},
      {"a text gives the default", map, "text", 7, 7},
      {"a flag gives the default", map, "flag", 7, 7},
      {"missing key", map, "absent", 7, 7},
      {"a list", list, "x", 7, 7},
  };
  for (const IntCase& c : ints)
    EXPECT_EQ(op::readInt(c.args, c.key, c.fallback), c.expected) << c.name;

  struct TextCase {
    const char* name;
    Value args;
    const char* key;
    const char* expected;
  };
  // Texts are read only from a map: a bare text gives "", unlike a bare flag or int32. There is no
  // fallback to pass, so anything unusable gives "" as well.
  const TextCase texts[] = {
      {"null", Value(), "title", ""},
      {"a bare text gives nothing", Value::text("bare"), "title", ""},
      {"under the key", map, "text", "폰드라크"},
      {"an integer is no text", map, "int", ""},
      {"missing key", map, "absent", ""},
  };
  for (const TextCase& c : texts)
    EXPECT_EQ(op::readText(c.args, c.key), c.expected) << c.name;
}

// Codes 1 to 3 are stored as they are. Others, such as 7 and -1, are stored as 0 and described as
// "accent". A failure adds "(실패)" to the same word.
TEST(OverlayProtocol, AlphaModesAndTheirTexts) {
  struct Case {
    int32_t code;
    int32_t stored;
    const char* how;
    const char* failed;
  };
  const Case cases[] = {
      {1, 1, "dwm", "dwm(실패)"},           {2, 2, "layered+accent", "layered+accent(실패)"},
      {3, 3, "colorkey", "colorkey(실패)"}, {0, 0, "accent", "accent(실패)"},
      {7, 0, "accent", "accent(실패)"},     {-1, 0, "accent", "accent(실패)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(op::storedAlphaMode(c.code), c.stored);
    EXPECT_EQ(op::alphaModeHow(c.code, true), c.how);
    EXPECT_EQ(op::alphaModeHow(c.code, false), c.failed);
  }
}

// The rectangle comes as edges and leaves as origin and size: from -1920 to 0 is a width of 1920.
// Comparing whole maps pins the kinds too: int64 for all but the scale, which is the real 144 / 96
// = 1.5.
TEST(OverlayProtocol, WorkAreaMapKindsAndScale) {
  const Value wa = op::workAreaMap({-1920, 0, 0, 1040}, 144);
  EXPECT_EQ(wa, Value::map({{"x", Value::int64(-1920)},
                            {"y", Value::int64(0)},
                            {"w", Value::int64(1920)},
                            {"h", Value::int64(1040)},
                            {"dpi", Value::int64(144)},
                            {"scale", Value::real(1.5)}}));
  // A dpi of 0 is replaced by 96 before the scale is worked out, so the map says 96 and 1.0.
  const Value unknownDpi = op::workAreaMap({0, 0, 800, 600}, 0);
  EXPECT_EQ(*unknownDpi.find("dpi"), Value::int64(96));
  EXPECT_EQ(*unknownDpi.find("scale"), Value::real(1.0));

  // The work area is nested in the answer unchanged.
  const Value answer = op::overlayAnswer(false, op::alphaModeHow(2, false), wa);
  EXPECT_EQ(*answer.find("ok"), Value::flag(false));
  EXPECT_EQ(*answer.find("how"), Value::text("layered+accent(실패)"));
  EXPECT_EQ(*answer.find("workArea"), wa);
  EXPECT_EQ(op::alphaModeAnswer(true, "colorkey"),
            Value::map({{"ok", Value::flag(true)}, {"how", Value::text("colorkey")}}));
}

// The client area includes its left and top edges but not its right and bottom ones: with 300 by
// 200, the point 299,199 is inside, while 300,10 and 10,200 are not.
TEST(OverlayProtocol, CursorMapInsideAtTheEdges) {
  struct Case {
    int32_t cx, cy;
    bool inside;
  };
  const Case cases[] = {{0, 0, true}, {299, 199, true}, {300, 10, false}, {10, 200, false}, {-1, 5, false}};
  for (const Case& c : cases) {
    op::CursorReading r;
    // The screen position is shifted from the client one, so a mix-up of the two would show.
    r.screenX = 1000 + c.cx;
    r.screenY = 500 + c.cy;
    r.clientX = c.cx;
    r.clientY = c.cy;
    r.clientWidth = 300;
    r.clientHeight = 200;
    r.scale = 1.5;
    const Value m = op::cursorMap(r);
    EXPECT_EQ(*m.find("inside"), Value::flag(c.inside)) << c.cx << "," << c.cy;
    // The client position is divided by the scale and sent as a real, so 300 becomes 200.0. The
    // screen position goes out undivided as an int64.
    EXPECT_EQ(*m.find("x"), Value::real(c.cx / 1.5));
    EXPECT_EQ(*m.find("sx"), Value::int64(1000 + c.cx));
    // The loop sets neither ok nor err, so these two lines pin the defaults of a fresh reading.
    EXPECT_EQ(*m.find("ok"), Value::flag(true));
    EXPECT_EQ(*m.find("err"), Value::int64(0));
  }
  op::CursorReading failed;
  failed.ok = false;
  failed.err = 5;
  EXPECT_EQ(*op::cursorMap(failed).find("ok"), Value::flag(false));
  EXPECT_EQ(*op::cursorMap(failed).find("err"), Value::int64(5));
}

// Picked regions use int32, where the work area uses int64, and the comparison tells the kinds
// apart. Edges become sizes: 300 - (-100) = 400 and 70 - 20 = 50.
TEST(OverlayProtocol, RegionMapIsInt32) {
  EXPECT_EQ(op::regionMap({-100, 20, 300, 70}), Value::map({{"x", Value::int32(-100)},
                                                            {"y", Value::int32(20)},
                                                            {"w", Value::int32(400)},
                                                            {"h", Value::int32(50)}}));
}

}  // namespace
