// The brush tools, the background picker and the colour dialog: what each shows of the document, what
// a tap changes, and the colour model behind the dialog.
#include <gtest/gtest.h>

#include "app/draw/draw_pad.h"
#include "app/ui/color_dialog.h"
#include "tests/ui/pad_rig.h"

namespace {

// Only for literals that hexToColor can parse, since the result is unwrapped with no fallback.
QColor hex(const char* text) {
  return draw_pad::hexToColor(QString::fromLatin1(text)).value();
}

// The names of the checked buttons among root's children whose names start with prefix.
QStringList checked(QWidget* root, const QString& prefix) {
  // The prefix is cut off, so "swatch-#e4572e" is listed as "#e4572e". Comparing the whole list
  // also catches two buttons checked at once, or none.
  QStringList out;
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
    if (b->objectName().startsWith(prefix) && b->isChecked()) out << b->objectName().mid(prefix.size());
  return out;
}

// Gives nullptr when no child has the name. The tap loop below relies on this to fall back to a
// search by tooltip.
QAbstractButton* named(QWidget* root, const QString& name) {
  return root->findChild<QAbstractButton*>(name);
}

}  // namespace

TEST(DrawTools, SwatchesSizesAndTheEraserFollowTheDocument) {
  struct Case {
    const char* name;
    std::vector<QString> taps;  // object names of buttons, or tooltips of tools
    QStringList swatch;         // the checked swatch
    QStringList size;           // the checked size
    bool eraser;
  };
  // The eraser is found by its tooltip, so this one string serves both as a tap in the table and
  // as the way to reach the tool's picture.
  const QString eraser = QStringLiteral("지우개 (지금 레이어만)");
  const Case cases[] = {
      {"fresh", {}, {"#1f1f1f"}, {"5"}, false},
      {"a swatch", {"swatch-#e4572e"}, {"#e4572e"}, {"5"}, false},
      {"a size", {"size-16"}, {"#1f1f1f"}, {"16"}, false},
      {"the eraser selects no swatch", {eraser}, {}, {"5"}, true},
      {"the eraser toggles off", {eraser, eraser}, {"#1f1f1f"}, {"5"}, false},
      {"a swatch turns the eraser off", {eraser, "swatch-#6aa84f"}, {"#6aa84f"}, {"5"}, false},
      {"a size leaves the eraser on", {eraser, "size-9"}, {}, {"9"}, true},
  };
  for (const Case& c : cases) {
    PadRig rig;
    for (const QString& t : c.taps) {
      // Object names are tried first and tooltips second, which lets one list of taps mix
      // swatches, sizes and tools.
      QAbstractButton* b = named(rig.tools, t);
      if (!b) b = PadRig::buttonTipped(rig.tools, t);
      ASSERT_TRUE(b) << t.toStdString();
      rig.clickOn(b);
    }
    rig.advance(200);
    EXPECT_EQ(checked(rig.tools, QStringLiteral("swatch-")), c.swatch) << c.name;
    EXPECT_EQ(checked(rig.tools, QStringLiteral("size-")), c.size) << c.name;
    EXPECT_EQ(rig.doc->eraser(), c.eraser) << c.name;
    const QImage tool = PadRig::buttonTipped(rig.tools, eraser)->grab().toImage();
    // Sampled near the left edge at half height. Yellow needs both conditions, a high red and a
    // low blue: a white face has the red too, but its blue is far above 130.
    const QRgb face = tool.pixel(7, tool.height() / 2);  // yellow, perhaps under the pointer's shade
    EXPECT_EQ(qRed(face) > 200 && qBlue(face) < 130, c.eraser) << c.name << ": the tool's yellow face";
  }
}

TEST(DrawTools, TheEraserStrokeTakesInkAway) {
  PadRig rig;
  rig.doc->setSize(16);
  rig.drag({{40, 100}, {130, 100}, {220, 100}});
  ASSERT_LT(qGray(rig.canvas->grab().toImage().pixel(130, 100)), 70);
  rig.clickOn(PadRig::buttonTipped(rig.tools, QStringLiteral("지우개 (지금 레이어만)")));
  // The eraser crosses the horizontal stroke diagonally, with its middle point exactly on the
  // pixel that was dark a moment ago.
  rig.drag({{100, 70}, {130, 100}, {160, 130}});
  // Erasing is recorded as a stroke of its own, with t set to 1 where an ink stroke has 0.
  EXPECT_EQ(rig.strokes().back().t, 1);
  EXPECT_GT(qGray(rig.canvas->grab().toImage().pixel(130, 100)), 200) << "the checker board shows again";
}

