// The share controls on their own: the button's states, the tile placement over characters, the viewers'
// choice and titles, the picker's sections, and the widgets that paint frames and pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QTextDocument>

#include "app/scene/floor_scene.h"
#include "app/screens/live_video_layer.h"
#include "app/screens/share_parts.h"
#include "app/screens/share_picker.h"
#include "app/screens/share_toggle.h"
#include "app/screens/share_viewer_panel.h"
#include "app/ui/overlay_host.h"
#include "app/ui/plain_text.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/capture.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

using namespace share_parts;

namespace {

// The colour is taken with its alpha. The default of 64×36 has the 16:9 shape of a usual screen.
QImage solid(QRgb colour, int w = 64, int h = 36) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor::fromRgba(colour));
  return img;
}

// Compares channel by channel and leaves alpha out. The limit is inclusive: with the default of
// 24, a green of 231 still passes for 255 and 230 does not. This allows for what scaling and
// smoothing do to a grabbed picture.
bool near(QRgb a, QRgb b, int tol = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

}  // namespace

TEST(ShareParts, ButtonLookFollowsLiveFirstThenRegion) {
  // The third row has a live share and a region share at once and expects the live text, which
  // pins the order of precedence. The last row has the region share alone, so its size and picture
  // count appear.
  const struct {
    ShareStatus s;
    Icon icon;
    const char* tooltip;
    bool active;
  } cases[] = {
      {{}, Icon::cast, "화면 공유 — 라이브(화면·창) 또는 구역 사진", false},
      {{true, "모니터 1", 0}, Icon::castOff, "라이브 끄기 (모니터 1, 보는 사람 0)", true},
      {{true, "메모장", 3, true, 800, 600, 9}, Icon::castOff, "라이브 끄기 (메모장, 보는 사람 3)", true},
      {{false, {}, 0, true, 800, 600, 12}, Icon::castOff, "화면 공유 끄기 (800×600, 12장)", true},
  };
  for (const auto& c : cases) {
    const ButtonLook l = buttonLook(c.s);
    EXPECT_EQ(l.tooltip, QString::fromUtf8(c.tooltip));
    EXPECT_EQ(l.icon, c.icon) << c.tooltip;
    EXPECT_EQ(l.active, c.active) << c.tooltip;
  }
}

TEST(ShareParts, TilesStayOnTheLayer) {
  // Worked through for the first row: the tile is 160×96 and centred, so left is 200 − 80 = 120,
  // and its bottom stays 10 above the head, so top is 300 − 96 − 10 = 194. At head height 40 that
  // top would be −66 and is raised to the margin of 4. On a width of 150 the right limit, 150 −
  // 164, is negative, and the left margin wins.
  const struct {
    double hx, hy, width;
    QRectF want;
  } cases[] = {
      {200, 300, 400, {120, 194, 160, 96}},  // centred above the head
      {10, 300, 400, {4, 194, 160, 96}},     // far left
      {395, 300, 400, {236, 194, 160, 96}},  // far right: W − 164
      {80, 300, 150, {4, 194, 160, 96}},     // narrower than 168: always 4
      {200, 40, 400, {120, 4, 160, 96}},     // near the top: over the character
  };
  for (const auto& c : cases)
    EXPECT_EQ(tileRect(c.hx, c.hy, c.width), c.want) << c.hx << "," << c.hy << " on " << c.width;
}

TEST(ShareParts, ViewerChoiceAndTitles) {
  // A received feed wins over everything. Without one, ownLive needs both of the other flags;
  // either of them alone leads to the region viewer.
  EXPECT_EQ(chooseViewer(true, true, true), Viewer::live) << "a received feed wins";
  EXPECT_EQ(chooseViewer(false, true, true), Viewer::ownLive);
  EXPECT_EQ(chooseViewer(false, true, false), Viewer::region);
  EXPECT_EQ(chooseViewer(false, false, true), Viewer::region) << "the own region share";

  // The name is not used in the title of one's own screen. For others, the third argument
  // separates a running share from one that ended, and the fourth a picture that has come from one
  // still being connected.
  EXPECT_EQ(liveTitle(true, "미나", true, true), QStringLiteral("내 화면 · 라이브"));
  EXPECT_EQ(liveTitle(false, "준", true, false), QStringLiteral("준 화면 · 라이브 — 연결 중…"));
  EXPECT_EQ(liveTitle(false, "준", false, false), QStringLiteral("준 화면 · 라이브 — 끝났어요"));
  EXPECT_EQ(regionTitle("준", true), QStringLiteral("준 님의 화면"));
  EXPECT_EQ(regionTitle("준", false), QStringLiteral("준 님의 화면 — 공유가 끝났어요"));
}

