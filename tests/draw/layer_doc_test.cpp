#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/draw/layer_doc_texts.h"
#include "tests/draw/doc_fixture.h"
#include "tests/support/capture.h"

using draw::Layer;

namespace {

const QString kStand = QStringLiteral("stand");
const QString kWalk = QStringLiteral("walk");

QPointF units(int x, int y) {
  return {x / 16.0, y / 16.0};
}

class LayerDocTest : public ::testing::Test, public DocFixture {};

}  // namespace

TEST_F(LayerDocTest, StrokesRecordUnitsGapsAndStarts) {
  auto doc = charDoc();
  ASSERT_EQ(doc->layers().size(), 1);
  EXPECT_EQ(doc->active().id, QStringLiteral("L1"));
  EXPECT_EQ(doc->active().name, DrawTexts::firstLayer());

  // A tap: one point, no gaps, committed as a dot; the document's first stroke starts at 0.
  ASSERT_TRUE(doc->begin({10.03125, -0.03125}));  // halves round away from zero
  doc->end();
  const StrokeRef tap = doc->active().at(kStand)->back();
  EXPECT_EQ(tap->p, (std::vector<std::int32_t>{161, -1}));
  EXPECT_TRUE(tap->d.empty());
  EXPECT_EQ(tap->s, 0);
  EXPECT_EQ(tap->w, 80);
  EXPECT_EQ(tap->c, "#1f1f1f");
  EXPECT_EQ(tap->t, 0);

  // Thinning: a move to squared distance 162 is dropped, 164 is kept; gaps are capped at 5 s.
  rt.clock.advance(1500);
  doc->setEraser(true);
  ASSERT_TRUE(doc->begin(units(160, 160)));
  rt.clock.advance(40);
  doc->extend(units(169, 169));  // 81 + 81
  rt.clock.advance(8000);
  doc->extend(units(170, 168));  // 100 + 64
  rt.clock.advance(30);
  doc->extend(units(170, 200));
  doc->end();
  const StrokeRef s = doc->active().at(kStand)->back();
  EXPECT_EQ(s->p, (std::vector<std::int32_t>{160, 160, 170, 168, 170, 200}));
  EXPECT_EQ(s->d, (std::vector<std::int32_t>{5000, 30}));
  EXPECT_EQ(s->s, 1500);
  EXPECT_EQ(s->t, 1);
  EXPECT_EQ(doc->drawMs(), 5030);

  // At most 4000 points; later moves are ignored and the stroke still commits.
  doc->setColor(QColor(0xe4, 0x57, 0x2e));
  EXPECT_FALSE(doc->eraser());
  ASSERT_TRUE(doc->begin({0, 0}));
  for (int i = 1; i < 4100; ++i)
    doc->extend({double(i % 2), double(i)});
  doc->end();
  EXPECT_EQ(doc->active().at(kStand)->back()->pointCount(), 4000);
  EXPECT_EQ(doc->active().at(kStand)->back()->c, "#e4572e");
  EXPECT_EQ(doc->active().at(kStand)->size(), 3u);

  // After a reset the next stroke starts at 0 again, on a fresh "L" id.
  doc->reset();
  rt.clock.advance(700);
  ASSERT_TRUE(stroke(*doc, {{5, 5}}));
  EXPECT_EQ(doc->active().id, QStringLiteral("L2"));
  EXPECT_EQ(doc->active().at(kStand)->back()->s, 0);
  EXPECT_EQ(doc->drawMs(), 0);
}

TEST_F(LayerDocTest, UndoKeepsFiftyStepsAndFollowsTheFrame) {
  auto doc = charDoc();
  for (int i = 0; i < 51; ++i)
    ASSERT_TRUE(stroke(*doc, {{double(i), 10}}));
  int undone = 0;
  while (doc->canUndo()) {
    doc->undo();
    ++undone;
  }
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(doc->active().at(kStand)->size(), 1u);
  int redone = 0;
  while (doc->canRedo()) {
    doc->redo();
    ++redone;
  }
  EXPECT_EQ(redone, 50);
  EXPECT_EQ(doc->active().at(kStand)->size(), 51u);

  // Undo and redo wait while a stroke is in progress.
  ASSERT_TRUE(doc->begin({40, 40}));
  EXPECT_FALSE(doc->canUndo());
  doc->undo();
  EXPECT_EQ(doc->active().at(kStand)->size(), 51u);
  doc->end();
  EXPECT_TRUE(doc->canUndo());

  // Undoing a stroke drawn on "walk" while "stand" is shown brings "walk" up.
  doc->setFrame(kWalk);
  ASSERT_TRUE(stroke(*doc, {{60, 60}, {80, 70}}));
  doc->setFrame(kStand);
  doc->undo();
  EXPECT_EQ(doc->frame(), kWalk);
  doc->setFrame(kStand);
  doc->redo();
  EXPECT_EQ(doc->frame(), kWalk);

  // On a shared layer a stroke changes both frames, so undo stays where it is.
  doc->setShared(doc->active().id, true);
  ASSERT_TRUE(stroke(*doc, {{20, 90}}));
  doc->setFrame(kStand);
  doc->undo();
  EXPECT_EQ(doc->frame(), kStand);
}

