/*
 * Drives the walking preview and the character tile in a test window whose clock the tests advance
 * by hand, so steps and long presses fall at exact times. Futures of PNG bytes go to
 * frames().setSources, a worker decodes them, and spinUntil waits for that before pixels are read.
 * Red standing and blue walking figures let the colour of one pixel tell which frame is up. The
 * tile tests add mouse input, dimming and saved screens.
 */
#include <gtest/gtest.h>

#include <QPromise>

#include "app/screens/character_rules.h"
#include "app/screens/character_tile.h"
#include "app/ui/char_avatar.h"
#include "assets/presets.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/fake_characters.h"
#include "tests/support/pictures.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/ui/ui_rig.h"

namespace {

// The result lives in state shared with the future, so the local promise may go away. finish()
// must come before that, since a promise destroyed unfinished cancels its future.
QFuture<QByteArray> ready(const QByteArray& bytes) {
  QPromise<QByteArray> p;
  p.start();
  p.addResult(bytes);
  p.finish();
  return p.future();
}

QFuture<QByteArray> failed() {
  QPromise<QByteArray> p;
  p.start();
  p.setException(std::make_exception_ptr(std::runtime_error("gone")));
  p.finish();
  return p.future();
}

const QByteArray kStand = FakeCharacters::figurePng(Qt::red);
const QByteArray kWalk = FakeCharacters::figurePng(Qt::blue);

// Samples ten pixels below the middle, so a 120 x 120 image is read at (60, 70). The image must be
// more than 20 pixels high, or the point falls outside it.
QRgb centreOf(const QImage& image) {
  return image.pixel(image.width() / 2, image.height() / 2 + 10);
}

}  // namespace