TEST(ShareParts, PickerOffersScreensThenTitledWindowsInOrder) {
  // Screens and windows are mixed on purpose, with an untitled one of each kind. The untitled
  // screen is kept and gets a general label, while the blank window is dropped.
  const QList<PickerSource> all{
      {"w1", "메모장", true, {}},    {"s1", "", false, {}},        {"w2", "   ", true, {}},
      {"s2", "모니터 2", false, {}}, {"w3", "브라우저", true, {}},
  };
  const PickerSections s = splitSources(all);
  // The sections hold positions in the list passed in, not copies of the sources, so both keep the
  // order of that list.
  EXPECT_EQ(s.screens, (QList<int>{1, 3}));
  EXPECT_EQ(s.windows, (QList<int>{0, 4})) << "a window of blanks is not offered";
  EXPECT_EQ(sourceLabel(all[1]), QStringLiteral("화면"));
  EXPECT_EQ(sourceLabel(all[3]), QStringLiteral("모니터 2"));
}

TEST(ShareParts, PaintImageFitsOrCoversWithoutMirroring) {
  // Left half red, right half blue: a mirror would swap them.
  QImage src(40, 20, QImage::Format_ARGB32_Premultiplied);
  src.fill(Qt::blue);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      src.setPixel(x, y, 0xFFFF0000);
  // Fitted, the 40×20 picture grows by 2.5 to 100×50 and covers rows 25 to 75. Row 10 therefore
  // stays white, and row 50 shows red on the left and blue on the right.
  QImage fit(100, 100, QImage::Format_ARGB32_Premultiplied);
  fit.fill(Qt::white);
  {
    // The painter lives in its own block, so it has finished with the image before the pixels are
    // read.
    QPainter p(&fit);
    paintImage(p, QRectF(0, 0, 100, 100), src, false, false);
  }
  EXPECT_EQ(fit.pixel(50, 10), 0xFFFFFFFF) << "fit leaves bars above and below";
  EXPECT_EQ(fit.pixel(10, 50), 0xFFFF0000);
  EXPECT_EQ(fit.pixel(90, 50), 0xFF0000FF);
  QImage cover(100, 100, QImage::Format_ARGB32_Premultiplied);
  cover.fill(Qt::white);
  {
    QPainter p(&cover);
    paintImage(p, QRectF(0, 0, 100, 100), src, true, false);
  }
  // Scaled to 200 × 100 and centred: the halves meet in the middle, the ends are cut off.
  EXPECT_EQ(cover.pixel(10, 2), 0xFFFF0000) << "cover fills every pixel";
  // Covering scales by 5 and cuts 50 pixels from each side, so x = 90 is column 140 of 200, or
  // column 28 of the source, in the blue half.
  EXPECT_EQ(cover.pixel(90, 99), 0xFF0000FF);
}

// ---- the button ----

