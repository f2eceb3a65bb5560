// The drawing canvas as a person draws on it: drags become strokes at the document's scale, what it
// shows (ink, onion skin, ground line, paper), every button drawing, refusals on a hidden layer, and
// strokes that lose their release.
#include <gtest/gtest.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTabletEvent>
#include <cmath>

#include "app/ui/dialogs.h"
#include "tests/ui/pad_rig.h"

namespace {

// What the document keeps of a view position on the 260 px canvas over 160 px: position ÷ 1.625,
// in sixteenths of a pixel.
std::int32_t unit(int view) {
  // View 40 is 24.615 document pixels, times 16 is 393.8, kept as 394. Nothing is clamped, so 290,
  // which lies past the canvas, gives 2855, beyond the document's edge at 160 × 16 = 2560.
  return std::int32_t(std::llround(view / 1.625 * 16.0));
}

int grey(QRgb c) {
  return qGray(c);
}

// Compares channel by channel with an inclusive tolerance and leaves alpha out, so a blended
// colour may be off by a rounding step without failing.
bool near(QRgb got, QRgb want, int tol = 3) {
  return std::abs(qRed(got) - qRed(want)) <= tol && std::abs(qGreen(got) - qGreen(want)) <= tol &&
         std::abs(qBlue(got) - qBlue(want)) <= tol;
}

}  // namespace

TEST(DrawCanvas, ADragDrawsAStrokeAtPositionsOverTheScale) {
  PadRig rig;
  ASSERT_EQ(rig.canvas->width(), 260);
  EXPECT_EQ(rig.canvas->height(), 260) << "keeps the document's aspect";
  EXPECT_DOUBLE_EQ(rig.canvas->scale(), 1.625);

  const std::vector<QPoint> path = {{30, 40}, {50, 47}, {75, 61}, {103, 80}, {140, 99}, {181, 130}};
  rig.drag(path);

  const std::vector<RStroke> s = rig.strokes();
  ASSERT_EQ(s.size(), 1u);
  // Coordinates lie flat as x, y, x, y, so point i is at p[2i] and p[2i + 1]. The whole list is
  // compared exactly: six points must give twelve numbers, and a point dropped, doubled or
  // smoothed on commit would fail.
  std::vector<std::int32_t> want;
  for (QPoint p : path) {
    want.push_back(unit(p.x()));
    want.push_back(unit(p.y()));
  }
  EXPECT_EQ(s[0].p, want);
  EXPECT_EQ(s[0].t, 0);
  EXPECT_EQ(s[0].c, "#1f1f1f");
  // The width is in sixteenths like the positions, so size 5 is stored as 80.
  EXPECT_EQ(s[0].w, 5 * 16);
  EXPECT_EQ(s[0].d, (std::vector<std::int32_t>(path.size() - 1, 16))) << "gaps from the document's clock";
  EXPECT_TRUE(rig.doc->canUndo());

  // The picture: ink along the path, the checker board's white well away from it.
  const QImage shot = rig.canvas->grab().toImage();
  EXPECT_LT(grey(shot.pixel(103, 80)), 70);
  // On the straight line from (140, 99) to (181, 130), x = 160 gives y = 99 + 20 × 31 / 41 =
  // 114.1, so this pixel lies between two recorded points. A size 5 stroke is about 8 px wide in
  // the view, which leaves the curve some room to bend.
  EXPECT_LT(grey(shot.pixel(160, 114)), 70) << "between two points the curve runs on";
  EXPECT_GT(grey(shot.pixel(220, 30)), 200);
}

TEST(DrawCanvas, EveryButtonDrawsAndATapMakesADot) {
  for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    // A fresh rig for each button keeps the expected count at one stroke and lets no earlier dot
    // pass for this one.
    PadRig rig;
    rig.drag({{60, 60}}, b);
    const std::vector<RStroke> s = rig.strokes();
    ASSERT_EQ(s.size(), 1u) << b;
    EXPECT_EQ(s[0].pointCount(), 1);
    EXPECT_TRUE(s[0].d.empty());
    EXPECT_LT(grey(rig.canvas->grab().toImage().pixel(60, 60)), 70) << "the dot shows";
  }
}

