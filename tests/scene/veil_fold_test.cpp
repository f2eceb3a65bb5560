// The veil folded into the room, and the view's kept frame that puts the room back only where the last
// frame drew: whole frames byte for byte against the room put down plain and veiled whole, over busy and
// door floors at several pixel ratios, so that any painter that draws where it did not say it would shows
// up as a differing pixel, in the kept frame or in a window that takes only what it says changed.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/kept_frame.h"
#include "app/scene/paper_bg.h"
#include "tests/scene/floor_cast.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;

namespace {

// Small dolls and pictures: the floor is painted twice a frame under the address sanitiser.
std::shared_ptr<const SpriteImages> doll(QRgb colour) {
  return floor_cast::doll(colour, 0.3);
}

SceneItem itemNumber(int handle, int from, int to, bool mine) {
  return floor_cast::item(handle, from, to, mine, {QSize(150, 110), QSize(160, 120), 6});
}

// A floor of six friends and me, with items on it, a note of mine open, and the door in use when asked.
struct FoldFloor {
  FoldFloor(double w, double h, double ratio, bool door) : scene(rt.runtime, 31), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    scene.resize(w, h, ratio);
    width = w;
    height = h;
    const QRgb colours[] = {0xFFF4C2C2, 0xFFC2E0F4, 0xFFC8F4C2, 0xFFF4E6C2,
                            0xFFE0C2F4, 0xFFC2F4EE, 0xFFF4C2E6};
    if (door) {  // behind the door from the start
      scene.setCharDoor(6, true);
      scene.setCharDoor(7, true);
    }
    scene.setLocal(1, doll(colours[0]));
    scene.setName(1, QStringLiteral("나"));
    // Friends at both edges of the floor too, so that their tags, bubbles and marks meet the canvas edge.
    const double xs[] = {0, 0.01, 0.97, 0.3, 0.55, 0.75, 0.99};
    for (int id = 2; id <= 7; ++id) {
      scene.setRemote(id, doll(colours[id - 1]));
      scene.setName(id, QStringLiteral("친구 %1").arg(id));
      scene.updateRemote(id, ScenePos{xs[id - 1], 0, 1, QStringLiteral("idle")});
    }
    const Status statuses[] = {Status::invisible, Status::busy,   Status::dnd, Status::away,
                               Status::online,    Status::online, Status::dnd};
    for (int id = 1; id <= 7; ++id)
      scene.setStatus(id, statuses[id - 1], id != 5);  // the fifth is offline
    QImage live(80, 60, QImage::Format_ARGB32_Premultiplied);
    live.fill(0xFF336699);
    scene.setShare(5, live);
    for (int h = 1; h <= 16; ++h)
      scene.placeItem(itemNumber(h, 2 + h % 6, h <= 5 ? 1 : 2 + (h * 3) % 6, h <= 5));
    open = itemNumber(30, 3, 1, true);
    scene.placeItem(open);
    scene.update(0);
    if (door)
      for (int owner : {6, 7}) {
        QList<PileItem> pile;
        for (int k = 0; k < 7; ++k)
          pile.push_back(waiting(owner));
        scene.setPile(owner, pile);
      }
  }

  PileItem waiting(int owner) { return floor_cast::pileCard(owner, ++pileSeq); }

  // What happens at frame i: walks, throws, notes taken away, bubbles, waves, hearts, dust, sparkles, and
  // at the door friends going in and out and cards delivered and thrown.
  void frame(int i, bool door) {
    rt.clock.advance(16);
    if (i % 5 == 0)
      for (int id = 3; id <= 5; ++id)
        scene.updateRemote(id, ScenePos{0.5 + 0.45 * std::sin(0.05 * i + id), 0, 1, QStringLiteral("walk")});
    if (i % 9 == 0) {
      const int h = ++nextHandle;
      scene.throwItem(itemNumber(h, 2 + h % 5, 2 + (h * 5) % 5, h % 3 == 0));
    }
    if (i % 17 == 0) probe.sparkles(5, 20 + 37 * (i % 11), height - 40);
    if (i % 40 == 20) probe.lift(1, 60);
    if (i % 47 == 30) scene.removeItem(6 + i / 47);  // a resting note goes from among the others
    if (i % 23 == 0) scene.say(2 + i / 23 % 6, QStringLiteral("오늘 바닥에 같이 있자! 뭐 하고 있었어?"));
    if (i % 31 == 5) scene.emote(2 + i / 31 % 6, Emote::wave);
    if (i % 29 == 9) scene.emote(2 + i / 29 % 6, Emote::heart);
    if (door) {
      if (i % 60 == 0) scene.setCharDoor(4, i / 60 % 2 == 0);
      if (i == 20)  // every card of one pile goes, and its tag says so
        if (const std::optional<scenetest::PileView> pile = probe.pile(6)) {
          QStringList ids;
          for (const scenetest::PileCard& e : pile->cards)
            ids.push_back(e.id);
          scene.deliverPile(6, ids);
        }
      if (i % 25 == 12 && i > 100) {
        const int owner = i / 25 % 2 == 0 ? 6 : 7;
        if (const std::optional<scenetest::PileView> pile = probe.pile(owner))
          for (const scenetest::PileCard& e : pile->cards)
            if (!e.leaving) {
              scene.deliverPile(owner, {e.id});
              break;
            }
        scene.throwPile(1, owner, waiting(owner));
      }
    }
    scene.update(1.0 / 60);
  }