TEST(ShareToggle, FollowsTheSharesAndTapsAlways) {
  UiRig rig;
  ShareStatus status;
  Notifier changes;
  int taps = 0;
  for (bool compact : {false, true}) {
    // Reset before the button is built, because its first look comes from this status and the
    // previous round left both shares on.
    status = {};
    auto* b =
        new ShareToggleButton([&] { return status; }, changes.changes(), [&] { ++taps; }, compact, rig.page);
    b->move(20, 20);
    b->show();
    rig.settle();
    EXPECT_EQ(b->toolTip(), QStringLiteral("화면 공유 — 라이브(화면·창) 또는 구역 사진"));
    EXPECT_EQ(b->cornerText(), QString()) << "no dot while idle";
    const QImage idle = b->grab().toImage();

    status.region = true;
    status.w = 320;
    status.h = 200;
    status.sent = 4;
    // The button holds a function that reads the status, not a copy of it, so the new values show
    // once the change is announced.
    changes.notify();
    EXPECT_EQ(b->toolTip(), QStringLiteral("화면 공유 끄기 (320×200, 4장)"));
    EXPECT_TRUE(b->isEnabled());
    const QImage active = b->grab().toImage();
    EXPECT_NE(idle, active);
    if (compact) {
      // The light red cell behind the red icon.
      EXPECT_TRUE(near(active.pixel(2, active.height() / 2), ShareToggleButton::kActiveFill, 6));
      saveScreen(*b, QStringLiteral("share_button_compact_on"));
    } else {
      EXPECT_EQ(b->cornerText(), QStringLiteral("•"));
      saveScreen(*b, QStringLiteral("share_button_round_on"));
    }

    // The region share is left on, so the tooltip has to change because live takes precedence and
    // not because the region went away.
    status.live = true;
    status.source = QStringLiteral("모니터 1");
    status.viewers = 2;
    changes.notify();
    EXPECT_EQ(b->toolTip(), QStringLiteral("라이브 끄기 (모니터 1, 보는 사람 2)"));
    rig.clickOn(b);
    // Deleted inside the loop, so that the next button stands alone on the page at the same place.
    // Each round adds one tap, which makes the total of 2.
    delete b;
  }
  EXPECT_EQ(taps, 2);
}

// ---- the live video layer ----

namespace {

// A scene with one local and two remote characters, and the tile layer lying over a plain floor
// widget. A test changes entries and calls notifier.notify() to make the layer read them again.
struct LayerRig {
  LayerRig() : scene(rig.rt.runtime, 5) {
    scene.resize(360, 480, 1);
    scene.setLocal(7, scenetest::block(0xFF80C080));
    scene.setRemote(9, scenetest::block(0xFF8080C0));
    scene.setRemote(11, scenetest::block(0xFFC08080));
    scene.updateRemote(9, ScenePos{0.05, 0, 1});
    scene.updateRemote(11, ScenePos{0.7, 0, 1});
    // 120 steps of a sixtieth make two seconds of scene time, so the characters are placed and at
    // rest before the first tile is measured.
    for (int i = 0; i < 120; ++i)
      scene.update(1.0 / 60);
    LiveVideoLayer::Feed feed;
    // Returns the list as it is at the moment of asking. The lambdas hold this, so the rig must
    // not be copied or moved while the layer is alive.
    feed.entries = [this] { return entries; };
    feed.changes = notifier.changes();
    feed.onTap = [this](QWidget*, qint64 uid) { taps << uid; };
    floor = new QWidget(rig.page);
    floor->setGeometry(0, 0, 360, 480);
    floor->show();
    // The layer is a child of floor, so deleting floor in the destructor takes the layer along
    // while the scene it refers to still exists.
    layer = new LiveVideoLayer(scene, rig.rt.runtime, feed, floor);
    layer->setGeometry(floor->rect());
    layer->show();
    rig.settle();
  }
  // The layer clears the boxes it placed when it goes: before the scene does.
  ~LayerRig() { delete floor; }
  // The order of these members matters. They are built from top to bottom, and scene's constructor
  // already uses the runtime inside rig; on the way out they go in reverse, so scene is destroyed
  // before rig.
  UiRig rig{QSize(360, 480)};
  FloorScene scene;
  Notifier notifier;
  QList<LiveTileEntry> entries;
  QList<qint64> taps;
  QWidget* floor;
  LiveVideoLayer* layer;
};

}  // namespace