TEST(WalkPreview, ShowsWhatItHasAndWalksOnlyWithTwoFrames) {
  struct Case {
    const char* what;
    QFuture<QByteArray> stand, walk;
    bool walks;
    QRgb still;  // the colour at the figure's middle while standing
  };
  const QRgb doll = centreOf(widgets::defaultCharImage());
  const Case cases[] = {
      {"both frames", ready(kStand), ready(kWalk), true, qRgb(255, 0, 0)},
      {"no walking frame stands still", ready(kStand), ready({}), false, qRgb(255, 0, 0)},
      {"a failed walking frame stands still", ready(kStand), failed(), false, qRgb(255, 0, 0)},
      {"neither shows the doll", ready({}), failed(), false, doll},
      {"undecodable bytes show the doll", ready("not a png"), ready({}), false, doll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiRig rig;
    auto* preview = new WalkPreview(rig.rt.clock, 76, rig.page);
    preview->frames().setSources(QStringLiteral("k"), c.stand, c.walk);
    preview->show();
    ASSERT_TRUE(spinUntil([&] { return preview->frames().loaded(); }));
    EXPECT_EQ(centreOf(preview->frames().image()) & 0xFFFFFF, c.still & 0xFFFFFF);
    // One step brings up the walking frame if there is one, and the next goes back to standing. A
    // preview without two frames answers false both times.
    rig.advance(WalkFrames::kStepMs);
    EXPECT_EQ(preview->frames().showWalk(), c.walks);
    if (c.walks) {
      EXPECT_EQ(centreOf(preview->frames().image()) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
    }
    rig.advance(WalkFrames::kStepMs);
    EXPECT_FALSE(preview->frames().showWalk());
  }
}

// A preview shown on the rig's page, one step after it started.
static WalkPreview* walkingPreview(UiRig& rig) {
  auto* preview = new WalkPreview(rig.rt.clock, 60, rig.page);
  preview->frames().setSources(QStringLiteral("a"), ready(kStand), ready(kWalk));
  preview->show();
  // EXPECT, because ASSERT returns without a value and would not compile in a function that
  // returns a pointer.
  EXPECT_TRUE(spinUntil([&] { return preview->frames().loaded(); }));
  rig.advance(WalkFrames::kStepMs);
  return preview;
}

TEST(WalkPreview, NewPicturesOnlyForANewKeyAndTheStepCarriesOn) {
  UiRig rig;
  auto* preview = walkingPreview(rig);
  ASSERT_TRUE(preview->frames().showWalk());
  // the same key: the cache's pictures are not read again
  preview->frames().setSources(QStringLiteral("a"), ready(kWalk), ready(kStand));
  // The call above swaps the two pictures, so reading them again would turn the walking step red.
  // Settling gives such a read time to show.
  rig.settle();
  EXPECT_EQ(centreOf(preview->frames().image()) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
  // a new key loads; the walking step is kept
  preview->frames().setSources(QStringLiteral("b"), ready(kWalk), ready(kStand));
  // Under "b" the walking picture is the red one, so red proves that the new pictures arrived and
  // that the step was not reset to standing, which would be blue.
  ASSERT_TRUE(spinUntil([&] { return centreOf(preview->frames().image()) == qRgb(255, 0, 0); }));
  EXPECT_TRUE(preview->frames().showWalk());
  EXPECT_EQ(centreOf(preview->frames().image()) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(rig.rt.clock.armed(), 1) << "one timer per preview";
  delete preview;
  EXPECT_EQ(rig.rt.clock.armed(), 0);
}

// A preview on a page that was left stops waking the app; shown again, it walks on.
TEST(WalkPreview, AHiddenPreviewStopsItsTimerAndWalksOnWhenShown) {
  UiRig rig;
  auto* preview = walkingPreview(rig);
  ASSERT_TRUE(preview->frames().showWalk());
  preview->hide();
  // Three is odd: had the preview kept stepping, it would stand by now, and the step after show()
  // would bring up the walking frame. Stopped, it is still walking here and stands after that
  // step.
  rig.advance(3 * WalkFrames::kStepMs);
  EXPECT_EQ(rig.rt.clock.armed(), 0);
  preview->show();
  rig.advance(WalkFrames::kStepMs);
  EXPECT_FALSE(preview->frames().showWalk());
  EXPECT_EQ(rig.rt.clock.armed(), 1);
}

TEST(WalkPreview, PicturesThatComeAfterItIsGoneAreDropped) {
  UiRig rig;
  // Started by hand so that the test decides when each picture arrives; the walking one is still
  // pending when the preview is deleted.
  QPromise<QByteArray> stand, walk;
  stand.start();
  walk.start();
  auto* preview = new WalkPreview(rig.rt.clock, 60, rig.page);
  preview->frames().setSources(QStringLiteral("a"), stand.future(), walk.future());
  stand.addResult(kStand);
  stand.finish();
  rig.settle();
  delete preview;
  walk.addResult(kWalk);
  walk.finish();
  rig.settle();
  // No value is left to compare: a late callback that touched the deleted preview would show as a
  // crash.
  SUCCEED();
}

// Frames are read on the kit's worker at the size shown: the doll stands until then, a frame drawn far
// finer than the pad never comes whole to the UI thread, and one past the faces' bound is never read.
TEST(WalkPreview, FramesAreReadOffTheUiThreadAtTheSizeShown) {
  UiRig rig;
  const QByteArray fine = pictures::png(640, 640, qRgb(255, 0, 0));
  const QByteArray& huge = pictures::hugePng();
  const QImage doll = widgets::defaultCharImage();
  auto* preview = new WalkPreview(rig.rt.clock, 60, rig.page);
  preview->show();
  {
    // Whole, a frame comes out 320 x 320 (400 KB); at the size shown, 120 x 120.
    AllocWatch watch(256 << 10);
    // The watch's limit of 256 KB lies between the two sizes: at 4 bytes a pixel, 320 x 320 takes
    // 409,600 bytes and 120 x 120 only 57,600.
    preview->frames().setSources(QStringLiteral("fine"), ready(fine), ready(fine));
    EXPECT_FALSE(preview->frames().loaded()) << "not read while the caller waits";
    EXPECT_EQ(preview->frames().image(), doll);
    ASSERT_TRUE(spinUntil([&] { return preview->frames().loaded(); }));
    EXPECT_EQ(preview->frames().image().size(), QSize(120, 120)) << "twice the side shown";
    if (watch.available()) {
      EXPECT_EQ(watch.bigHere(), 0);
    }
  }
  AllocWatch watch(1 << 20);
  preview->frames().setSources(QStringLiteral("huge"), ready(huge), ready({}));
  // Waits for the doll and not for loaded(), because the earlier red picture has already loaded.
  ASSERT_TRUE(spinUntil([&] { return preview->frames().image() == doll; }));
  EXPECT_FALSE(preview->frames().hasWalk());
  if (watch.available()) {
    // Both counts are added because frames are read on another thread, which bigHere() alone would
    // miss.
    EXPECT_EQ(watch.bigHere() + watch.bigElsewhere(), 0) << "refused unread";
  }
}

TEST(CharTile, TapsLongPressesAndTheMoreButton) {
  struct Case {
    const char* what;
    bool busy;
    bool withMore;
    int taps, longs, mores;
  };
  // Each row gets the same gestures: a click in the middle, a long press and a click in the
  // corner. Without a more button the corner click is a second tap, hence 2, 1, 0; a busy tile
  // drops the middle tap but still runs the other two actions.
  const Case cases[] = {
      {"idle", false, true, 1, 1, 1},
      {"busy ignores taps only", true, true, 0, 1, 1},
      {"without a more button the corner is the tile", false, false, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiRig rig;
    auto* tile = new CharTile(rig.rt.clock, 56, rig.page);
    tile->setGeometry(20, 20, 100, 122);
    tile->show();
    int taps = 0, longs = 0, mores = 0;
    tile->setOnTap([&] { ++taps; });
    tile->setOnLongPress([&] { ++longs; });
    if (c.withMore) tile->setOnMore([&] { ++mores; });
    tile->setBusy(c.busy);
    rig.settle();
    rig.clickOn(tile);
    // a long press runs its action once the time is up, and the release is no tap
    const QPoint mid = tile->mapTo(&rig.window, tile->rect().center());
    QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, mid);
    // Stops one millisecond short and then adds it, so the action must fire exactly at the limit,
    // with the button still down.
    rig.advance(CharTile::kLongPressMs - 1);
    EXPECT_EQ(longs, 0);
    rig.advance(1);
    QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, mid);
    rig.settle();
    rig.clickAt(tile->mapTo(&rig.window, tile->moreRect().center().toPoint()));
    EXPECT_EQ(taps, c.taps);
    EXPECT_EQ(longs, c.longs);
    EXPECT_EQ(mores, c.mores);
  }
}

TEST(CharTile, ADimmedTileFadesWholeWithItsMarks) {
  UiRig rig(QSize(300, 200));
  rig.page->setStyleSheet(QStringLiteral("background: #FBF6EC;"));
  auto* tile = new CharTile(rig.rt.clock, 56, rig.page);
  tile->setGeometry(20, 20, 110, 150);
  tile->setName(QStringLiteral("<b>두꺼비</b>"));
  tile->setSubtitle(QStringLiteral("✎ 도토리\n3명 사용"));
  tile->setSelected(true);
  tile->setOnMore([] {});
  tile->frames().setSources(QStringLiteral("k"),
                            character_screen::presetPng(QStringLiteral("frog"), QStringLiteral("stand")),
                            character_screen::presetPng(QStringLiteral("frog"), QStringLiteral("walk")));
  tile->show();
  // The pictures must be in before the first grab; one arriving between the two grabs would change
  // pixels for a reason other than dimming.
  ASSERT_TRUE(spinUntil([&] { return tile->frames().loaded(); }));
  rig.settle();
  const QImage bright = rig.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  tile->setDim(true);
  rig.settle();
  const QImage dim = rig.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  saveScreen(rig.window, QStringLiteral("character-tile-dimmed"));

  // Every pixel of the tile is halfway between its bright self and the page under it.
  const QColor page(0xFB, 0xF6, 0xEC);
  const QRect area = tile->geometry().translated(rig.page->mapTo(&rig.window, QPoint()));
  int checked = 0, greenChecked = 0;
  for (int y = area.top(); y <= area.bottom(); y += 3)
    for (int x = area.left(); x <= area.right(); x += 3) {
      const QColor b = bright.pixelColor(x, y), d = dim.pixelColor(x, y);
      // For the mark's green over the page, red gives (91 + 251) / 2 = 171 and green (161 + 246) /
      // 2 = 203. The tolerance of 3 leaves room for rounding in the blend.
      const auto half = [](int over, int under) { return (over + under) / 2; };
      EXPECT_NEAR(d.red(), half(b.red(), page.red()), 3) << x << "," << y;
      EXPECT_NEAR(d.green(), half(b.green(), page.green()), 3) << x << "," << y;
      ++checked;
      if (b == QColor(0x5B, 0xA1, 0x4A)) ++greenChecked;
    }
  // The 110 x 150 tile gives 37 x 50 = 1850 samples, so a low count means the area was wrong and
  // the loop proved little.
  EXPECT_GT(checked, 500);
  EXPECT_GT(greenChecked, 0) << "the check mark is among the pixels compared";
}

TEST(CharTile, PresetsSideBySide) {
  UiRig rig(QSize(420, 300));
  rig.page->setStyleSheet(QStringLiteral("background: #FFFDF7;"));
  auto* grid = new TileGrid(4, 0.82, rig.page);
  QList<CharTile*> tiles;
  for (const presets::Entry& e : presets::list()) {
    auto* t = new CharTile(rig.rt.clock, 56);
    t->frames().setSources(e.id, character_screen::presetPng(e.id, QStringLiteral("stand")),
                           character_screen::presetPng(e.id, QStringLiteral("walk")));
    t->setName(e.name);
    t->setSelected(e.id == QLatin1String("cat"));
    tiles.append(t);
  }
  grid->setTiles(tiles);
  // The height is asked for after setTiles, so that it is worked out with the tiles in place.
  grid->setGeometry(10, 10, 400, grid->heightForWidth(400));
  grid->show();
  ASSERT_TRUE(spinUntil([&] {
    return std::all_of(tiles.begin(), tiles.end(), [](CharTile* t) { return t->frames().loaded(); });
  }));
  rig.settle();
  saveScreen(rig.window, QStringLiteral("character-presets-stand"));
  // The tiles share one clock, so a single step moves them all to the walking frame.
  rig.advance(WalkFrames::kStepMs);
  saveScreen(rig.window, QStringLiteral("character-presets-walk"));
  for (CharTile* t : tiles)
    EXPECT_TRUE(t->frames().showWalk() && t->frames().hasWalk()) << t->name().toStdString();
}
