/*
 * Pins down the JSON form of strokes, layers and frames, the caps on a whole frame, and the text
 * form of colours. The writers are compared with exact text, and what they give is fed back
 * through the readers. The readers are then driven by tables of accepted and refused input, where
 * a refusal must be a models::ReadError. The budget and colour tests stand alone and share no
 * state with the rest.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/draw/draw_pad.h"
#include "app/draw/stroke_record.h"

namespace {

Json parse(const char* text) {
  return Json::parse(text);
}

std::string dumped(const Json& j) {
  return compactJson(j);
}

}  // namespace

// The comparison is with the whole text, so the order of the keys counts as well as which ones are
// left out.
TEST(StrokeRecord, WritersLeaveOutWhatTheDefaultsSay) {
  RStroke pen;
  pen.c = "#e4572e";
  pen.w = 80;
  pen.p = {16, 32};
  // The kind, the gaps and s are still at their defaults, so only colour, width and points are
  // written.
  EXPECT_EQ(dumped(strokeToJson(pen)), R"({"c":"#e4572e","w":80,"p":[16,32]})");

  RStroke eraser = pen;
  eraser.t = 1;
  eraser.p = {1, 2, 30, 40};
  eraser.d = {16};
  eraser.s = 1500;
  // The eraser still holds the pen's colour in memory, yet no "c" is written for it.
  EXPECT_EQ(dumped(strokeToJson(eraser)), R"({"t":1,"w":80,"p":[1,2,30,40],"d":[16],"s":1500})");

  RLayer plain;
  // The stroke list is written even when empty, unlike the other fields, which vanish at their
  // defaults.
  EXPECT_EQ(dumped(plain.toJson()), R"({"strokes":[]})");
  RLayer dressed{.name = QStringLiteral("밑그림 \"1\""),
                 .vis = false,
                 .op = 55,
                 .shared = true,
                 .src = QStringLiteral("preset:cat"),
                 .strokes = makeStrokeList({std::make_shared<const RStroke>(pen)})};
  EXPECT_EQ(dumped(dressed.toJson()),
            "{\"name\":\"밑그림 \\\"1\\\"\",\"vis\":false,\"op\":55,\"shared\":true,\"src\":\"preset:cat\","
            "\"strokes\":[{\"c\":\"#e4572e\",\"w\":80,\"p\":[16,32]}]}");

  // What the writers give, the readers take back unchanged.
  const RLayer back = RLayer::fromJson(dressed.toJson());
  EXPECT_EQ(back.name, dressed.name);
  EXPECT_EQ(back.vis, false);
  EXPECT_EQ(back.op, 55);
  EXPECT_TRUE(back.shared);
  EXPECT_EQ(back.src, dressed.src);
  ASSERT_EQ(back.strokes->size(), 1u);
  // The list holds pointers, so the stroke is dereferenced to compare contents and not addresses.
  EXPECT_EQ(*back.strokes->front(), pen);
  RStroke erased = strokeFromJson(strokeToJson(eraser));
  EXPECT_EQ(erased.c, "#1f1f1f");  // an eraser keeps no colour
  // Colour is the one field lost on the way; putting it back lets a single comparison cover all
  // the others.
  erased.c = eraser.c;
  EXPECT_EQ(erased, eraser);
}

TEST(StrokeRecord, ReadersDefaultsAndRefusals) {
  struct Case {
    const char* json;
    bool ok;
    // Runs only for accepted rows; left null, the row asks just that reading does not throw.
    std::function<void(const RStroke&)> check = nullptr;
  };
  // The rows sit on both sides of each limit: widths run from 1 to 16384 and coordinates from
  // -262144 to 262144. A number with a fraction part is refused even when whole, as 16.0 is.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so s must be read as an integer.
  // 18446744073709551615 would wrap to -1 in 64 signed bits and 4294967296 to 0 in 32 bits, so
  // range has to be checked before narrowing.
  const Case strokes[] = {
      {R"({"w":16,"p":[1,2]})", true,
       [](const RStroke& s) {
         EXPECT_EQ(s.c, "#1f1f1f");
         EXPECT_EQ(s.t, 0);
         EXPECT_TRUE(s.d.empty());
         EXPECT_EQ(s.s, 0);
       }},
      {R"({"t":1,"w":16,"p":[]})", true, [](const RStroke& s) { EXPECT_EQ(s.t, 1); }},
      // An unknown kind draws as the pen, so the colour it carries is written back.
      {R"({"t":7,"c":"#ff0000","w":16,"p":[1,2]})", true,
       [](const RStroke& s) {
         EXPECT_EQ(s.t, 0);
         EXPECT_EQ(s.c, "#ff0000");
       }},
      {R"({"w":16,"p":[1,2],"d":null,"s":null,"c":null})", true, nullptr},  // null reads as absent
      {R"({"w":16,"p":[-262144,262144]})", true, nullptr},
      {R"({"w":16384,"p":[0,0]})", true, nullptr},
      {R"({"w":16,"p":[1,2],"s":9007199254740993})", true,
       [](const RStroke& s) { EXPECT_EQ(s.s, 9007199254740993); }},
      {R"({"p":[1,2]})", false},
      {R"({"w":16})", false},
      {R"({"w":"16","p":[1,2]})", false},
      {R"({"w":16.0,"p":[1,2]})", false},
      {R"({"w":16,"p":[1,2.5]})", false},
      {R"({"w":16,"p":"1,2"})", false},
      {R"({"w":16,"p":[1,2],"t":"1"})", false},
      {R"({"w":16,"p":[1,2],"c":5})", false},
      {R"({"w":16,"p":[1,2],"d":[1.5]})", false},
      {R"({"w":16,"p":[1,2],"s":"0"})", false},
      {R"([16,[1,2]])", false},
      // What the editor never makes.
      {R"({"w":0,"p":[1,2]})", false},
      {R"({"w":16385,"p":[1,2]})", false},
      {R"({"w":1000000000,"p":[1,2]})", false},
      {R"({"w":16,"p":[1000000000,2]})", false},
      {R"({"w":16,"p":[1,-262145]})", false},
      {R"({"w":16,"p":[1,18446744073709551615]})", false},
      {R"({"w":16,"p":[1,2],"d":[4294967296]})", false},
      {R"({"w":16,"p":[1,2],"s":18446744073709551615})", false},
  };
  for (const Case& c : strokes) {
    SCOPED_TRACE(c.json);
    if (!c.ok) {
      EXPECT_THROW(strokeFromJson(parse(c.json)), models::ReadError);
      continue;
    }
    const RStroke s = strokeFromJson(parse(c.json));
    if (c.check) c.check(s);
  }

  // Point and gap counts: 4000 points are taken, 4001 refused before the list is read.
  Json s = {{"w", 16}, {"p", std::vector<int>(8000, 3)}};
  // Points are stored as x, y pairs, so 8000 numbers make 4000 points.
  EXPECT_EQ(strokeFromJson(s).pointCount(), 4000);
  s["p"].push_back(3);
  EXPECT_THROW(strokeFromJson(s), models::ReadError);
  // The points go back to a single valid pair, so that only the gap list can cause the next
  // refusal.
  s["p"] = {1, 2};
  s["d"] = std::vector<int>(4001, 16);
  EXPECT_THROW(strokeFromJson(s), models::ReadError);

  struct LayerCase {
    const char* json;
    bool ok;
    std::function<void(const RLayer&)> check = nullptr;
  };
  // An opacity out of range is clamped to 0 or 100, while a wrong type is refused. The long name
  // is trimmed first and then cut to 20 characters; cutting first would let its three leading
  // spaces use up part of the 20. One bad stroke refuses the whole layer.
  const LayerCase layers[] = {
      {R"({})", true,
       [](const RLayer& l) {
         EXPECT_EQ(l.name, QString());
         EXPECT_TRUE(l.vis);
         EXPECT_EQ(l.op, 100);
         EXPECT_FALSE(l.shared);
         EXPECT_EQ(l.src, QString());
         EXPECT_TRUE(l.strokes->empty());
       }},
      {R"({"name":"   아주 긴 이름을 가진 레이어 하나 둘 셋 넷  "})", true,
       [](const RLayer& l) { EXPECT_EQ(l.name, QStringLiteral("아주 긴 이름을 가진 레이어 하나 둘")); }},
      {R"({"op":250})", true, [](const RLayer& l) { EXPECT_EQ(l.op, 100); }},
      {R"({"op":-4})", true, [](const RLayer& l) { EXPECT_EQ(l.op, 0); }},
      {R"({"name":7})", false},
      {R"({"vis":"no"})", false},
      {R"({"op":55.5})", false},
      {R"({"shared":1})", false},
      {R"({"src":[]})", false},
      {R"({"strokes":{}})", false},
      {R"({"strokes":[[1,2]]})", false},
      {R"({"strokes":[{"p":[1,2]}]})", false},
  };
  for (const LayerCase& c : layers) {
    SCOPED_TRACE(c.json);
    if (!c.ok) {
      EXPECT_THROW(RLayer::fromJson(parse(c.json)), models::ReadError);
      continue;
    }
    const RLayer l = RLayer::fromJson(parse(c.json));
    if (c.check) c.check(l);
  }

  // Only the two sizes are required; with no "layers" key the frame reads as having none.
  const char* goodFrames[] = {
      R"({"w":160,"h":160})",
      R"({"v":1,"w":160,"h":160,"derived":"preset:cat","frame":"stand","layers":[]})",
  };
  for (const char* f : goodFrames)
    EXPECT_TRUE(RFrameRecord::fromJson(parse(f)).layers.empty()) << f;
  const char* badFrames[] = {
      R"({"layers":[]})",  // the form uploaded, before the server adds the size
      R"({"w":160.0,"h":160})",
      R"({"w":"160","h":160})",
      R"({"w":160,"h":160,"frame":1})",
      R"({"w":160,"h":160,"derived":false})",
      R"({"w":160,"h":160,"layers":{}})",
      R"({"w":160,"h":160,"layers":[5]})",
      R"([])",
  };
  for (const char* f : badFrames)
    EXPECT_THROW(RFrameRecord::fromJson(parse(f)), models::ReadError) << f;

  // Five layers are read; what lies past them is not looked at.
  Json seven = {{"w", 160}, {"h", 160}, {"layers", Json::array()}};
  for (int i = 0; i < 5; ++i)
    seven["layers"].push_back({{"name", "L" + std::to_string(i)}});
  // At index 5 and 6, these two would be refused if read, so a successful read shows that the
  // reader stops after the fifth.
  seven["layers"].push_back("not a layer");
  seven["layers"].push_back({{"strokes", 1}});
  const RFrameRecord read = RFrameRecord::fromJson(seven);
  // Must stop the test on a wrong size, since layers[4] is indexed next.
  ASSERT_EQ(read.layers.size(), 5);
  EXPECT_EQ(read.layers[4].name, QStringLiteral("L4"));
}

TEST(StrokeRecord, FrameBudgetStopsAFrameOverTheCaps) {
  struct Case {
    const char* what;
    RStroke stroke;
    int count;  // added this many times
    bool ok;
  };
  RStroke dot;
  dot.w = 16;
  dot.p = {0, 0};
  RStroke full = dot;
  // 4000 points, the most one stroke may carry, so the point cap is reached with few strokes.
  full.p.assign(8000, 0);
  RStroke wide = dot;
  wide.w = 16384;
  // Each pair of rows differs by one stroke, which shows that exactly the last one is refused.
  // Full strokes add 4000 points each: 18 make 72000 and pass, 19 make 76000 and do not. The 353
  // wide dots are far below the stroke and point caps, so only their width can stop them.
  const Case cases[] = {
      {"5000 strokes", dot, 5000, true},
      {"5001 strokes", dot, 5001, false},
      {"72000 points", full, 18, true},
      {"76000 points", full, 19, false},
      {"the work of 352 of the widest dots", wide, 352, true},
      {"the work of 353 of them", wide, 353, false},
  };
  for (const Case& c : cases) {
    // The budget adds up over calls, so each row needs a fresh one.
    FrameBudget budget;
    bool ok = true;
    try {
      for (int i = 0; i < c.count; ++i)
        budget.add(c.stroke);
    } catch (const models::ReadError&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok) << c.what;
  }
}

TEST(StrokeRecord, ColourTexts) {
  struct Case {
    const char* text;
    std::optional<QRgb> rgb;
  };
  // Accepted text is six hexadecimal digits in either case, with an optional single # and spaces
  // around it. "0x1234", "+12345" and "#12 456" also have six characters after any #, so counting
  // is not enough: each character must be a digit itself.
  const Case cases[] = {
      {"#1f1f1f", 0xff1f1f1f},
      {"  #ABCdef ", 0xffabcdef},
      {"e4572e", 0xffe4572e},
      {"#000000", 0xff000000},
      {"#1234567", std::nullopt},
      {"#123", std::nullopt},
      {"", std::nullopt},
      {"##123456", std::nullopt},
      {"#12 456", std::nullopt},
      {"0x1234", std::nullopt},
      {"+12345", std::nullopt},
      {"#gg0000", std::nullopt},
      {"#１２３４５６", std::nullopt},  // full-width digits are not hexadecimal
  };
  for (const Case& c : cases) {
    const auto colour = draw_pad::hexToColor(QString::fromUtf8(c.text));
    EXPECT_EQ(colour.has_value(), c.rgb.has_value()) << c.text;
    // EXPECT_EQ above does not end the test, so both sides are checked again before they are
    // dereferenced.
    if (colour && c.rgb) {
      EXPECT_EQ(colour->rgba(), *c.rgb) << c.text;
    }
  }
  EXPECT_FALSE(draw_pad::hexToColor(QString()));
  EXPECT_EQ(draw_pad::hex(QStringLiteral("#e4572e")), QColor(0xe4, 0x57, 0x2e));
  // The second colour is partly transparent, but the text has no room for alpha, so the trip back
  // is compared by rgb(), which ignores it. The 0x0c channel needs its leading zero to keep the
  // length at 7.
  for (const QColor& c : {QColor(0, 0, 0), QColor(255, 255, 255, 10), QColor(0xab, 0x0c, 0xde)}) {
    const QString hex = draw_pad::colorToHex(c);
    EXPECT_EQ(hex.size(), 7);
    EXPECT_EQ(hex, hex.toLower());
    EXPECT_EQ(draw_pad::hexToColor(hex)->rgb(), c.rgb());
  }
}