TEST(LiveVideoLayer, TilesSitOverTheirCharactersAndLeaveNoBoxBehind) {
  LayerRig r;
  EXPECT_FALSE(r.layer->ticking()) << "idle without a live share";
  // The four entries cover the cases: the local user, a remote one with a frame, a remote one
  // whose picture has not come, and a user without a character in the scene.
  r.entries = {{7, solid(0xFF00FF00), true, true},
               {9, solid(0xFFFF0000), true, true},
               {11, QImage(), true, false},
               {40, solid(0xFF0000FF), true, true}};
  r.notifier.notify();
  ASSERT_TRUE(r.layer->ticking());
  ASSERT_EQ(r.layer->tiles().size(), 3) << "user 40 has no character here";
  for (const LiveTile& t : r.layer->tiles()) {
    // The head can be read without a check because a tile exists only for a character that has
    // one.
    const QPointF head = *r.scene.charHead(int(t.entry.uid));
    EXPECT_EQ(t.rect, tileRect(head.x(), head.y(), 360)) << t.entry.uid;
    // The scene knows the tile as a box of its own, so a point just inside the tile's lower edge
    // counts as hit.
    EXPECT_TRUE(r.scene.hitTest(t.rect.center().x(), t.rect.bottom() - 2)) << t.entry.uid;
  }
  EXPECT_EQ(r.layer->tiles()[1].rect.left(), 4) << "user 9 stands at the far left";

  // What the tiles show: the green frame, the red frame, "connecting" on black.
  const QImage shot = saveScreen(*r.floor, QStringLiteral("share_tiles_layer"));
  // The tiles keep the order of the entries, so the indexes stand for users 7, 9 and 11.
  const QRectF own = r.layer->tiles()[0].rect, nine = r.layer->tiles()[1].rect,
               eleven = r.layer->tiles()[2].rect;
  EXPECT_TRUE(near(shot.pixel(own.bottomRight().toPoint() - QPoint(6, 6)), 0xFF00FF00)) << "under 9's tile";
  EXPECT_TRUE(near(shot.pixel(nine.center().toPoint() + QPoint(40, 30)), 0xFFFF0000));
  // Sampled away from the centre, where the text is drawn. The offset of 60 and 35 stays inside,
  // as half a tile is 80×48.
  EXPECT_TRUE(near(shot.pixel(eleven.center().toPoint() + QPoint(60, 35)), 0xFF000000));

  // The character walks: the next tick follows it.
  const QRectF before = r.layer->tiles()[2].rect;
  r.scene.updateRemote(11, ScenePos{0.4, 0, -1});
  for (int i = 0; i < 150; ++i) {
    r.rig.rt.clock.advance(16);
    r.scene.update(1.0 / 60);
  }
  // Moving the character does not call the notifier. The layer finds the new head position on its
  // own repaint timer, so one period has to pass.
  r.rig.advance(LiveVideoLayer::kRepaintMs);
  EXPECT_LT(r.layer->tiles()[2].rect.left(), before.left() - 40);

  // A tap on a tile opens that user's share; the floor beside it is not the layer's.
  r.rig.clickAt(r.floor->mapTo(&r.rig.window, r.layer->tiles()[2].rect.center().toPoint()));
  EXPECT_EQ(r.taps, QList<qint64>{11});
  // The point lies inside the layer's rectangle but on no tile, and the widget found there is the
  // floor: the layer must not swallow clicks meant for what lies below it.
  EXPECT_EQ(QApplication::widgetAt(r.floor->mapToGlobal(QPoint(180, 470))), r.floor);

  // The last feed goes: one rebuild, no tiles, no boxes, no timer.
  const QRectF gone = r.layer->tiles()[1].rect;
  r.entries.clear();
  r.notifier.notify();
  EXPECT_FALSE(r.layer->ticking());
  EXPECT_TRUE(r.layer->tiles().isEmpty());
  EXPECT_FALSE(r.scene.hitTest(gone.center().x(), gone.top() + 2));
}

// A friend who goes behind the door takes its tile along: the door hides the character and its taps, so a
// tile left floating there would answer nothing. Coming out brings the tile back.
TEST(LiveVideoLayer, ACharacterBehindTheDoorHasNoTile) {
  LayerRig r;
  r.entries = {{9, solid(0xFFFF0000), true, true}, {11, solid(0xFF00FF00), true, true}};
  r.notifier.notify();
  ASSERT_EQ(r.layer->tiles().size(), 2);
  const QRectF was = r.layer->tiles()[1].rect;
  // Steps the scene until the head disappears or returns, for at most 1200 steps or 20 seconds of
  // scene time, so a character that never arrives ends in a failed assert and not in an endless
  // loop. The entries do not change, so the layer has to notice at its next repaint.
  const auto walk = [&](bool inside) {
    r.scene.setCharDoor(11, inside);
    for (int i = 0; i < 1200 && r.scene.charHead(11).has_value() == inside; ++i) {
      r.rig.rt.clock.advance(16);
      r.scene.update(1.0 / 60);
    }
    r.rig.advance(LiveVideoLayer::kRepaintMs);
  };
  walk(true);
  ASSERT_FALSE(r.scene.charHead(11).has_value()) << "never went in";
  ASSERT_EQ(r.layer->tiles().size(), 1);
  // User 11's entry is still in the list. Only its tile has gone, and the remaining one must be
  // that of user 9.
  EXPECT_EQ(r.layer->tiles()[0].entry.uid, 9);
  EXPECT_FALSE(r.scene.hitTest(was.center().x(), was.center().y())) << "no box left where the tile was";
  walk(false);
  ASSERT_TRUE(r.scene.charHead(11).has_value()) << "never came out";
  ASSERT_EQ(r.layer->tiles().size(), 2);
  EXPECT_EQ(r.layer->tiles()[1].entry.uid, 11);
}