TEST(DrawTools, SizeDotsShowTheBrush) {
  struct Case {
    double size;
    const char* brush;
    bool eraser;
    double diameter;
    QRgb fill;
    bool outline;
  };
  // The diameter is 0.7 of the size, held between 4 and 20: size 3 gives 2.1 and is raised to 4,
  // 16 gives 11.2, and 40 gives 28 and is cut to 20. The ring marks light brushes, which would be
  // hard to see on a light button, and the eraser's grey goes without one.
  const Case cases[] = {
      {3, "#1f1f1f", false, 4, 0xFF1F1F1F, false},     {5, "#1f1f1f", false, 4, 0xFF1F1F1F, false},
      {9, "#1f1f1f", false, 6.3, 0xFF1F1F1F, false},   {16, "#1f1f1f", false, 11.2, 0xFF1F1F1F, false},
      {8, "#e4572e", false, 5.6, 0xFFE4572E, false},   {28, "#e4572e", false, 19.6, 0xFFE4572E, false},
      {40, "#e4572e", false, 20, 0xFFE4572E, false},   {16, "#ffffff", false, 11.2, 0xFFFFFFFF, true},
      {16, "#f6c85f", false, 11.2, 0xFFF6C85F, false},  // luminance about 0.62
      {16, "#ffffff", true, 11.2, 0xFF6F6B62, false},   // erasing: grey, whatever the brush
  };
  for (const Case& c : cases) {
    const draw_pad::SizeDotLook dot = draw_pad::sizeDot(c.size, hex(c.brush), c.eraser);
    EXPECT_NEAR(dot.diameter, c.diameter, 1e-9) << c.size << " " << c.brush;
    EXPECT_EQ(dot.fill.rgba(), c.fill) << c.size << " " << c.brush;
    EXPECT_EQ(dot.outline, c.outline) << c.size << " " << c.brush;
  }
  // The threshold itself: a grey just above luminance 0.8 is ringed, one just below is not.
  EXPECT_TRUE(draw_pad::sizeDot(5, hex("#e8e8e8"), false).outline);   // 0.807
  // Luminance is taken from linearised channels. As plain fractions the two greys would be 0.910
  // and 0.902, both above 0.8, and the ring could not tell them apart.
  EXPECT_FALSE(draw_pad::sizeDot(5, hex("#e6e6e6"), false).outline);  // 0.791
}

TEST(DrawTools, UndoAndRedoAreOfferedOnlyWhenTheyCanAct) {
  PadRig rig;
  QAbstractButton* undo = PadRig::buttonTipped(rig.tools, QStringLiteral("되돌리기"));
  QAbstractButton* redo = PadRig::buttonTipped(rig.tools, QStringLiteral("다시 하기"));
  ASSERT_TRUE(undo && redo);
  EXPECT_FALSE(undo->isEnabled()) << "a fresh document";
  EXPECT_FALSE(redo->isEnabled());

  rig.drag({{40, 40}, {90, 60}});
  EXPECT_TRUE(undo->isEnabled());
  // A finished stroke is already there to undo, so what turns the button off here is the running
  // stroke and not an empty history.
  rig.press({100, 100});
  rig.move({130, 120});
  EXPECT_FALSE(undo->isEnabled()) << "mid-stroke";
  rig.release({130, 120});
  EXPECT_TRUE(undo->isEnabled());

  // Takes back the second stroke only, which leaves one on the layer and one that can be redone.
  rig.clickOn(undo);
  EXPECT_EQ(rig.strokes().size(), 1u);
  EXPECT_TRUE(redo->isEnabled());
  rig.press({10, 10});
  EXPECT_FALSE(redo->isEnabled()) << "mid-stroke";
  // The release commits a dot. Until then the redo button was off because of the running stroke;
  // from here on it is off because the new stroke replaced the undone one.
  rig.release({10, 10});
  EXPECT_FALSE(redo->isEnabled()) << "a new stroke drops what could be redone";
}

TEST(DrawTools, EmptyingTheLayerIsOneUndoStepAndNoneWhenItIsEmpty) {
  PadRig rig;
  QAbstractButton* bin = PadRig::buttonTipped(rig.tools, QStringLiteral("지금 레이어 비우기"));
  QAbstractButton* undo = PadRig::buttonTipped(rig.tools, QStringLiteral("되돌리기"));
  // Tapped on a fresh document first: a step recorded here would make undo available with nothing
  // to bring back.
  rig.clickOn(bin);
  EXPECT_FALSE(undo->isEnabled()) << "nothing to empty: no step";
  rig.drag({{40, 40}, {90, 60}});
  rig.clickOn(bin);
  EXPECT_EQ(rig.host->popupCount(), 0) << "no question";
  EXPECT_TRUE(rig.strokes().empty());
  // One undo restores the stroke, so emptying is a step separate from drawing it.
  rig.clickOn(undo);
  EXPECT_EQ(rig.strokes().size(), 1u);
}

