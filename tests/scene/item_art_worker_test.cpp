// Item art away from the frame: sizes known before the pixels, a stand-in until the art is in (on the floor
// and in a pile), a resting sheet's art let go until it is lifted, jobs for gone or re-asked art dropped, a
// worker thread joined with its scene, and the striped photo back.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "app/gfx/picture.h"
#include "app/scene/envelope.h"
#include "app/scene/floor.h"
#include "app/scene/floor_scene.h"
#include "app/scene/piles.h"
#include "app/scene/textures.h"
#include "app/scene/textures_jobs.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::shows;

namespace {

using Jobs = std::vector<std::function<void()>>;

// Keeps every job until the test runs them.
class HeldWorker final : public ArtWorker {
 public:
  explicit HeldWorker(Jobs& jobs) : _jobs(jobs) {}
  void post(std::function<void()> job) override { _jobs.push_back(std::move(job)); }
  bool runsInline() const override { return false; }

 private:
  Jobs& _jobs;
};

void drain(Jobs& jobs) {
  Jobs now = std::move(jobs);
  jobs.clear();
  for (auto& job : now)
    job();
}

QImage photoImage() {
  QImage photo(640, 480, QImage::Format_ARGB32_Premultiplied);
  photo.fill(QColor(200, 120, 60));
  return photo;
}

SceneItem itemOf(ItemKind kind, int handle) {
  SceneItem si;
  si.handle = handle;
  si.kind = kind;
  si.from = 2;
  si.to = 3;
  si.paper = 0xFFC2E0F4;
  si.envelope = Envelope{QStringLiteral("night"), QStringLiteral("star")};
  if (kind == ItemKind::photo) {
    si.image = photoImage();
    si.text = QStringLiteral("바닷가");
  } else if (kind == ItemKind::drawing) {
    si.image = QImage(300, 200, QImage::Format_ARGB32_Premultiplied);
    si.image.fill(QColor(90, 160, 220));
  } else {
    si.text = QStringLiteral("하나\n둘\n셋\n넷\n다섯\n여섯\n일곱\n여덟\n아홉");
  }
  return si;
}

struct Floor2 {
  explicit Floor2(std::unique_ptr<ArtWorker> worker = nullptr) : scene(rt.runtime, 99) {
    rt.clock.setWallMs(1'000'000);
    if (worker) scene.setArtWorker(std::move(worker));
    scene.resize(480, 360, 2);
  }
  Item& item(int handle) { return *scene.inspect().items.find(handle); }
  QImage paint() {
    QImage c(960, 720, QImage::Format_ARGB32_Premultiplied);
    c.setDevicePixelRatio(2);
    c.fill(Qt::transparent);
    {
      QPainter p(&c);
      scene.paint(p);
    }
    return c;
  }

  FakeRuntime rt;
  FloorScene scene;
};

// The old way of painting the back: clipped to the card, the stripes filled turned.
QImage clippedBack(const PhotoArt& art, double scale) {
  return Picture::toImage(art.imageW, art.imageH, scale, [&](QPainter& p) {
    const QRectF r(8, 8, art.cardW, art.cardH);
    const double w = r.width(), h = r.height();
    QPainterPath card;
    card.addRoundedRect(r, 2.5, 2.5);
    p.fillPath(card, QColor::fromRgba(0xFF3C3A40));
    p.save();
    p.setClipPath(card, Qt::IntersectClip);
    p.translate(r.center());
    p.rotate(qRadiansToDegrees(-0.62));
    const QRgb stripes[5] = {0xFFE4572E, 0xFFF28C28, 0xFFF6C85F, 0xFF6AA84F, 0xFF2E86AB};
    const double reach = std::max(w, h);
    for (int i = 0; i < 5; ++i) {
      QColor c = QColor::fromRgba(stripes[i]);
      c.setAlphaF(0.9f);
      p.fillRect(QRectF(-reach, (i - 2.5) * 0.06 * w + 0.18 * h, 2 * reach, 0.06 * w), c);
    }
    p.restore();
    p.fillPath(textures::heartPath(r.right() - 0.26 * w, r.top() + 0.26 * h, 0.24 * w),
               QColor::fromRgba(0xF2FFFFFF));
    p.fillPath(textures::heartPath(r.right() - 0.26 * w, r.top() + 0.26 * h, 0.2 * w),
               QColor::fromRgba(0xFFF46078));
  });
}

}  // namespace