// ---- the picker and the kind chooser ----

// A window's title is whatever its program set: the tile's tooltip shows it as written, never as markup.
TEST(SharePicker, ATileTooltipShowsTheWindowTitleAsWritten) {
  // The first title looks like markup, the second contains entities that must not be decoded, and
  // the third is plain. All three have to read the same in the tooltip as in the list.
  const QString titles[] = {
      QStringLiteral("<b>회의</b><img src=\"file:///etc/hostname\">"),
      QStringLiteral("a &amp; b &lt;c&gt;"),
      QStringLiteral("메모장"),
  };
  for (const QString& title : titles) {
    SourceTile tile(PickerSource{"w1", title, true, {}});
    const QString tip = tile.toolTip();
    QTextDocument shown;
    // Qt decides in this same way whether a tooltip is rich text, so the document holds what the
    // user would really see.
    if (Qt::mightBeRichText(tip))
      shown.setHtml(tip);
    else
      shown.setPlainText(tip);
    // A long run gets invisible break opportunities, nothing that shows.
    EXPECT_EQ(shown.toPlainText().remove(QChar(0x200B)), title) << title.toStdString();
    EXPECT_EQ(plain_text::fromTip(tip), title) << title.toStdString();
  }
}

TEST(SharePicker, TilesAnswerTheirSourceAndCancelAnswersNothing) {
  UiRig rig(QSize(820, 700));
  QImage thumb(320, 180, QImage::Format_ARGB32_Premultiplied);
  thumb.fill(QColor(0x4A, 0x7F, 0xB5));
  // Five sources give four tiles, because the window with a blank title is left out. The tiles are
  // s1, s2, w1 and w3, screens first.
  const QList<PickerSource> all{
      {"s1", "모니터 1", false, thumb},
      {"s2", "", false, {}},
      {"w1", "아주 긴 제목의 문서 편집기 창 — 회의록 초안 (2026년 12월 15일) 최종의 최종", true, thumb},
      {"w2", " ", true, thumb},
      {"w3", "메모장", true, QImage(320, 120, QImage::Format_ARGB32_Premultiplied)},
  };
  // 2 picks the third tile, the window w1, which is also at index 2 in the full list since the
  // dropped window comes after it. −1 stands for the cancel button.
  for (int pick : {2, -1}) {
    auto* panel = new SourcePickerPanel(all);
    PopupOptions o;
    o.bareWidth = panel->sizeHint().width();
    Popup* popup = rig.host->openDialog(panel, o);
    rig.advance(400);
    EXPECT_EQ(panel->captions(), (QStringList{"화면", "창"}));
    ASSERT_EQ(panel->tiles().size(), 4);
    EXPECT_EQ(panel->tiles()[1]->label(), QStringLiteral("화면"));
    if (pick < 0) {
      saveScreen(rig.window, QStringLiteral("share_source_picker"));
      rig.clickOn(panel->cancelButton());
    } else {
      rig.clickOn(panel->tiles()[pick]);
    }
    // The popup is passed as a parameter because a coroutine copies its parameters into its own
    // frame, while a capture would die with the temporary lambda. The click has already answered,
    // so the task is done at once.
    auto c = capture([](Popup* p) -> QCoro::Task<std::any> { co_return co_await p->result(); }(popup));
    ASSERT_TRUE(c.done());
    if (pick < 0)
      EXPECT_FALSE(c.get().has_value());
    else
      EXPECT_EQ(resultAs<int>(c.get()), 2) << "the index in the list given";
    // Lets the closed dialog finish before the next round opens another one.
    rig.advance(400);
  }
}

