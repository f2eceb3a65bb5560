/*
 * Checks that item and outbox records survive the trip to JSON and back, and that ItemStore keeps
 * its memory in step with the files in its folder. The store tests write through the store or lay
 * files by hand, then often open a second store on the same folder and compare the two. TestVault
 * can delay writes, refuse them by file name and count them. With a FakeClock attached, a captured
 * write ends only when the test advances the clock, which lets calls overlap in a known order.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>

#include "app/core/bounds.h"
#include "app/core/item_store.h"
#include "app/core/text_bound.h"
#include "tests/core/item_test_util.h"
#include "tests/core/test_vault.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_random.h"
#include "tests/support/temp_home.h"

namespace {

// Gives a test one vault folder and the paths inside it. `root` has to stay the first member,
// because the others are initialised from it in order of declaration.
class ItemStoreTest : public testing::Test {
 protected:
  QString root = TempHome::current().path() + "/vault";
  // Kept as a member so that a test can set delays and refusals through `control()` on the very
  // vault its store writes to.
  std::shared_ptr<TestVault> vault = std::make_shared<TestVault>(root);
  QString items = root + "/items";
  QString outbox = root + "/outbox";

  // Opens a second store through a new TestVault on the same folder, so its answers come from the
  // files and not from what the first store holds in memory.
  std::shared_ptr<ItemStore> reopen() { return openStore(std::make_shared<TestVault>(root)); }
};

// Everything the store answers for these owners, so that two stores can be compared.
struct Snapshot {
  QList<StoredItem> items;
  QList<OutEntry> rows;
  // Compares both lists element by element, so two stores must agree on the order as well as on
  // the contents.
  bool operator==(const Snapshot&) const = default;
};

// Items are taken for all owners at once, but rows only for the owners named. An owner left out of
// the list could differ in its rows without being noticed.
Snapshot snapshot(const ItemStore& store, std::initializer_list<qint64> owners) {
  Snapshot s{store.list(), {}};
  for (qint64 owner : owners)
    s.rows += store.listOut(owner);
  return s;
}

}  // namespace

// Compares the written text itself, because a comparison of parsed objects would not show a
// changed key order or an extra empty field.
TEST(ItemRecords, JsonKeepsKeyOrderAndLeavesOutEmptyFields) {
  StoredItem bare;
  bare.id = itemId(1);
  bare.kind = ItemKind::drawing;
  // Eight fields are written even when zero or empty, `paper` among them; the rest, such as `text`
  // or `openedAt`, appear only once they hold something.
  EXPECT_EQ(bare.toJson().dump(),
            R"({"id":")" + itemId(1).toStdString() +
                R"(","owner":0,"room":0,"kind":"drawing","from":0,"to":0,"paper":"","createdAt":0})");

  StoredItem full = noteItem(1, 2);
  full.roomName = "방";
  full.fromName = "나";
  full.toName = "너, 쟤";
  full.openedAt = 5;
  full.deliveredAt = 4;
  full.image = itemId(2) + ".png";
  full.error = "no";
  full.tos = {2, 3};
  full.deliveredTo = {{3, 4}, {2, 6}};
  full.openedBy = {{2, 5}};
  full.env = Envelope{"kraft", "star"};
  full.dur = 1500;
  // The keys are gathered in the order the JSON object walks them, which is the order they are
  // written in.
  QStringList keys;
  const Json j = full.toJson();
  for (auto it = j.begin(); it != j.end(); ++it)
    keys << QString::fromStdString(it.key());
  EXPECT_EQ(keys.join(','),
            "id,owner,room,roomName,kind,from,to,fromName,toName,paper,text,createdAt,openedAt,deliveredAt,"
            "image,error,tos,deliveredTo,openedBy,env,dur");
  // The map was filled with 3 before 2, but QMap sorts by key, so 2 is written first. The numeric
  // ids become text because JSON keys are strings.
  EXPECT_EQ(j["deliveredTo"].dump(), R"({"2":6,"3":4})");
  EXPECT_EQ(StoredItem::fromJson(j), full);

  // `reason` and `pending` are not set yet, so neither shows up in the text; they are added below
  // for the trip back.
  OutEntry row = outRow(1, 2);
  EXPECT_EQ(row.toJson().dump(), R"({"type":"item","id":")" + itemId(2).toStdString() +
                                     R"(","owner":1,"target":2,"room":9,"tries":0,"lastTry":0})");
  row.reason = UndeliveredReason::dnd;
  row.pending = QList<qint64>{2, 3};
  EXPECT_EQ(OutEntry::fromJson(row.toJson()), row);
  EXPECT_EQ(row.key(), "item-" + itemId(2));
}

// Files are read without a JSON tree where their shape allows; the answer must be the tree reader's.
TEST(ItemRecords, FilesReadAsTheStrictReaderReadsTheirObject) {
  StoredItem full = noteItem(1, 2);
  full.roomName = "방";
  full.tos = {2, 3};
  full.deliveredTo = {{3, 4}, {2, 6}};
  full.openedBy = {{2, 5}};
  full.env = Envelope{"kraft", "star"};
  full.dur = 1500;
  const std::string whole = full.toJson().dump();
  const std::string id = R"("id":")" + itemId(1).toStdString() + R"(")";
  // Puts the members under test behind a valid id, so that a refusal comes from those members and
  // not from a missing id.
  const auto with = [&](const std::string& members) { return "{" + id + "," + members + "}"; };
  // The inputs cover fractions and out-of-range numbers, wrong types, repeated keys, unknown
  // nested members, values that are not objects, and broken text. No expected result is listed:
  // the tree reader supplies it, so a new shape can be added as one more line.
  const std::string files[] = {
      whole,
      "  " + whole + "\n",
      with(R"("owner":1.9,"createdAt":-3,"dur":null,"text":null,"room":1e3)"),
      with(R"("owner":"5")"),
      with(R"("owner":18446744073709551615)"),
      with(R"("owner":true)"),
      with(R"("kind":5)"),
      with(R"("kind":["note"])"),
      with(R"("owner":{"n":1})"),
      with(R"("tos":[1,2.7,-4])"),
      with(R"("tos":[])"),
      with(R"("tos":null)"),
      with(R"("tos":"2")"),
      with(R"("tos":[1,"2"])"),
      with(R"("tos":[[1]])"),
      with(R"("tos":[null])"),
      with(R"("deliveredTo":{"12":100,"x":1,"13":null,"014":2.5},"openedBy":[])"),
      with(R"("deliveredTo":"x","openedBy":7)"),
      with(R"("deliveredTo":{"12":"5"})"),
      with(R"("deliveredTo":{"12":{}})"),
      with(R"("deliveredTo":{"12":1,"12":2})"),
      with(R"("env":{"style":"kraft"})"),
      with(R"("env":{"style":"kraft","seal":5,"other":{"deep":[1]}})"),
      with(R"("env":{"style":["kraft"],"seal":"star"})"),
      with(R"("env":{"style":"nope","seal":"star","style":"kraft"})"),
      with(R"("env":{"style":"kraft","style":1})"),
      with(R"("env":"x")"),
      with(R"("env":[1,{"a":2}])"),
      with(R"("env":null)"),
      with(R"("other":{"id":"nested","list":[{"owner":"x"}]},"more":[1,[2]],"flag":true)"),
      with(R"("owner":"5","owner":6)"),
      with(R"("owner":6,"owner":"5")"),
      with(R"("tos":"x","tos":[4])"),
      R"({"owner":1})",
      R"([1,2])",
      R"("text")",
      R"(null)",
      R"({"id":)",
      "{} x",
      "",
      "{\"id\":\"i-\xff\"}",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::optional<StoredItem> tree;
    // Tells a refusal by exception apart from an empty answer; both leave `tree` without a value.
    bool treeThrew = false;
    // With exceptions turned off, broken text gives a discarded value, which is not an object.
    // `tree` then stays empty, and fromBytes has to answer none for that file too, without
    // throwing.
    const Json j = Json::parse(file, nullptr, false);
    try {
      if (j.is_object()) tree = StoredItem::fromJson(j);
    } catch (const StoreReadError&) {
      treeThrew = true;
    }
    // Either both readers throw StoreReadError or both return the same answer. One throwing while
    // the other returns fails in whichever branch is reached.
    try {
      const std::optional<StoredItem> read = StoredItem::fromBytes(QByteArray::fromStdString(file));
      EXPECT_FALSE(treeThrew);
      EXPECT_EQ(read, tree);
    } catch (const StoreReadError&) {
      EXPECT_TRUE(treeThrew);
    }
  }
}

TEST(ItemRecords, MediaHelpersAndIds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Parameters after the semicolon and the case of the letters do not matter: "audio/OGG;
  // codecs=opus" gives ".ogg". An empty type falls back to ".m4a".
  const Case mimes[] = {{"audio/webm;codecs=opus", ".webm"},
                        {"audio/OGG; codecs=opus", ".ogg"},
                        {"audio/opus", ".ogg"},
                        {"audio/x-wav", ".wav"},
                        {"audio/mpeg", ".mp3"},
                        {"audio/mp3", ".mp3"},
                        {"audio/mp4", ".m4a"},
                        {"", ".m4a"}};
  for (const Case& c : mimes)
    EXPECT_EQ(item_store::extOfMime(c.in), c.out) << c.in;
  // The extension is matched without regard to case, and a name without one counts as "audio/mp4",
  // in line with the ".m4a" fallback above.
  const Case names[] = {{"a.webm", "audio/webm"}, {"a.OGG", "audio/ogg"}, {"a.wav", "audio/wav"},
                        {"A.MP3", "audio/mpeg"},  {"a.m4a", "audio/mp4"}, {"noext", "audio/mp4"}};
  for (const Case& c : names)
    EXPECT_EQ(item_store::mimeOfName(c.in), c.out) << c.in;
  // Only the part from the last dot on counts, so "x.tar.gz" gives ".gz".
  EXPECT_EQ(item_store::extOfName("x.tar.gz"), ".gz");
  EXPECT_EQ(item_store::extOfName("noext"), ".m4a");
  // Milliseconds are rounded to whole seconds before being split into minutes: 59500 becomes 60
  // seconds and so "1:00", never "0:60", while 4499 rounds down to "0:04". Seconds take two
  // digits, minutes as many as they need.
  const std::pair<qint64, const char*> durs[] = {{95400, "1:35"}, {0, "0:00"},    {59500, "1:00"},
                                                 {60000, "1:00"}, {4499, "0:04"}, {600000, "10:00"}};
  for (auto [ms, text] : durs)
    EXPECT_EQ(item_store::fmtDur(ms), text) << ms;

  FakeSecureRandom secure(7);
  // Two ids drawn from the same source one after the other must differ.
  const QString a = item_store::newItemId(secure), b = item_store::newItemId(secure);
  EXPECT_TRUE(item_store::isItemId(a)) << a.toStdString();
  EXPECT_NE(a, b);
  // The bad ids are, in order: capital hex digits, too few digits, another prefix, a trailing line
  // break and one digit too many. The line break is worth its own entry because a pattern ending
  // in `$` can match just before it.
  for (const char* bad :
       {"i-0123456789ABCDEF0123456789abcdef", "i-0123", "c-0123456789abcdef0123456789abcdef",
        "i-0123456789abcdef0123456789abcdef\n", "i-0123456789abcdef0123456789abcdef0"})
    EXPECT_FALSE(item_store::isItemId(bad)) << bad;
}

// Each case lays one file by hand, opens a store on it and asks for the item. A wrong type in a
// field either drops the whole record or reads as a default, and the table records which of the
// two holds for which field.
TEST_F(ItemStoreTest, OpeningReadsFilesStrictlyAndSkipsWhatItCannotRead) {
  const std::string id = itemId(1).toStdString();
  struct Case {
    const char* what;
    std::string json;
    qint64 owner;  // the owner it loads under
    // When false, opening must still succeed; the item is simply not there.
    bool loads;
    // Leave it empty for a case that does not load: it is called with the loaded item, and there
    // would be none.
    std::function<void(const StoredItem&)> check;
  };
  const Case cases[] = {
      {"plain", R"({"id":")" + id + R"(","owner":1,"createdAt":12.9,"tos":[2.7,3]})", 1, true,
       [](const StoredItem& it) {
         // Fractions are cut, not rounded: 12.9 reads as 12 and 2.7 as 2.
         EXPECT_EQ(it.createdAt, 12);
         EXPECT_EQ(it.tos, (QList<qint64>{2, 3}));
         // An absent envelope stays absent, unlike one of the wrong type, which the "env text"
         // case below reads as the default one.
         EXPECT_EQ(it.env, std::nullopt);
       }},
      {"every field, as installs hold them",
       R"({"id":")" + id +
           R"(","owner":1,"room":9,"roomName":"우리 방","kind":"voice","from":1,"to":2,)"
           R"("fromName":"나","toName":"민아, \"친구\"","paper":"#fff4c2","text":"🙂\n둘째 줄","createdAt":10,)"
           R"("openedAt":12,"deliveredAt":11,"image":")" +
           id +
           R"(.m4a","error":"x","tos":[2,3],)"
           R"("deliveredTo":{"2":11,"3":13},"openedBy":{"2":12},"env":{"style":"kraft","seal":"star"},)"
           R"("dur":1500})",
       1, true,
       [id](const StoredItem& it) {
         // The expected item is built field by field instead of through fromJson, so that a
         // mistake in the reader cannot agree with itself.
         StoredItem want;
         want.id = QString::fromStdString(id);
         want.owner = 1;
         want.room = 9;
         want.roomName = QStringLiteral("우리 방");
         want.kind = ItemKind::voice;
         want.from = 1;
         want.to = 2;
         want.fromName = QStringLiteral("나");
         want.toName = QStringLiteral("민아, \"친구\"");
         want.paper = QStringLiteral("#fff4c2");
         want.text = QStringLiteral("🙂\n둘째 줄");
         want.createdAt = 10;
         want.openedAt = 12;
         want.deliveredAt = 11;
         want.image = want.id + QStringLiteral(".m4a");
         want.error = QStringLiteral("x");
         want.tos = {2, 3};
         want.deliveredTo = {{2, 11}, {3, 13}};
         want.openedBy = {{2, 12}};
         want.env = Envelope{QStringLiteral("kraft"), QStringLiteral("star")};
         want.dur = 1500;
         EXPECT_EQ(it, want);
       }},
      {"owner as text", R"({"id":")" + id + R"(","owner":"5"})", 1, false, {}},
      {"text as number", R"({"id":")" + id + R"(","owner":1,"text":5})", 1, false, {}},
      {"tos not a list", R"({"id":")" + id + R"(","owner":1,"tos":"2"})", 1, false, {}},
      {"tos with a text", R"({"id":")" + id + R"(","owner":1,"tos":[2,"3"]})", 1, false, {}},
      {"deliveredTo object", R"({"id":")" + id + R"(","owner":1,"deliveredTo":{"12":100,"x":7,"4":null}})", 1,
       true,
       [](const StoredItem& it) {
         // A key that is no number counts as 0, so "x":7 lands under 0, and a null value reads as
         // 0. A value given as text is different: the "deliveredTo text value" case loses the
         // whole record.
         EXPECT_EQ(it.deliveredTo, (QMap<qint64, qint64>{{12, 100}, {0, 7}, {4, 0}}));
       }},
      {"deliveredTo list", R"({"id":")" + id + R"(","owner":1,"deliveredTo":[],"openedBy":"x"})", 1, true,
       [](const StoredItem& it) { EXPECT_TRUE(it.deliveredTo.isEmpty() && it.openedBy.isEmpty()); }},
      {"deliveredTo text value", R"({"id":")" + id + R"(","owner":1,"openedBy":{"3":"5"}})", 1, false, {}},
      {"env text", R"({"id":")" + id + R"(","owner":1,"env":"x"})", 1, true,
       [](const StoredItem& it) {
         // An envelope that is present but no object becomes the default pair instead of costing
         // the record.
         EXPECT_EQ(it.env, (Envelope{"basic", "heart"}));
       }},
      {"nulls", R"({"id":")" + id + R"(","owner":null,"text":null,"tos":null})", 0, true,
       [](const StoredItem& it) { EXPECT_EQ(it.owner, 0); }},
      {"huge number", R"({"id":")" + id + R"(","owner":1e300})", 1, false, {}},
      {"bad id", R"({"id":"i-ABC","owner":1})", 1, false, {}},
      {"not an object", R"([1,2])", 1, false, {}},
      {"torn", R"({"id":")" + id + R"(","owner":1,"te)", 1, false, {}},
      {"bad utf-8", "{\"id\":\"" + id + "\",\"owner\":1,\"text\":\"\xff\"}", 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use the same id and file name, so the folder is emptied to keep one case from
    // answering for the next.
    QDir(root).removeRecursively();
    putFile(items + "/" + itemId(1) + ".json", QByteArray::fromStdString(c.json));
    auto store = reopen();
    const auto got = store->get(c.owner, itemId(1));
    // Has to be an ASSERT: the next line dereferences `got`, which is empty when a case that
    // should load did not.
    ASSERT_EQ(got.has_value(), c.loads);
    if (c.check) c.check(*got);
  }
}

// Starts from a sound folder written by the store, adds leftovers of interrupted work and
// unreadable files by hand, then opens it again. What is merely unreadable must stay on disk; what
// is unfinished or belongs to no record must go.
TEST_F(ItemStoreTest, OpeningPassesOverBadFilesAndRemovesStrays) {
  auto store = openStore(vault);
  ASSERT_TRUE(done(store->put(noteItem(1, 1), QByteArray("png!"))));
  ASSERT_TRUE(done(store->put(noteItem(7, 1), QByteArray("png!"))));  // a second holder: <id>.7.png
  done(store->addOut(outRow(1, 1)));
  // What a crash or a hand can leave behind.
  putFile(items + "/" + itemId(2) + ".json.tmp", noteItem(1, 2).toJson().dump().c_str());
  putFile(items + "/a.json.tmp", "{");
  putFile(items + "/" + itemId(3) + ".png.tmp", "half a pict");
  // A name that is neither a record nor media nor a cut-short write is left alone.
  putFile(items + "/notes.txt", "{}");
  putFile(items + "/" + itemId(4) + ".json", "{broken");  // unreadable, but its media are its own
  putFile(items + "/" + itemId(4) + ".m4a", "clip");
  // "x" is not a valid item id, so the row is not listed, but its file stays.
  putFile(outbox + "/item-x.json", R"({"type":"item","id":"x","owner":1})");
  putFile(outbox + "/item-" + itemId(5) + ".json.tmp", "{");
  putFile(outbox + "/open-" + itemId(1) + ".json",
          R"({"type":"open","id":")" + itemId(1).toUtf8() + R"(","owner":1,"pending":"no"})");
  // `tries` given as text makes this row unreadable: it is missing from the three rows below while
  // its file remains. A `pending` of the wrong type, as in the "open" row above, only reads as not
  // set.
  putFile(outbox + "/read-" + itemId(4) + ".json",
          R"({"type":"read","id":")" + itemId(4).toUtf8() + R"(","owner":1,"tries":"1"})");
  // A delete killed between the record and its rows; the row of an unreadable record stays with it.
  putFile(outbox + "/item-" + itemId(3) + ".json", outRow(1, 3).toJson().dump().c_str());
  // The file of item 4 exists, though broken, so its row is kept and listed; item 3 has no record
  // file at all, so its row is removed.
  putFile(outbox + "/item-" + itemId(4) + ".json", outRow(1, 4).toJson().dump().c_str());
  // A put killed between its media and its record; a delete killed between its record and its media.
  putFile(items + "/" + itemId(6) + ".jpg", "photo");
  // Named for an owner 3 who holds no copy of item 1. The media of owners 1 and 7 carry other
  // names and must survive its removal.
  putFile(items + "/" + itemId(1) + ".3.png", "png!");

  auto again = reopen();
  // Owners 1 and 7 each hold their own copy of the same id, which makes two items.
  EXPECT_EQ(again->list().size(), 2);
  ASSERT_TRUE(again->get(1, itemId(1)));
  EXPECT_EQ(again->get(1, itemId(1))->image, itemId(1) + ".png");
  EXPECT_EQ(done(again->image(7, itemId(1))), QByteArray("png!"));
  const QList<OutEntry> rows = again->listOut(1);
  ASSERT_EQ(rows.size(), 3);  // the "open" row with a non-list pending reads as none
  EXPECT_EQ(rows[0].id, itemId(1));
  EXPECT_EQ(rows[1].type, OutType::open);
  EXPECT_EQ(rows[1].pending, std::nullopt);
  EXPECT_EQ(rows[2].id, itemId(4));
  // Files it cannot read stay as they are; what no record names and cut-short writes are gone.
  EXPECT_EQ(filesIn(items),
            (QStringList{itemId(1) + ".7.json", itemId(1) + ".7.png", itemId(1) + ".json", itemId(1) + ".png",
                         itemId(4) + ".json", itemId(4) + ".m4a", "notes.txt"}));
  // Gone are the cut-short row of item 5 and the row of item 3, whose record does not exist.
  EXPECT_EQ(filesIn(outbox),
            (QStringList{"item-" + itemId(1) + ".json", "item-" + itemId(4) + ".json", "item-x.json",
                         "open-" + itemId(1) + ".json", "read-" + itemId(4) + ".json"}));
}

// A row of a type this app does not know is held apart and left as it is; an unknown reason survives a
// change.
TEST_F(ItemStoreTest, RowsKeepATypeAndAReasonThisAppDoesNotKnow) {
  // Spells the row out by hand, with `tail` starting at the value of `tries`. The same helper
  // makes the input and the expected bytes, so the later comparisons cover key order and the
  // unknown words exactly.
  const auto rowBytes = [](const char* type, int n, const char* tail) {
    return QByteArray(R"({"type":")") + type + R"(","id":")" + itemId(n).toUtf8() +
           R"(","owner":1,"target":2,"room":9,"tries":)" + tail + "}";
  };
  const QString giftFile = outbox + "/gift-" + itemId(1) + ".json";
  const QString itemFile = outbox + "/item-" + itemId(2) + ".json";
  putFile(giftFile, rowBytes("gift", 1, R"(0,"lastTry":0)"));
  putFile(itemFile, rowBytes("item", 2, R"(0,"lastTry":0,"reason":"busy")"));
  // An "item" row without its record would be removed on opening, so the record is laid next to
  // it. The "gift" row gets none and must survive all the same.
  putFile(items + "/" + itemId(2) + ".json", QByteArray::fromStdString(noteItem(1, 2).toJson().dump()));
  auto store = reopen();
  const QList<OutEntry> rows = store->listOut(1);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].type, OutType::unknown);
  // The key still carries the stored word "gift" although the type reads as unknown, so the row
  // keeps matching its file name.
  EXPECT_EQ(rows[0].key(), "gift-" + itemId(1));
  EXPECT_EQ(rows[1].reason, UndeliveredReason::unknown);
  // The unknown row shows up in listOut only. Neither lookup finds it, not even one asking for the
  // unknown type, and it does not count as a waiting item row.
  EXPECT_FALSE(store->getOut(1, OutType::item, itemId(1)));
  EXPECT_FALSE(store->getOut(1, OutType::unknown, itemId(1)));
  EXPECT_FALSE(store->hasOut(1, itemId(1)));

  done(store->updateOut(1, OutType::item, itemId(2), [](const OutEntry& r) {
    return std::optional(r.copyWith({.tries = r.tries + 1, .lastTry = 7}));
  }));
  // `tries` went from 0 to 1 and `lastTry` to 7, while "busy" was written back as it stood,
  // although the app reads it as an unknown reason.
  EXPECT_EQ(readFile(itemFile), rowBytes("item", 2, R"(1,"lastTry":7,"reason":"busy")"));
  EXPECT_EQ(readFile(giftFile), rowBytes("gift", 1, R"(0,"lastTry":0)"));
  EXPECT_EQ(reopen()->listOut(1), store->listOut(1));
}

// Starts several changes to one row before the first has finished. Each change function has to run
// when its turn comes, on the row the previous write left, and not on what was in memory when the
// call was made.
TEST_F(ItemStoreTest, RowChangesSeeTheRowAsEarlierWritesLeftIt) {
  FakeClock clock;
  vault->control().timers = &clock;
  // With the fake clock attached, a write takes 10 ms of its time, so nothing finishes until the
  // test advances it.
  vault->control().delayMs = 10;
  // Laid directly, before the store opens, because the reopened store below would drop the row if
  // its item had no record.
  putFile(items + "/" + itemId(1) + ".json", QByteArray::fromStdString(noteItem(1, 1).toJson().dump()));
  auto store = openStore(vault);
  OutEntry row = outRow(1, 1);
  row.pending = QList<qint64>{2, 3, 4};
  auto added = capture(store->addOut(row));
  // The row does not exist yet at this point; the call works only because the change waits behind
  // addOut.
  auto reason = capture(store->updateOut(1, OutType::item, itemId(1), [](const OutEntry& r) {
    return std::optional(r.copyWith({.tries = r.tries + 1, .reason = UndeliveredReason::dnd}));
  }));
  auto drop = capture(store->updateOut(1, OutType::item, itemId(1), [](const OutEntry& r) {
    // Relies on `pending` being set, which holds because addOut ran first. Taking 3 out of {2, 3,
    // 4} leaves {2, 4}.
    QList<qint64> rest = *r.pending;
    rest.removeAll(3);
    OutEntry next = r.copyWith({.pending = rest});
    next.id = itemId(9);  // the row stays under its own key
    return std::optional(next);
  }));
  // Memory follows the file, so an added row cannot be seen until its write is done.
  EXPECT_FALSE(store->getOut(1, OutType::item, itemId(1)));
  // 100 ms is more than the three writes of 10 ms need, one after the other.
  clock.advance(100);
  ASSERT_TRUE(added.done() && reason.done() && drop.done());
  const auto now = store->getOut(1, OutType::item, itemId(1));
  ASSERT_TRUE(now);
  EXPECT_EQ(kinds::wire(now->reason), "dnd");
  EXPECT_EQ(now->tries, 1);
  EXPECT_EQ(now->pending, (QList<qint64>{2, 4}));
  // The call answers the row as it was stored, under its own id, and not as the change function
  // returned it with id 9.
  EXPECT_EQ(drop.get(), now);
  EXPECT_EQ(reopen()->getOut(1, OutType::item, itemId(1)), now);

  // A row answered unchanged is not written; an absent row is not offered; none removes the row.
  const int writes = vault->control().writes;
  auto same = capture(
      store->updateOut(1, OutType::item, itemId(1), [](const OutEntry& r) { return std::optional(r); }));
  // Shows whether the change function ran at all; for an absent row it must not.
  bool called = false;
  auto absent = capture(store->updateOut(1, OutType::open, itemId(1), [&](const OutEntry& r) {
    called = true;
    return std::optional(r);
  }));
  // For a row, answering none means removal; for an item, `update` takes the same answer as "leave
  // it as it is".
  auto gone =
      capture(store->updateOut(1, OutType::item, itemId(1), [](const OutEntry&) { return std::nullopt; }));
  clock.advance(100);
  ASSERT_TRUE(same.done() && absent.done() && gone.done());
  EXPECT_EQ(same.get(), now);
  // Holds after the removal too: taking a file away does not count as a write.
  EXPECT_EQ(vault->control().writes, writes);
  EXPECT_FALSE(called);
  EXPECT_EQ(absent.get(), std::nullopt);
  EXPECT_FALSE(store->getOut(1, OutType::item, itemId(1)));
  EXPECT_EQ(filesIn(outbox), QStringList());
}

// Follows items and rows through put, update, add, remove and delete, and checks memory, file
// names and a reopened store against one another. The steps build on each other, so moving one
// changes what the later checks expect.
TEST_F(ItemStoreTest, WritesReachDiskAndReopenShowsWhatMemoryHeld) {
  auto store = openStore(vault);
  StoredItem voice = noteItem(1, 1, 100);
  voice.kind = ItemKind::voice;
  voice.dur = 2000;
  // No extension is passed, so the kind decides: a voice item gets ".m4a", the drawing below
  // ".png".
  EXPECT_TRUE(done(store->put(voice, QByteArray("clip"))));
  StoredItem photo = noteItem(1, 2, 200);
  photo.kind = ItemKind::photo;
  // A passed extension settles the file name. The batch test puts the same bytes without one and
  // gets ".jpg".
  EXPECT_TRUE(done(store->put(photo, QByteArray("\xff\xd8\xff\xe0"), QStringLiteral(".png"))));
  StoredItem drawing = noteItem(1, 3, 300);
  drawing.kind = ItemKind::drawing;
  EXPECT_TRUE(done(store->put(drawing, QByteArray("pic"))));
  // Empty media count as none: `image` stays empty and no media can be read back.
  EXPECT_TRUE(done(store->put(noteItem(1, 4, 300), QByteArray())));
  EXPECT_TRUE(done(store->put(noteItem(7, 5, 50, 3))));
  EXPECT_FALSE(done(store->put(noteItem(1, 4, 999), QByteArray("late"))));  // already held: nothing written

  EXPECT_EQ(store->get(1, itemId(1))->image, itemId(1) + ".m4a");
  EXPECT_EQ(store->get(1, itemId(2))->image, itemId(2) + ".png");
  EXPECT_EQ(store->get(1, itemId(3))->image, itemId(3) + ".png");
  EXPECT_EQ(store->get(1, itemId(4))->image, "");
  EXPECT_EQ(store->get(1, itemId(4))->createdAt, 300);
  EXPECT_EQ(done(store->image(1, itemId(1))), QByteArray("clip"));
  EXPECT_EQ(done(store->image(1, itemId(4))), std::nullopt);

  auto opened =
      done(store->update(1, itemId(1), [](const StoredItem& it) { return it.copyWith({.openedAt = 9}); }));
  EXPECT_EQ(opened->openedAt, 9);
  // A change that answers none leaves the item alone, and the call returns the item as it stands.
  EXPECT_EQ(done(store->update(1, itemId(2), [](const StoredItem&) { return std::nullopt; })),
            store->get(1, itemId(2)));
  bool called = false;
  EXPECT_EQ(done(store->update(1, itemId(99),
                               [&](const StoredItem& it) {
                                 called = true;
                                 return it;
                               })),
            std::nullopt);
  EXPECT_FALSE(called);

  done(store->addOut(outRow(1, 3)));
  done(store->addOut(outRow(1, 1)));
  // Same owner, type and id as the row before it, so it replaces that row instead of adding a
  // second: the list below shows a single one with `tries` 2.
  done(store->addOut(outRow(1, 1).copyWith({.tries = 2, .reason = UndeliveredReason::dnd})));
  done(store->addOut(outRow(1, 3, OutType::open)));
  done(store->addOut(outRow(7, 5, OutType::open)));
  done(store->removeOut(1, OutType::item, itemId(3)));
  // The id is well formed here; it is the type read from the word "read" that gets the row
  // refused.
  EXPECT_THROW(done(store->addOut(outRow(1, 1, kinds::outType(u"read")))), BadItemId);
  OutEntry bad = outRow(1, 1);
  bad.id = "i-ABC";
  EXPECT_THROW(done(store->addOut(bad)), BadItemId);
  // Capital hex digits are refused by `put` as well, with the same exception.
  StoredItem upper = noteItem(1, 1);
  upper.id = "i-0123456789ABCDEF0123456789abcdef";
  EXPECT_THROW(done(store->put(upper)), BadItemId);

  // hasOut asks about rows of type "item" only.
  EXPECT_TRUE(store->hasOut(1, itemId(1)));
  EXPECT_FALSE(store->hasOut(1, itemId(3)));  // only its "open" row is left
  const QList<OutEntry> rows = store->listOut(1);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].id, itemId(1));
  EXPECT_EQ(rows[0].reason, UndeliveredReason::dnd);
  EXPECT_EQ(rows[0].tries, 2);
  EXPECT_EQ(rows[1].key(), "open-" + itemId(3));

  // Newest first; equal times by id, greatest first.
  QStringList order;
  for (const StoredItem& it : store->list())
    order << it.id.right(1);
  // Items 4 and 3 share the time 300, so the greater id leads; then follow 2 at 200, 1 at 100 and
  // 5 at 50.
  EXPECT_EQ(order.join(""), "43215");
  EXPECT_EQ(store->list([](const StoredItem& it) { return it.owner == 7; }).size(), 1);

  auto again = reopen();
  EXPECT_EQ(snapshot(*again, {1, 7}), snapshot(*store, {1, 7}));
  EXPECT_EQ(done(again->image(1, itemId(2))), QByteArray("\xff\xd8\xff\xe0"));
  // Removing the "item" row of 3 took its file as well. Item 5 belongs to owner 7, yet its row has
  // the plain name, because no other owner holds a row of that type and id.
  EXPECT_EQ(filesIn(outbox), (QStringList{"item-" + itemId(1) + ".json", "open-" + itemId(3) + ".json",
                                          "open-" + itemId(5) + ".json"}));

  // Deleting takes the item's file, its media and both its rows; another id changes nothing.
  done(store->addOut(outRow(1, 1, OutType::open)));
  const QStringList before = filesIn(items);
  // Deleting an id the store does not hold is no error.
  done(store->delete_(1, itemId(42)));
  EXPECT_EQ(filesIn(items), before);
  done(store->delete_(1, itemId(1)));
  EXPECT_FALSE(store->get(1, itemId(1)));
  EXPECT_FALSE(QFile::exists(items + "/" + itemId(1) + ".json"));
  EXPECT_FALSE(QFile::exists(items + "/" + itemId(1) + ".m4a"));
  // Both rows of item 1 went with it, while the "open" rows of the other items remain.
  EXPECT_EQ(filesIn(outbox), (QStringList{"open-" + itemId(3) + ".json", "open-" + itemId(5) + ".json"}));
  EXPECT_EQ(snapshot(*reopen(), {1, 7}), snapshot(*store, {1, 7}));
}

// Another device may send a text of any length: the store keeps no more of it than a throw from here
// holds, and all of one within that. A file from before the bound reads back within it too.
TEST_F(ItemStoreTest, ATextIsKeptWithinWhatAThrowHoldsAndAConformingOneWhole) {
  // Combining accents join the letter before them, so any number of them still makes one visible
  // character. They test the limit inside a single grapheme apart from the limit on the whole
  // text.
  const auto marks = [](qsizetype n) { return QString(n, QChar(0x0301)); };
  const QString face = QString::fromUcs4(U"\U0001F600");  // one code point, two units
  const QString more = QStringLiteral("…");
  // Notes are held to 500 and the other kinds to 100, with the ellipsis counted in: 501 faces
  // become 499 and "…". Code points are counted, not UTF-16 units, so 500 faces pass whole at 1000
  // units. A grapheme keeps 16 code points, a letter and 15 marks. Captions lose surrounding
  // blanks before they are measured, while notes keep their line breaks.
  const struct {
    const char* what;
    ItemKind kind;
    QString text;
    QString kept;
  } cases[] = {
      {"a note of 500 pairs", ItemKind::note, face.repeated(500), face.repeated(500)},
      {"a note of 499 line breaks", ItemKind::note, QString(499, u'\n') + u'끝', QString(499, u'\n') + u'끝'},
      {"a note of 10,000 line breaks", ItemKind::note, QString(10'000, u'\n') + u'끝',
       QString(499, u'\n') + more},
      {"a note of 501 pairs", ItemKind::note, face.repeated(501), face.repeated(499) + more},
      {"a caption of 100 with blanks around", ItemKind::photo,
       QStringLiteral("  ") + QString(100, u'가') + u'\n', QString(100, u'가')},
      {"a caption of 101", ItemKind::voice, QString(101, u'가'), QString(99, u'가') + more},
      {"a caption of 10,000 line breaks", ItemKind::photo, QString(10'000, u'\n') + QStringLiteral("바다"),
       QStringLiteral("바다")},
      {"a drawing's text", ItemKind::drawing, QString(5'000, u'x'), QString(99, u'x') + more},
      // A grapheme keeps its first code points, however many marks it stacks.
      {"a note of one letter under 499 marks", ItemKind::note, QStringLiteral("a") + marks(499),
       QStringLiteral("a") + marks(15)},
      {"a note of one letter under 10,000 marks", ItemKind::note, QStringLiteral("a") + marks(10'000),
       QStringLiteral("a") + marks(15) + more},
      {"a caption of stacked letters", ItemKind::photo, (QStringLiteral("a") + marks(30)).repeated(3),
       (QStringLiteral("a") + marks(15)).repeated(3)},
  };
  auto store = openStore(vault);
  // Numbers the ids in the order of the table; the second loop starts again from 0 to find the
  // same items.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoredItem it = noteItem(1, ++n, 100, 2);
    it.kind = c.kind;
    it.text = c.text;
    EXPECT_TRUE(done(store->put(it)));
    // The text is already cut in memory, not only once it is read back from disk.
    EXPECT_EQ(store->get(1, it.id)->text, c.kept);
  }
  // Written before texts were bounded, with names and a refusal of any length.
  StoredItem old = noteItem(1, 99, 100, 2);
  old.text = QString(10'000, u'\n');
  old.roomName = QStringLiteral("a") + marks(100'000);
  old.fromName = QString(100'000, u'가');
  old.toName = QString(100'000, u'b');
  old.error = QString(100'000, u'z');
  // Written past the store, since `put` would shorten the text first and the reading side would go
  // untested.
  QFile file(items + "/" + old.id + ".json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(old.toJson().dump()));
  // Closing flushes the buffered bytes, which must be on disk before the store below opens the
  // folder.
  file.close();

  auto again = reopen();
  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // These texts were cut once before they were written. Reading applies the bound again and must
    // change nothing: 499 faces and "…" are just 500.
    EXPECT_EQ(again->get(1, itemId(++n))->text, c.kept);
  }
  const std::optional<StoredItem> held = again->get(1, old.id);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->text, QString(499, u'\n') + more);
  // The letter keeps 15 marks, and the ellipsis shows that something was cut.
  EXPECT_EQ(held->roomName, QStringLiteral("a") + marks(15) + more);
  // For names and the error the ellipsis comes on top of the limit, whereas in an item's text it
  // takes up the last place.
  EXPECT_EQ(held->fromName, QString(text_bound::kNameGraphemes, u'가') + more);
  EXPECT_EQ(held->toName, QString(text_bound::kNameGraphemes, u'b') + more);
  EXPECT_EQ(held->error, QString(text_bound::kSentenceGraphemes, u'z') + more);
}

// Two updates add different entries to one map while neither is written yet. If the second worked
// on the item as it was when called, its map would lack the entry for 2 and overwrite the first
// update.
TEST_F(ItemStoreTest, OverlappingUpdatesBothSurvive) {
  FakeClock clock;
  vault->control().timers = &clock;
  vault->control().delayMs = 10;
  auto store = openStore(vault);
  auto put = capture(store->put(noteItem(1, 1)));
  clock.advance(10);
  ASSERT_TRUE(put.done());

  // The change builds its map from the item it is handed, never from one read earlier, which is
  // what lets both entries survive.
  auto a = capture(store->update(1, itemId(1), [](const StoredItem& it) {
    auto m = it.deliveredTo;
    m.insert(2, 100);
    return it.copyWith({.deliveredTo = m});
  }));
  auto b = capture(store->update(1, itemId(1), [](const StoredItem& it) {
    auto m = it.deliveredTo;
    m.insert(3, 200);
    return it.copyWith({.openedAt = 5, .deliveredTo = m});
  }));
  // Counts the write under way and the one still waiting.
  EXPECT_EQ(store->pendingWrites(), 2);
  EXPECT_FALSE(a.done());
  // Memory changes only once the file is written.
  EXPECT_TRUE(store->get(1, itemId(1))->deliveredTo.isEmpty());
  // Writes run one at a time: the first 10 ms finish `a`, and `b` needs another 10 of its own.
  clock.advance(10);
  EXPECT_TRUE(a.done());
  EXPECT_FALSE(b.done());
  clock.advance(10);
  ASSERT_TRUE(b.done());
  const QMap<qint64, qint64> both{{2, 100}, {3, 200}};
  EXPECT_EQ(store->get(1, itemId(1))->deliveredTo, both);
  EXPECT_EQ(b.get()->openedAt, 5);
  EXPECT_EQ(reopen()->get(1, itemId(1))->deliveredTo, both);
}

// Refuses chosen files by name while other calls wait in the same queue. An error must reach only
// the call that caused it, later calls must still run, and memory must keep the last state that
// got onto disk.
TEST_F(ItemStoreTest, FailedWriteFailsOnlyItsCallerAndLeavesMemory) {
  FakeClock clock;
  vault->control().timers = &clock;
  vault->control().delayMs = 1;
  auto store = openStore(vault);
  auto first = capture(store->put(noteItem(1, 1)));
  clock.advance(1);
  ASSERT_TRUE(first.done());

  // The hook holds this list by reference, so assigning to it further down changes what is refused
  // without setting a new hook.
  QStringList failing{itemId(2) + ".json"};
  vault->control().failWrite = [&](const QString& name) { return failing.contains(name); };
  // Media are written before their record. Here the picture succeeds and the record is refused, so
  // the item never appears in the store.
  auto bad = capture(store->put(noteItem(1, 2), QByteArray("media")));
  auto good =
      capture(store->update(1, itemId(1), [](const StoredItem& it) { return it.copyWith({.error = "x"}); }));
  clock.advance(5);
  ASSERT_TRUE(bad.done() && good.done());
  EXPECT_TRUE(bad.errorAs<VaultError>());
  EXPECT_FALSE(store->get(1, itemId(2)));
  // The media written before the refusal stays, naming no item.
  EXPECT_TRUE(QFile::exists(items + "/" + itemId(2) + ".png"));
  EXPECT_EQ(good.get()->error, "x");

  // Now both the rewrite of item 1 and its row are refused; the put of item 3 queued behind them
  // must still go through.
  failing = QStringList{itemId(1) + ".json", "item-" + itemId(1) + ".json"};
  auto refused =
      capture(store->update(1, itemId(1), [](const StoredItem& it) { return it.copyWith({.error = "y"}); }));
  auto row = capture(store->addOut(outRow(1, 1)));
  auto after = capture(store->put(noteItem(1, 3)));
  clock.advance(5);
  EXPECT_TRUE(refused.errorAs<VaultError>());
  EXPECT_TRUE(row.errorAs<VaultError>());
  // Still the value from the earlier update, as the refused "y" never reached memory.
  EXPECT_EQ(store->get(1, itemId(1))->error, "x");
  EXPECT_FALSE(store->hasOut(1, itemId(1)));
  EXPECT_TRUE(after.done() && after.get());
  // The refused writes left no trace in the records either: the files give the same items and rows
  // as memory.
  EXPECT_EQ(snapshot(*reopen(), {1}), snapshot(*store, {1}));
}

// A record's `image` field is only text in a file, and deleting an item also removes the media it
// names. Names that do not belong to the item itself must therefore be dropped on opening, or a
// delete would take somebody else's file.
TEST_F(ItemStoreTest, MediaNameIsTrustedOnlyWhenItNamesTheItemsOwnFile) {
  putFile(root + "/secret.txt", "keep");
  putFile(items + "/other.json", "{}");  // a record it cannot read, so its media stay at opening
  putFile(items + "/other.png", "keep");
  struct Case {
    const char* image;
    bool kept;
  };
  // "ID" stands for the item's own id. Accepted are that id with a media extension, and the same
  // with the owner's number 7 in between; number 8 belongs to another owner. A bare id, ".exe" and
  // ".png.tmp" are refused.
  const Case cases[] = {{"../secret.txt", false}, {"other.png", false}, {"ID.exe", false}, {"ID", false},
                        {"ID.png.tmp", false},    {"ID.png", true},     {"ID.webm", true}, {"ID.7.png", true},
                        {"ID.8.png", false}};
  // Gives each case its own id, so a file from an earlier case cannot answer for it.
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    SCOPED_TRACE(c.image);
    StoredItem it = noteItem(7, n);
    // The name is set in the JSON because `put` would choose the media name itself.
    Json j = it.toJson();
    j["image"] = QString::fromUtf8(c.image).replace("ID", it.id).toStdString();
    // The own-owner form only counts for a file that carries it.
    const QString file = QString(c.image).contains(".7.") ? it.id + ".7.json" : it.id + ".json";
    putFile(items + "/" + file, QByteArray::fromStdString(j.dump()));
    auto store = reopen();
    // A refused name costs the item only its picture; the record still loads.
    ASSERT_TRUE(store->get(7, it.id));
    EXPECT_EQ(!store->get(7, it.id)->image.isEmpty(), c.kept);
    // Deleting is the step that would remove a wrongly accepted file, so the two files to be kept
    // are read right after it.
    done(store->delete_(7, it.id));
    EXPECT_EQ(readFile(root + "/secret.txt"), "keep");
    EXPECT_EQ(readFile(items + "/other.png"), "keep");
  }
}

// Several owners may hold the same id in one folder. The first holder gets the plain file name and
// a later one gets its owner number added, and neither deletes nor reopening may mix the copies
// up.
TEST_F(ItemStoreTest, AccountsSharingTheInstallationEachKeepTheirCopyOfOneItem) {
  // A file as every earlier version wrote it: the plain id names it.
  StoredItem sent = noteItem(1, 1);
  sent.kind = ItemKind::drawing;
  sent.image = sent.id + ".png";
  putFile(items + "/" + sent.id + ".json", QByteArray::fromStdString(sent.toJson().dump()));
  putFile(items + "/" + sent.id + ".png", "sender's");
  putFile(outbox + "/item-" + sent.id + ".json", outRow(1, 1).toJson().dump().c_str());

  auto store = reopen();
  ASSERT_EQ(store->get(1, sent.id), sent);
  StoredItem got = noteItem(2, 1, 1000, 1);
  got.kind = ItemKind::drawing;
  // The id is held by owner 1 only, so owner 2's copy counts as new. The next line repeats it for
  // the same owner and is turned down.
  EXPECT_TRUE(done(store->put(got, QByteArray("recipient's"))));
  EXPECT_FALSE(done(store->put(got, QByteArray("again"))));
  // Row names are given out separately from item names: owner 2 is the first with an "open" row
  // and gets the plain name, although its item file carries ".2". Owner 3 comes second and gets
  // ".3".
  done(store->addOut(outRow(2, 1, OutType::open)));
  done(store->addOut(outRow(3, 1, OutType::open)));

  const StoredItem mine = *store->get(2, got.id);
  EXPECT_EQ(mine.image, got.id + ".2.png");
  // The older record is not renamed or rewritten when a second owner arrives.
  EXPECT_EQ(readFile(items + "/" + sent.id + ".json"), QByteArray::fromStdString(sent.toJson().dump()));
  EXPECT_EQ(done(store->image(1, sent.id)), QByteArray("sender's"));
  EXPECT_EQ(done(store->image(2, got.id)), QByteArray("recipient's"));
  EXPECT_EQ(filesIn(outbox), (QStringList{"item-" + sent.id + ".json", "open-" + sent.id + ".3.json",
                                          "open-" + sent.id + ".json"}));

  // The reopened store has to work out from the files alone which copy and which row belongs to
  // whom.
  auto again = reopen();
  EXPECT_EQ(snapshot(*again, {1, 2, 3}), snapshot(*store, {1, 2, 3}));
  done(again->delete_(2, got.id));
  EXPECT_EQ(done(again->image(1, sent.id)), QByteArray("sender's"));
  EXPECT_TRUE(again->hasOut(1, sent.id));
  EXPECT_FALSE(QFile::exists(items + "/" + got.id + ".2.png"));
  // Freed names are taken again by the next holder.
  EXPECT_TRUE(done(again->put(got)));
  // The plain name is still taken by owner 1, so owner 2 gets the numbered one again.
  EXPECT_TRUE(QFile::exists(items + "/" + got.id + ".2.json"));
  // Frees the plain name, which the next new holder, owner 3, then takes instead of ".3".
  done(again->delete_(1, sent.id));
  StoredItem third = noteItem(3, 1, 1000, 1);
  EXPECT_TRUE(done(again->put(third)));
  EXPECT_TRUE(QFile::exists(items + "/" + third.id + ".json"));
  EXPECT_EQ(snapshot(*reopen(), {1, 2, 3}), snapshot(*again, {1, 2, 3}));
}

// A history page stores a thousand items at once: their files are written on the store's worker, never on
// the UI thread, and what the disk refuses is left out of memory while the rest are taken.
TEST_F(ItemStoreTest, ABatchIsWrittenOffTheUiThreadAndTakesEachItemOnce) {
  auto store = openStore(vault);
  EXPECT_TRUE(done(store->put(noteItem(1, 1))));
  QThread* const ui = QThread::currentThread();
  // Atomic because the hook may run on the store's worker while the test reads the count on this
  // thread.
  std::atomic<int> onUi = 0;
  vault->control().failWrite = [&](const QString& name) {
    if (QThread::currentThread() == ui) ++onUi;
    return name == itemId(4) + ".json";
  };
  // Taken after the first put, so that only the batch is counted. The refused record of item 4 is
  // among the 43 writes below, since the attempt counts.
  const int writesBefore = vault->control().writes;

  QList<ItemStore::Put> batch;
  for (int n = 1; n <= 40; ++n)
    batch.append({noteItem(1, n, 100 + n), std::nullopt});
  batch.append({noteItem(1, 2, 999), std::nullopt});  // a second of one id: the first wins
  // No extension is given with this media; the ".jpg" checked below is chosen by the store.
  StoredItem photo = noteItem(1, 41);
  photo.kind = ItemKind::photo;
  batch.append({photo, QByteArray("\xff\xd8\xff\xe0")});
  StoredItem other = noteItem(7, 1, 50, 3);  // another account's copy of a held id
  batch.append({other, std::nullopt});
  // Three times the allowed length, to show that a batch bounds texts just as a single put does.
  StoredItem wordy = noteItem(1, 42);
  wordy.text = QString(bounds::kNoteCodePoints * 3, u'가');
  batch.append({wordy, std::nullopt});

  auto put = capture(store->putAll(batch));
  // The work runs on a real thread here, not on a fake clock, so the test has to wait for it.
  ASSERT_TRUE(put.wait());
  // One refused file makes the whole call report an error, even though the other items were
  // stored.
  EXPECT_TRUE(put.errorAs<VaultError>());
  EXPECT_EQ(onUi, 0);
  // Held already (1) and twice in the batch (2) are not written again: 39 + photo + other + wordy, media
  // once.
  EXPECT_EQ(vault->control().writes - writesBefore, 43);
  EXPECT_FALSE(store->get(1, itemId(4)));
  // 102 is the time from the loop; the later entry with 999 for the same id was passed over.
  EXPECT_EQ(store->get(1, itemId(2))->createdAt, 102);
  EXPECT_EQ(store->get(1, itemId(41))->image, itemId(41) + ".jpg");
  EXPECT_EQ(store->get(7, itemId(1))->from, 3);
  // Each letter here is one code point and one unit, so size() can be compared with the bound
  // directly.
  EXPECT_EQ(store->get(1, itemId(42))->text.size(), bounds::kNoteCodePoints);
  // Owner 1 holds 1 to 40 without the refused 4, plus 41 and 42, which makes 41; owner 7's copy is
  // the 42nd.
  EXPECT_EQ(store->list().size(), 42);
  EXPECT_EQ(snapshot(*reopen(), {1, 7}), snapshot(*store, {1, 7}));

  vault->control().failWrite = {};
  // The answer is the number of items newly taken: 4 is stored now that nothing is refused, and 5
  // was held already, so it is 1.
  auto retry = capture(store->putAll({{noteItem(1, 4), std::nullopt}, {noteItem(1, 5), std::nullopt}}));
  ASSERT_TRUE(retry.wait());
  EXPECT_EQ(retry.get(), 1);
  EXPECT_TRUE(store->get(1, itemId(4)));
  // An invalid id anywhere turns down the whole batch: item 50 is valid and comes first, yet it is
  // not stored either.
  EXPECT_THROW(done(store->putAll({{noteItem(1, 50), std::nullopt}, {StoredItem{}, std::nullopt}})),
               BadItemId);
  EXPECT_FALSE(store->get(1, itemId(50)));
}