TEST(DrawCanvas, ASecondButtonDuringAStrokeKeepsItGoingUntilTheLastIsReleased) {
  PadRig rig;
  rig.press({40, 40});
  rig.move({60, 40});
  // The right button goes down where the last move ended and comes up where the next one ended, so
  // neither event may add a point. The four points expected below are the left press at 40 and the
  // moves to 60, 80 and 100.
  QTest::mousePress(rig.window.windowHandle(), Qt::RightButton, {}, rig.onCanvas({60, 40}));
  rig.settle();
  rig.move({80, 40});
  QTest::mouseRelease(rig.window.windowHandle(), Qt::RightButton, {}, rig.onCanvas({80, 40}));
  rig.settle();
  EXPECT_TRUE(rig.doc->drawing()) << "the left button is still down";
  rig.move({100, 40});
  rig.release({100, 40});
  const std::vector<RStroke> s = rig.strokes();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].pointCount(), 4);
}

TEST(DrawCanvas, APointerThatLeavesTheCanvasKeepsDrawingOutsideIt) {
  PadRig rig;
  rig.press({200, 200});
  rig.move({250, 250});
  rig.move({290, 300});  // beyond the canvas, inside the window
  rig.release({290, 300});
  const std::vector<RStroke> s = rig.strokes();
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].pointCount(), 3);
  // The third point sits at p[4] and p[5]. It must keep its real position outside the document
  // instead of being pulled to the edge.
  EXPECT_EQ(s[0].p[4], unit(290));
  EXPECT_EQ(s[0].p[5], unit(300));
}

TEST(DrawCanvas, TheOnionSkinShowsTheOtherFrameAtItsOpacity) {
  // Plain source-over blending, rounded per channel. Ink over white gives 31 × 0.3 + 255 × 0.7 =
  // 187.8, so 188; the light ink's red over the dark background gives 237 × 0.45 + 31 × 0.55 =
  // 123.7, so 124.
  const auto mix = [](QRgb top, double a, QRgb under) {
    const auto ch = [&](int t, int u) { return int(std::lround(t * a + u * (1 - a))); };
    return qRgb(ch(qRed(top), qRed(under)), ch(qGreen(top), qGreen(under)), ch(qBlue(top), qBlue(under)));
  };
  struct Case {
    QColor bg;
    QRgb onion;        // a pixel fully covered by the other frame's ink
    bool lighterDash;  // the ground line's dashes over the background
  };
  // Ink #1f1f1f at 30 % over white; on a dark background recoloured #EDEAE3 at 45 %.
  const Case cases[] = {
      {QColor(0xff, 0xff, 0xff), mix(0xFF1F1F1F, 0.3, 0xFFFFFFFF), false},
      {QColor(0x1f, 0x1f, 0x1f), mix(0xFFEDEAE3, 0.45, 0xFF1F1F1F), true},
  };
  for (const Case& c : cases) {
    PadRig rig;
    // Size 16 is 26 px wide in the view, so the sampled pixel (120, 130) on the stroke's centre
    // line is fully covered and no soft edge dilutes the blend.
    rig.doc->setSize(16);
    rig.drag({{40, 130}, {120, 130}, {200, 130}});  // on "stand"
    // The stroke has to be drawn before the frame changes: it belongs to "stand", and seen from
    // "walk" it is the other frame's ink.
    rig.doc->setFrame(QStringLiteral("walk"));
    rig.doc->setBg(c.bg);
    rig.settle();
    const QImage shot = rig.canvas->grab().toImage();
    const std::string name = c.bg.name().toStdString();
    EXPECT_TRUE(near(shot.pixel(120, 130), c.onion)) << name << " onion " << std::hex << shot.pixel(120, 130);
    EXPECT_TRUE(near(shot.pixel(40, 30), c.bg.rgb(), 1)) << name << ": the background elsewhere";
    // The ground line at 0.9375 of the height (243.75 here), dashes of 3.6 px every 7.2 px from x = 0.
    const int bgGrey = grey(c.bg.rgb());
    // Row 243 holds the line's position 243.75. The first dash runs from 0 to 3.6 and the next
    // starts at 7.2, so x = 1 falls on ink and x = 5 in the gap.
    const int dash = grey(shot.pixel(1, 243)), gap = grey(shot.pixel(5, 243));
    if (c.lighterDash)
      EXPECT_GT(dash, bgGrey + 30) << name;
    else
      EXPECT_LT(dash, bgGrey - 30) << name;
    EXPECT_NEAR(gap, bgGrey, 2) << name << ": between two dashes";

    // Back on the stroke's own frame it must be neither faded nor recoloured. On the dark
    // background ink and background are both #1f1f1f, so there the limit of 70 tells full ink from
    // the onion's grey of about 122.
    rig.doc->setFrame(QStringLiteral("stand"));
    rig.settle();
    EXPECT_LT(grey(rig.canvas->grab().toImage().pixel(120, 130)), 70) << "its own frame in full";
  }
}