TEST(SharePicker, KindChooserAnswersLiveOrRegion) {
  UiRig rig;
  // Each round builds new choices and opens them in a new dialog, since a click answers and ends
  // the one before. The order of the options is part of the check: 0 has to answer live, 1 region.
  for (int i : {0, 1}) {
    QWidget* body = share_picker::kindChoices();
    Popup* popup = rig.host->openDialog(body);
    rig.advance(400);
    const auto options = share_picker::kindOptions(body);
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0]->title(), QStringLiteral("라이브 — 화면이나 창을 골라 영상으로"));
    EXPECT_EQ(options[1]->subtitle(), QStringLiteral("초당 4장. 화면 일부만 딱 잘라 보여 줄 때"));
    rig.clickOn(options[i]);
    auto c = capture([](Popup* p) -> QCoro::Task<std::any> { co_return co_await p->result(); }(popup));
    ASSERT_TRUE(c.done());
    EXPECT_EQ(resultAs<share_picker::ShareKind>(c.get()),
              i == 0 ? share_picker::ShareKind::live : share_picker::ShareKind::region);
    rig.advance(400);
  }
}

// ---- the viewer panels ----

TEST(ShareViewerPanel, ShowsTheFramesItIsGiven) {
  UiRig rig(QSize(700, 520));
  auto* live = new ShareViewerPanel(ShareViewerPanel::Kind::live, rig.page);
  live->setGeometry(10, 10, 640, 420);
  live->show();
  live->setLive({"준 화면 · 라이브 — 연결 중…", false, true, QImage()});
  EXPECT_EQ(live->dotColour(), 0xFF8C877Du) << "grey while connecting";
  // Two colours in a row show that a new frame replaces the one before it; a panel that kept its
  // first picture would fail on green.
  for (QRgb colour : {0xFFFF0000u, 0xFF00FF00u}) {
    live->setLive({"준 화면 · 라이브", true, true, solid(colour, 160, 90)});
    rig.settle();
    const QImage shot = live->grab().toImage();
    const QPoint mid = live->video()->geometry().center();
    EXPECT_TRUE(near(shot.pixel(mid), colour)) << std::hex << colour;
  }
  EXPECT_EQ(live->dotColour(), pal::accent);
  // A green frame is handed over together with the ended state, and the panel has to ignore it.
  // The sample is taken well off the centre, where the text stands.
  live->setLive({"준 화면 · 라이브 — 끝났어요", false, false, solid(0xFF00FF00)});
  rig.settle();
  EXPECT_TRUE(
      near(live->grab().toImage().pixel(live->video()->geometry().center() + QPoint(150, 60)), 0xFF000000))
      << "no renderer: black with its text";
  EXPECT_EQ(live->video()->emptyText(), QStringLiteral("지금은 오는 영상이 없어요"));
  delete live;

  auto* region = new ShareViewerPanel(ShareViewerPanel::Kind::region, rig.page);
  region->setGeometry(10, 10, 640, 420);
  region->show();
  // A share that is on but has sent no picture yet shows its size as 0×0 and keeps the dot.
  region->setRegion({"준 님의 화면", true, 0, 0, QImage()});
  EXPECT_EQ(region->sizeText(), QStringLiteral("0×0"));
  EXPECT_TRUE(region->dotShown());
  region->setRegion({"준 님의 화면", true, 640, 400, solid(0xFF0000FF, 640, 400)});
  rig.settle();
  EXPECT_TRUE(near(region->grab().toImage().pixel(region->picture()->geometry().center()), 0xFF0000FF));
  // Once the share has ended, the size text becomes empty, not 0×0, and the dot goes.
  region->setRegion({"준 님의 화면 — 공유가 끝났어요", false, 0, 0, QImage()});
  EXPECT_FALSE(region->dotShown());
  EXPECT_EQ(region->sizeText(), QString());
  EXPECT_EQ(region->picture()->emptyText(), QStringLiteral("지금은 오는 화면이 없어요"));
}