TEST_F(LayerDocTest, ChangesAnnounceThemselvesAsTheirKindAsks) {
  auto doc = charDoc();
  QSignalSpy changed(doc.get(), &LayerDoc::changed);
  QSignalSpy save(doc.get(), &LayerDoc::saveWanted);
  struct Step {
    const char* what;
    std::function<void()> run;
    int changes, saves, versions;
    bool dirties;  // what draft saves and the upload check go by
  };
  const Step steps[] = {
      {"begin",
       [&] {
         doc->begin({10, 10});
       },
       1, 0, 1, false},
      {"extend",
       [&] {
         doc->extend({30, 10});
       },
       1, 0, 1, false},
      {"end", [&] { doc->end(); }, 1, 1, 1, true},
      {"undo", [&] { doc->undo(); }, 1, 1, 1, true},
      {"redo", [&] { doc->redo(); }, 1, 1, 1, true},
      {"colour", [&] { doc->setColor(Qt::red); }, 1, 0, 0, false},
      {"size", [&] { doc->setSize(9); }, 1, 0, 0, false},
      {"eraser", [&] { doc->setEraser(true); }, 1, 0, 0, false},
      {"background, not baked", [&] { doc->setBg(QColor(Qt::white)); }, 1, 0, 1, false},
      {"frame", [&] { doc->setFrame(kWalk); }, 1, 0, 1, false},
      {"same frame", [&] { doc->setFrame(kWalk); }, 0, 0, 0, false},
      {"add layer", [&] { doc->addLayer(); }, 1, 1, 1, true},
      {"select", [&] { doc->select(QStringLiteral("L1")); }, 1, 0, 1, false},
      {"preview", [&] { doc->previewOpacity(QStringLiteral("L1"), 0.5); }, 1, 0, 1, false},
      {"commit opacity", [&] { doc->commitOpacity(); }, 1, 1, 1, true},
      {"reset", [&] { doc->reset(); }, 1, 0, 1, false},
  };
  for (const Step& s : steps) {
    changed.clear();
    save.clear();
    const qint64 v = doc->version();
    doc->setDirty(false);
    s.run();
    EXPECT_EQ(changed.size(), s.changes) << s.what;
    EXPECT_EQ(save.size(), s.saves) << s.what;
    EXPECT_EQ(doc->version() - v, s.versions) << s.what;
    EXPECT_EQ(doc->dirty(), s.dirties) << s.what;
  }
  auto baked = throwDoc();
  QSignalSpy bakedSave(baked.get(), &LayerDoc::saveWanted);
  baked->setBg(QColor(Qt::white));
  EXPECT_EQ(bakedSave.size(), 1);
  EXPECT_FALSE(baked->dirty());
}

TEST_F(LayerDocTest, HiddenLayersAndTheCapRefuseStrokes) {
  // Two frames that leave as pictures, so the point cap alone counts (the record's size is
  // tested with the records).
  auto doc = std::make_unique<LayerDoc>(
      rt.runtime, QStringLiteral("pose"), 160, 160, 5,
      LayerDocOptions{.frames = {kStand, kWalk}, .persist = false, .sendsRecord = false});
  QStringList notices;
  QStringList hidden;
  doc->onNotice = [&](const QString& t) { notices << t; };
  doc->onHiddenLayer = [&](const Layer& l) { hidden << l.id; };

  doc->setVisible(QStringLiteral("L1"), false);
  EXPECT_FALSE(doc->begin({10, 10}));
  EXPECT_EQ(hidden, QStringList{QStringLiteral("L1")});
  EXPECT_FALSE(doc->drawing());
  doc->setVisible(QStringLiteral("L1"), true);

  // A stroke of n points, zigzagging so that thinning keeps every one.
  const auto points = [&](int n) {
    ASSERT_TRUE(doc->begin({0, 0}));
    for (int i = 1; i < n; ++i)
      doc->extend({double(i % 2) * 2, double(i % 150)});
    doc->end();
  };
  // 27000 points on "stand", copied to "walk": 54000, exactly 0.9 of the cap.
  for (int k = 0; k < 6; ++k)
    points(4000);
  points(3000);
  doc->setFrame(kWalk);
  doc->copyFrom(kStand);
  EXPECT_EQ(doc->fillRatio(), 0.9);
  EXPECT_TRUE(doc->nearLimit());
  EXPECT_FALSE(doc->overLimit());

  // From 0.9 on a stroke starts with a notice and goes on past it, up to its own 4000 points.
  ASSERT_TRUE(doc->begin({0, 0}));
  EXPECT_EQ(notices, QStringList{DrawTexts::nearlyFull()});
  for (int i = 1; i < 3000; ++i)
    doc->extend({double(i % 2) * 2, double(i % 150)});
  doc->end();
  points(3000);  // the notice waits 5 s
  EXPECT_EQ(notices, QStringList{DrawTexts::nearlyFull()});
  EXPECT_DOUBLE_EQ(doc->fillRatio(), 1.0);
  EXPECT_FALSE(doc->overLimit());
  ASSERT_TRUE(stroke(*doc, {{5, 5}}));  // at the cap itself still allowed
  EXPECT_TRUE(doc->overLimit());

  // Over it: refused with the notice, at most once per 5 s per text.
  EXPECT_FALSE(doc->begin({5, 5}));
  rt.clock.advance(4999);
  EXPECT_FALSE(doc->begin({5, 5}));
  EXPECT_EQ(notices, (QStringList{DrawTexts::nearlyFull(), DrawTexts::full()}));
  rt.clock.advance(1);
  EXPECT_FALSE(doc->begin({5, 5}));
  EXPECT_EQ(notices, (QStringList{DrawTexts::nearlyFull(), DrawTexts::full(), DrawTexts::full()}));
  EXPECT_FALSE(doc->drawing());

  // Undo makes room again.
  doc->undo();
  EXPECT_TRUE(doc->begin({5, 5}));
}