TEST(DrawCanvas, AOneFrameDrawingShowsPaperWithoutOnionOrGround) {
  // Declared before the document and the rig, so the runtime is destroyed after both of them.
  FakeRuntime rt;
  auto doc = std::make_shared<LayerDoc>(rt.runtime, QStringLiteral("throw"), 512, 512, 8,
                                        LayerDocOptions{.bake = true, .sendsRecord = false});
  PadRig rig(QSize(480, 720), doc);
  rig.canvas->setTransparent(false);
  rig.canvas->setPaper(QColor(0xff, 0xf3, 0xc4));
  rig.settle();
  const QImage shot = rig.canvas->grab().toImage();
  const int y = int(0.9375 * rig.canvas->height());
  // A run of 36 neighbouring pixels is checked because a single sample could fall in a gap between
  // two dashes and miss a line that is there.
  for (int x = 4; x < 40; ++x)
    ASSERT_EQ(shot.pixel(x, y), qRgb(0xff, 0xf3, 0xc4)) << "no ground line at " << x;
  EXPECT_EQ(shot.pixel(130, 20), qRgb(0xff, 0xf3, 0xc4));
  // Another note paper changes what is shown, not the drawing.
  const qint64 version = rig.doc->version();
  rig.canvas->setPaper(QColor(0xd8, 0xec, 0xff));
  rig.settle();
  EXPECT_EQ(rig.canvas->grab().toImage().pixel(130, 20), qRgb(0xd8, 0xec, 0xff));
  EXPECT_FALSE(rig.doc->bg());
  EXPECT_EQ(rig.doc->version(), version);
}

TEST(DrawCanvas, AStrokeOnAHiddenLayerIsRefusedWithTheCallback) {
  PadRig rig;
  rig.clickOn(rig.bar->addButton());
  ASSERT_EQ(rig.doc->layers().size(), 2);
  LayerPanel* panel = rig.openSheet();
  ASSERT_TRUE(panel);
  // Row 0 is the layer just added, which is also the active one: hiding it through this row turns
  // active().visible off, and the refusal below names the second layer.
  QWidget* top = panel->findChild<QWidget*>(QStringLiteral("layer-row-0"));
  ASSERT_TRUE(top);
  rig.clickOn(PadRig::buttonTipped(top, QStringLiteral("숨기기")));
  EXPECT_FALSE(rig.doc->active().visible);
  // The sheet has to be gone before the drag, or it would lie between the pointer and the canvas.
  // The advance gives it time to close, and the popup count confirms it.
  rig.key(Qt::Key_Escape);
  rig.advance(400);
  ASSERT_EQ(rig.host->popupCount(), 0);
  EXPECT_EQ(rig.bar->tags(), QStringList{QStringLiteral("숨김")});

  // Adding and hiding a layer may have left undo steps of their own, so the refused drag is held
  // against the state just before it and not against a fixed value.
  const bool couldUndo = rig.doc->canUndo();
  rig.drag({{40, 40}, {80, 80}, {120, 90}});
  // The list holds one name for the whole drag: the refusal comes once, not again with each move.
  // Both layers are then checked, so the stroke has not slipped onto the visible one either.
  EXPECT_EQ(rig.refusedOn, QStringList{QStringLiteral("레이어 2")});
  EXPECT_TRUE(rig.strokes(0).empty());
  EXPECT_TRUE(rig.strokes(1).empty());
  EXPECT_EQ(rig.doc->canUndo(), couldUndo);
  EXPECT_FALSE(rig.doc->drawing());
}

