#include <gtest/gtest.h>

#include <QBuffer>

#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc_texts.h"
#include "app/draw/stroke_record.h"
#include "tests/draw/doc_fixture.h"
#include "tests/support/capture.h"

using draw::Layer;

namespace {

const QString kStand = QStringLiteral("stand");
const QString kWalk = QStringLiteral("walk");

// What the server keeps of an uploaded record and sends back: each frame as a frame record, with
// the drawing's size and source copied into it.
Json storedForm(const Json& uploaded) {
  Json frames = Json::object();
  for (const auto& [name, frame] : uploaded.at("frames").items()) {
    Json f = {{"v", 1}, {"w", uploaded.at("w")}, {"h", uploaded.at("h")}};
    if (uploaded.contains("derived")) f["derived"] = uploaded.at("derived");
    f["frame"] = name;
    f["layers"] = frame.at("layers");
    frames[name] = std::move(f);
  }
  return StrokeRecord::fromJson({{"frames", frames}, {"info", Json::array()}}).frames;
}

Json frame(Json layers) {
  return {{"v", 1}, {"w", 160}, {"h", 160}, {"layers", std::move(layers)}};
}

Json oneLayer(Json strokes) {
  return frame(Json::array({Json{{"strokes", std::move(strokes)}}}));
}

Json dots(int count, int width = 16) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"w", width}, {"p", {16 * (i % 160), 16 * (i / 160 % 160)}}});
  return list;
}

// Strokes of 4000 points far off the canvas, about 76 KB of record each.
Json farStrokes(int count) {
  Json list = Json::array();
  for (int k = 0; k < count; ++k) {
    std::vector<int> p, d;
    for (int i = 0; i < 4000; ++i) {
      p.push_back(i % 2 ? -255984 : -256000);
      p.push_back(-256000);
      if (i > 0) d.push_back(16);
    }
    list.push_back({{"c", "#000000"}, {"w", 80}, {"p", p}, {"d", d}});
  }
  return list;
}

class RecordTest : public ::testing::Test, public DocFixture {
 protected:
  // Layer settings as the record keeps them.
  static std::vector<std::tuple<QString, bool, int, bool, QString>> settings(const LayerDoc& doc) {
    std::vector<std::tuple<QString, bool, int, bool, QString>> out;
    for (const Layer& l : doc.layers())
      out.emplace_back(l.name, l.visible, int(std::lround(l.opacity * 100)), l.shared, l.src);
    return out;
  }
};

}  // namespace

TEST_F(RecordTest, ACharacterComesBackFromTheServerPixelForPixel) {
  auto doc = charDoc();
  doc->setColor(QColor(0xe4, 0x57, 0x2e));
  ASSERT_TRUE(stroke(*doc, wave({12, 30}, {148, 50}, 24)));
  ASSERT_TRUE(doc->addLayer());
  doc->setShared(doc->active().id, true);
  doc->setSize(9);
  doc->setColor(QColor(0x2a, 0x6f, 0xdb));
  ASSERT_TRUE(stroke(*doc, wave({20, 120}, {140, 90}, 18, 10)));
  ASSERT_TRUE(doc->addLayer());
  doc->rename(doc->active().id, QStringLiteral("눈 \"반짝\" ✨"));
  doc->previewOpacity(doc->active().id, 0.55);
  doc->commitOpacity();
  doc->setFrame(kWalk);
  ASSERT_TRUE(stroke(*doc, wave({40, 10}, {60, 150}, 30, 4)));
  doc->select(QStringLiteral("L1"));
  doc->setEraser(true);
  doc->setSize(14);
  ASSERT_TRUE(stroke(*doc, wave({10, 40}, {150, 45}, 20)));
  doc->setVisible(QStringLiteral("L2"), false);
  doc->setDerived(QStringLiteral("gallery:12"));

  const Json uploaded = doc->recordForSave();
  std::vector<std::string> keys;
  for (const auto& [k, v] : uploaded.items())
    keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "w", "h", "app", "derived", "drawMs", "frames"}));
  EXPECT_EQ(uploaded.at("app"), "mobile");
  EXPECT_EQ(uploaded.at("drawMs"), doc->drawMs());
  EXPECT_EQ(uploaded.at("frames").at("stand").at("layers"), doc->frameRecord(kStand).at("layers"));

  // The uploaded form does not load as it stands: its frames lack their size (and the source sits
  // at the top, where loading never looks). The server's stored form is the frame record.
  auto fresh = charDoc();
  auto raw = capture(fresh->loadRecord(uploaded.at("frames")));
  ASSERT_TRUE(raw.failed());
  EXPECT_TRUE(raw.errorAs<models::ReadError>());
  const Json stored = storedForm(uploaded);
  for (const QString& f : doc->frames())
    EXPECT_EQ(stored.at(f.toStdString()), doc->frameRecord(f)) << f.toStdString();

  auto loaded = capture(fresh->loadRecord(stored));
  ASSERT_TRUE(loaded.done());
  EXPECT_TRUE(loaded.get());
  EXPECT_EQ(settings(*fresh), settings(*doc));
  EXPECT_EQ(fresh->derived(), QStringLiteral("gallery:12"));
  EXPECT_EQ(fresh->active().id, fresh->layers().last().id);
  for (const QString& f : doc->frames())
    EXPECT_EQ(sha256(*fresh->flatRGBA(f)), sha256(*doc->flatRGBA(f))) << f.toStdString();
  EXPECT_EQ(fresh->recordForSave().at("frames"), uploaded.at("frames"));
  // The shared layer is one list again, and the earlier drawing is one undo away.
  const Layer& shared = fresh->layers()[1];
  EXPECT_EQ(shared.at(kStand), shared.at(kWalk));
  fresh->undo();
  EXPECT_EQ(fresh->layers().size(), 1);
  EXPECT_TRUE(fresh->noStrokesAt(kStand));
}