TEST(BgPicker, TheCurrentTileFollowsTheBackground) {
  struct Case {
    std::optional<QColor> bg;
    int tile;
    const char* current;  // the checked tile's name
  };
  // Tile 0 is no background, 1 to 5 are the presets, and whatever matches none of them falls to
  // tile 6. The last case is white with alpha 254, which must not pass for the white preset.
  const Case cases[] = {
      {std::nullopt, 0, "none"},
      {hex("#ffffff"), 1, "#ffffff"},
      {hex("#3a6ea5"), 3, "#3a6ea5"},
      {hex("#f4a6c1"), 5, "#f4a6c1"},
      {hex("#123456"), 6, "other"},
      {QColor(0xff, 0xff, 0xff, 0xfe), 6, "other"},  // all four channels count
  };
  for (const Case& c : cases) {
    const std::string name = c.bg ? c.bg->name(QColor::HexArgb).toStdString() : "none";
    // The index function is checked by itself first, then the picker's checked button, so a
    // failure shows which of the two is wrong.
    EXPECT_EQ(draw_pad::currentBgTile(c.bg), c.tile) << name;
    PadRig rig;
    rig.doc->setBg(c.bg);
    rig.settle();
    EXPECT_EQ(checked(rig.bg, QStringLiteral("bg-")), QStringList{QString::fromLatin1(c.current)}) << name;
  }
  // A dark other colour wears a white pencil, a light one an ink pencil; the presets leave the wheel.
  const auto otherTile = [](std::optional<QColor> bg) {
    // The rig dies with each call, so the lambda returns an image of the tile and not the widget.
    PadRig rig;
    rig.doc->setBg(bg);
    rig.settle();
    QWidget* t = rig.bg->findChild<QWidget*>(QStringLiteral("bg-other"));
    return t->grab().toImage();
  };
  const QImage dark = otherTile(hex("#123456")), light = otherTile(hex("#fff4c2")),
               preset = otherTile(hex("#3a6ea5"));
  // Pixels of the pencil in the tile's middle: light ones on the dark colour, dark ones on the light.
  const auto count = [](const QImage& img, auto pick) {
    int n = 0;
    for (int y = img.height() / 2 - 6; y < img.height() / 2 + 6; ++y)
      for (int x = img.width() / 2 - 6; x < img.width() / 2 + 6; ++x)
        n += pick(qGray(img.pixel(x, y))) ? 1 : 0;
    return n;
  };
  EXPECT_GT(count(dark, [](int g) { return g > 200; }), 10) << "white pencil on #123456";
  EXPECT_GT(count(light, [](int g) { return g < 100; }), 10) << "ink pencil on a light colour";
  EXPECT_EQ(count(light, [](int g) { return g > 250; }), 0) << "no white pencil there";
  // Collects the distinct colours along row 8. A plain fill would give a single colour, while a
  // wheel changes from pixel to pixel.
  QSet<QRgb> wheel;
  for (int x = 4; x < preset.width() - 4; ++x)
    wheel.insert(preset.pixel(x, 8));
  EXPECT_GT(wheel.size(), 6) << "the colour wheel";
}

TEST(BgPicker, TilesHandTheirColourToTheHost) {
  PadRig rig;
  rig.clickOn(named(rig.bg, QStringLiteral("bg-#1f1f1f")));
  rig.clickOn(named(rig.bg, QStringLiteral("bg-none")));
  ASSERT_EQ(rig.bgChosen.size(), 2u);
  EXPECT_TRUE(draw_pad::sameColour(*rig.bgChosen[0], hex("#1f1f1f")));
  // An empty optional stands for the checker board, so this choice means no background and is not
  // a colour with zero alpha.
  EXPECT_FALSE(rig.bgChosen[1]);
  EXPECT_EQ(named(rig.bg, QStringLiteral("bg-none"))->toolTip(), QStringLiteral("체크무늬 (투명)"));
}