TEST(DrawCanvas, ALostReleaseEndsTheStroke) {
  struct Way {
    const char* name;
    // Takes the press away from the canvas without releasing the button. It runs when the stroke
    // already has three points, and it must not add a fourth.
    std::function<void(PadRig&)> lose;
  };
  const Way ways[] = {
      {"the window loses focus",
       [](PadRig& r) {
         // Delivered straight to the canvas, so the test does not depend on the platform really
         // moving the focus. sendEvent returns once the event is handled, which is why it may live
         // on the stack.
         QEvent e(QEvent::WindowDeactivate);
         QCoreApplication::sendEvent(r.canvas, &e);
       }},
      {"a dialog opens over the page",
       [](PadRig& r) {
         DialogArgs a;
         a.text = QStringLiteral("?");
         dialogs::open(r.page, a);
       }},
      {"the window hides", [](PadRig& r) { r.window.hide(); }},
      {"the canvas is disabled", [](PadRig& r) { r.canvas->setEnabled(false); }},
      {"another widget takes the mouse",
       [](PadRig& r) {
         auto* other = new QPushButton(QStringLiteral("x"), r.page);
         other->setGeometry(0, 0, 40, 20);
         other->show();
         // While the button holds the mouse, the move to (120, 120) goes to it and not to the
         // canvas. The count of three points below shows that it did not reach the stroke.
         other->grabMouse();
         r.move({120, 120});
         other->releaseMouse();
       }},
  };
  for (const Way& w : ways) {
    PadRig rig;
    rig.press({40, 40});
    rig.move({60, 50});
    rig.move({80, 70});
    ASSERT_TRUE(rig.doc->drawing()) << w.name;
    EXPECT_FALSE(rig.doc->canUndo()) << "undo waits for the stroke";
    w.lose(rig);
    rig.settle();
    EXPECT_FALSE(rig.doc->drawing()) << w.name;
    const std::vector<RStroke> s = rig.strokes();
    ASSERT_EQ(s.size(), 1u) << w.name << ": what was drawn is kept";
    // The press and the two moves, and nothing from the way the stroke was lost.
    EXPECT_EQ(s[0].pointCount(), 3) << w.name;
    EXPECT_TRUE(rig.doc->canUndo()) << w.name;
    // The release that comes late, or never, changes nothing.
    if (rig.window.isVisible() && rig.canvas->isEnabled()) {
      // For the ways that leave the canvas visible and enabled, this is the first release of the
      // button pressed above. It arrives after the stroke was committed, so it must neither extend
      // that stroke nor begin another.
      rig.move({100, 90});
      rig.release({100, 90});
    }
    EXPECT_EQ(rig.strokes().size(), 1u) << w.name;
  }
}

TEST(DrawCanvas, OnASheetAStrokeOutlivesAnotherPopupClosing) {
  UiRig rig(QSize(480, 760));
  DialogArgs a;
  a.text = QStringLiteral("?");
  // Opened before the sheet, so it lies below it and can be closed while the sheet has the
  // pointer.
  Popup* below = dialogs::open(rig.page, a);
  auto doc = charDoc(rig.rt.runtime);
  auto* canvas = new DrawCanvas(doc);
  Popup* sheet = rig.host->openSheet(canvas);
  // The sheet must have come to rest before positions are mapped, because the lambda below asks
  // for the canvas's place in the window at each call.
  rig.advance(400);
  const auto at = [&](QPoint p) { return canvas->mapTo(&rig.window, p); };
  QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, at({40, 40}));
  QTest::mouseMove(rig.window.windowHandle(), at({60, 50}));
  rig.settle();
  // Closes the lower popup with the button still down on the canvas. If this ended the stroke, the
  // move to (80, 60) would be missing from the three points counted at the end.
  below->finish();
  rig.settle();
  EXPECT_TRUE(doc->drawing()) << "a popup closing takes no pointer";
  QTest::mouseMove(rig.window.windowHandle(), at({80, 60}));
  QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, at({80, 60}));
  rig.settle();
  ASSERT_FALSE(doc->drawing());
  const StrokeList list = doc->layers()[0].at(QStringLiteral("stand"));
  ASSERT_TRUE(list && list->size() == 1);
  EXPECT_EQ((*list)[0]->pointCount(), 3);
  sheet->finish();
}

// Watches the canvas's paint events.
class PaintSpy : public QObject {
 public:
  QList<QRect> rects;

 protected:
  // Returning false passes the event on, so the canvas still paints itself while being watched.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects << static_cast<QPaintEvent*>(e)->rect();
    return false;
  }
};