TEST_F(RecordTest, AnEmptyWalkIsUploadedAsTheStandingPicture) {
  auto doc = charDoc();
  ASSERT_TRUE(stroke(*doc, wave({12, 30}, {148, 50}, 10)));
  Json rec = doc->recordForSave();
  EXPECT_EQ(rec.at("frames").at("walk"), rec.at("frames").at("stand"));
  EXPECT_EQ(doc->record().at("frames").at("walk").at("layers").at(0).at("strokes"), Json::array());
  EXPECT_EQ(doc->recordBytes(), qint64(compactJson(rec).size()));

  doc->setFrame(kWalk);
  ASSERT_TRUE(stroke(*doc, {{5, 5}}));
  rec = doc->recordForSave();
  EXPECT_NE(rec.at("frames").at("walk"), rec.at("frames").at("stand"));
  EXPECT_EQ(rec.at("frames").at("walk").at("layers").at(0).at("strokes").size(), 1u);

  // A base picture is not a stroke: the walk frame is still replaced.
  auto based = charDoc();
  auto load = capture(based->loadBaseSrc(QStringLiteral("preset:cat")));
  rec = based->recordForSave();
  EXPECT_EQ(rec.at("frames").at("walk"), rec.at("frames").at("stand"));
  EXPECT_EQ(rec.at("derived"), "preset:cat");
}

TEST_F(RecordTest, RecordSizeFollowsEveryKindOfChange) {
  auto doc = charDoc();
  auto check = [&](const char* when) {
    EXPECT_EQ(doc->recordBytes(), qint64(compactJson(doc->recordForSave()).size())) << when;
    EXPECT_GE(doc->fillRatio(), double(doc->recordBytes()) / 524288) << when;
  };
  check("new");
  ASSERT_TRUE(stroke(*doc, wave({12, 30}, {148, 50}, 40)));
  check("a stroke on stand");
  doc->setFrame(kWalk);
  check("frame switch");
  ASSERT_TRUE(stroke(*doc, wave({12, 30}, {400, -50}, 40)));
  check("a stroke on walk, partly off the canvas");
  doc->addLayer();
  doc->rename(doc->active().id, QStringLiteral("\"따옴표\"\\ 🎨\t탭"));
  check("a name to escape");
  doc->setShared(doc->active().id, true);
  ASSERT_TRUE(stroke(*doc, {{1, 1}, {30, 30}}));
  check("a shared stroke");
  doc->setDerived(QStringLiteral("preset:cat"));
  check("a source");
  doc->undo();
  doc->undo();
  check("undone");
  doc->redo();
  check("redone");
  doc->setVisible(QStringLiteral("L1"), false);
  doc->previewOpacity(QStringLiteral("L2"), 0.333);
  check("preview");
  doc->commitOpacity();
  doc->reset();
  check("reset");
}

TEST_F(RecordTest, TheRecordSizeCountsTowardsTheCap) {
  // Seven far-off strokes: 28000 points, under half the point cap, but a record over 512 KB.
  auto doc = charDoc();
  QStringList notices;
  doc->onNotice = [&](const QString& t) { notices << t; };
  auto load =
      capture(doc->loadRecord({{"stand", oneLayer(farStrokes(4))}, {"walk", oneLayer(farStrokes(3))}}));
  ASSERT_TRUE(load.done());
  ASSERT_FALSE(load.failed());
  EXPECT_GT(doc->recordBytes(), 524288);
  EXPECT_TRUE(doc->overLimit());
  EXPECT_FALSE(doc->begin({5, 5}));
  EXPECT_EQ(notices, QStringList{DrawTexts::full()});

  // A drawing that leaves as a picture has no such cap.
  auto pad = std::make_unique<LayerDoc>(rt.runtime, QStringLiteral("pad"), 160, 160, 5,
                                        LayerDocOptions{.persist = false, .sendsRecord = false});
  const Json far = oneLayer(farStrokes(8));
  auto padLoad = capture(pad->loadRecord({{"main", far}}));
  ASSERT_TRUE(padLoad.done());
  EXPECT_FALSE(padLoad.failed());
  EXPECT_FALSE(pad->overLimit());
  // The same over the record cap and its slack is refused where records are sent.
  auto refused = capture(doc->loadRecord({{"stand", far}, {"walk", far}}));
  EXPECT_TRUE(refused.errorAs<models::ReadError>());
}

