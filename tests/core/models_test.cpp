/*
 * Pins down how loosely typed JSON becomes the program's records and how some of those are written
 * back. The basic readers come first: they turn a wrong type into 0, an empty text or false. The
 * record tests then show where fromJson keeps that leniency and where it throws instead, because a
 * wrong value would do harm. Numbers out of range, over-long names and odd envelopes each have
 * their own table. The last test leaves JSON aside and checks statuses against a fake clock, as
 * well as the wording shown to people.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/core/envelope.h"
#include "app/core/json.h"
#include "app/core/models.h"
#include "app/core/text_bound.h"
#include "tests/support/fake_clock.h"

namespace {

// For well-formed literals: Json::parse throws on broken text, so a typing error in a case ends
// its test at once. Input that has to go through the wire parser calls json::parseWire instead.
Json parse(const char* text) {
  return Json::parse(text);
}

// Numbers are cut toward zero, so 42.7 gives 42 and -2.9 gives -2. A text counts when the whole of
// it, apart from spaces around it, is an integer with an optional sign; "12.5" and "4x" therefore
// give 0. Flags, null, lists and objects give 0 as well.
TEST(Readers, IntegerRule) {
  struct {
    const char* json;  // the value under "v"
    qint64 expected;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"42.7", 42},
      {"-2.9", -2},
      {"0.99", 0},
      {"1e300", 0},                                  // beyond 64 bits: no integer to keep
      {"9007199254740993", 9007199254740993},        // above 2^53, kept exactly
      {"9223372036854775807", 9223372036854775807},  //
      {"\"42\"", 42},
      {"\" 42\"", 42},
      {"\"42 \"", 42},
      {"\"+5\"", 5},
      {"\"-5\"", -5},
      {"\"12.5\"", 0},
      {"\"4x\"", 0},
      {"\"\"", 0},
      {"\"-\"", 0},
      {"\"99999999999999999999\"", 0},
      {"true", 0},
      {"false", 0},
      {"null", 0},
      {"[1]", 0},
      {"{\"a\":1}", 0},
  };
  for (const auto& c : cases) {
    // The case is spliced in as raw JSON, which is why text cases carry their own escaped quotes.
    const Json obj = parse((std::string(R"({"v":)") + c.json + "}").c_str());
    EXPECT_EQ(models::asInt(obj["v"]), c.expected) << c.json;
  }
  // A missing key has to be as harmless as a null: field() yields something that asInt reads as 0.
  EXPECT_EQ(models::asInt(models::field(parse("{}"), "v")), 0);
}

TEST(Readers, TextRealAndFlagRules) {
  const Json j = parse(R"({"s":"안녕","n":42,"r":2.5,"t":true,"z":null,"o":{"b":1,"a":[2]},"l":[1,"x"],
                           "big":18446744073709551615,"rt":" 2.5 ","bad":"2.5x"})");
  struct {
    const char* key;
    const char* text;
  } texts[] = {{"s", "안녕"},
               {"n", "42"},
               {"r", "2.5"},
               {"t", "true"},
               {"z", ""},
               {"missing", ""},
               {"o", R"({"b":1,"a":[2]})"},  // objects and lists read as compact JSON, keys in order
               {"l", R"([1,"x"])"}};
  for (const auto& c : texts)
    EXPECT_EQ(models::asStr(models::field(j, c.key)), QString::fromUtf8(c.text)) << c.key;

  // 18446744073709551615 fits an unsigned 64-bit integer but not a signed one. It must read as 0
  // and not wrap round to -1.
  EXPECT_EQ(models::asInt(models::field(j, "big")), 0);
  EXPECT_DOUBLE_EQ(models::asReal(models::field(j, "r")), 2.5);
  EXPECT_DOUBLE_EQ(models::asReal(models::field(j, "n")), 42.0);
  // Texts are read as reals under the same whole-text rule: the spaces in " 2.5 " are ignored, but
  // the trailing letter in "2.5x" makes it 0.
  EXPECT_DOUBLE_EQ(models::asReal(models::field(j, "rt")), 2.5);
  EXPECT_DOUBLE_EQ(models::asReal(models::field(j, "bad")), 0.0);
  EXPECT_DOUBLE_EQ(models::asReal(models::field(j, "missing")), 0.0);

  EXPECT_TRUE(models::asFlag(models::field(j, "t")));
  // A flag has to be a JSON true. The number 42 and a non-empty text do not count as true.
  for (const char* key : {"n", "s", "z", "missing"})
    EXPECT_FALSE(models::asFlag(models::field(j, key))) << key;
  // Each entry follows the integer rule, so 3.9 becomes 3 and "x" becomes 0. The unreadable entry
  // keeps its place, which leaves the length and the positions of the list intact.
  EXPECT_EQ(models::readIntList(parse(R"({"tos":[1,"2",3.9,"x"]})"), "tos"), (QList<qint64>{1, 2, 3, 0}));
  EXPECT_TRUE(models::readIntList(parse(R"({"tos":null})"), "tos").isEmpty());
  // Null stands for an empty list, but any other value that is not a list is an error, since
  // reading 5 as "no recipients" would hide a broken record.
  EXPECT_THROW(models::readIntList(parse(R"({"tos":5})"), "tos"), models::ReadError);
}

TEST(UserRecord, ReadsLenientlyAndWritesInItsKeyOrder) {
  const User u = User::fromJson(parse(R"({"id":"12","username":"mina","nickname":"","online":"true",
                                          "status":"offline","charBy":{"id":3,"nickname":"작가"}})"));
  EXPECT_EQ(u.id, 12);
  EXPECT_EQ(u.displayName(), "mina");
  EXPECT_EQ(u.online, std::nullopt);  // a text is not a flag
  EXPECT_EQ(u.status, Status::online);
  ASSERT_TRUE(u.charBy);
  EXPECT_EQ(u.charBy->nickname, QStringLiteral("작가"));

  // The flag has three states: true, false and not told. A real false must stay apart from a
  // missing key, which leaves it empty.
  EXPECT_EQ(User::fromJson(parse(R"({"online":false})")).online, std::optional<bool>(false));
  EXPECT_EQ(User::fromJson(parse(R"({})")).status, Status::online);
  // The fallback to the user name happens for an empty nickname, not for a blank one: a single
  // space is kept and shown as it is.
  EXPECT_EQ(User::fromJson(parse(R"({"username":"a","nickname":" "})")).displayName(), " ");

  User plain = User::fromJson(parse(R"({"id":1,"username":"a","nickname":"b","charVersion":3})"));
  // Fields without a value, such as online and charName, are left out, while charSource and status
  // are written although the input had neither. The comparison is on the dumped text, so the order
  // of the keys counts too.
  EXPECT_EQ(plain.toJson().dump(),
            R"({"id":1,"username":"a","nickname":"b","charVersion":3,"charSource":0,"status":"online"})");

  User full = plain.withStatus(Status::dnd, 1700000000);
  full.online = true;
  full.charName = "곰";
  full.charBy = UserRef{3, "작가"};
  full.charProv = CharProv::drawn;  // never written
  // Optional fields take fixed places instead of being appended: online stands between charVersion
  // and charSource, and charName and charBy come before status.
  EXPECT_EQ(
      full.toJson().dump(),
      "{\"id\":1,\"username\":\"a\",\"nickname\":\"b\",\"charVersion\":3,\"online\":true,\"charSource\":0,"
      "\"charName\":\"곰\",\"charBy\":{\"id\":3,\"nickname\":\"작가\"},\"status\":\"dnd\","
      "\"statusUntil\":1700000000}");
  // A written field that fromJson failed to restore would show up here, apart from the status and
  // its end, which are set again before the comparison.
  EXPECT_EQ(User::fromJson(full.toJson()).withStatus(Status::dnd, 1700000000).toJson(), full.toJson());
  EXPECT_EQ(plain.withStatus(kinds::status(u"sleepy"), 5).status, Status::online);
}

// An id (or another number of a record) that no 64-bit integer or real holds never reads as 0, which
// may be another record's id: its record alone is left out of the list.
TEST(Readers, ARecordWhoseNumberCannotBeHeldIsLeftOutOfItsList) {
  // The limit is the signed 64-bit range: 9223372036854775807 is kept and one more is refused. The
  // last two rows show that an oversized statusUntil, or an oversized id in the nested charBy,
  // costs the whole member and not just that field.
  const struct {
    const char* member;  // the second of three members
    bool kept;
  } cases[] = {
      {R"({"id":2})", true},
      {R"({"id":"2"})", true},
      {R"({"id":"two"})", true},  // a text that is no number reads as 0 by the integer rule
      {R"({"id":9223372036854775807})", true},
      {R"({"id":-9.2e18})", true},
      {R"({"id":9223372036854775808})", false},
      {R"({"id":18446744073709551616})", false},
      {R"({"id":1e30})", false},
      {R"({"id":-1e30})", false},
      {R"({"id":1e999})", false},
      {R"({"id":"99999999999999999999"})", false},
      {R"({"id":2,"statusUntil":1e999})", false},
      {R"({"id":2,"charBy":{"id":1e20}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // The case sits between two good members, so the checks below can tell whether reading went on
    // after a refused one.
    const std::string doc =
        std::string(R"({"kind":"messenger","members":[{"id":1},)") + c.member + R"(,{"id":3}]})";
    // parseWire is needed here because a plain Json::parse reports a literal such as 1e999 as a
    // number overflow, and the record readers would never see it.
    const Json room = json::parseWire(doc.data(), doc.data() + doc.size());
    ASSERT_FALSE(room.is_discarded());
    const Room r = Room::fromJson(room);
    EXPECT_EQ(r.members.size(), c.kept ? 3 : 2);
    // The last id must be 3 in both outcomes. A reader that stopped at the bad member would leave
    // a list ending in 1.
    EXPECT_EQ(r.members.last().id, 3);
    // Read alone, the record fails instead of reading as another.
    if (!c.kept) {
      EXPECT_THROW(User::fromJson(room["members"][1]), models::ReadError);
    }
  }
  // The lenient readers themselves stay as they were, and an infinite real reads as 0.
  const std::string doc = R"({"a":1e999,"b":18446744073709551616})";
  const Json j = json::parseWire(doc.data(), doc.data() + doc.size());
  EXPECT_EQ(models::asInt(j["a"]), 0);
  EXPECT_EQ(models::asInt(j["b"]), 0);
  EXPECT_EQ(models::asReal(j["a"]), 0);
}

// A real beyond what a double holds (1e999 over the wire) is no amount: its record is refused, never
// read as 0 MB.
TEST(Readers, ARealBeyondADoubleRefusesItsRecord) {
  // Either amount is enough to refuse the record, with either sign. 1e308 is still within the
  // range of a double and is kept, so the line is drawn at overflow and not at some smaller
  // sensible size.
  const struct {
    const char* doc;
    bool refused;
  } cases[] = {
      {R"({"usedMB":12.5,"limitMB":100,"evicted":2})", false},
      {R"({"usedMB":1e308,"limitMB":100})", false},
      {R"({"usedMB":1e999,"limitMB":100,"evicted":2})", true},
      {R"({"usedMB":12.5,"limitMB":-1e999})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Json j = json::parseWire(c.doc, c.doc + std::strlen(c.doc));
    ASSERT_FALSE(j.is_discarded());
    if (c.refused) {
      // Both types carry the two amounts, so one document serves to check that they refuse it
      // alike.
      EXPECT_THROW(QuotaNotice::fromJson(j), models::UnreadableRecord);
      EXPECT_THROW(SyncPage::fromJson(j), models::UnreadableRecord);
    } else {
      EXPECT_EQ(QuotaNotice::fromJson(j).usedMB, SyncPage::fromJson(j).usedMB);
      EXPECT_GT(QuotaNotice::fromJson(j).usedMB, 0);
    }
  }
}

// Every name and server sentence a record holds is bounded as it is read, whatever JSON value held it.
TEST(Readers, NamesAndSentencesAreBoundedWhereTheyAreRead) {
  // An "a" followed by 100,000 combining accents is a single grapheme. A bound that counted
  // graphemes alone would let it through whole, so the name bound has to limit the marks as well.
  const std::string huge = (QStringLiteral("a") + QString(100'000, QChar(0x0301))).toStdString();
  const std::string many(100'000, 'x');
  const QString name = text_bound::name(QString::fromStdString(huge));
  const QString sentence = text_bound::sentence(QString::fromStdString(many));
  // These two guards give the table below its meaning. If text_bound stopped cutting, the expected
  // values would be the huge inputs themselves and records that bound nothing would still pass.
  ASSERT_LT(name.size(), 20);
  ASSERT_EQ(sentence.size(), text_bound::kSentenceGraphemes + 1);
  const Json user{{"id", 1},
                  {"username", huge},
                  {"nickname", huge},
                  {"charName", huge},
                  {"charBy", {{"id", 2}, {"nickname", huge}}}};
  // The read column is what a record kept, the held column what text_bound makes of the same
  // input. In the row whose name is a list, the list first becomes its compact JSON text and is
  // bounded after that, so a value that is no text is limited too.
  const struct {
    const char* what;
    QString read;
    QString held;
  } cases[] = {
      {"nickname", User::fromJson(user).nickname, name},
      {"user name", User::fromJson(user).username, name},
      {"character name", User::fromJson(user).charName, name},
      {"character's maker", User::fromJson(user).charBy->nickname, name},
      {"room", Room::fromJson({{"id", 3}, {"name", huge}}).name, name},
      {"room member", Room::fromJson({{"id", 3}, {"members", Json::array({user})}}).members[0].nickname,
       name},
      {"a name that is a list", Room::fromJson({{"id", 3}, {"name", Json::array({huge})}}).name,
       text_bound::name(QString::fromStdString(Json::array({huge}).dump()))},
      {"library character", LibChar::fromJson({{"id", 4}, {"name", huge}}).name, name},
      {"gallery character", GalleryChar::fromJson({{"id", 5}, {"name", huge}}).name, name},
      {"gallery maker",
       GalleryChar::fromJson({{"id", 5}, {"creator", {{"id", 2}, {"nickname", huge}}}}).creator.nickname,
       name},
      {"warning", ServerWarning::fromJson({{"text", many}}).text, sentence},
      {"store notice", Notices::fromJson({{"storeNotice", many}}).storeNoticeText, sentence},
      {"store notice object", Notices::fromJson({{"storeNotice", {{"text", many}}}}).storeNoticeText,
       sentence},
      {"notice text", Notices::fromJson({{"noticeText", many}}).storeNoticeText, sentence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read, c.held);
  }
}

// Nobody's name reads as nothing: without a nickname and a user name a person is "친구".
TEST(UserRecord, ANamelessPersonIsShownAsAFriend) {
  EXPECT_EQ(User::fromJson(parse(R"({"id":1})")).displayName(), QStringLiteral("친구"));
  EXPECT_EQ(User::fromJson(parse(R"({"id":1,"username":"","nickname":""})")).displayName(),
            QStringLiteral("친구"));
  EXPECT_EQ(User::fromJson(parse(R"({"id":1,"username":"mina"})")).displayName(), QStringLiteral("mina"));
  // A UserRef is tried without a user name, so an empty nickname leads straight to the general
  // word.
  EXPECT_EQ(UserRef::fromJson(parse(R"({"id":1})")).displayName(), QStringLiteral("친구"));
  EXPECT_EQ(UserRef::fromJson(parse(R"({"id":1,"nickname":"작가"})")).displayName(), QStringLiteral("작가"));
}

TEST(RoomRecord, KindAndMembers) {
  // A kind that is missing, null or an unknown text falls back to character, but a kind of another
  // JSON type throws. Members may be missing or null; anything else must be a list of objects.
  // Unlike a member whose number is out of range, which is dropped alone, an entry such as 5 fails
  // the whole room.
  struct {
    const char* json;
    bool fails;
    const char* kind;
    int members;
  } cases[] = {
      {R"({"id":1})", false, "character", 0},
      {R"({"kind":"messenger","members":[{"id":2},{"id":3}]})", false, "messenger", 2},
      {R"({"kind":"weird"})", false, "character", 0},
      {R"({"kind":null})", false, "character", 0},
      {R"({"kind":7})", true, "", 0},
      {R"({"kind":["messenger"]})", true, "", 0},
      {R"({"members":null})", false, "character", 0},
      {R"({"members":{"id":2}})", true, "", 0},
      {R"({"members":[5]})", true, "", 0},
  };
  for (const auto& c : cases) {
    if (c.fails) {
      EXPECT_THROW(Room::fromJson(parse(c.json)), models::ReadError) << c.json;
      continue;
    }
    const Room r = Room::fromJson(parse(c.json));
    // The kind is turned back into its wire text, so the row with "weird" compares as "character",
    // the value it was replaced by.
    EXPECT_EQ(kinds::wire(r.kind), QLatin1String(c.kind)) << c.json;
    EXPECT_EQ(r.members.size(), c.members) << c.json;
    EXPECT_EQ(r.messenger(), r.kind == RoomKind::messenger);
  }
  const Room r = Room::fromJson(parse(R"({"members":[{"id":2,"nickname":"a"},{"id":2,"nickname":"b"}]})"));
  EXPECT_EQ(r.member(2)->nickname, "a");
  EXPECT_FALSE(r.member(9));
  EXPECT_EQ(models::roomKindTag(RoomKind::messenger), QStringLiteral("💬 메신저"));
  EXPECT_EQ(models::roomKindTag(RoomKind::character), QStringLiteral("🎈 캐릭터"));
}

TEST(EnvelopeRecord, ReadingAndNormalising) {
  // Null means no envelope, while any other value that is not an object gives the default pair.
  // Style and seal are judged separately: in {"style":3,"seal":"wax"} the style falls back to
  // basic and wax stays. Names must match in case, so "Noir" is unknown.
  struct {
    const char* json;
    std::optional<Envelope> expected;
  } cases[] = {
      {"null", std::nullopt},
      {R"("kraft")", Envelope{"basic", "heart"}},
      {"[1]", Envelope{"basic", "heart"}},
      {R"({"style":"kraft"})", Envelope{"kraft", "heart"}},
      {R"({"style":3,"seal":"wax"})", Envelope{"basic", "wax"}},
      {R"({"style":"noir","seal":"none"})", Envelope{"noir", "none"}},
      {R"({"style":"Noir","seal":"stamp"})", Envelope{"basic", "heart"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Envelope::fromJson(parse(c.json)), c.expected) << c.json;

  // An empty optional keeps the current style. copyWith does not check the new seal, and toJson
  // writes it as it stands, so "kraft" survives as a seal until norm() replaces it. Call norm()
  // where a known pair is needed.
  const Envelope odd = Envelope{}.copyWith(std::nullopt, QStringLiteral("kraft"));
  EXPECT_EQ(odd.seal, "kraft");
  EXPECT_EQ(odd.norm().seal, "heart");
  EXPECT_EQ(odd.toJson().dump(), R"({"style":"basic","seal":"kraft"})");
  EXPECT_EQ((Envelope{"air", "star"}).toString(), "air/star");
  EXPECT_EQ(qHash(Envelope{"air", "star"}), qHash(Envelope{"air", "star"}));
  // Style and seal must enter the hash by position. A plain sum or xor of the two would give this
  // swapped pair the same value.
  EXPECT_NE(qHash(Envelope{"air", "star"}), qHash(Envelope{"star", "air"}));
}

// A text turns the notice on if something is left after trimming. An object is on unless "on" is
// false and it has no text either, so {"on":false,"text":"알림"} is on and {} is on with an empty
// text. With a plain true, storeNoticeText is preferred to noticeText, and both are trimmed. A
// number such as 1 is not a flag and leaves the notice off.
TEST(NoticesRecord, StoreNoticeRules) {
  struct {
    const char* json;
    bool flag;
    const char* text;
  } cases[] = {
      {R"({"storeNotice":"   "})", false, ""},
      {R"({"storeNotice":"  보관 중  "})", true, "보관 중"},
      {R"({"storeNotice":{"on":false,"text":"알림"}})", true, "알림"},
      {R"({"storeNotice":{"on":false}})", false, ""},
      {R"({"storeNotice":{"text":" x "}})", true, " x "},  // an object's text is not trimmed
      {R"({"storeNotice":{}})", true, ""},
      {R"({"storeNotice":true,"noticeText":"  단어  "})", true, "단어"},
      {R"({"storeNotice":true,"storeNoticeText":" a ","noticeText":"b"})", true, "a"},
      {R"({"noticeText":"fallback"})", false, "fallback"},  // a fallback text alone stays off
      {R"({"storeNotice":1})", false, ""},
  };
  for (const auto& c : cases) {
    const Notices n = Notices::fromJson(parse(c.json));
    EXPECT_EQ(n.storeNotice, c.flag) << c.json;
    EXPECT_EQ(n.storeNoticeText, QString::fromUtf8(c.text)) << c.json;
  }
  EXPECT_EQ(Notices::fromJson(parse("{}")).retentionDays, 90);
  // Null counts as missing and gives the default of 90, but a 0 that was sent is kept as a real
  // value.
  EXPECT_EQ(Notices::fromJson(parse(R"({"retentionDays":null})")).retentionDays, 90);
  EXPECT_EQ(Notices::fromJson(parse(R"({"retentionDays":0})")).retentionDays, 0);
  const Notices w = Notices::fromJson(parse(R"({"warnings":[{"id":1,"at":2,"text":"조심"}]})"));
  ASSERT_EQ(w.warnings.size(), 1);
  EXPECT_EQ(w.warnings[0].text, QStringLiteral("조심"));
}

TEST(OtherRecords, DefaultsAndStrictSpots) {
  EXPECT_EQ(LibraryPage::fromJson(parse("{}")).max, 30);
  EXPECT_EQ(LibraryPage::fromJson(parse(R"({"max":null})")).max, 30);
  EXPECT_EQ(LibraryPage::fromJson(parse(R"({"max":"12"})")).max, 12);
  // label() trims the name and shows a placeholder when nothing is left. User::displayName()
  // differs here: it keeps a blank nickname.
  EXPECT_EQ(LibChar::fromJson(parse(R"({"name":"  "})")).label(), QStringLiteral("이름 없음"));
  EXPECT_EQ(LibChar::fromJson(parse(R"({"name":" 곰 "})")).label(), QStringLiteral("곰"));

  // Storing counts as on unless the value is a JSON false. The text "false" is not a flag, so it
  // leaves the default in place.
  EXPECT_TRUE(SyncPage::fromJson(parse("{}")).storing);
  EXPECT_TRUE(SyncPage::fromJson(parse(R"({"storing":"false"})")).storing);
  EXPECT_FALSE(SyncPage::fromJson(parse(R"({"storing":false})")).storing);

  // An envelope belongs to notes, so the one sent with a drawing is ignored. A note without one
  // has none, and a note whose envelope is no object gets the default pair, as Envelope::fromJson
  // answers for such a value.
  EXPECT_FALSE(SyncItem::fromJson(parse(R"({"kind":"drawing","env":{"style":"kraft"}})")).env);
  EXPECT_FALSE(SyncItem::fromJson(parse(R"({"kind":"note"})")).env);
  EXPECT_EQ(SyncItem::fromJson(parse(R"({"kind":"note","env":{"style":"kraft"}})")).env,
            (Envelope{"kraft", "heart"}));
  EXPECT_FALSE(RelayItem::fromJson(parse(R"({"kind":"photo","env":{}})")).env);
  EXPECT_EQ(RelayItem::fromJson(parse(R"({"kind":"note","env":"x"})")).env, Envelope{});

  const RelayItem ri = RelayItem::fromJson(
      parse(R"({"id":"ab12","room":"3","from":4,"to":5,"tos":[5,6],"dur":1500.9,"mime":"audio/mp4"})"));
  EXPECT_EQ(ri.room, 3);
  EXPECT_EQ(ri.tos, (QList<qint64>{5, 6}));
  EXPECT_EQ(ri.dur, 1500);

  // Drawing ids are texts. A number becomes its digits, and null becomes an empty id without an
  // error.
  EXPECT_EQ(DrawItem::fromJson(parse(R"({"id":77})")).id, "77");
  EXPECT_EQ(DrawItem::fromJson(parse(R"({"id":null})")).id, "");
  // The time is read strictly: a text that is no number throws here, where asInt would quietly
  // give 0.
  EXPECT_THROW(DrawItem::fromJson(parse(R"({"id":"a","createdAt":"yesterday"})")), models::ReadError);

  // Missing frames are an empty object, and the keys keep the order they came in, b before a. A
  // list in their place is refused. In info, drawMs has to be a number, so even the text "12"
  // throws, while a wrong type for suspect is let through.
  EXPECT_TRUE(StrokeRecord::fromJson(parse("{}")).frames.empty());
  EXPECT_EQ(StrokeRecord::fromJson(parse(R"({"frames":{"b":1,"a":2}})")).frames.dump(), R"({"b":1,"a":2})");
  EXPECT_THROW(StrokeRecord::fromJson(parse(R"({"frames":[]})")), models::ReadError);
  EXPECT_THROW(StrokeRecord::fromJson(parse(R"({"derived":5})")), models::ReadError);
  EXPECT_THROW(StrokeRecord::fromJson(parse(R"({"info":[{"drawMs":"12"}]})")), models::ReadError);
  EXPECT_NO_THROW(StrokeRecord::fromJson(parse(R"({"info":[{"frame":"a","drawMs":12,"suspect":"y"}]})")));

  const GalleryChar g = GalleryChar::fromJson(parse(R"({"creator":"someone","uses":"3"})"));
  // A maker who is not given as an object reads as an empty UserRef, and the rest of the character
  // is still used.
  EXPECT_EQ(g.creator, UserRef{});
  EXPECT_EQ(g.uses, 3);

  const QuotaNotice q = QuotaNotice::fromJson(parse(R"({"usedMB":"12.5","limitMB":100,"evicted":2})"));
  EXPECT_DOUBLE_EQ(q.usedMB, 12.5);
  EXPECT_DOUBLE_EQ(q.limitMB, 100);
  EXPECT_EQ(
      FriendsData::fromJson(parse(R"({"friends":[{"id":1,"username":"a"}],"incoming":null})")).friends.size(),
      1);
}

TEST(Statuses, EffectiveFollowsTheClock) {
  FakeClock clock;
  // The end lies one second ahead, so dnd holds at first. After 1000 ms the clock stands exactly
  // on it and the status has already lapsed: the end itself is no longer covered.
  const qint64 until = clock.nowSec() + 1;
  EXPECT_EQ(UserStatus::effective(Status::dnd, until, clock), Status::dnd);
  clock.advance(1000);
  EXPECT_EQ(UserStatus::effective(Status::dnd, until, clock), Status::online);
  // An end of 0 or below means there is none, so the status holds however late it is.
  EXPECT_EQ(UserStatus::effective(Status::dnd, 0, clock), Status::dnd);
  EXPECT_EQ(UserStatus::effective(Status::busy, -1, clock), Status::busy);
  EXPECT_TRUE(UserStatus::hasUntil(Status::busy));
  EXPECT_TRUE(UserStatus::hasUntil(Status::dnd));
  EXPECT_FALSE(UserStatus::hasUntil(Status::away));
  EXPECT_FALSE(UserStatus::hasUntil(Status::invisible));

  EXPECT_EQ(models::statusName(Status::dnd), QStringLiteral("방해 금지"));
  EXPECT_EQ(models::statusName(kinds::status(u"whatever")), QStringLiteral("온라인"));
  EXPECT_EQ(models::statusDesc(Status::invisible),
            QStringLiteral("친구에게 접속 표시와 캐릭터가 안 보여요 (계정 전체)"));
  // The answer carries the Korean object particle, which depends on the noun's last sound: 쪽지 ends
  // in a vowel and takes 를, 그림 in a consonant and takes 을. A sentence built with it must not add a
  // particle of its own. An empty kind is worded as a note.
  EXPECT_EQ(models::kindObj(kinds::itemKind(u"note")), QStringLiteral("쪽지를"));
  EXPECT_EQ(models::kindObj(kinds::itemKind(u"")), QStringLiteral("쪽지를"));
  EXPECT_EQ(models::kindObj(kinds::itemKind(u"drawing")), QStringLiteral("그림을"));
  EXPECT_EQ(models::kindObj(kinds::itemKind(u"voice")), QStringLiteral("음성 쪽지를"));

  // The message is preferred when there is one. Without it the text is put together from the HTTP
  // status and the error code.
  EXPECT_EQ(ApiError(401, "unauthorized", "").text(), "HTTP 401 unauthorized");
  EXPECT_EQ(ApiError(0, "timeout", QStringLiteral("시간 초과")).text(), QStringLiteral("시간 초과"));
}

}  // namespace