TEST_F(LayerDocTest, WideStrokesFillTheCapByTheirWork) {
  auto doc = std::make_unique<LayerDoc>(rt.runtime, QStringLiteral("wide"), 160, 160, 1000,
                                        LayerDocOptions{.persist = false, .sendsRecord = false});
  QStringList notices;
  doc->onNotice = [&](const QString& t) { notices << t; };
  // A 1000 px brush costs (16000 div 16 + 7)^2 per step, and each move of one pixel two steps:
  // 148 points are 295 steps, just under the cap, while the points and strokes hardly count.
  const auto zigzag = [&](int n) {
    ASSERT_TRUE(doc->begin({10, 10}));
    for (int i = 1; i < n; ++i)
      doc->extend({10.0 + i % 2, 10});
    doc->end();
  };
  constexpr double kStep = 1007.0 * 1007.0;
  zigzag(148);
  EXPECT_DOUBLE_EQ(doc->fillRatio(), 295 * kStep / 300000000);
  EXPECT_TRUE(doc->nearLimit());
  EXPECT_FALSE(doc->overLimit());
  zigzag(2);
  EXPECT_EQ(notices, QStringList{DrawTexts::nearlyFull()});
  EXPECT_DOUBLE_EQ(doc->fillRatio(), 298 * kStep / 300000000);
  EXPECT_TRUE(doc->overLimit());
  EXPECT_FALSE(doc->begin({10, 10}));
  EXPECT_EQ(notices, (QStringList{DrawTexts::nearlyFull(), DrawTexts::full()}));
}

TEST_F(LayerDocTest, EditsDuringAStrokeAreNotUndoneByItsEnd) {
  auto doc = charDoc();
  ASSERT_TRUE(stroke(*doc, wave({10, 20}, {150, 30}, 12)));

  // A clear committed while the next stroke runs stays cleared; the stroke lands on the
  // cleared layer and is one undo step of its own.
  ASSERT_TRUE(doc->begin({20, 80}));
  doc->extend({60, 90});
  doc->clearLayer();
  doc->extend({120, 100});
  doc->end();
  ASSERT_EQ(doc->active().at(kStand)->size(), 1u);
  EXPECT_EQ(doc->active().at(kStand)->front()->pointCount(), 3);
  EXPECT_TRUE(*doc->flatRGBA(kStand) == recompute(*doc, kStand));
  doc->undo();
  EXPECT_TRUE(doc->active().at(kStand)->empty());
  doc->undo();
  EXPECT_EQ(doc->active().at(kStand)->size(), 1u);
  doc->redo();
  doc->redo();

  // A drawing replaced while a stroke runs keeps the replacement: the stroke has nothing
  // left to land on and leaves no undo step.
  ASSERT_TRUE(doc->begin({30, 30}));
  doc->extend({90, 30});
  auto loading = capture(doc->loadBaseSrc(QStringLiteral("preset:cat")));
  ASSERT_TRUE(loading.done());
  EXPECT_FALSE(loading.get());  // no loader installed
  const DocStatePtr loaded = doc->state();
  doc->end();
  EXPECT_EQ(doc->state(), loaded);
  EXPECT_EQ(doc->layers().size(), 1);
  EXPECT_EQ(doc->active().src, QStringLiteral("preset:cat"));
  EXPECT_TRUE(doc->noStrokesAt(kStand));
  doc->undo();
  EXPECT_EQ(doc->active().at(kStand)->size(), 1u);  // straight back to the drawing before the load
}