TEST(ColourDialog, APresetChosenThereBecomesTheCurrentTile) {
  PadRig rig;
  rig.clickOn(named(rig.bg, QStringLiteral("bg-other")));
  rig.advance(300);
  ASSERT_EQ(rig.host->popupCount(), 1);
  EXPECT_TRUE(rig.popupText().startsWith(QStringLiteral("배경 색 고르기")));
  QWidget* body = rig.host->top()->content();
  rig.clickOn(named(body, QStringLiteral("preset-#ffffff")));
  ASSERT_TRUE(rig.clickAction(QStringLiteral("이 색으로")));
  // Still one entry after two taps: the preset inside the dialog reports nothing, and the colour
  // is handed over when the action button is pressed.
  ASSERT_EQ(rig.bgChosen.size(), 1u);
  EXPECT_EQ(rig.bgChosen[0]->rgba(), 0xFFFFFFFFu);
  EXPECT_EQ(checked(rig.bg, QStringLiteral("bg-")), QStringList{QStringLiteral("#ffffff")});

  // Cancelling leaves the background as it was.
  rig.clickOn(named(rig.bg, QStringLiteral("bg-other")));
  rig.advance(300);
  // The content is fetched again because the first dialog has closed and this is a new one with
  // its own buttons.
  rig.clickOn(named(rig.host->top()->content(), QStringLiteral("preset-#2b2b40")));
  ASSERT_TRUE(rig.clickAction(QStringLiteral("취소")));
  EXPECT_EQ(rig.bgChosen.size(), 1u);
}

TEST(ColourDialog, SlidersReplaceOneComponentFromTheStartingColour) {
  PadRig rig;
  rig.clickOn(named(rig.bg, QStringLiteral("bg-other")));  // no background: starts at #FFE1A8
  rig.advance(300);
  QWidget* body = rig.host->top()->content();
  auto* brightness = body->findChild<QWidget*>(QStringLiteral("밝기"));
  ASSERT_TRUE(brightness);
  // Dragging brightness to the far left makes black whatever hue and saturation say.
  const QPoint from =
      brightness->mapTo(&rig.window, QPoint(brightness->width() - 22, brightness->height() / 2));
  const QPoint to = brightness->mapTo(&rig.window, QPoint(0, brightness->height() / 2));
  // The starting colour's largest channel is 255, so its brightness is 1 and the drag begins near
  // the right end. It finishes at x = 0, where brightness is 0.
  QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, from);
  QTest::mouseMove(rig.window.windowHandle(), to);
  QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, to);
  rig.settle();
  ASSERT_TRUE(rig.clickAction(QStringLiteral("이 색으로")));
  ASSERT_EQ(rig.bgChosen.size(), 1u);
  EXPECT_EQ(rig.bgChosen[0]->rgb(), qRgb(0, 0, 0));
}

TEST(ColourDialog, EveryPaletteAndPresetColourSurvivesTheHsvRoundTrip) {
  QList<QColor> all = draw_pad::dialogPresets() + draw_pad::brushPalette();
  for (const draw_pad::BgPreset& p : draw_pad::bgPresets())
    all << p.colour;
  // Awkward values on purpose: black has neither hue nor saturation to recover, and #010203 and
  // #fefefe have channels so close together that a small rounding error would show. The comparison
  // is exact.
  all << hex("#ffe1a8") << hex("#000000") << hex("#010203") << hex("#fefefe");
  for (const QColor& c : all)
    EXPECT_EQ(draw_pad::Hsv::of(c).toColor().rgba(), c.rgba()) << c.name().toStdString();

  struct Case {
    const char* colour;
    draw_pad::Hsv hsv;
  };
  // The fields are hue in degrees, then saturation, value and alpha from 0 to 1. Greys have no hue
  // and black no saturation, and both count as 0. For #ff0080 red is the largest channel, so the
  // hue is −60 × 128 / 255 = −30.1, brought into range as 329.9.
  const Case cases[] = {
      {"#ffffff", {0, 0, 1, 1}},
      {"#000000", {0, 0, 0, 1}},
      {"#808080", {0, 0, 128 / 255.0, 1}},
      {"#ff0000", {0, 1, 1, 1}},
      {"#ffff00", {60, 1, 1, 1}},
      {"#00ff00", {120, 1, 1, 1}},
      {"#0000ff", {240, 1, 1, 1}},
      {"#ff00ff", {300, 1, 1, 1}},
      {"#ff0080", {360 - 60 * 128 / 255.0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const draw_pad::Hsv got = draw_pad::Hsv::of(hex(c.colour));
    EXPECT_NEAR(got.h, c.hsv.h, 1e-9) << c.colour;
    EXPECT_NEAR(got.s, c.hsv.s, 1e-9) << c.colour;
    EXPECT_NEAR(got.v, c.hsv.v, 1e-9) << c.colour;
  }
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ((draw_pad::Hsv{360, 1, 1, 1}.toColor().rgb()), qRgb(255, 0, 0)) << "a full turn is red again";
}
