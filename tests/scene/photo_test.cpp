// Photos on the floor: where they rest, how they are drawn turned, enlarged, faded and pressed, and how a
// watched photo turns up and goes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/scene_assets.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kStep = 1.0 / 30;

// Every draw the same number.
class Constant final : public RandomSource {
 public:
  explicit Constant(double v) : _v(v) {}
  double next01() override { return _v; }

 private:
  double _v;
};

// A film grain of one grey while it lives, so a developing photo is blended through the grain.
class FilmGrain {
 public:
  FilmGrain() {
    QImage grain(64, 64, QImage::Format_ARGB32_Premultiplied);
    grain.fill(qRgb(128, 128, 128));
    scene_assets::setFilmGrain(grain);
  }
  ~FilmGrain() { scene_assets::setFilmGrain(QImage()); }
  FilmGrain(const FilmGrain&) = delete;
  FilmGrain& operator=(const FilmGrain&) = delete;

 private:
  scenetest::NoGrains _noPaper;
};

struct Fixture {
  Fixture() : scene(rt.runtime, 1234), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    scene.resize(360, 480, 1);
  }

  static SceneItem photo(int handle, bool mine, int to = 0) {
    SceneItem si;
    si.handle = handle;
    si.kind = ItemKind::photo;
    si.to = to;
    si.mine = mine;
    si.image = QImage(640, 480, QImage::Format_ARGB32_Premultiplied);
    si.image.fill(qRgb(20, 60, 230));
    return si;
  }

  // The photo painted alone on a transparent canvas.
  QImage paint(Item& item, QSize size = QSize(700, 700)) const {
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    probe.paintItem(p, item);
    return canvas;
  }

  FilmGrain grain;
  FakeRuntime rt;
  ProbedScene scene;
  FloorSceneProbe probe;
};

// The extent of the pixels at least half opaque.
QRect opaqueBounds(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) >= 128) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

TEST(Photo, RestsWithTheLowestCornerOfItsTiltedCardOnTheFloor) {
  // Its rest angle comes from the draw: (2r − 1) × 0.22.
  for (const double r : {0.5, 0.95, 0.05}) {
    Fixture f;
    f.scene.setRandomSource(std::make_unique<Constant>(r));
    f.scene.placeItem(Fixture::photo(1, false, 99));  // nobody's stack: it lies at its own angle
    f.scene.update(kStep);
    const QImage floor = f.probe.render();
    int lowest = -1;
    for (int y = 0; y < floor.height(); ++y)
      for (int x = 0; x < floor.width(); ++x)
        if (qAlpha(floor.pixel(x, y)) >= 128 && !scenetest::shows(floor.pixel(x, y), 0xFFFFE26E, 40))
          lowest = y;
    EXPECT_NEAR(lowest, 480 - 1 - 1, 1) << "rest angle " << (2 * r - 1) * 0.22;
    EXPECT_NEAR(f.probe.item(1)->rot, (2 * r - 1) * 0.22, 1e-9);
  }
}

// Edge-on the card is a sliver 0.03 of its width and 1.0485 of its height; the full-size images take over
// just above zoom 1.05 at the same apparent size.
TEST(PhotoPaint, TurnedAndEnlarged) {
  Fixture f;
  const auto item = f.probe.newItem(Fixture::photo(1, true));
  const PhotoArt& art = *item->photo;
  item->ph = Ph::spectate;
  item->x = item->y = 350;
  item->rot = 0;
  const double full = 1 / art.smallScale;  // the card at its own size

  struct Case {
    const char* what;
    double zoom, flip;
    double w, h;     // apparent card size
    double hitSide;  // side of the square tap area
  };
  const double a = 0.03, taller = 1 + 0.05 * (1 - a);
  const double sw = art.smallImageW, sh = art.smallImageH, iw = art.imageW, ih = art.imageH;
  const Case cases[] = {
      {"back, flat", full, kPi, art.cardW, art.cardH, 0.9 * std::max(iw, ih)},
      {"back, edge-on", full, kPi / 2 + 0.01, a * art.cardW, taller * art.cardH, 0.9 * ih * taller},
      {"at 1.05 the small back", 1.05, kPi, 68 * 1.05, art.smallH * 1.05, 0.9 * 1.05 * std::max(sw, sh)},
      {"just above, the full-size back", 1.05 + 1e-9, kPi, 68 * 1.05, art.smallH * 1.05,
       0.9 * art.smallScale * (1.05 + 1e-9) * std::max(iw, ih)},
  };
  for (const Case& c : cases) {
    item->zoom = c.zoom;
    item->flip = c.flip;
    const QRect box = opaqueBounds(f.paint(*item));
    EXPECT_NEAR(box.width(), c.w, 1.5) << c.what;
    EXPECT_NEAR(box.height(), c.h, 1.5) << c.what;
    EXPECT_NEAR(box.left() + box.width() / 2.0, 350, 1.5) << c.what;
    EXPECT_NEAR(item->hitRect.width(), c.hitSide, 1e-9) << c.what;
    EXPECT_NEAR(item->hitRect.height(), c.hitSide, 1e-9) << c.what;
    EXPECT_EQ(item->hitRect.center(), QPointF(350, 350)) << c.what;
  }

  // Face up and exactly edge-on, the tap area is as tall as the stretched card.
  item->zoom = full;
  item->flip = kPi / 2;
  f.paint(*item);
  EXPECT_NEAR(item->hitRect.height(), 0.9 * ih * taller, 1e-9);
}