TEST(ItemArtWorker, SizesAreKnownBeforeThePixels) {
  const QString nine = QStringLiteral("하나\n둘\n셋\n넷\n다섯\n여섯\n일곱\n여덟\n아홉");
  const QString many = (nine + u'\n').repeated(3);
  struct Note {
    QString text;
    double maxH;
  };
  for (const Note& n :
       {Note{QString(), 460}, Note{nine, 460}, Note{many, 460}, Note{many, 220}, Note{nine, 100}})
    EXPECT_EQ(textures::noteHeight(n.text, n.maxH),
              textures::makeNoteArt(0xFFFFF4C2, n.text, false, 3, std::nullopt, n.maxH, 1).height)
        << n.text.size() << " chars, max " << n.maxH;

  for (const QSize size : {QSize(), QSize(100, 50), QSize(50, 50), QSize(1200, 300), QSize(30, 900)}) {
    QImage drawing;
    if (size.isValid()) drawing = QImage(size, QImage::Format_ARGB32_Premultiplied);
    const SheetArt art = textures::makeDrawingArt(0xFFFFFFFF, drawing, 3, 300, 1);
    EXPECT_EQ(textures::drawingCardSize(size, 300), QSizeF(art.width, art.height)) << size.width();
  }

  for (const bool viewer : {true, false})
    for (const bool photo : {true, false}) {
      const QImage image = photo ? photoImage() : QImage();
      const PhotoArt art = textures::makePhotoArt(QStringLiteral("긴 캡션이 두 줄로 넘어가는 사진"), viewer,
                                                  image, 5, 300, 260, 1);
      const PhotoArt g = textures::photoGeometry(QStringLiteral("긴 캡션이 두 줄로 넘어가는 사진"), viewer,
                                                 photo ? image.size() : QSize(), 300, 260);
      EXPECT_EQ(std::tie(g.cardW, g.cardH, g.imageW, g.imageH, g.smallW, g.smallH, g.smallImageW,
                         g.smallImageH, g.smallScale, g.canDevelop),
                std::tie(art.cardW, art.cardH, art.imageW, art.imageH, art.smallW, art.smallH,
                         art.smallImageW, art.smallImageH, art.smallScale, art.canDevelop))
          << viewer << photo;
      EXPECT_EQ(g.photoRect, art.photoRect);
      EXPECT_TRUE(g.film.isNull() && g.back.isNull());
    }
}

// A friend's note, drawing and photo placed on the floor while the worker holds their art: each lies where
// and as large as with its art, shows a plain stand-in, and once the job has run shows the very art made at
// once.
TEST(ItemArtWorker, StandInUntilTheArtIsInThenTheSameArt) {
  scenetest::NoGrains plain;
  struct Case {
    const char* kind;
    QRgb standIn;  // at the item's centre
  };
  const Case cases[] = {
      {"note", envelope::bodyColour(0xFFC2E0F4, Envelope{QStringLiteral("night"), QStringLiteral("star")})},
      {"drawing", textures::tone(0xFFC2E0F4, 0.92)},
      {"photo", 0xFF3C3A40},  // it lies face down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Jobs jobs;
    Floor2 now, held(std::make_unique<HeldWorker>(jobs));
    const SceneItem si = itemOf(kinds::itemKind(QString::fromLatin1(c.kind)), 5);
    now.scene.placeItem(si);
    held.scene.placeItem(si);
    Item &a = now.item(5), &b = held.item(5);
    EXPECT_FALSE(a.artJob);
    ASSERT_TRUE(b.artJob);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(std::tie(b.x, b.y, b.rot, b.smallW, b.smallH, b.halfH, b.foldScale, b.prepScale, b.openScale),
              std::tie(a.x, a.y, a.rot, a.smallW, a.smallH, a.halfH, a.foldScale, a.prepScale, a.openScale));
    if (a.sheet) {
      EXPECT_EQ(std::tie(b.sheet->w, b.sheet->h), std::tie(a.sheet->w, a.sheet->h));
      EXPECT_TRUE(b.small_.isNull());
    } else {
      EXPECT_EQ(std::tie(b.photo->cardW, b.photo->cardH, b.photo->smallH),
                std::tie(a.photo->cardW, a.photo->cardH, a.photo->smallH));
      EXPECT_TRUE(b.photo->smallBack.isNull());
    }

    const QImage standIn = held.paint();
    EXPECT_TRUE(shows(scenetest::at(standIn, 2 * b.x, 2 * b.y), c.standIn, 2))
        << std::hex << standIn.pixel(int(2 * b.x), int(2 * b.y));
    EXPECT_FALSE(b.hitRect.isEmpty()) << "it can be tapped before its art is in";

    drain(jobs);
    held.scene.update(1.0 / 60);
    now.scene.update(1.0 / 60);
    EXPECT_FALSE(b.artJob);
    EXPECT_EQ(held.paint(), now.paint());
  }
}