TEST_F(RecordTest, LoadingTakesEachLayerFromTheFirstFrameThatHasIt) {
  auto doc = charDoc();
  std::vector<QString> asked;
  const QByteArray cat(160 * 160 * 4, char(90));
  doc->baseLoader = [&](QString src, QString f) -> QCoro::Task<std::optional<QByteArray>> {
    asked.push_back(src + u'|' + f);
    if (src == QStringLiteral("preset:cat")) co_return cat;
    co_return std::nullopt;
  };
  const Json stand = frame({
      {{"name", "  밑그림  "}, {"strokes", dots(2)}},
      {{"op", 40}, {"shared", true}, {"strokes", dots(3)}},
  });
  Json walk = frame({
      {{"name", "무시됨"}, {"vis", false}, {"strokes", dots(4)}},
      {{"strokes", dots(9)}},
      {{"name", "걷기"}, {"vis", false}, {"op", 70}, {"src", "preset:cat"}, {"strokes", dots(5)}},
  });
  walk["derived"] = "preset:cat";
  auto load = capture(doc->loadRecord({{"stand", stand}, {"walk", walk}, {"jump", oneLayer(dots(1))}}));
  ASSERT_TRUE(load.done());
  EXPECT_TRUE(load.get());
  ASSERT_EQ(doc->layers().size(), 3);
  const Layer& a = doc->layers()[0];
  const Layer& b = doc->layers()[1];
  const Layer& c = doc->layers()[2];
  EXPECT_EQ(a.name, QStringLiteral("밑그림"));  // trimmed
  EXPECT_TRUE(a.visible);                       // from stand; walk's settings are not used
  EXPECT_EQ(a.at(kStand)->size(), 2u);
  EXPECT_EQ(a.at(kWalk)->size(), 4u);
  EXPECT_EQ(b.name, DrawTexts::layerPrefix() + "2");
  EXPECT_DOUBLE_EQ(b.opacity, 0.4);
  EXPECT_TRUE(b.shared);
  EXPECT_EQ(b.at(kWalk), b.at(kStand));  // the first frame's strokes in both
  EXPECT_EQ(b.at(kWalk)->size(), 3u);
  EXPECT_EQ(c.name, QStringLiteral("걷기"));
  EXPECT_FALSE(c.visible);
  EXPECT_DOUBLE_EQ(c.opacity, 0.7);
  EXPECT_EQ(c.src, QStringLiteral("preset:cat"));
  EXPECT_TRUE(c.at(kStand)->empty());
  EXPECT_EQ(c.at(kWalk)->size(), 5u);
  EXPECT_EQ(doc->active().id, c.id);
  EXPECT_EQ(doc->derived(), QStringLiteral("preset:cat"));
  EXPECT_EQ(asked, (std::vector<QString>{"preset:cat|stand", "preset:cat|walk"}));

  // "self" layers keep no strokes; a missing base makes the answer false; past five, layers go.
  Json seven = Json::array();
  seven.push_back({{"src", "self"}, {"shared", true}, {"strokes", dots(3)}});
  seven.push_back({{"src", "gallery:9"}, {"strokes", dots(1)}});
  for (int i = 0; i < 5; ++i)
    seven.push_back({{"name", "층 " + std::to_string(i)}});
  auto second = capture(doc->loadRecord({{"stand", frame(seven)}}));
  ASSERT_TRUE(second.done());
  EXPECT_FALSE(second.get());
  ASSERT_EQ(doc->layers().size(), 5);
  EXPECT_EQ(doc->layers()[0].at(kStand), doc->layers()[0].at(kWalk));
  EXPECT_TRUE(doc->layers()[0].at(kStand)->empty());
  EXPECT_EQ(doc->layers()[1].at(kStand)->size(), 1u);
  EXPECT_TRUE(doc->layers()[1].at(kWalk)->empty());
  EXPECT_EQ(doc->layers()[4].name, QStringLiteral("층 2"));
  EXPECT_EQ(doc->derived(), QString());
  EXPECT_EQ(doc->layers()[0].id, QStringLiteral("L5"));  // ids go on from the last ones

  // Nothing at all gives one empty layer.
  auto nothing = capture(doc->loadRecord(Json::object()));
  ASSERT_TRUE(nothing.done());
  EXPECT_TRUE(nothing.get());
  ASSERT_EQ(doc->layers().size(), 1);
  EXPECT_EQ(doc->layers()[0].name, DrawTexts::layerPrefix() + "1");
}

