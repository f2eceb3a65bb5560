#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/draw/layer_doc_texts.h"
#include "tests/draw/doc_fixture.h"

using draw::Layer;

namespace {

const QString kStand = QStringLiteral("stand");
const QString kWalk = QStringLiteral("walk");

class LayerOpsTest : public ::testing::Test, public DocFixture {};

QString name(int n) {
  return DrawTexts::layerPrefix() + QString::number(n);
}

QStringList ids(const LayerDoc& doc) {
  QStringList out;
  for (const Layer& l : doc.layers())
    out << l.id;
  return out;
}

// How many steps can be undone; everything is redone afterwards and the frame restored.
int undoSteps(LayerDoc& doc) {
  const QString frame = doc.frame();
  int n = 0;
  while (doc.canUndo()) {
    doc.undo();
    ++n;
  }
  while (doc.canRedo())
    doc.redo();
  doc.setFrame(frame);
  return n;
}

}  // namespace

TEST_F(LayerOpsTest, AddingRemovingAndMovingLayers) {
  auto doc = charDoc();
  // A new layer goes right above the active one, is named by the first free number and
  // becomes active; a sixth one is refused.
  ASSERT_TRUE(doc->addLayer());
  doc->select(QStringLiteral("L1"));
  ASSERT_TRUE(doc->addLayer());
  EXPECT_EQ(ids(*doc), (QStringList{"L1", "L3", "L2"}));
  EXPECT_EQ(doc->active().id, QStringLiteral("L3"));
  EXPECT_EQ(doc->active().name, name(3));
  doc->rename(QStringLiteral("L2"), name(4));
  ASSERT_TRUE(doc->addLayer());
  EXPECT_EQ(doc->active().name, name(5));  // 4 is taken now
  ASSERT_TRUE(doc->addLayer());
  EXPECT_FALSE(doc->addLayer());
  EXPECT_EQ(doc->layers().size(), 5);

  // Removing the active bottom layer activates the new bottom; another active layer stays.
  doc->select(QStringLiteral("L1"));
  doc->removeLayer(QStringLiteral("L1"));
  EXPECT_EQ(doc->active().id, doc->layers().first().id);
  doc->select(QStringLiteral("L2"));
  doc->removeLayer(QStringLiteral("L3"));
  EXPECT_EQ(doc->active().id, QStringLiteral("L2"));
  doc->removeLayer(QStringLiteral("L9"));

  // Moving: within the stack only, the active layer kept.
  const QStringList before = ids(*doc);
  const int steps = undoSteps(*doc);
  doc->moveLayer(before.last(), +1);
  doc->moveLayer(before.first(), -1);
  doc->moveLayer(QStringLiteral("L9"), -1);
  EXPECT_EQ(undoSteps(*doc), steps);
  doc->moveLayer(before.first(), +2);
  EXPECT_EQ(ids(*doc), (QStringList{before[1], before[2], before[0]}));
  EXPECT_EQ(doc->active().id, QStringLiteral("L2"));

  // Names are searched from the count + 1: beside "레이어 1" and "레이어 3" that number is taken.
  auto gap = charDoc();
  ASSERT_TRUE(gap->addLayer());
  gap->rename(QStringLiteral("L2"), name(3));
  ASSERT_TRUE(gap->addLayer());
  EXPECT_EQ(gap->active().name, name(4));

  // Removing the active middle layer activates the one that was below it.
  ASSERT_EQ(ids(*gap), (QStringList{"L1", "L2", "L3"}));
  gap->select(QStringLiteral("L2"));
  gap->removeLayer(QStringLiteral("L2"));
  EXPECT_EQ(gap->active().id, QStringLiteral("L1"));

  // Removing the only layer empties it instead, base image included.
  auto single = charDoc();
  ASSERT_TRUE(stroke(*single, {{10, 10}, {40, 40}}));
  single->removeLayer(QStringLiteral("L1"));
  EXPECT_EQ(ids(*single), QStringList{"L1"});
  EXPECT_TRUE(single->layerEmpty(QStringLiteral("L1")));
}