TEST(DrawCanvas, WhileDrawingOnlyTheStrokesSurroundingsArePainted) {
  PadRig rig;
  rig.drag({{150, 150}, {200, 200}});  // something under the next stroke's layer buffers
  PaintSpy spy;
  // Installed after the first stroke, whose commit would otherwise put a repaint of the whole
  // canvas into the list.
  rig.canvas->installEventFilter(&spy);
  rig.press({40, 40});
  rig.move({50, 44});
  rig.move({60, 50});
  ASSERT_FALSE(spy.rects.isEmpty());
  // The stroke spans 40 to 60 across and 40 to 50 down. The allowed rectangle covers x 20 to 79
  // and y 20 to 69, about 20 px around it, while half the pen's width is only about 4 px.
  for (const QRect& r : spy.rects)
    EXPECT_TRUE(QRect(20, 20, 60, 50).contains(r))
        << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  spy.rects.clear();
  rig.release({60, 50});
  ASSERT_FALSE(spy.rects.isEmpty());
  EXPECT_EQ(spy.rects.last(), rig.canvas->rect()) << "a commit repaints the whole canvas";
  // Read last, because grab() paints the canvas as well and would add to the recorded rectangles.
  EXPECT_LT(grey(rig.canvas->grab().toImage().pixel(50, 44)), 70);
}

TEST(DrawCanvas, FingersAndPensDrawToo) {
  // A second finger starts a new stroke in place of the running one; the first finger lifted ends it.
  {
    PadRig rig;
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice* screen = device.get();
    QWindow* win = rig.window.windowHandle();
    // Each touchEvent() temporary sends its event when the statement ends, so one line is one
    // event, and the points chained on a line arrive together.
    QTest::touchEvent(win, screen).press(0, rig.onCanvas({30, 30}));
    QTest::touchEvent(win, screen).move(0, rig.onCanvas({50, 30}));
    QTest::touchEvent(win, screen).stationary(0).press(1, rig.onCanvas({100, 100}));
    QTest::touchEvent(win, screen).move(0, rig.onCanvas({60, 30})).move(1, rig.onCanvas({120, 100}));
    QTest::touchEvent(win, screen).release(0, rig.onCanvas({60, 30})).stationary(1);
    QTest::touchEvent(win, screen).move(1, rig.onCanvas({140, 100}));
    QTest::touchEvent(win, screen).release(1, rig.onCanvas({140, 100}));
    rig.settle();
    const std::vector<RStroke> s = rig.strokes();
    ASSERT_EQ(s.size(), 1u) << "the first finger's stroke was replaced, not kept";
    ASSERT_GE(s[0].pointCount(), 2);
    // The stroke begins at the second finger's press. Had the first finger's points at 30 and 50
    // been kept, they would stand here instead.
    EXPECT_EQ(s[0].p[0], unit(100));
    EXPECT_EQ(s[0].p[1], unit(100));
    EXPECT_EQ(s[0].p[2], unit(60)) << "the first finger's move extends the new stroke";
    EXPECT_EQ(s[0].pointCount(), 3) << "the other finger's later moves do nothing";
  }
  {
    PadRig rig;
    // Static, so the device outlives the rig and the events that point to it.
    static const QPointingDevice pen(
        QStringLiteral("pen"), 1001, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    // Hands the event to the canvas itself, with both local and global positions. The held buttons
    // tell drawing from hovering: they are empty on the release and on the move after it.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
      const QPointF local(at), global(rig.canvas->mapToGlobal(at));
      QTabletEvent e(type, &pen, local, global, 0.5, 0, 0, 0, 0, 0, {}, Qt::LeftButton, held);
      QCoreApplication::sendEvent(rig.canvas, &e);
    };
    send(QEvent::TabletPress, {40, 60}, Qt::LeftButton);
    send(QEvent::TabletMove, {70, 60}, Qt::LeftButton);
    send(QEvent::TabletMove, {100, 60}, Qt::LeftButton);
    send(QEvent::TabletRelease, {100, 60}, Qt::NoButton);
    send(QEvent::TabletMove, {130, 60}, Qt::NoButton);  // hovering
    rig.settle();
    const std::vector<RStroke> s = rig.strokes();
    ASSERT_EQ(s.size(), 1u);
    // The press at 40 and the moves to 70 and 100. The release repeats the last position, and the
    // hover at 130 comes after the end, so neither adds a point.
    EXPECT_EQ(s[0].pointCount(), 3);
    EXPECT_EQ(s[0].p[4], unit(100));
  }
}