  scenetest::NoGrains noGrains;
  FakeRuntime rt;
  ProbedScene scene;
  FloorSceneProbe probe;
  SceneItem open;
  double width = 0, height = 0;
  int nextHandle = 100, pileSeq = 0;
};

// An image canvas takes the plain room's bytes straight into its memory; any other device (a pixmap here,
// a widget in the app) through the painter.
struct Canvas {
  QImage image;
  QPixmap pixmap;
  Canvas(double w, double h, double ratio, bool onPixmap) {
    const QSize size(int(std::lround(w * ratio)), int(std::lround(h * ratio)));
    if (onPixmap) {
      pixmap = QPixmap(size);
      pixmap.setDevicePixelRatio(ratio);
      pixmap.fill(Qt::green);  // anything left of it shows
    } else {
      image = QImage(size, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(0xFF00FF00);
    }
  }
  QPaintDevice* device() { return pixmap.isNull() ? static_cast<QPaintDevice*>(&image) : &pixmap; }
  QImage pixels() const {
    return (pixmap.isNull() ? image : pixmap.toImage()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
};

std::optional<QPoint> firstDifference(const QImage& a, const QImage& b) {
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4))
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) return QPoint(x, y);
  return std::nullopt;
}

// The view's way: the kept frame, and a window that takes from it only what it says changed.
struct KeptView {
  KeptView(int tile, double ratio) : kept(tile), ratio(ratio) {}
  void paint(FloorScene& scene, paper_bg::Room& room) {
    const QRegion changed = kept.paint(scene, room);
    if (window.size() != kept.image().size()) {
      window = QImage(kept.image().size(), QImage::Format_ARGB32_Premultiplied);
      window.setDevicePixelRatio(ratio);
      window.fill(0xFF00FF00);
    }
    QPainter p(&window);
    kept.show(p, changed);
    changedShare = 0;
    for (const QRect& r : changed)
      changedShare += double(r.width()) * r.height() / (double(window.width()) * window.height());
  }
  KeptFrame kept;
  double ratio;
  QImage window;
  double changedShare = 0;
};

// Paints the frame three ways (the order turned every frame, so no paint leans on what another kept) and
// answers where the folded and kept frames differ from the plain one, if anywhere.
struct Compare {
  std::optional<QPoint> differs, keptDiffers, windowDiffers;
  int folded = 0;  // frames that put the veil down over part of the canvas only
};

Compare paintAll(FoldFloor& f, paper_bg::Room& room, KeptView& view, double ratio, int i) {
  const bool onPixmap = i % 4 == 3;
  Canvas fold(f.width, f.height, ratio, onPixmap), plain(f.width, f.height, ratio, onPixmap);
  Compare out;
  auto paint = [&](Canvas& c, bool folded) {
    {
      QPainter p(c.device());
      room.fit(QSizeF(f.width, f.height), f.height, ratio);
      f.scene.paint(p, room, folded);
    }
    const Floor::VeilStats& veil = f.scene.model().lastVeil;
    if (folded && veil.tiles > 0 && !veil.all && veil.plain < veil.tiles) ++out.folded;
  };
  auto paintKept = [&] {
    room.fit(QSizeF(f.width, f.height), f.height, ratio);
    view.paint(f.scene, room);
  };
  switch (i % 3) {
    case 0:
      paint(fold, true);
      paint(plain, false);
      paintKept();
      break;
    case 1:
      paint(plain, false);
      paintKept();
      paint(fold, true);
      break;
    default:
      paintKept();
      paint(fold, true);
      paint(plain, false);
  }
  const QImage b = plain.pixels();
  out.differs = firstDifference(fold.pixels(), b);
  // A pixmap filled opaque holds no alpha, and blends a turned picture with other roundings than an image.
  if (!onPixmap) {
    out.keptDiffers = firstDifference(view.kept.image(), b);
    out.windowDiffers = firstDifference(view.window, b);
  }
  return out;
}

