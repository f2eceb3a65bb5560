/*
 * Checks when a drawing's draft is written, what restoring it brings back, which drafts are
 * refused, and how DrawDocs makes, clears and resets its documents. A test draws on a document
 * whose draftsFolder leads to a temporary folder, moves the fake clock past the 900 ms wait, then
 * reads the file or restores it into a second document. A slow vault stretches reads and writes so
 * that drawing or logging out can fall in between. DrawDocs keeps its state in statics shared by
 * the tests, so it is reset after each one, while the clock still exists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "app/core/prefs.h"
#include "app/core/vault_io.h"
#include "app/draw/draw_docs.h"
#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc_texts.h"
#include "app/draw/stroke_record.h"
#include "tests/draw/doc_fixture.h"
#include "tests/draw/slow_vault.h"
#include "tests/support/capture.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_random.h"
#include "tests/support/temp_home.h"

using draw::Layer;

namespace {

const QString kMain = QStringLiteral("main");
const QString kStand = QStringLiteral("stand");
const QString kWalk = QStringLiteral("walk");
// A draft is named after its document's id: "throw" gives throw.json and "pose" gives pose.json.
const QString kThrowDraft = QStringLiteral("throw.json");

class DraftTest : public ::testing::Test, public DocFixture {
 protected:
  // The vault and the raw file helpers below use the same folder, so a test can read what a
  // document wrote or place a file for it to find.
  void SetUp() override {
    folder = TempHome::current().path() + "/drafts";
    drafts = std::make_shared<IoVault>(folder);
  }
  void TearDown() override { DrawDocs::reset(); }  // before the fixture's clock goes

  // The throw drawing's shape, keeping its draft in `vault` (the test's folder by default).
  std::unique_ptr<LayerDoc> pad(VaultPtr vault = nullptr) {
    auto doc = throwDoc();
    // The document holds a function that returns the vault. The function captures the pointer by
    // value, so the vault stays usable for as long as the document keeps it.
    doc->draftsFolder = [v = vault ? vault : drafts] { return v; };
    return doc;
  }
  // Two frames with a draft, the background not baked.
  std::unique_ptr<LayerDoc> twoFrames() {
    auto doc = std::make_unique<LayerDoc>(rt.runtime, QStringLiteral("pose"), 160, 160, 5,
                                          LayerDocOptions{.frames = {kStand, kWalk}});
    doc->draftsFolder = [v = drafts] { return v; };
    return doc;
  }

  bool exists(const QString& name) const { return QFile::exists(folder + "/" + name); }
  // A file that is missing or cannot be opened gives the same empty result as an empty file, so
  // tests use exists() where that matters.
  QByteArray fileBytes(const QString& name) const {
    QFile f(folder + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Creates the folder first, because a test may place a file before any document has written one.
  // A failed assertion leaves only this helper, and the test goes on.
  void put(const QString& name, const QByteArray& bytes) const {
    QDir().mkpath(folder);
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // For vaults that answer without the clock moving: a restore that is still waiting counts as a
  // failure. Checking done() first avoids asking an unfinished task for its result.
  static bool restore(LayerDoc& doc) {
    auto c = capture(doc.restoreDraft());
    EXPECT_TRUE(c.done());
    return c.done() && c.get();
  }

  QString folder;
  VaultPtr drafts;
};

// Returns the keys in the order in which the object yields them, so a comparison covers the field
// order as well as the names.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items())
    out.push_back(k);
  return out;
}

// A draft as the throw drawing writes it: two layers, the lower one with a red stroke.
Json goodDraft() {
  // Neither layer is marked active, and the bottom one comes first. Tests change this draft in one
  // respect and look at what the reader makes of it.
  return Json::parse(R"({"v":2,"w":512.0,"h":512.0,"frames":["main"],"frame":"main","bg":"#102030",
    "derived":"preset:cat","drawMs":1234,"layers":[
    {"name":"아래","visible":true,"opacity":1.0,"shared":false,"src":"","active":false,
     "strokes":{"main":[{"c":"#ff0000","w":80,"p":[160,160,3200,3200],"d":[16]}]}},
    {"name":"위","visible":true,"opacity":0.5,"shared":false,"src":"","active":false,"strokes":{"main":[]}}]})");
}

}  // namespace

TEST_F(DraftTest, TheDraftFollowsTheLastChangeAndRestoresTheDrawing) {
  auto doc = pad();
  doc->setBg(QColor(0xaa, 0xbb, 0xcc));
  // Well past the 900 ms wait, so a draft would have been written by now if one were due.
  rt.clock.advance(2000);
  EXPECT_FALSE(exists(kThrowDraft));  // a background alone leaves nothing unsaved

  doc->setColor(QColor(0xe4, 0x57, 0x2e));
  ASSERT_TRUE(stroke(*doc, wave({20, 40}, {480, 300}, 30)));
  // A stroke still running when the wait ends is not written half-drawn.
  rt.clock.advance(500);
  ASSERT_TRUE(doc->begin({100, 400}));
  // 500 ms have passed since the last stroke, so the 900 ms wait would run out at the 25th move
  // (500 + 25 * 16). The stroke goes on to the 40th.
  for (int i = 1; i <= 40; ++i) {
    rt.clock.advance(16);
    doc->extend({100.0 + 8 * i, 400.0 - 3 * i});
  }
  EXPECT_FALSE(exists(kThrowDraft));
  doc->end();
  ASSERT_TRUE(doc->addLayer());
  doc->setSize(28);
  doc->setColor(QColor(0x2a, 0x6f, 0xdb));
  ASSERT_TRUE(stroke(*doc, wave({30, 450}, {500, 420}, 25, 20)));
  doc->previewOpacity(doc->active().id, 0.6);
  doc->commitOpacity();
  doc->rename(doc->active().id, QStringLiteral("하늘"));
  // Each change restarts the wait.
  rt.clock.advance(899);
  EXPECT_FALSE(exists(kThrowDraft));
  // With 899 ms gone, one more stroke must start the wait anew.
  doc->setEraser(true);
  ASSERT_TRUE(stroke(*doc, {{250, 250}, {260, 280}}));
  doc->select(QStringLiteral("L1"));
  rt.clock.advance(899);
  EXPECT_FALSE(exists(kThrowDraft));
  // The 900th millisecond after the last change, when the draft is due.
  rt.clock.advance(1);
  ASSERT_TRUE(exists(kThrowDraft));
  // No temporary file may stay beside the finished draft.
  EXPECT_FALSE(exists(kThrowDraft + ".tmp"));

  const QByteArray bytes = fileBytes(kThrowDraft);
  const Json draft = Json::parse(bytes.toStdString());
  EXPECT_EQ(keysOf(draft), (std::vector<std::string>{"v", "w", "h", "frames", "frame", "bg", "derived",
                                                     "drawMs", "layers"}));
  // Checked on the raw bytes, since a parsed 512 and 512.0 would compare as equal.
  EXPECT_TRUE(bytes.contains("\"w\":512.0,\"h\":512.0"));
  EXPECT_EQ(draft.at("bg"), "#aabbcc");
  EXPECT_EQ(keysOf(draft.at("layers").at(0)),
            (std::vector<std::string>{"name", "visible", "opacity", "shared", "src", "active", "strokes"}));
  // The bottom layer was selected last, so it carries the mark although the other layer was drawn
  // on later.
  EXPECT_EQ(draft.at("layers").at(0).at("active"), true);

  auto back = pad();
  ASSERT_TRUE(restore(*back));
  // The second argument puts the background into the pixels, so the hash covers the restored
  // colour too.
  EXPECT_EQ(sha256(*back->flatRGBA(kMain, true)), sha256(*doc->flatRGBA(kMain, true)));
  EXPECT_EQ(back->bg(), doc->bg());
  EXPECT_EQ(back->active().name, doc->active().name);
  // The draft stores no layer ids, only a mark on the active layer, so the check goes by position
  // within the restored document.
  EXPECT_EQ(back->active().id, back->layers()[0].id);
  ASSERT_EQ(back->layers().size(), 2);
  EXPECT_EQ(back->layers()[1].name, QStringLiteral("하늘"));
  EXPECT_DOUBLE_EQ(back->layers()[1].opacity, 0.6);
  EXPECT_EQ(back->drawMs(), doc->drawMs());
  EXPECT_TRUE(back->dirty());  // restored, still unsent
  // Only the drawing comes back. The steps that led to it are not in the draft.
  EXPECT_FALSE(back->canUndo());
  EXPECT_TRUE(back->restoreTried());
  // Restoring writes nothing by itself.
  const int armed = rt.clock.armed();
  rt.clock.advance(2000);
  // A write started by the restore would have fired within these 2000 ms and changed the number of
  // waiting timers.
  EXPECT_EQ(rt.clock.armed(), armed);
  EXPECT_EQ(fileBytes(kThrowDraft), bytes);

  // Dropping cancels the wait and removes the file.
  ASSERT_TRUE(stroke(*doc, {{5, 5}}));
  // The stroke just made has started a new wait while the earlier file still exists, so both have
  // to go.
  doc->dropDraft();
  rt.clock.advance(2000);
  EXPECT_FALSE(exists(kThrowDraft));
}

TEST_F(DraftTest, TwoFramesComeBackWithTheirSharedLayerAndFrame) {
  auto doc = twoFrames();
  ASSERT_TRUE(stroke(*doc, wave({10, 20}, {150, 60}, 20)));
  ASSERT_TRUE(doc->addLayer());
  doc->setShared(doc->active().id, true);
  ASSERT_TRUE(stroke(*doc, wave({20, 140}, {140, 100}, 20)));
  doc->setFrame(kWalk);
  doc->select(QStringLiteral("L1"));
  // A single dot on "walk" of the unshared layer makes its two frames differ, so swapped frames
  // would show in the hashes.
  ASSERT_TRUE(stroke(*doc, {{80, 80}}));
  doc->setBg(QColor(Qt::white));  // not baked: only a viewing aid
  rt.clock.advance(900);
  const Json draft = Json::parse(fileBytes(QStringLiteral("pose.json")).toStdString());
  EXPECT_EQ(keysOf(draft.at("layers").at(0).at("strokes")), (std::vector<std::string>{"stand", "walk"}));
  // A shared layer's strokes are written once, under the first frame's name.
  EXPECT_EQ(keysOf(draft.at("layers").at(1).at("strokes")), (std::vector<std::string>{"stand"}));
  EXPECT_EQ(draft.at("bg"), "#ffffff");

  auto back = twoFrames();
  ASSERT_TRUE(restore(*back));
  EXPECT_EQ(back->frame(), kWalk);
  // The colour was written to the file, but a document that does not bake its background does not
  // take it over.
  EXPECT_FALSE(back->bg());
  const Layer& shared = back->layers()[1];
  EXPECT_TRUE(shared.shared);
  // Although only "stand" was written, both frames must give the same strokes again.
  EXPECT_EQ(shared.at(kStand), shared.at(kWalk));
  for (const QString& f : {kStand, kWalk})
    EXPECT_EQ(sha256(*back->flatRGBA(f)), sha256(*doc->flatRGBA(f))) << f.toStdString();
}

TEST_F(DraftTest, DrawingWhileTheDraftIsReadWins) {
  put(kThrowDraft, QByteArray::fromStdString(goodDraft().dump()));
  // Reading takes 300 ms on the fake clock, which leaves time to draw before the draft arrives.
  auto slow = std::make_shared<SlowVault>(folder, rt.clock, 300);
  auto doc = pad(slow);
  auto restoring = capture(doc->restoreDraft());
  // The stroke takes 16 ms and is finished long before the read returns.
  ASSERT_TRUE(stroke(*doc, {{5, 5}, {50, 50}}));
  rt.clock.advance(300);
  ASSERT_TRUE(restoring.done());
  EXPECT_FALSE(restoring.get());
  // The draft has two layers, so a single layer shows that nothing of it was taken over.
  ASSERT_EQ(doc->layers().size(), 1);
  EXPECT_EQ(doc->active().at(kMain)->size(), 1u);
}

TEST_F(DraftTest, OldForeignAndBrokenDrafts) {
  // `kept` tells whether the file survives, and `notices` how many messages two attempts give in
  // all.
  struct Case {
    const char* what;
    QByteArray content;
    bool kept;
    int notices;
  };
  Json otherSize = goodDraft();
  otherSize["w"] = 256;
  Json textVersion = goodDraft();
  textVersion["v"] = "2";
  // A differing version removes the file, and only the earlier format is announced to the user.
  // Content that cannot be read, has another size or is too large is left in place.
  const Case cases[] = {
      {"the earlier format", R"({"v":1,"strokes":[]})", false, 1},
      {"a later format", R"({"v":3})", false, 0},
      {"a version as text", QByteArray::fromStdString(textVersion.dump()), false, 0},
      {"another size", QByteArray::fromStdString(otherSize.dump()), true, 0},
      {"not JSON", "{\"v\":2,", true, 0},
      {"not UTF-8", "{\"v\":2,\"w\":\"\xff\"}", true, 0},
      {"a list", "[2]", true, 0},
      {"over the size cap", QByteArray(LayerDoc::kMaxDraftBytes + 1, ' '), true, 0},
  };
  for (const Case& c : cases) {
    put(kThrowDraft, c.content);
    auto doc = pad();
    // Kept to show afterwards that a refused draft left the document in the same state.
    const DocStatePtr before = doc->state();
    QStringList notices;
    const auto notice = [&](const QString& t) { notices << t; };
    // The second attempt makes sure that the notice is not repeated.
    for (int i = 0; i < 2; ++i) {
      auto run = capture(draw_pad::restoreDraftWithNotice(*doc, notice));
      ASSERT_TRUE(run.done()) << c.what;
    }
    EXPECT_EQ(notices.size(), c.notices) << c.what;
    if (c.notices) {
      // value(0) gives an empty string if the list is empty, which can happen because the count
      // check above does not stop the test.
      EXPECT_EQ(notices.value(0), DrawTexts::oldDraftDropped());
    }
    EXPECT_EQ(exists(kThrowDraft), c.kept) << c.what;
    EXPECT_EQ(doc->state(), before) << c.what;
    EXPECT_FALSE(doc->dirty()) << c.what;
  }
  // A document without drafts restores nothing and tells nothing.
  auto doc = charDoc();
  // This shape is made with persist off. The attempt still counts as tried, so a caller can tell
  // that it is over.
  QStringList notices;
  auto run = capture(draw_pad::restoreDraftWithNotice(*doc, [&](const QString& t) { notices << t; }));
  ASSERT_TRUE(run.done());
  EXPECT_TRUE(doc->restoreTried());
  EXPECT_TRUE(notices.isEmpty());
}

TEST_F(DraftTest, DraftReaderDefaultsAndRefusals) {
  using Edit = std::function<void(Json&)>;
  using Check = std::function<void(const LayerDoc&)>;
  // These three build the edits for the table: remove a key of layer i, set one, or set a key of
  // the draft itself. They capture by value because the edits run after the builders have
  // returned.
  const auto layer = [](int i, const char* key) { return [=](Json& d) { d["layers"][i].erase(key); }; };
  const auto set = [](int i, const char* key, Json v) { return [=](Json& d) { d["layers"][i][key] = v; }; };
  const auto top = [](const char* key, Json v) { return [=](Json& d) { d[key] = v; }; };
  // A case without a check only asserts whether the draft is restored.
  struct Case {
    const char* what;
    Edit edit;
    bool restored;
    Check check = nullptr;
  };
  // In general a missing value gets a default, a number out of range is brought into it, and a
  // value of the wrong type refuses the whole draft. The width has no default and must be present.
  // A name is more lenient: the number 12 becomes "12", a blank one is replaced by prefix and
  // position, and a very long one is cut to 20 characters. A 0 does not hide a layer, unlike
  // false. A huge drawing time stops at 9007199254740992, which is 2^53.
  const Case cases[] = {
      {"as written", [](Json&) {}, true,
       [](const LayerDoc& d) {
         ASSERT_EQ(d.layers().size(), 2);
         EXPECT_EQ(d.layers()[0].name, QStringLiteral("아래"));
         EXPECT_EQ(d.active().name, QStringLiteral("위"));  // no "active": the top one
         EXPECT_EQ(d.bg(), QColor(0x10, 0x20, 0x30));
         EXPECT_EQ(d.derived(), QStringLiteral("preset:cat"));
         EXPECT_EQ(d.drawMs(), 1234);
         EXPECT_EQ(d.layers()[0].at(QStringLiteral("main"))->size(), 1u);
       }},
      {"two marked active", [](Json& d) { d["layers"][0]["active"] = d["layers"][1]["active"] = true; }, true,
       [](const LayerDoc& d) { EXPECT_EQ(d.active().name, QStringLiteral("위")); }},
      {"the lower one active", set(0, "active", true), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.active().name, QStringLiteral("아래")); }},
      {"no name", layer(1, "name"), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.layers()[1].name, DrawTexts::layerPrefix() + "2"); }},
      {"a number for a name", set(0, "name", 12), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.layers()[0].name, QStringLiteral("12")); }},
      {"a blank name", set(0, "name", "   "), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.layers()[0].name, DrawTexts::layerPrefix() + "1"); }},
      {"a 10 MB name", set(0, "name", std::string(10 << 20, 'n')), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.layers()[0].name, QString(20, u'n')); }},
      {"hidden", set(0, "visible", false), true,
       [](const LayerDoc& d) { EXPECT_FALSE(d.layers()[0].visible); }},
      {"visible as 0", set(0, "visible", 0), true,
       [](const LayerDoc& d) { EXPECT_TRUE(d.layers()[0].visible); }},
      {"no opacity", layer(1, "opacity"), true,
       [](const LayerDoc& d) { EXPECT_DOUBLE_EQ(d.layers()[1].opacity, 1); }},
      {"opacity 7", set(1, "opacity", 7), true,
       [](const LayerDoc& d) { EXPECT_DOUBLE_EQ(d.layers()[1].opacity, 1); }},
      {"opacity -2", set(1, "opacity", -2), true,
       [](const LayerDoc& d) { EXPECT_DOUBLE_EQ(d.layers()[1].opacity, 0); }},
      {"opacity as text", set(1, "opacity", "half"), false},
      {"no source", layer(0, "src"), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.layers()[0].src, QString()); }},
      {"a number for a source", set(0, "src", 5), false},
      {"no strokes", layer(0, "strokes"), true,
       [](const LayerDoc& d) { EXPECT_TRUE(d.layers()[0].at(QStringLiteral("main"))->empty()); }},
      {"strokes of another frame", set(0, "strokes", {{"walk", Json::array()}}), true,
       [](const LayerDoc& d) { EXPECT_TRUE(d.layers()[0].at(QStringLiteral("main"))->empty()); }},
      {"strokes as a list", set(0, "strokes", Json::array()), false},
      {"a frame's strokes as an object", set(0, "strokes", {{"main", Json::object()}}), false},
      {"a stroke without a width", [](Json& d) { d["layers"][0]["strokes"]["main"][0].erase("w"); }, false},
      {"a coordinate of 10^9", [](Json& d) { d["layers"][0]["strokes"]["main"][0]["p"][0] = 1'000'000'000; },
       false},
      {"5001 strokes",
       [](Json& d) { d["layers"][0]["strokes"]["main"] = Json(5001, Json::parse(R"({"w":16,"p":[0,0]})")); },
       false},
      {"no layers", top("layers", Json::array()), false},
      {"layers as an object", top("layers", Json::object()), false},
      {"a number for a layer", [](Json& d) { d["layers"][1] = 1; }, false},
      {"seven layers",
       [](Json& d) {
         // The two layers and these five make seven, and the reader keeps the first five, ending
         // with "층 2". None is marked active, so that top one is chosen. The added layers have
         // nothing but a name and rely on the defaults.
         for (int i = 0; i < 5; ++i)
           d["layers"].push_back({{"name", "층 " + std::to_string(i)}});
       },
       true,
       [](const LayerDoc& d) {
         ASSERT_EQ(d.layers().size(), 5);
         EXPECT_EQ(d.active().name, QStringLiteral("층 2"));
       }},
      {"an integer width", top("w", 512), true},
      {"a width as text", top("w", "512"), false},
      {"no width", [](Json& d) { d.erase("w"); }, false},
      {"drawing time 12.9", top("drawMs", 12.9), true, [](const LayerDoc& d) { EXPECT_EQ(d.drawMs(), 12); }},
      {"drawing time -5", top("drawMs", -5), true, [](const LayerDoc& d) { EXPECT_EQ(d.drawMs(), 0); }},
      {"drawing time 1e300", top("drawMs", 1e300), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.drawMs(), 9007199254740992); }},
      {"no drawing time", [](Json& d) { d.erase("drawMs"); }, true,
       [](const LayerDoc& d) { EXPECT_EQ(d.drawMs(), 0); }},
      {"drawing time as text", top("drawMs", "5"), false},
      {"no background", top("bg", ""), true, [](const LayerDoc& d) { EXPECT_FALSE(d.bg()); }},
      {"a background in capitals", top("bg", "#ABCDEF"), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.bg(), QColor(0xab, 0xcd, 0xef)); }},
      {"a background that is no colour", top("bg", "blue"), true,
       [](const LayerDoc& d) { EXPECT_FALSE(d.bg()); }},
      {"a number for a background", top("bg", 5), false},
      {"an unknown frame", top("frame", "walk"), true,
       [](const LayerDoc& d) { EXPECT_EQ(d.frame(), QStringLiteral("main")); }},
      {"no source drawing", [](Json& d) { d.erase("derived"); }, true,
       [](const LayerDoc& d) { EXPECT_EQ(d.derived(), QString()); }},
      {"a number for the source drawing", top("derived", 3), false},
  };
  for (const Case& c : cases) {
    // Each case edits its own fresh draft, so no change carries over to the next.
    Json draft = goodDraft();
    c.edit(draft);
    put(kThrowDraft, QByteArray::fromStdString(draft.dump()));
    auto doc = pad();
    // The state and the version are taken before the attempt, for comparison if the draft is
    // refused.
    const DocStatePtr before = doc->state();
    const qint64 version = doc->version();
    EXPECT_EQ(restore(*doc), c.restored) << c.what;
    if (c.restored) {
      // A restored drawing has not been sent yet, so it counts as unsaved work.
      EXPECT_TRUE(doc->dirty()) << c.what;
      if (c.check) {
        // The checks do not name their case themselves, so the trace adds it to any failure inside
        // them.
        SCOPED_TRACE(c.what);
        c.check(*doc);
      }
    } else {
      // Refusal is all or nothing. A fault in a late field must not leave earlier ones applied,
      // and the background would show it because the draft carries one.
      EXPECT_EQ(doc->state(), before) << c.what;
      EXPECT_EQ(doc->version(), version) << c.what;
      EXPECT_FALSE(doc->bg()) << c.what;
    }
    EXPECT_TRUE(exists(kThrowDraft)) << c.what;  // only another format is removed
  }
}

TEST_F(DraftTest, ClearingTheDocumentsTakesTheirDraftsAlong) {
  auto slow = std::make_shared<SlowVault>(folder, rt.clock, 300);
  // The holder needs its runtime before it can make a document, and the vault set here is the one
  // its documents write to.
  DrawDocs::runtime = &rt.runtime;
  DrawDocs::drafts = slow;
  put(QStringLiteral("char.json"), "{}");  // whatever an earlier version left

  // Logging out while the draft is being written: the write lands, then takes itself back.
  std::shared_ptr<LayerDoc> held = DrawDocs::throwDoc();
  ASSERT_TRUE(stroke(*held, wave({20, 40}, {480, 300}, 10)));
  rt.clock.advance(900);
  // The wait is over and the write has begun, but it takes another 300 ms to land, so clear()
  // comes in the middle of it.
  EXPECT_EQ(slow->writes, 0);
  DrawDocs::clear();
  // Removed at once, although no character document was ever asked for in this test.
  EXPECT_FALSE(exists(QStringLiteral("char.json")));
  // Lets the write finish. The counter shows that it did land, and the missing file shows that it
  // was removed afterwards.
  rt.clock.advance(300);
  EXPECT_EQ(slow->writes, 1);
  EXPECT_FALSE(exists(kThrowDraft));

  // A screen still holding the old document draws on, but no draft follows it.
  ASSERT_TRUE(stroke(*held, {{5, 5}}));
  // Far longer than the wait and the write together, so a draft from the old document would have
  // shown up.
  rt.clock.advance(5000);
  EXPECT_EQ(slow->writes, 1);
  EXPECT_FALSE(exists(kThrowDraft));

  // The next use makes a fresh document, whose draft works again.
  std::shared_ptr<LayerDoc> next = DrawDocs::throwDoc();
  EXPECT_NE(next, held);
  EXPECT_EQ(next->layers().size(), 1);
  EXPECT_TRUE(next->noStrokesAt(kMain));
  ASSERT_TRUE(stroke(*next, {{5, 5}}));
  // 900 ms for the wait and 300 for the slow write.
  rt.clock.advance(1200);
  EXPECT_TRUE(exists(kThrowDraft));

  // Logging out before the wait ends writes nothing at all.
  ASSERT_TRUE(stroke(*next, {{9, 9}}));
  DrawDocs::clear();
  rt.clock.advance(5000);
  // The second write is the one made by the fresh document above. The stroke just before clear()
  // adds none.
  EXPECT_EQ(slow->writes, 2);
  EXPECT_FALSE(exists(kThrowDraft));
  // No timer may be left waiting for a document that has been cleared.
  EXPECT_EQ(rt.clock.armed(), 0);
}

TEST_F(DraftTest, TheHolderMakesBothDocumentsFromThePreferences) {
  FakeSecureRandom secure{3};
  // The holder reads the background colours from the preferences, so these must be ready and
  // filled before the first document is made.
  auto init = capture(Prefs::init(std::make_shared<FakeCredentialStore>(), secure));
  ASSERT_TRUE(init.done());
  capture(Prefs::setCharBg(QStringLiteral("#112233"))).get();
  capture(Prefs::setThrowBg(QStringLiteral("paper"))).get();
  DrawDocs::runtime = &rt.runtime;

  const std::shared_ptr<LayerDoc> ch = DrawDocs::char_();
  // The document is made on first use, and later calls return the same one.
  EXPECT_EQ(DrawDocs::char_(), ch);
  EXPECT_EQ(ch->id(), QStringLiteral("char"));
  EXPECT_EQ(ch->pixelWidth(), 160);
  EXPECT_EQ(ch->pixelHeight(), 160);
  EXPECT_EQ(ch->frames(), (QStringList{kStand, kWalk}));
  EXPECT_DOUBLE_EQ(ch->size(), 5);
  EXPECT_FALSE(ch->persist());
  EXPECT_FALSE(ch->bake());
  EXPECT_TRUE(ch->sendsRecord());
  EXPECT_EQ(ch->bg(), QColor(0x11, 0x22, 0x33));
  // Taking the background from the preferences does not count as a change to the drawing.
  EXPECT_EQ(ch->version(), 0);

  const std::shared_ptr<LayerDoc> th = DrawDocs::throwDoc();
  EXPECT_EQ(DrawDocs::throwDoc(), th);
  EXPECT_EQ(th->id(), QStringLiteral("throw"));
  EXPECT_EQ(th->pixelWidth(), 512);
  EXPECT_EQ(th->frames(), QStringList{kMain});
  EXPECT_DOUBLE_EQ(th->size(), 8);
  EXPECT_TRUE(th->persist());
  EXPECT_TRUE(th->bake());
  EXPECT_FALSE(th->sendsRecord());
  EXPECT_FALSE(th->bg());  // "paper" is no colour

  // The base loader set later still reaches documents made before it.
  std::vector<QString> asked;
  // Set on the holder after `ch` was made. The document must therefore reach the current loader
  // when it loads, not one fixed at its creation.
  DrawDocs::baseLoader = [&](QString src, QString f) -> QCoro::Task<std::optional<QByteArray>> {
    asked.push_back(src + u'|' + f);
    // 160 * 160 * 4 = 102400 bytes, the size the document needs to accept the picture.
    co_return QByteArray(160 * 160 * 4, char(200));
  };
  auto load = capture(ch->loadBaseSrc(QStringLiteral("preset:cat")));
  ASSERT_TRUE(load.done());
  EXPECT_TRUE(load.get());
  EXPECT_EQ(asked, (std::vector<QString>{"preset:cat|stand", "preset:cat|walk"}));

  // Logout empties the note and the next use reads the preferences again.
  DrawDocs::note = QStringLiteral("다녀올게");
  // Removes the saved colour, so a background on the next document could only come from the old
  // one.
  capture(Prefs::setCharBg(QString())).get();
  DrawDocs::clear();
  EXPECT_EQ(DrawDocs::note, QString());
  const std::shared_ptr<LayerDoc> fresh = DrawDocs::char_();
  EXPECT_NE(fresh, ch);
  EXPECT_FALSE(fresh->bg());
  EXPECT_EQ(fresh->layers().size(), 1);
  EXPECT_EQ(fresh->active().name, DrawTexts::firstLayer());
}

TEST_F(DraftTest, ResetForgetsTheDocumentsAndTheSlotsAndAsksForTheRuntime) {
  DrawDocs::runtime = &rt.runtime;
  DrawDocs::drafts = drafts;
  DrawDocs::note = QStringLiteral("다녀올게");
  DrawDocs::baseLoader = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return {}; };
  const std::shared_ptr<LayerDoc> held = DrawDocs::throwDoc();
  // Starts a draft wait, so the reset happens while a write is still due.
  ASSERT_TRUE(stroke(*held, {{10, 10}, {60, 60}}));

  // Unlike clear(), which leaves the runtime and the vault in place for the next document, this
  // empties those slots as well.
  DrawDocs::reset();
  EXPECT_EQ(DrawDocs::note, QString());
  EXPECT_FALSE(DrawDocs::drafts);
  EXPECT_FALSE(DrawDocs::baseLoader);
  EXPECT_EQ(DrawDocs::runtime, nullptr);
  EXPECT_FALSE(held->draftsFolder) << "a document still held writes no draft";
  // Without a runtime the holder throws instead of making a document.
  EXPECT_THROW(DrawDocs::char_(), std::logic_error);
  DrawDocs::runtime = &rt.runtime;
  // Once the runtime is set again the holder works, and it makes a new document even though the
  // old one is still held here.
  EXPECT_NE(DrawDocs::throwDoc(), held);
}
