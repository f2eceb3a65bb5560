/*
 * Compares the pixels of a layered drawing document with a second, independent rasteriser. The
 * tests drive a document with strokes, layer changes, undo and base images, then hold flatRGBA for
 * a frame against recompute, which replays the strokes found in the document's own layers. Strokes
 * are timed by the fixture's fake clock, and base images come from a loader coroutine that a test
 * sets on the document before it loads a source. Loaders and recompute share the key
 * "source|frame", so a picture served under one key is looked up under the same key when checked.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <map>

#include "tests/draw/doc_fixture.h"
#include "tests/support/capture.h"

using draw::Layer;

namespace {

const QString kStand = QStringLiteral("stand");
const QString kWalk = QStringLiteral("walk");
// The ids a new document gives its first and second layer. The first test checks kL2 against the
// added layer before it relies on it.
const QString kL1 = QStringLiteral("L1");
const QString kL2 = QStringLiteral("L2");

class DocPixelsTest : public ::testing::Test, public DocFixture {
 protected:
  // Checks each frame and goes on after a mismatch. A layer whose source has no entry in `bases`
  // is recomputed from its strokes alone, so leaving `bases` out also asserts that no base picture
  // shows.
  void expectFramesMatch(LayerDoc& doc, const char* when, const std::map<QString, Rgba>& bases = {}) {
    for (const QString& f : doc.frames())
      EXPECT_TRUE(*doc.flatRGBA(f) == recompute(doc, f, bases)) << when << ", frame " << f.toStdString();
  }
};

// A picture of w x h straight RGBA: a soft gradient with a transparent corner.
QByteArray picture(int w, int h, int seed) {
  // The cast comes first so that the whole product is computed as qsizetype rather than int.
  QByteArray out(qsizetype(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      char* p = out.data() + 4 * (y * w + x);
      p[0] = char((x * 3 + seed) & 0xff);
      p[1] = char((y * 5 + seed * 7) & 0xff);
      // The value wraps at 256: seed 1 gives 40, while seed 9 gives 360, which is stored as 104.
      p[2] = char(seed * 40);
      // Alpha is 0 in the 20 x 20 corner and 128 to 255 elsewhere; at (100, 100) it is 128 + 200 %
      // 128 = 200. The corner keeps its colour values under the zero alpha.
      p[3] = char(x < 20 && y < 20 ? 0 : 128 + (x + y) % 128);
    }
  return out;
}

// Converts each char to an unsigned byte, so one that reads as negative becomes 128 to 255 again.
Rgba bytes(const QByteArray& a) {
  return Rgba(a.cbegin(), a.cend());
}

}  // namespace

TEST_F(DocPixelsTest, ScriptedSessionMatchesAnIndependentRecomputation) {
  auto doc = charDoc();
  QStringList hidden;
  doc->onHiddenLayer = [&](const Layer& l) { hidden << l.id; };
  // Counts the changes that undo must take back one by one. Choosing a colour, size, frame or
  // layer is not counted, nor is a refused stroke; the session ends at 11.
  int steps = 0;

  doc->setColor(QColor(0xe4, 0x57, 0x2e));
  ASSERT_TRUE(stroke(*doc, wave({12, 30}, {148, 50}, 24)));
  ++steps;
  ASSERT_TRUE(doc->addLayer());
  ++steps;
  EXPECT_EQ(doc->active().id, kL2);
  doc->setColor(QColor(0x2a, 0x6f, 0xdb));
  doc->setSize(9);
  ASSERT_TRUE(stroke(*doc, wave({20, 120}, {140, 90}, 18, 10)));
  ++steps;
  doc->setShared(kL2, true);
  ++steps;
  expectFramesMatch(*doc, "shared");

  // A stroke on the shared layer while "walk" is shown: mid-stroke the image already shows
  // what the commit will, and "stand" waits for the commit.
  doc->setFrame(kWalk);
  const QImage standBefore = doc->frameImage(kStand);
  const std::vector<QPointF> loop = wave({30, 140}, {120, 20}, 30, 14);
  // The stroke is driven by hand instead of through stroke(), so that images can be read between
  // its points.
  ASSERT_TRUE(doc->begin(loop[0]));
  for (std::size_t i = 1; i < loop.size(); ++i) {
    rt.clock.advance(16);
    doc->extend(loop[i]);
    // With 30 points this reads the image at points 7, 14, 21 and 28. Reading in the middle of a
    // stroke must not change what the rest of it draws.
    if (i % 7 == 0) (void)doc->frameImage(kWalk);  // the pad repaints now and then
  }
  // Taken after the last point and before end(), so the commit has nothing left to add to it.
  const QImage mid = doc->frameImage(kWalk);
  EXPECT_EQ(doc->frameImage(kStand), standBefore);
  doc->end();
  ++steps;
  EXPECT_EQ(doc->frameImage(kWalk), mid);
  EXPECT_NE(doc->frameImage(kStand), standBefore);

  doc->setEraser(true);
  doc->setSize(12);
  ASSERT_TRUE(stroke(*doc, wave({0, 100}, {160, 100}, 20, 3)));
  ++steps;
  doc->setVisible(kL2, false);
  ++steps;
  // The active layer is hidden, so the stroke is refused and the layer is reported once. Nothing
  // is added to the undo steps.
  EXPECT_FALSE(doc->begin({50, 50}));
  EXPECT_EQ(hidden, QStringList{kL2});
  doc->setVisible(kL2, true);
  ++steps;

  // The shared layer is still active here, and the copy has to go into the unshared one.
  doc->select(kL1);
  doc->copyFrom(kStand);  // "walk" of the unshared layer becomes "stand"'s
  ++steps;
  doc->setColor(QColor(0x3b, 0x3a, 0x36));
  doc->setSize(4);
  ASSERT_TRUE(stroke(*doc, wave({80, 10}, {90, 150}, 16, 20)));
  ++steps;
  // recompute reads the opacity from the layers, so a preview must already be visible there. The
  // three previews and the commit together make a single undo step.
  for (double v : {0.9, 0.7, 0.55})
    doc->previewOpacity(kL1, v);
  expectFramesMatch(*doc, "opacity preview");
  doc->commitOpacity();
  ++steps;
  expectFramesMatch(*doc, "after the session");
  // These are copies of the pixels, kept to compare with after everything has been undone and
  // redone.
  const Rgba stand = *doc->flatRGBA(kStand), walk = *doc->flatRGBA(kWalk);
  // The last stroke went only into "walk" of the unshared layer, so equal frames would mean that
  // the two had been mixed up.
  EXPECT_FALSE(stand == walk);
  // The fixed hashes also catch a change that alters the document and the reference in the same
  // way. An intended change to the rasterising needs new values here.
  EXPECT_EQ(sha256(stand), "78415f0850a7f6b0797eb7b861382d24d17eca7f0193f3de820a0b6ddf3f46b8");
  EXPECT_EQ(sha256(walk), "831450c4a090ce32f36cf815a2f1526246ebe01136eacda77f35ae47cddef298");

  // Every step undoes, back to the blank first layer, and redoes to the same pixels.
  int undone = 0;
  while (doc->canUndo()) {
    doc->undo();
    ++undone;
    // With 11 steps this compares after the 4th and the 8th undo.
    if (undone % 4 == 0) expectFramesMatch(*doc, "undoing");
  }
  EXPECT_EQ(undone, steps);
  ASSERT_EQ(doc->layers().size(), 1);
  EXPECT_TRUE(doc->isEmptyExact(kStand));
  EXPECT_TRUE(doc->isEmptyExact(kWalk));
  int redone = 0;
  while (doc->canRedo()) {
    doc->redo();
    ++redone;
  }
  EXPECT_EQ(redone, steps);
  EXPECT_TRUE(*doc->flatRGBA(kStand) == stand);
  EXPECT_TRUE(*doc->flatRGBA(kWalk) == walk);
}

TEST_F(DocPixelsTest, BaseImagesLoadOnceAndLieUnderTheStrokes) {
  auto doc = charDoc();
  std::map<QString, QByteArray> served = {
      {QStringLiteral("preset:cat|stand"), picture(160, 160, 1)},
      {QStringLiteral("preset:cat|walk"), picture(160, 160, 2)},
      {QStringLiteral("gallery:7|stand"), picture(150, 150, 3)},  // the wrong size
      {QStringLiteral("gallery:7|walk"), picture(150, 150, 4)},
  };
  // Records each request in order, so the test can tell a fetch from a base that was kept.
  QStringList asked;
  doc->baseLoader = [&](QString src, QString frame) -> QCoro::Task<std::optional<QByteArray>> {
    const QString key = src + "|" + frame;
    asked << key;
    const auto it = served.find(key);
    co_return it == served.end() ? std::nullopt : std::optional<QByteArray>(it->second);
  };

  // This loader never suspends, so the load is finished as soon as capture returns.
  auto load = capture(doc->loadBaseSrc(QStringLiteral("preset:cat")));
  ASSERT_TRUE(load.done());
  EXPECT_TRUE(load.get());
  EXPECT_EQ(asked, (QStringList{"preset:cat|stand", "preset:cat|walk"}));
  EXPECT_EQ(doc->derived(), QStringLiteral("preset:cat"));
  EXPECT_EQ(doc->active().src, QStringLiteral("preset:cat"));
  EXPECT_FALSE(doc->looksEmpty());
  EXPECT_FALSE(doc->layerEmpty(doc->active().id));
  ASSERT_TRUE(stroke(*doc, wave({10, 10}, {150, 150}, 20)));
  const std::map<QString, Rgba> bases = {{"preset:cat|stand", bytes(served["preset:cat|stand"])},
                                         {"preset:cat|walk", bytes(served["preset:cat|walk"])}};
  expectFramesMatch(*doc, "over the base", bases);

  // Bases are kept: warming again asks nothing; loading the same source again refetches it.
  auto again = capture(doc->warmBases());
  EXPECT_TRUE(again.get());
  EXPECT_EQ(asked.size(), 2);
  // A different picture under the same key shows whether the second load really uses the new
  // bytes.
  served["preset:cat|stand"] = picture(160, 160, 9);
  EXPECT_TRUE(capture(doc->loadBaseSrc(QStringLiteral("preset:cat"))).get());
  EXPECT_EQ(asked.size(), 4);
  expectFramesMatch(*doc, "refetched",
                    {{"preset:cat|stand", bytes(served["preset:cat|stand"])},
                     {"preset:cat|walk", bytes(served["preset:cat|walk"])}});

  // A base of the wrong size, or none, is not kept: strokes only, a false answer, and the next
  // warming asks again.
  EXPECT_FALSE(capture(doc->loadBaseSrc(QStringLiteral("gallery:7"))).get());
  EXPECT_FALSE(capture(doc->warmBases()).get());
  // Four requests so far, two more by the failed load and two by the warming make 8.
  EXPECT_EQ(asked.size(), 8);
  ASSERT_TRUE(stroke(*doc, wave({10, 150}, {150, 10}, 10)));
  expectFramesMatch(*doc, "strokes only");
  // Nothing is served for this source, so the loader answers with no bytes and the load reports
  // false.
  EXPECT_FALSE(capture(doc->loadBaseSrc(QStringLiteral("self"))).get());

  // Clearing a layer that holds only its base drops the base.
  ASSERT_TRUE(capture(doc->loadBaseSrc(QStringLiteral("preset:cat"))).get());
  doc->clearLayer();
  EXPECT_TRUE(doc->active().src.isEmpty());
  EXPECT_TRUE(doc->looksEmpty());
  EXPECT_TRUE(doc->isEmptyExact(kWalk));

  doc->baseLoader = nullptr;
  EXPECT_FALSE(capture(doc->loadBaseSrc(QStringLiteral("preset:cat"))).get());
  // Drops any source the layer still names, so the warming below succeeds even without a loader.
  doc->clearLayer();
  EXPECT_TRUE(capture(doc->warmBases()).get());  // no sources, nothing to load
}

TEST_F(DocPixelsTest, ADocumentGoneWhileItsBasesLoadIsLeftAlone) {
  auto doc = charDoc();
  // The coroutine uses its capture only before it sleeps. The closure is stored in the document
  // and may be gone by the time the sleep ends.
  doc->baseLoader = [this](QString, QString) -> QCoro::Task<std::optional<QByteArray>> {
    co_await rt.clock.sleep(200);
    co_return picture(160, 160, 5);
  };
  auto load = capture(doc->loadBaseSrc(QStringLiteral("self")));
  EXPECT_FALSE(load.done());
  rt.clock.advance(200);
  EXPECT_FALSE(load.done());  // the second frame is on its way
  // The first frame arrived at 200 ms and the second is due at 400, so the document goes between
  // the two. The load must then finish with false and not touch the document.
  doc.reset();
  rt.clock.advance(200);
  ASSERT_TRUE(load.done());
  EXPECT_FALSE(load.get());
}

TEST_F(DocPixelsTest, FlatteningExportAndEmptiness) {
  auto doc = throwDoc();
  ASSERT_TRUE(stroke(*doc, wave({40, 40}, {470, 300}, 40, 30)));
  ASSERT_TRUE(doc->addLayer());
  doc->setColor(QColor(0x1a, 0xa0, 0x50));
  doc->setSize(28);
  ASSERT_TRUE(stroke(*doc, wave({100, 480}, {400, 60}, 30, 25)));
  const QString main = QStringLiteral("main");

  // Hidden layers and layers at opacity 0 add nothing.
  const Rgba both = *doc->flatRGBA(main);
  doc->setVisible(kL2, false);
  const Rgba lower = *doc->flatRGBA(main);
  EXPECT_TRUE(lower == recompute(*doc, main));
  doc->setVisible(kL2, true);
  doc->previewOpacity(kL2, 0);
  EXPECT_TRUE(*doc->flatRGBA(main) == lower);
  // Commits the previewed 0 so that undo has one step to take back, which returns the layer to
  // full opacity.
  doc->commitOpacity();
  doc->undo();
  EXPECT_TRUE(*doc->flatRGBA(main) == both);

  // Without a background: untouched pixels stay transparent, and the PNG holds the exact
  // straight values.
  EXPECT_TRUE(*doc->flatRGBA(main, true) == both);
  // Converts to straight RGBA in byte order, the layout flatRGBA uses, so the two can be compared
  // byte by byte.
  const auto decode = [](const QByteArray& png) {
    QImage img = QImage::fromData(png, "PNG");
    return img.convertToFormat(QImage::Format_RGBA8888);
  };
  const QImage clear = decode(doc->toPng());
  ASSERT_EQ(clear.size(), QSize(512, 512));
  EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);
  // A row is 512 * 4 = 2048 bytes and needs no padding, so the image can be read as one continuous
  // run.
  EXPECT_TRUE(std::equal(both.begin(), both.end(), clear.constBits()));

  // With one the export is opaque everywhere.
  doc->setBg(QColor(0xff, 0xf4, 0xc2));
  const Rgba baked = *doc->flatRGBA(main, true);
  const QImage opaque = decode(doc->toPng());
  bool allOpaque = true;
  // Every fourth byte from index 3 is an alpha value.
  for (std::size_t i = 3; i < baked.size(); i += 4)
    allOpaque = allOpaque && baked[i] == 255;
  EXPECT_TRUE(allOpaque);
  EXPECT_TRUE(std::equal(baked.begin(), baked.end(), opaque.constBits()));
  EXPECT_EQ(doc->toImage().pixelColor(0, 0), QColor(0xff, 0xf4, 0xc2));
  EXPECT_TRUE(*doc->flatRGBA(main) == both);  // the cached frame never holds the background

  // Erased to nothing: it does not look empty, but it is.
  doc->reset();
  doc->setSize(6);
  ASSERT_TRUE(stroke(*doc, {{200, 200}, {220, 200}}));
  doc->setEraser(true);
  doc->setSize(40);
  // The eraser is wider than the line and runs 10 pixels past it at both ends, so nothing of the
  // line is left.
  ASSERT_TRUE(stroke(*doc, {{190, 200}, {230, 200}}));
  // looksEmpty still counts the strokes on a visible layer, while isEmptyExact goes by the
  // resulting pixels.
  EXPECT_FALSE(doc->looksEmpty());
  EXPECT_TRUE(doc->isEmptyExact());
  doc->setVisible(doc->active().id, false);
  EXPECT_TRUE(doc->looksEmpty());
}

TEST_F(DocPixelsTest, PixelsHandedOutStayAsTheyWere) {
  auto doc = charDoc();
  ASSERT_TRUE(doc->begin({10, 10}));
  const LayerDoc::Pixels early = doc->flatRGBA(kStand);
  // A real copy of the bytes, where `early` is only a handle to them. If later points were drawn
  // into the buffer already handed out, the two would differ.
  const Rgba copy = *early;
  for (int i = 1; i < 10; ++i)
    doc->extend({10.0 + 12 * i, 10.0 + 5 * i});
  EXPECT_TRUE(*early == copy);
  EXPECT_FALSE(*doc->flatRGBA(kStand) == copy);
  EXPECT_TRUE(*doc->flatRGBA(kWalk) == Rgba(160 * 160 * 4, 0));  // the other frame is untouched
  doc->end();
  expectFramesMatch(*doc, "after the stroke");

  // The pad paints the frame image over its canvas rectangle.
  QImage canvas(160, 160, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, and painting blends over what is there.
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  doc->paintFrame(p, kStand);
  // Ends painting before the canvas is read.
  p.end();
  EXPECT_EQ(canvas, doc->frameImage(kStand).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST_F(DocPixelsTest, EachFrameOfASharedLayerKeepsItsOwnBase) {
  // The standing and the walking picture differ; the shared layer's one stroke list lies over
  // each frame's own, also when the walking buffer is built from the standing one.
  auto doc = charDoc();
  const std::map<QString, QByteArray> served = {{QStringLiteral("self|stand"), picture(160, 160, 1)},
                                                {QStringLiteral("self|walk"), picture(160, 160, 6)}};
  doc->baseLoader = [&](QString src, QString frame) -> QCoro::Task<std::optional<QByteArray>> {
    // at() throws for any other key, so a request for an unexpected source or frame cannot pass
    // unnoticed.
    co_return served.at(src + "|" + frame);
  };
  ASSERT_TRUE(capture(doc->loadBaseSrc(QStringLiteral("self"))).get());
  doc->setShared(doc->active().id, true);
  ASSERT_TRUE(doc->active().shared);
  ASSERT_TRUE(stroke(*doc, wave({10, 30}, {150, 120}, 16)));
  const std::map<QString, Rgba> bases = {{"self|stand", bytes(served.at("self|stand"))},
                                         {"self|walk", bytes(served.at("self|walk"))}};
  expectFramesMatch(*doc, "shared over two bases", bases);
  ASSERT_TRUE(stroke(*doc, wave({20, 140}, {140, 20}, 12)));
  doc->setFrame(kWalk);
  // The earlier strokes were drawn with "stand" shown and this one with "walk" shown; both must
  // reach the two frames without mixing their bases.
  ASSERT_TRUE(stroke(*doc, wave({80, 10}, {80, 150}, 12)));
  expectFramesMatch(*doc, "grown in either frame", bases);
}

TEST_F(DocPixelsTest, OpacityCountsToTheNearestPercent) {
  auto doc = charDoc();
  ASSERT_TRUE(stroke(*doc, wave({10, 40}, {150, 40}, 12)));
  ASSERT_TRUE(doc->addLayer());
  doc->setColor(QColor(0x20, 0x60, 0xe0));
  doc->setSize(14);
  ASSERT_TRUE(stroke(*doc, wave({40, 10}, {60, 150}, 12)));
  // 55.7 percent rounds to 56, while cutting off the fraction would give 55.
  doc->previewOpacity(kL2, 0.557);
  doc->commitOpacity();

  const auto layerPixels = [&](const QString& id) {
    for (const Layer& l : doc->layers())
      if (l.id == id) return ref::rasterise(160, 160, strokesOf(l, kStand));
    return Rgba();
  };
  // Builds the expected picture from a whole percentage, without reading the opacity stored in the
  // document.
  const auto at = [&](int pct) {
    Rgba out(160 * 160 * 4, 0);
    ref::over(out, layerPixels(kL1), 100);
    ref::over(out, layerPixels(kL2), pct);
    return out;
  };
  // If both percentages gave the same pixels, the checks below would prove nothing about rounding.
  ASSERT_FALSE(at(56) == at(55));
  EXPECT_TRUE(*doc->flatRGBA(kStand) == at(56));
  EXPECT_TRUE(*doc->flatRGBA(kStand, true) == at(56));  // no background on this one
  EXPECT_EQ(doc->frameRecord(kStand)["layers"][1]["op"], 56);
}