TEST(PhotoPaint, HalfAlphaDrawsEverythingAtHalfStrength) {
  Fixture f;
  const auto item = f.probe.newItem(Fixture::photo(1, true));
  const PhotoArt& art = *item->photo;
  ASSERT_TRUE(art.canDevelop);
  item->x = item->y = 350;
  item->rot = 0;
  item->flip = 0;
  item->zoom = 1 / art.smallScale;
  const QPointF window = QPointF(350, 350) + art.photoRect.center() - QPointF(art.imageW, art.imageH) / 2;
  const QPointF strip(350, 350 + art.cardH / 2 - 12);

  auto halved = [](QRgb half, QRgb whole) {
    const int h[4] = {qRed(half), qGreen(half), qBlue(half), qAlpha(half)};
    const int w[4] = {qRed(whole), qGreen(whole), qBlue(whole), qAlpha(whole)};
    for (int i = 0; i < 4; ++i)
      if (std::abs(h[i] - w[i] / 2.0) > 1.5) return false;
    return true;
  };

  // The body, with the film, the developing blend and the developed photo (no shadow while waiting).
  item->ph = Ph::wait;
  for (const double develop : {0.0, 0.3, 0.6}) {
    item->develop = develop;
    item->alpha = 1;
    const QImage whole = f.paint(*item);
    item->alpha = 0.5;
    const QImage half = f.paint(*item);
    for (const QPointF& at : {window, strip}) {
      const QRgb w = scenetest::at(whole, at.x(), at.y()), h = scenetest::at(half, at.x(), at.y());
      EXPECT_EQ(qAlpha(w), 255) << develop;
      EXPECT_TRUE(halved(h, w)) << "develop " << develop << " at " << at.x() << "," << at.y() << ": "
                                << std::hex << h << " vs " << w;
    }
  }

  // The lift shadow, below the card where the image ends.
  item->ph = Ph::lift;
  item->t = 0.85;
  item->develop = 0;
  const QPointF below(350 + 6, 350 + art.cardH / 2 + 10);
  item->alpha = 1;
  const int whole = qAlpha(scenetest::at(f.paint(*item), below.x(), below.y()));
  EXPECT_TRUE(item->hitRect.isEmpty()) << "a lifting photo takes no taps";
  item->alpha = 0.5;
  const int half = qAlpha(scenetest::at(f.paint(*item), below.x(), below.y()));
  EXPECT_GT(whole, 15);
  EXPECT_NEAR(half, whole / 2.0, 1);
}

TEST(PhotoPaint, OpenRectGrowsWhilePressed) {
  Fixture f;
  const auto item = f.probe.newItem(Fixture::photo(1, true));
  const PhotoArt& art = *item->photo;
  item->ph = Ph::open;
  item->x = 180;
  item->y = 221;
  item->flip = 0;
  item->zoom = 1 / art.smallScale;
  for (const double press : {0.0, 0.5, 1.0}) {
    item->press = press;
    f.paint(*item, QSize(360, 480));
    const double k = 1 + 0.12 * press;
    EXPECT_NEAR(item->openRect.width(), art.cardW * k, 1e-9) << press;
    EXPECT_NEAR(item->openRect.height(), art.cardH * k, 1e-9) << press;
    EXPECT_NEAR(item->openRect.center().x(), 180, 1e-9) << press;
    EXPECT_NEAR(item->openRect.center().y(), 221, 1e-9) << press;
    EXPECT_EQ(item->hitRect, item->openRect) << press;
  }
}

// Someone else's photo, watched: face up from 0.85 s to 1.55 s; gone at 2.3 s once all its recipients
// opened it, else back face down on its spot at 2.4 s.
TEST(Photo, WatchedPhotoTurnsUpThenLeavesOrGoesBack) {
  Fixture f;
  f.scene.setRemote(5, scenetest::block(0xFF0000FF, 50, 70));
  f.scene.updateRemote(5, ScenePos{200 / 360.0, 0, 1, QStringLiteral("idle")});
  f.scene.placeItem(Fixture::photo(1, false, 5));
  f.scene.placeItem(Fixture::photo(2, false, 5));
  const scenetest::ItemView spot = *f.probe.item(2);

  struct Case {
    int handle;
    bool allOpened;
    double lasts;
  };
  const Case cases[] = {{1, true, 2.3}, {2, false, 2.4}};
  for (const Case& c : cases) {
    if (c.allOpened)
      f.scene.opened(c.handle);
    else
      f.scene.peek(c.handle);
    ASSERT_EQ(f.probe.item(c.handle)->phase, Ph::spectate);
    int steps = 0;
    for (; steps < 200; ++steps) {
      const std::optional<scenetest::ItemView> it = f.probe.item(c.handle);
      if (!it || it->phase != Ph::spectate) break;
      const double t = steps * kStep;
      if (t < 0.4 || t >= 1.9) {
        EXPECT_DOUBLE_EQ(it->flip, kPi) << "face down at " << t;
      }
      if (t >= 0.85 && t < 1.55) {
        EXPECT_DOUBLE_EQ(it->flip, 0) << "face up at " << t;
      }
      f.scene.update(kStep);
    }
    EXPECT_NEAR(steps * kStep, c.lasts, kStep + 1e-9) << c.handle;
    EXPECT_EQ(!f.probe.item(c.handle), c.allOpened) << c.handle;
  }
  const scenetest::ItemView back = *f.probe.item(2);
  EXPECT_EQ(back.phase, Ph::floor);
  EXPECT_DOUBLE_EQ(back.x, spot.x);
  EXPECT_DOUBLE_EQ(back.y, spot.y);
  EXPECT_DOUBLE_EQ(back.flip, kPi);
  EXPECT_DOUBLE_EQ(back.zoom, 0.5);
  EXPECT_DOUBLE_EQ(back.alpha, 1);
  EXPECT_DOUBLE_EQ(back.rot, spot.rot);
}