TEST_F(RecordTest, HostileRecordsAreRefusedAtOnceAndChangeNothing) {
  // One record, changed in place from case to case: a list of two million numbers takes long
  // enough to build and copy that the test makes it once.
  // Both keys exist from the start, so the references below stay valid; a null frame is no frame.
  Json frames = {{"stand", frame(Json::array({Json::object()}))}, {"walk", nullptr}};
  Json& hostile = frames["stand"]["layers"][0];
  const auto one = [](Json w, Json p) { return Json::array({Json{{"w", w}, {"p", std::move(p)}}}); };
  struct Case {
    const char* what;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"width and coordinates of 10^9, a million points and a 10 MB name",
       [&] {
         hostile["name"] = std::string(10 << 20, 'x');
         hostile["strokes"] = one(1'000'000'000, Json::array());
         hostile["strokes"][0]["p"].get_ref<Json::array_t&>().resize(2'000'000, Json(1'000'000'000));
       }},
      {"a million points", [&] { hostile["strokes"][0]["w"] = 16; }},
      {"the width 10^9",
       [&] {
         hostile["strokes"] = one(1'000'000'000, {1, 1});
       }},
      {"a coordinate of 10^9",
       [&] {
         hostile["strokes"] = one(16, {1'000'000'000, 1});
       }},
      {"5001 strokes in a frame", [&] { hostile["strokes"] = dots(5001); }},
      {"the work of 400 of the widest dots", [&] { hostile["strokes"] = dots(400, 16384); }},
      {"a record far over 512 KB", [&] { hostile["strokes"] = farStrokes(10); }},
      {"a good stand and a bad walk",
       [&] {
         hostile["strokes"] = one(16, {1, 1});
         frames["walk"] = oneLayer(Json::array({Json{{"w", 16}, {"p", {1, 1}}, {"d", {1.5}}}}));
       }},
  };
  auto doc = charDoc();
  ASSERT_TRUE(stroke(*doc, wave({12, 30}, {148, 50}, 10)));
  const DocStatePtr before = doc->state();
  const qint64 version = doc->version();
  for (const Case& c : cases) {
    c.edit();
    auto load = capture(doc->loadRecord(frames));
    ASSERT_TRUE(load.done()) << c.what;
    EXPECT_TRUE(load.errorAs<models::ReadError>()) << c.what;
    EXPECT_EQ(doc->state(), before) << c.what;
    EXPECT_EQ(doc->version(), version) << c.what;
  }
  // The layer counter did not move either, and the one undo step is still the stroke.
  ASSERT_TRUE(doc->addLayer());
  EXPECT_EQ(doc->active().id, QStringLiteral("L2"));
  doc->undo();
  doc->undo();
  EXPECT_TRUE(doc->noStrokesAt(kStand));
  EXPECT_FALSE(doc->canUndo());

  // A 10 MB name alone is no reason to refuse: it is cut to twenty characters.
  frames["walk"] = nullptr;
  hostile["name"] = "  " + hostile["name"].get<std::string>();
  auto load = capture(doc->loadRecord(frames));
  ASSERT_TRUE(load.done());
  EXPECT_TRUE(load.get());
  EXPECT_EQ(doc->active().name, QString(20, u'x'));
}

TEST(BasePicture, OnlyAPictureOfTheCanvasSizeIsDecoded) {
  const auto png = [](int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        image.setPixel(x, y, qRgba(x, y, 7, x < 10 ? 0 : 128));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
  };
  const auto rgba = draw_pad::pictureToRgba(png(160, 160), 160, 160);
  ASSERT_TRUE(rgba);
  ASSERT_EQ(rgba->size(), 160 * 160 * 4);
  const auto at = [&](int x, int y, int k) { return std::uint8_t((*rgba)[(y * 160 + x) * 4 + k]); };
  EXPECT_EQ(at(20, 30, 0), 20);  // straight, not premultiplied
  EXPECT_EQ(at(20, 30, 1), 30);
  EXPECT_EQ(at(20, 30, 3), 128);
  EXPECT_EQ(at(5, 5, 3), 0);
  EXPECT_FALSE(draw_pad::pictureToRgba(png(150, 150), 160, 160));
  EXPECT_FALSE(draw_pad::pictureToRgba(png(160, 161), 160, 160));
  EXPECT_FALSE(draw_pad::pictureToRgba(QByteArray("not a picture"), 160, 160));
  EXPECT_FALSE(draw_pad::pictureToRgba(png(160, 160).left(200), 160, 160));
}
