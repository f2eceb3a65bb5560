// Pictures of the drawing pad for a person to look at (build/…/screens/): the character pad with its
// tools and a drawing in both frames, the throw pad on note paper, the layer sheet and the colour dialog.
#include <gtest/gtest.h>

#include <cmath>
#include "app/draw/draw_pad.h"

#include "app/ui/theme.h"
#include "tests/support/screens.h"
#include "tests/ui/pad_rig.h"

namespace {

// Draws on real pads, through mouse events or straight calls on the document, saves a picture of
// each state and checks a few layout facts beside it. The theme is applied once for the suite,
// before the first picture. Each test then builds its own rig and document, so no drawing carries
// over to the next. Changes are followed by advance before the picture is taken, since it shows
// the window as it stands at that moment.
struct ThemeOnce {
  ThemeOnce() { theme::apply(*qApp); }
};

// A small figure: a head and a body, standing or striding.
void figure(PadRig& rig, bool walking) {
  // The feet land this far to either side of the hip at x 131: at 103 and 159 when walking, at 119
  // and 143 when standing.
  const int legX = walking ? 28 : 12;
  rig.doc->setColor(draw_pad::hexToColor(QStringLiteral("#1f1f1f")).value());
  rig.drag(
      {{130, 70}, {150, 78}, {156, 98}, {146, 116}, {126, 118}, {110, 104}, {110, 84}, {124, 72}, {130, 70}});
  rig.drag({{130, 120}, {130, 150}, {131, 180}});
  rig.drag({{131, 180}, {131 - legX, 238}});
  rig.drag({{131, 180}, {131 + legX, 238}});
  // The colour belongs to the document and holds for the strokes after it, so only the arms get
  // this one.
  rig.doc->setColor(draw_pad::hexToColor(QStringLiteral("#e4572e")).value());
  rig.drag({{130, 140}, {100, 160}});
  rig.drag({{130, 140}, {160, 160}});
}

}  // namespace

class PadScreens : public testing::Test {
 protected:
  // A local static, not a global: theme::apply needs *qApp, which does not exist yet while globals
  // are built.
  static void SetUpTestSuite() { static ThemeOnce once; }
};

TEST_F(PadScreens, CharacterPadWithTools) {
  PadRig rig(QSize(480, 640));
  // Walk is drawn first so that the pad is left on the stand frame for the picture.
  rig.doc->setFrame(QStringLiteral("walk"));
  figure(rig, true);
  rig.doc->setFrame(QStringLiteral("stand"));
  figure(rig, false);
  rig.clickOn(rig.tools->findChild<QAbstractButton*>(QStringLiteral("size-9")));
  rig.advance(300);
  const QImage shot = saveScreen(rig.window, QStringLiteral("pad-character"));
  EXPECT_GE(rig.bar->geometry().bottom(), rig.tools->geometry().bottom()) << "the bar under the tools";
  // bottom() is the last row inside the rectangle, so in a window 640 px high it may be 639 at
  // most.
  EXPECT_LT(rig.bar->geometry().bottom(), rig.window.height()) << "nothing cut off";

  rig.doc->setBg(draw_pad::hexToColor(QStringLiteral("#1f1f1f")));
  // The whole tooltip must match: a change in its wording makes buttonTipped answer null.
  rig.clickOn(PadRig::buttonTipped(rig.tools, QStringLiteral("지우개 (지금 레이어만)")));
  rig.advance(300);
  saveScreen(rig.window, QStringLiteral("pad-character-dark"));
}

TEST_F(PadScreens, ThrowPadOnNotePaper) {
  FakeRuntime rt;
  // Declared before the rig, so the widgets go first, then this handle, and the runtime the
  // document uses goes last.
  auto doc = std::make_shared<LayerDoc>(rt.runtime, QStringLiteral("throw"), 512, 512, 8,
                                        LayerDocOptions{.bake = true, .sendsRecord = false});
  UiRig rig(QSize(480, 720));
  auto* col = new QVBoxLayout(rig.page);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  auto* canvas = new DrawCanvas(doc);
  canvas->setPaper(QColor(0xff, 0xf3, 0xc4));
  col->addWidget(canvas);
  col->addWidget(new BgPicker(doc, false, QColor(0xff, 0xf3, 0xc4), [doc](auto c) { doc->setBg(c); }));
  col->addWidget(new DrawTools(doc, {4, 8, 16, 28}));
  col->addWidget(new LayerBar(doc));
  col->addStretch(1);
  rig.settle();
  doc->setSize(16);
  doc->setColor(draw_pad::hexToColor(QStringLiteral("#2e86ab")).value());
  doc->begin({100, 300});
  // One wave from x 110 to 400, with y between about 180 and 420, well inside the 512 x 512
  // drawing.
  for (int i = 1; i <= 30; ++i)
    doc->extend({100 + i * 10.0, 300 - 120 * std::sin(i / 5.0)});
  doc->end();
  rig.advance(300);
  saveScreen(rig.window, QStringLiteral("pad-throw"));
  EXPECT_EQ(canvas->width(), canvas->height());
}

TEST_F(PadScreens, LayerSheet) {
  PadRig rig(QSize(480, 640));
  figure(rig, false);
  rig.clickOn(rig.bar->addButton());
  rig.doc->rename(rig.doc->active().id, QStringLiteral("몸통과 팔다리를 그리는 아주 긴 이름"));
  rig.doc->setShared(rig.doc->active().id, true);
  rig.clickOn(rig.bar->addButton());
  rig.doc->setVisible(rig.doc->active().id, false);
  // Back to the middle of the three layers, so the opacity change falls on the shared one with the
  // long name.
  rig.doc->select(rig.doc->layers()[1].id);
  rig.doc->previewOpacity(rig.doc->active().id, 0.4);
  rig.doc->commitOpacity();
  rig.advance(300);
  saveScreen(rig.window, QStringLiteral("pad-layer-bar"));
  LayerPanel* panel = rig.openSheet();
  ASSERT_TRUE(panel);
  rig.advance(400);
  saveScreen(rig.window, QStringLiteral("pad-layer-sheet"));
  const QRect frame = rig.host->top()->frameRect();
  // The sheet rests on the bottom edge: its last row is the host's last row.
  EXPECT_EQ(frame.bottom(), rig.host->height() - 1);
  EXPECT_GE(frame.height(), panel->sizeHint().height()) << "the whole panel fits";
}

TEST_F(PadScreens, ColourDialog) {
  PadRig rig(QSize(480, 640));
  rig.doc->setBg(QColor(0x12, 0x34, 0x56));
  rig.settle();
  rig.clickOn(rig.bg->findChild<QAbstractButton*>(QStringLiteral("bg-other")));
  rig.advance(400);
  saveScreen(rig.window, QStringLiteral("pad-colour-dialog"));
  EXPECT_EQ(rig.host->popupCount(), 1);
}