// Shown in the sender's hand before its art is in, a note is a plain sheet of its paper; then its art.
TEST(ItemArtWorker, HeldUpBeforeItsArtIsInAPlainSheet) {
  scenetest::NoGrains plain;
  Jobs jobs;
  Floor2 f(std::make_unique<HeldWorker>(jobs));
  for (int id : {2, 3}) {
    f.scene.setRemote(id, scenetest::block(0xFF0000FF, 50, 70));
    f.scene.updateRemote(id, ScenePos{id == 2 ? 0.3 : 0.7, 0, 1, QStringLiteral("idle")});
  }
  f.scene.update(1.0 / 60);
  f.scene.throwItem(itemOf(ItemKind::note, 4));
  for (int i = 0; i < 24; ++i)
    f.scene.update(1.0 / 60);
  const Item& note = f.item(4);
  ASSERT_EQ(note.ph, Ph::prep);
  ASSERT_TRUE(note.showSheet);
  const QImage plainSheet = f.paint();
  EXPECT_TRUE(shows(scenetest::at(plainSheet, 2 * note.pose.x, 2 * note.pose.y), 0xFFC2E0F4, 2));
  EXPECT_FALSE(note.hitRect.isEmpty());

  drain(jobs);
  f.scene.update(1.0 / 60);
  EXPECT_FALSE(note.artJob);
  EXPECT_FALSE(note.sheet->image.isNull());
}

// A pile's card is painted by the worker too: a plain card of its size and colour until then, then the very
// card painted at once.
TEST(ItemArtWorker, PileCardsStandInUntilTheirArtIsIn) {
  scenetest::NoGrains plain;
  const Envelope night{QStringLiteral("night"), QStringLiteral("star")};
  struct Case {
    const char* kind;
    QRgb standIn;  // at the card's centre
  };
  const Case cases[] = {
      {"note", envelope::bodyColour(0xFFC2E0F4, night)},
      {"drawing", textures::tone(0xFFC2E0F4, 0.92)},
      {"photo", 0xFF3C3A40},  // it waits face down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Jobs jobs;
    Floor2 now, held(std::make_unique<HeldWorker>(jobs));
    const PileItem waiting{QStringLiteral("item-1"), kinds::itemKind(QString::fromLatin1(c.kind)), 0xFFC2E0F4,
                           night};
    for (Floor2* f : {&now, &held}) {
      f->scene.setRemote(3, scenetest::block(0xFF0000FF, 50, 70));
      f->scene.updateRemote(3, ScenePos{0.5, 0, 1, QStringLiteral("idle")});
      f->scene.setPile(3, {waiting});
      f->scene.update(1.0 / 60);
    }
    ASSERT_EQ(jobs.size(), 1u);
    // Copies: a step builds the entries anew.
    auto entry = [](Floor2& f) { return f.scene.inspect().piles.find(3)->entries.at(0); };
    const PileEntry e = entry(held), ready = entry(now);
    EXPECT_TRUE(e.art->image.isNull());
    ASSERT_FALSE(ready.art->image.isNull());
    EXPECT_EQ(std::tie(e.art->w, e.art->h, e.art->halfH, e.x, e.y),
              std::tie(ready.art->w, ready.art->h, ready.art->halfH, ready.x, ready.y));
    const QImage standIn = held.paint();
    EXPECT_TRUE(shows(scenetest::at(standIn, 2 * e.x, 2 * e.y), c.standIn, 2))
        << std::hex << standIn.pixel(int(2 * e.x), int(2 * e.y));

    drain(jobs);
    held.scene.update(1.0 / 60);
    now.scene.update(1.0 / 60);
    EXPECT_EQ(entry(held).art, e.art) << "the card it showed gets its pixels";
    EXPECT_EQ(e.art->image, ready.art->image);
    EXPECT_EQ(held.paint(), now.paint()) << "the kept picture of the pile is drawn again with the card";
  }
}

TEST(ItemArtWorker, JobsForGoneOrReaskedArtAreDropped) {
  Jobs jobs;
  Floor2 f(std::make_unique<HeldWorker>(jobs));

  // Gone before its job ran: the job paints nothing and nothing keeps its result.
  f.scene.placeItem(itemOf(ItemKind::photo, 1));
  const std::weak_ptr<ArtJob> gone = f.item(1).artJob;
  f.scene.removeItem(1);
  {
    // Held only while looked at: the job must go with its last run.
    const std::shared_ptr<ArtJob> job = gone.lock();
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->cancelled());
  }
  drain(jobs);
  EXPECT_TRUE(gone.expired());

  // Asked again at a new pixel ratio before the first job ran: only the second one's art is put in.
  f.scene.placeItem(itemOf(ItemKind::note, 2));
  const std::weak_ptr<ArtJob> first = f.item(2).artJob;
  f.scene.resize(480, 360, 1.5);
  {
    const std::shared_ptr<ArtJob> job = first.lock();
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->cancelled());
    EXPECT_NE(f.item(2).artJob, job);
  }
  drain(jobs);
  f.scene.update(1.0 / 60);
  const Item& note = f.item(2);
  EXPECT_FALSE(note.artJob);
  EXPECT_EQ(note.small_.devicePixelRatio(), 1.5);
  // At rest it keeps only its small picture; raised, its art comes again at the new ratio.
  f.scene.opened(2);
  f.scene.update(1.0 / 60);
  drain(jobs);
  f.scene.update(1.0 / 60);
  EXPECT_EQ(note.sheet->image.width(), 900);
}