TEST_F(LayerOpsTest, ClearingRenamingAndSelecting) {
  auto doc = charDoc();
  QSignalSpy save(doc.get(), &LayerDoc::saveWanted);
  ASSERT_TRUE(stroke(*doc, {{10, 10}, {40, 40}}));
  doc->setFrame(kWalk);
  ASSERT_TRUE(stroke(*doc, {{60, 10}, {90, 40}}));
  const int steps = undoSteps(*doc);

  // Clearing works on the shown frame only, and a blank layer makes no step.
  doc->clearLayer();
  EXPECT_TRUE(doc->active().at(kWalk)->empty());
  EXPECT_EQ(doc->active().at(kStand)->size(), 1u);
  doc->clearLayer();
  doc->clearLayer(QStringLiteral("L7"));
  EXPECT_EQ(undoSteps(*doc), steps + 1);

  struct Rename {
    QString text, want;
    bool step;
  };
  const QString twentyFive = QStringLiteral("가나다라마바사아자차카타파하abcdefghijk");
  const Rename renames[] = {
      {QStringLiteral("   "), DrawTexts::firstLayer(), false},
      {QStringLiteral("  하늘 "), QStringLiteral("하늘"), true},
      {QStringLiteral("하늘"), QStringLiteral("하늘"), false},
      {twentyFive, twentyFive.left(20), true},
      {QStringLiteral("abcdefghijklmnopqrs😀xyz"), QStringLiteral("abcdefghijklmnopqrs"), true},
  };
  for (const Rename& r : renames) {
    const int before = undoSteps(*doc);
    doc->rename(QStringLiteral("L1"), r.text);
    EXPECT_EQ(doc->active().name, r.want) << r.text.toStdString();
    EXPECT_EQ(undoSteps(*doc), before + (r.step ? 1 : 0)) << r.text.toStdString();
  }

  // Selecting is no step and no draft save.
  ASSERT_TRUE(doc->addLayer());
  const int before = undoSteps(*doc);
  save.clear();
  doc->select(QStringLiteral("L1"));
  EXPECT_EQ(doc->active().id, QStringLiteral("L1"));
  doc->select(QStringLiteral("L7"));
  EXPECT_EQ(doc->active().id, QStringLiteral("L1"));
  EXPECT_EQ(save.size(), 0);
  EXPECT_EQ(undoSteps(*doc), before);
}

TEST_F(LayerOpsTest, SharingOpacityAndFrames) {
  auto doc = charDoc();
  ASSERT_TRUE(stroke(*doc, {{10, 10}, {40, 40}}));
  doc->setFrame(kWalk);
  ASSERT_TRUE(stroke(*doc, {{60, 10}, {90, 40}}));
  ASSERT_TRUE(stroke(*doc, {{60, 90}, {90, 120}}));
  const QString id = QStringLiteral("L1");
  doc->setFrame(kStand);
  EXPECT_TRUE(doc->otherFrameHasContent(id));

  // Sharing from "stand" drops what "walk" held (undo brings it back); both frames then hold
  // one list, and unsharing gives "walk" a copy.
  doc->setShared(id, true);
  EXPECT_EQ(doc->active().at(kWalk), doc->active().at(kStand));
  EXPECT_EQ(doc->active().at(kWalk)->size(), 1u);
  doc->setShared(id, true);  // already so: nothing
  doc->undo();
  EXPECT_EQ(doc->active().at(kWalk)->size(), 2u);
  doc->redo();
  doc->setShared(id, false);
  EXPECT_NE(doc->active().at(kWalk), doc->active().at(kStand));
  EXPECT_EQ(*doc->active().at(kWalk), *doc->active().at(kStand));

  // One frame: no sharing, no other frame.
  auto single = throwDoc();
  single->setShared(QStringLiteral("L1"), true);
  EXPECT_FALSE(single->active().shared);
  EXPECT_FALSE(single->otherFrameHasContent(QStringLiteral("L1")));
  EXPECT_FALSE(single->canUndo());

  // A whole opacity drag is one step back to where it started.
  const int steps = undoSteps(*doc);
  for (double v : {0.9, 0.8, 0.4, -1.0, 0.3})
    doc->previewOpacity(id, v);
  EXPECT_DOUBLE_EQ(doc->active().opacity, 0.3);
  doc->commitOpacity();
  doc->commitOpacity();
  EXPECT_EQ(undoSteps(*doc), steps + 1);
  doc->undo();
  EXPECT_DOUBLE_EQ(doc->active().opacity, 1.0);
  doc->redo();

  // Copying a frame is always a step, even onto itself; unknown frames are ignored.
  doc->copyFrom(kStand);
  doc->copyFrom(QStringLiteral("run"));
  EXPECT_EQ(undoSteps(*doc), steps + 2);
  doc->setFrame(kWalk);
  doc->clearLayer();
  doc->copyFrom(kStand);
  EXPECT_EQ(*doc->active().at(kWalk), *doc->active().at(kStand));
  EXPECT_NE(doc->active().at(kWalk), doc->active().at(kStand));
  EXPECT_TRUE(*doc->flatRGBA(kWalk) == *doc->flatRGBA(kStand));

  // Frame switches: known names only.
  const qint64 v = doc->version();
  doc->setFrame(QStringLiteral("run"));
  EXPECT_EQ(doc->frame(), kWalk);
  EXPECT_EQ(doc->version(), v);
  EXPECT_TRUE(doc->layerEmpty(QStringLiteral("L9")));
}