// A timeline of about two seconds: the floor going on, then my character held and carried while the note
// lifts and opens (the veil fading in), then the floor going on under the veil; closed, the veil fades
// out, and opened again it fades back in. Every frame is painted three ways and compared. A share below 1
// runs each stretch for that share of its frames.
void runTimeline(double w, double h, double ratio, bool door, int tile, int keptTile, double share = 1) {
  FoldFloor f(w, h, ratio, door);
  f.scene.model().veilTile = tile;
  paper_bg::Room room;
  KeptView view(keptTile, ratio);
  int folded = 0, frames = 0, partial = 0;
  std::set<QString> shown;  // labels painted under the veil
  auto run = [&](int count, const std::function<void(int)>& also) {
    for (int k = 0; k < count; ++k, ++frames) {
      if (also) also(k);
      if (door && frames % 50 == 40) f.scene.model().door.showTip();  // as a tap on the door does
      f.frame(frames, door);
      const Compare c = paintAll(f, room, view, ratio, frames);
      folded += c.folded;
      partial += view.changedShare < 1 ? 1 : 0;
      for (const Labels::Shown& label : f.scene.model().labels.lastShown())
        shown.insert(label.text.contains(QStringLiteral("친구")) ? QStringLiteral("tip") : label.text);
      ASSERT_FALSE(c.differs) << "frame " << frames << " differs at device pixel " << c.differs->x() << ","
                              << c.differs->y();
      ASSERT_FALSE(c.keptDiffers) << "kept frame " << frames << " differs at device pixel "
                                  << c.keptDiffers->x() << "," << c.keptDiffers->y();
      ASSERT_FALSE(c.windowDiffers) << "the window at frame " << frames << " differs at device pixel "
                                    << c.windowDiffers->x() << "," << c.windowDiffers->y();
    }
  };
  const auto part = [share](int frames) { return int(std::lround(frames * share)); };
  run(part(20), nullptr);  // no note open yet: no veil
  const QPointF body = f.probe.local().body();
  f.scene.pointerDown(body.x(), body.y());
  f.probe.openAlone(f.open.handle);
  run(part(30), [&](int k) { f.scene.pointerMove(body.x() + 4 * k, body.y() - 2 * k); });
  f.scene.pointerUp(body.x() + 120, body.y() - 80);
  run(part(60), nullptr);
  f.scene.closeOpenItem();
  run(part(15), nullptr);
  f.probe.openAlone(f.open.handle);
  run(part(25), nullptr);
  EXPECT_GT(folded, frames * 2 / 5) << "most frames fold the veil: " << folded << " of " << frames;
  EXPECT_GT(partial, frames / 2) << "most frames put back only part of the window: " << partial << " of "
                                 << frames;
  if (door) {
    EXPECT_TRUE(shown.count(QStringLiteral("tip"))) << "the door's tip named those behind it";
    EXPECT_TRUE(shown.count(QStringLiteral("전달됨"))) << "a pile was delivered";
  }
}

}  // namespace

// Sizes that are no whole number of tiles; at 1.5 tile edges fall between logical pixels. Tiles of 8 px
// leave a painter that draws past what it said less room to hide behind its neighbours' tiles. A kept frame
// of another tile size than the floor's fold folds the veil at its own.
TEST(VeilFold, BusyFloorAtRatio1MatchesTheWholeVeil) {
  runTimeline(480, 300, 1, false, 8, 8);
}

// A smaller floor for half as long: at twice the pixels a painter that strays shows all the same.
TEST(VeilFold, BusyFloorAtRatio2MatchesTheWholeVeil) {
  runTimeline(360, 225, 2, false, 32, 32, 0.7);
}

TEST(VeilFold, DoorFloorAtRatio2MatchesTheWholeVeil) {
  runTimeline(480, 300, 2, true, 8, 8);
}

TEST(VeilFold, DoorFloorAtRatio1_5MatchesTheWholeVeil) {
  runTimeline(466, 298, 1.5, true, 32, 24);
}
