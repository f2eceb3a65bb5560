// The app's half of the overlay channel: the host's answers read into records, with the protocol faults.
#include "engine/overlay_answers.h"

#include <gtest/gtest.h>

#include "tests/engine/value_print.h"

#include "engine/overlay_protocol.h"

using engine::Value;
namespace op = overlay_protocol;

namespace {

// A null answer and an empty map both read as not ok without a work area, but "how" tells them
// apart: a null gives "없음", a map lacking the key gives "?".
TEST(OverlayAnswers, SetOverlayAnswers) {
  auto none = op::readOverlayResult(Value());
  ASSERT_TRUE(none.value);
  EXPECT_FALSE(none.value->ok);
  EXPECT_EQ(none.value->how, "없음");
  EXPECT_FALSE(none.value->workArea);

  auto empty = op::readOverlayResult(Value::map({}));
  ASSERT_TRUE(empty.value);
  EXPECT_FALSE(empty.value->ok);
  EXPECT_EQ(empty.value->how, "?");
  EXPECT_FALSE(empty.value->workArea);

  // What the host answers reads back whole.
  const Value host = op::overlayAnswer(true, "layered+accent", op::workAreaMap({0, 0, 1920, 1040}, 144));
  // The answer is built by the host's own functions, so a change to a key or kind on one side
  // alone fails here. The rectangle is given by its edges, and the scale is 144 / 96 = 1.50.
  auto full = op::readOverlayResult(host);
  ASSERT_TRUE(full.value) << full.fault;
  EXPECT_TRUE(full.value->ok);
  EXPECT_EQ(full.value->how, "layered+accent");
  ASSERT_TRUE(full.value->workArea);
  EXPECT_EQ(full.value->workArea->text(), "1920x1040 @(0,0) dpi=144 배율=1.50");

  // Only a true flag sets ok, so the integer 1 leaves it false. A null under "how" counts as
  // absent and gives "?", whereas a number there is a fault.
  auto notExactlyTrue = op::readOverlayResult(Value::map({{"ok", Value::int32(1)}, {"how", Value()}}));
  ASSERT_TRUE(notExactlyTrue.value);
  EXPECT_FALSE(notExactlyTrue.value->ok);
  EXPECT_EQ(notExactlyTrue.value->how, "?");
}

// Reals are cut toward zero, so -3.9 becomes -3 and not -4. Integers of either width are taken.
// Fields left out read 0, except scale, which reads 1.
TEST(OverlayAnswers, WorkAreaFieldsTruncateRealsAndKeepDefaults) {
  auto wa = op::readWorkArea(
      Value::map({{"x", Value::real(-3.9)}, {"w", Value::int32(800)}, {"h", Value::int64(600)}}));
  ASSERT_TRUE(wa.value);
  EXPECT_EQ(wa.value->x, -3);
  EXPECT_EQ(wa.value->y, 0);
  EXPECT_EQ(wa.value->w, 800);
  EXPECT_EQ(wa.value->h, 600);
  EXPECT_EQ(wa.value->dpi, 0);
  EXPECT_EQ(wa.value->scale, 1.0);
  EXPECT_EQ(wa.value->text(), "800x600 @(-3,0) dpi=0 배율=1.00");
  // Neither a list nor a null yields a work area filled with defaults.
  EXPECT_FALSE(op::readWorkArea(Value::list({})).value);
  EXPECT_FALSE(op::readWorkArea(Value()).value);
}

// Coordinates stay real, so 12.5 keeps its fraction, while err becomes an integer even when it
// arrives as the real 5.0.
TEST(OverlayAnswers, CursorDefaults) {
  auto bare = op::readCursorPos(Value::map({{"x", Value::real(12.5)}, {"err", Value::real(5.0)}}));
  ASSERT_TRUE(bare.value) << bare.fault;
  EXPECT_EQ(bare.value->x, 12.5);
  EXPECT_EQ(bare.value->y, 0.0);
  EXPECT_TRUE(bare.value->ok) << "absent ok reads true";
  EXPECT_FALSE(bare.value->inside) << "absent inside reads false";
  EXPECT_EQ(bare.value->err, 5);

  auto host = op::readCursorPos(
      Value::map({{"inside", Value::flag(true)}, {"ok", Value::flag(false)}, {"y", Value::int64(4)}}));
  ASSERT_TRUE(host.value);
  EXPECT_TRUE(host.value->inside);
  EXPECT_FALSE(host.value->ok);
  EXPECT_EQ(host.value->y, 4.0);

  // The opposite of setOverlay's ok: there anything but true reads false, here anything but false
  // reads true. An integer 0 therefore leaves it true.
  auto okNotAFlag = op::readCursorPos(Value::map({{"ok", Value::int32(0)}}));
  ASSERT_TRUE(okNotAFlag.value);
  EXPECT_TRUE(okNotAFlag.value->ok) << "only an exact false clears ok";

  EXPECT_FALSE(op::readCursorPos(Value()).value);
}

TEST(OverlayAnswers, PickedRegions) {
  struct Case {
    const char* name;
    Value answer;
    bool some;
    // Compared only when some is true.
    op::Region region;
  };
  // A region needs a width and a height above nothing: with only w given, h reads 0 and there is
  // no region. regionMap takes edges, so -1280 to -1000 gives a width of 280 and -5 to 45 a height
  // of 50.
  const Case cases[] = {
      {"zero width",
       Value::map({{"x", Value::int32(10)},
                   {"y", Value::int32(20)},
                   {"w", Value::int32(0)},
                   {"h", Value::int32(30)}}),
       false,
       {}},
      {"reals truncated",
       Value::map({{"x", Value::real(1.9)},
                   {"y", Value::int32(2)},
                   {"w", Value::real(100.7)},
                   {"h", Value::int64(50)}}),
       true,
       {1, 2, 100, 50}},
      {"negative origin", op::regionMap({-1280, -5, -1000, 45}), true, {-1280, -5, 280, 50}},
      {"absent reads 0", Value::map({{"w", Value::int32(5)}}), false, {}},
      {"null", Value(), false, {}},
      {"not a map", Value::flag(true), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = op::readRegion(c.answer);
    // No row here is a fault, not even a flag in place of the map: it reads as nothing picked.
    // Only a field of the wrong kind inside a map is a fault.
    EXPECT_TRUE(r.fault.empty());
    ASSERT_EQ(r.value.has_value(), c.some);
    if (c.some) {
      EXPECT_EQ(r.value->x, c.region.x);
      EXPECT_EQ(r.value->y, c.region.y);
      EXPECT_EQ(r.value->w, c.region.w);
      EXPECT_EQ(r.value->h, c.region.h);
    }
  }
}

// A picture may come as bytes or as a list of integers, with int32 and int64 mixed: 255, 216, 0
// gives ff d8 00. One real in the list refuses the whole of it, even a whole number such as 2.0.
TEST(OverlayAnswers, CapturedBytes) {
  EXPECT_EQ(op::readCapture(Value::bytes({0xff, 0xd8, 0xff})), (engine::Bytes{0xff, 0xd8, 0xff}));
  EXPECT_EQ(op::readCapture(Value::list({Value::int32(255), Value::int64(216), Value::int32(0)})),
            (engine::Bytes{0xff, 0xd8, 0x00}));
  EXPECT_FALSE(op::readCapture(Value()));
  EXPECT_FALSE(op::readCapture(Value::text("jpeg")));
  EXPECT_FALSE(op::readCapture(Value::list({Value::int32(1), Value::real(2.0)})));
}

TEST(OverlayAnswers, WrongKindsAreFaults) {
  struct Case {
    const char* name;
    std::string fault;
  };
  // The readers run while the table is built, and each row keeps only the fault text. A bad field
  // inside workArea must surface as the fault of the whole setOverlay answer. 1e300 has the right
  // kind but cannot be cut to a 64-bit integer.
  const Case cases[] = {
      {"setOverlay answered a flag", op::readOverlayResult(Value::flag(true)).fault},
      {"how a number", op::readOverlayResult(Value::map({{"how", Value::int32(1)}})).fault},
      {"work area x a text",
       op::readOverlayResult(Value::map({{"workArea", Value::map({{"x", Value::text("0")}})}})).fault},
      {"work area scale a flag", op::readWorkArea(Value::map({{"scale", Value::flag(true)}})).fault},
      {"a real beyond 64 bits", op::readWorkArea(Value::map({{"w", Value::real(1e300)}})).fault},
      {"cursor answered a list", op::readCursorPos(Value::list({})).fault},
      {"cursor x a text", op::readCursorPos(Value::map({{"x", Value::text("1")}})).fault},
      {"flag answered a map", op::readFlagAnswer(Value::map({})).fault},
      {"region w a text",
       op::readRegion(Value::map({{"w", Value::text("5")}, {"h", Value::int32(5)}})).fault},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(c.fault.empty()) << c.name;

  // A false answer is still an answer: it must hold false, while a null holds no value at all.
  EXPECT_EQ(op::readFlagAnswer(Value::flag(false)).value, std::optional<bool>(false));
  EXPECT_FALSE(op::readFlagAnswer(Value()).value);
}

}  // namespace