// A note or a drawing at rest holds its small picture and not its card's art; lifted, it gets the art back
// as it was made, and the small picture shows until it comes.
TEST(ItemArtWorker, ARestingSheetLetsItsArtGoUntilLifted) {
  for (const char* kind : {"note", "drawing"}) {
    SCOPED_TRACE(kind);
    Jobs jobs;
    Floor2 f(std::make_unique<HeldWorker>(jobs));
    f.scene.placeItem(itemOf(kinds::itemKind(QString::fromLatin1(kind)), 1));
    Item& item = f.item(1);
    const ItemPixels made = item.kind->painter(item, itemSeed(1), 2)();
    drain(jobs);
    f.scene.update(1.0 / 60);
    EXPECT_TRUE(item.sheet->image.isNull());
    EXPECT_EQ(item.small_, made.small);
    EXPECT_EQ(item.sheet->w, made.sheet->w);

    f.scene.opened(1);  // a friend opened it: it rises for all to see
    f.scene.update(1.0 / 60);
    EXPECT_TRUE(item.artJob) << "asked for again as it rises";
    EXPECT_EQ(item.small_, made.small);
    drain(jobs);
    f.scene.update(1.0 / 60);
    ASSERT_FALSE(item.sheet->image.isNull());
    EXPECT_EQ(item.sheet->image, made.sheet->image);
  }
}

// A photo at rest, face down, holds only its small front and back; lifted, its full-size pictures come again
// as they were made.
TEST(ItemArtWorker, ARestingPhotoLetsItsFullSizePicturesGoUntilLifted) {
  Jobs jobs;
  Floor2 f(std::make_unique<HeldWorker>(jobs));
  f.scene.placeItem(itemOf(ItemKind::photo, 1));
  Item& item = f.item(1);
  const ItemPixels made = item.kind->painter(item, itemSeed(1), 2)();
  ASSERT_TRUE(made.photo);
  ASSERT_FALSE(made.photo->film.isNull());
  drain(jobs);
  f.scene.update(1.0 / 60);
  ASSERT_TRUE(item.photo);
  EXPECT_TRUE(item.photo->film.isNull());
  EXPECT_TRUE(item.photo->back.isNull());
  EXPECT_TRUE(item.photo->developed.isNull());
  EXPECT_EQ(item.photo->smallFront, made.photo->smallFront);
  EXPECT_EQ(item.photo->smallBack, made.photo->smallBack);
  EXPECT_EQ(item.photo->cardW, made.photo->cardW);

  f.scene.opened(1);
  f.scene.update(1.0 / 60);
  EXPECT_TRUE(item.artJob) << "asked for again as it rises";
  drain(jobs);
  f.scene.update(1.0 / 60);
  EXPECT_EQ(item.photo->film, made.photo->film);
  EXPECT_EQ(item.photo->back, made.photo->back);
  EXPECT_EQ(item.photo->developed, made.photo->developed);
}

// A scene going while its worker thread still has jobs waits for the one running and drops the rest.
TEST(ItemArtWorker, TheWorkerThreadEndsWithItsScene) {
  for (int round = 0; round < 3; ++round) {
    Floor2 f(ArtWorker::thread());
    for (int h = 1; h <= 6; ++h)
      f.scene.placeItem(itemOf(h % 3 == 0   ? ItemKind::photo
                               : h % 3 == 1 ? ItemKind::note
                                            : ItemKind::drawing,
                               h));
    f.scene.update(1.0 / 60);
    f.paint();
    if (round == 1) f.scene.clearItems();
  }
}

// The back's stripes, one textured fill, match clipping the card and filling them turned.
TEST(ItemArtWorker, PhotoBackMatchesClippedStripes) {
  scenetest::NoGrains plain;
  for (const double scale : {1.0, 2.0, 1.5}) {
    const PhotoArt art = textures::makePhotoArt(QString(), false, photoImage(), 9, 300, 260, scale);
    const QImage want = clippedBack(art, scale);
    ASSERT_EQ(art.back.size(), want.size());
    int off = 0;
    double sum = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) {
        const QRgb a = art.back.pixel(x, y), b = want.pixel(x, y);
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        sum += d;
        if (d > 40) ++off;
      }
    const double n = double(want.width()) * want.height();
    EXPECT_LT(off / n, 0.002) << scale;  // stripe edges a pixel apart at most
    EXPECT_LT(sum / n, 1.0) << scale;
  }
}
