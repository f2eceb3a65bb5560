#include <gtest/gtest.h>

#include "app/core/applog.h"
#include "app/core/item_records.h"
#include "app/core/kinds.h"
#include "app/core/models.h"

namespace {

// The lines about unknown names since the mark.
QStringList unknownLines(qsizetype mark) {
  QStringList out;
  const QStringList lines = AppLog::recent();
  for (qsizetype i = mark; i < lines.size(); ++i)
    if (lines[i].contains(QStringLiteral("모르는"))) out << lines[i];
  return out;
}

}  // namespace

// Every name reads as its kind and writes back byte for byte; an unknown one is kept as it came.
TEST(Kinds, ItemKindsRoundTripTheirNames) {
  const struct {
    const char* wire;
    ItemKind kind;
  } cases[] = {
      {"note", ItemKind::note},          {"drawing", ItemKind::drawing}, {"photo", ItemKind::photo},
      {"voice", ItemKind::voice},        {"sticker", ItemKind::unknown}, {"Note", ItemKind::unknown},
      {"노트 \"x\"", ItemKind::unknown}, {"", ItemKind::unknown},
  };
  for (const auto& c : cases) {
    const QString wire = QString::fromUtf8(c.wire);
    const WireKind<ItemKind> kind = kinds::itemKind(wire);
    EXPECT_EQ(kind.value(), c.kind) << c.wire;
    EXPECT_EQ(kinds::wire(kind), wire) << c.wire;
  }
  EXPECT_EQ(kinds::itemKind(u"sticker"), kinds::itemKind(u"sticker"));
  EXPECT_NE(kinds::itemKind(u"sticker"), kinds::itemKind(u"gif"));
  EXPECT_NE(kinds::itemKind(u"sticker"), ItemKind::note);
}

// A name is logged the first time only, escaped and cut; an absent kind is not news.
TEST(Kinds, AnUnknownItemKindIsLoggedOnce) {
  const qsizetype mark = AppLog::recent().size();
  for (int i = 0; i < 3; ++i) {
    (void)kinds::itemKind(u"sticker");
    (void)kinds::itemKind(u"");
    (void)kinds::itemKind(u"note");
  }
  (void)kinds::itemKind(QString(500, u'z') + u'\n');
  const QStringList lines = unknownLines(mark);
  ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[item] 모르는 물건 종류 \"sticker\"")))
      << lines[0].toStdString();
  EXPECT_LT(lines[1].size(), 200);
  EXPECT_FALSE(lines[1].contains(u'\n'));
}

// A stored item of a kind this app does not know keeps its kind through both file readers and back.
TEST(Kinds, StoredItemsKeepAnUnknownKind) {
  for (const char* name : {"note", "voice", "sticker", ""}) {
    StoredItem item;
    item.id = QStringLiteral("i_0123456789abcdef0123");
    item.kind = kinds::itemKind(QString::fromUtf8(name));
    const std::string bytes = item.toJson().dump();
    EXPECT_NE(bytes.find(std::string("\"kind\":\"") + name + "\""), std::string::npos) << bytes;
    const std::optional<StoredItem> fast = StoredItem::fromBytes(QByteArray::fromStdString(bytes));
    ASSERT_TRUE(fast) << name;
    EXPECT_EQ(*fast, item) << name;
    EXPECT_EQ(fast->toJson().dump(), bytes);
    EXPECT_EQ(StoredItem::fromJson(Json::parse(bytes)).toJson().dump(), bytes);
  }
}

// Only a note carries an envelope, whatever else the server sends.
TEST(Kinds, ServerItemsReadTheirKindOnce) {
  const Json env = {{"style", "kraft"}, {"seal", "star"}};
  for (const char* name : {"note", "drawing", "sticker"}) {
    const Json j = {{"id", "x"}, {"kind", name}, {"env", env}};
    const RelayItem relay = RelayItem::fromJson(j);
    const SyncItem sync = SyncItem::fromJson(j);
    EXPECT_EQ(kinds::wire(relay.kind), QString::fromUtf8(name));
    EXPECT_EQ(relay.kind, sync.kind);
    EXPECT_EQ(relay.env.has_value(), relay.kind == ItemKind::note) << name;
    EXPECT_EQ(sync.env.has_value(), sync.kind == ItemKind::note) << name;
  }
}

// ---- the item outbox, delivery reports and the server's refusals ----

// Each name reads as its kind and writes back as it came; none stays none.
TEST(Kinds, OutboxTypesAndReasonsRoundTripTheirNames) {
  const auto roundTrips = [](const auto& cases, auto parse) {
    for (const auto& c : cases) {
      const QString wire = QString::fromUtf8(c.wire);
      const auto kind = parse(wire);
      EXPECT_EQ(kind.value(), c.kind) << c.wire;
      EXPECT_EQ(kinds::wire(kind), wire) << c.wire;
    }
  };
  const struct {
    const char* wire;
    OutType kind;
  } types[] = {{"item", OutType::item},
               {"open", OutType::open},
               {"read", OutType::unknown},
               {"Item", OutType::unknown},
               {"", OutType::unknown}};
  roundTrips(types, [](const QString& wire) { return kinds::outType(wire); });
  const struct {
    const char* wire;
    UndeliveredReason kind;
  } reasons[] = {
      {"offline", UndeliveredReason::offline},
      {"dnd", UndeliveredReason::dnd},
      {"old_client", UndeliveredReason::oldClient},
      {"too_many", UndeliveredReason::tooMany},
      {"busy", UndeliveredReason::unknown},
      {"친구가 \"없어요\"", UndeliveredReason::unknown},
      {"", UndeliveredReason::unknown},
  };
  roundTrips(reasons, [](const QString& wire) { return kinds::undeliveredReason(wire); });
}

// The codes the app acts on are read once, where the error is made; any other keeps only its text.
TEST(Kinds, ErrorCodesAreReadWhereTheErrorIsMade) {
  const struct {
    const char* wire;
    ErrorCode code;
  } cases[] = {
      {"too_many", ErrorCode::tooMany},
      {"messenger_room", ErrorCode::messengerRoom},
      {"already_reported", ErrorCode::alreadyReported},
      {"no_strokes", ErrorCode::noStrokes},
      {"preset_character", ErrorCode::presetCharacter},
      {"not_own_character", ErrorCode::notOwnCharacter},
      {"legacy_character", ErrorCode::legacyCharacter},
      {"network", ErrorCode::unknown},
      {"TOO_MANY", ErrorCode::unknown},
      {"", ErrorCode::unknown},
  };
  for (const auto& c : cases) {
    const QString wire = QString::fromUtf8(c.wire);
    EXPECT_EQ(kinds::errorCode(wire), c.code) << c.wire;
    if (c.code != ErrorCode::unknown) {
      EXPECT_EQ(kinds::wire(c.code), wire);
    }
    const ApiError e(429, wire, QStringLiteral("천천히"));
    EXPECT_EQ(e.known, c.code) << c.wire;
    EXPECT_EQ(e.code, wire);
  }
}

// An unknown type or reason is logged the first time only; an error code is logged with its error.
TEST(Kinds, UnknownOutboxNamesAreLoggedOnce) {
  const qsizetype mark = AppLog::recent().size();
  for (int i = 0; i < 3; ++i) {
    (void)kinds::outType(u"read");
    (void)kinds::undeliveredReason(u"busy");
    (void)kinds::undeliveredReason(u"");
    (void)kinds::errorCode(u"bad_token");
  }
  const QStringList lines = unknownLines(mark);
  ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[item] 모르는 보낼 줄 종류 \"read\"")))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[item] 모르는 전달 대기 이유 \"busy\"")))
      << lines[1].toStdString();
}

// An outbox row keeps a type and a reason this app does not know through its reader and back.
TEST(Kinds, OutboxRowsKeepWhatTheyDoNotKnow) {
  for (const char* type : {"item", "open", "gift"})
    for (const char* reason : {"", "dnd", "old_client", "too_many", "busy"}) {
      std::string bytes = std::string(R"({"type":")") + type +
                          R"(","id":"i-0123456789abcdef0123456789abcdef","owner":1,"target":2,"room":3,)" +
                          R"("tries":4,"lastTry":5)";
      if (*reason) bytes += std::string(R"(,"reason":")") + reason + '"';
      bytes += R"(,"pending":[2,7]})";
      const OutEntry row = OutEntry::fromJson(Json::parse(bytes));
      EXPECT_EQ(row.toJson().dump(), bytes);
      EXPECT_EQ(row.key(),
                QStringLiteral("%1-i-0123456789abcdef0123456789abcdef").arg(QString::fromUtf8(type)));
    }
}

// Every status reads as itself and writes back byte for byte; any other text reads as online.
TEST(Kinds, StatusesRoundTripTheirNames) {
  const struct {
    const char* wire;
    Status status;
    const char* back;
  } cases[] = {
      {"online", Status::online, "online"},
      {"away", Status::away, "away"},
      {"busy", Status::busy, "busy"},
      {"dnd", Status::dnd, "dnd"},
      {"invisible", Status::invisible, "invisible"},
      {"offline", Status::online, "online"},
      {"DND", Status::online, "online"},
      {"", Status::online, "online"},
  };
  for (const auto& c : cases) {
    const Status status = kinds::status(QString::fromUtf8(c.wire));
    EXPECT_EQ(status, c.status) << c.wire;
    EXPECT_EQ(kinds::wire(status), QLatin1String(c.back)) << c.wire;
    // What the preference and the server receive.
    EXPECT_EQ(User::fromJson(Json{{"status", c.wire}}).toJson().value("status", ""), c.back) << c.wire;
  }
}

// An odd status is logged the first time only, escaped and cut; an absent one is not news.
TEST(Kinds, AnUnknownStatusIsLoggedOnce) {
  const qsizetype mark = AppLog::recent().size();
  for (int i = 0; i < 3; ++i) {
    (void)kinds::status(u"sleepy");
    (void)kinds::status(u"");
    (void)kinds::status(u"dnd");
  }
  (void)kinds::status(QStringLiteral("잠\n") + QString(500, u'z'));
  const QStringList lines = unknownLines(mark);
  ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[status] 모르는 상태 \"sleepy\""))) << lines[0].toStdString();
  EXPECT_LT(lines[1].size(), 200);
  EXPECT_FALSE(lines[1].contains(u'\n'));
}

// A name, the kind it reads as, and the name that kind writes.
template <typename E>
struct NameCase {
  const char* wire;
  E kind;
  const char* written;
};

template <typename E, size_t N>
void expectNames(E (*read)(QStringView), const NameCase<E> (&cases)[N]) {
  for (const NameCase<E>& c : cases) {
    EXPECT_EQ(read(QString::fromLatin1(c.wire)), c.kind) << c.wire;
    EXPECT_EQ(kinds::wire(c.kind), QLatin1String(c.written)) << c.wire;
  }
}

// A room's kind, what a refresh names and what a push is about read and write back; another name reads
// as the fallback.
TEST(Kinds, RoomRefreshAndPushNamesRoundTrip) {
  const NameCase<RoomKind> rooms[] = {
      {"messenger", RoomKind::messenger, "messenger"},
      {"character", RoomKind::character, "character"},
      {"Messenger", RoomKind::character, "character"},
      {"", RoomKind::character, "character"},
  };
  expectNames(&kinds::roomKind, rooms);
  const NameCase<RefreshWhat> refreshes[] = {
      {"rooms", RefreshWhat::rooms, "rooms"},
      {"friends", RefreshWhat::friends, "friends"},
      {"groups", RefreshWhat::unknown, "unknown"},
      {"", RefreshWhat::unknown, "unknown"},
  };
  expectNames(&kinds::refreshWhat, refreshes);
  const NameCase<PushKind> pushes[] = {
      {"throw", PushKind::throw_, "throw"},
      {"chat", PushKind::chat, "chat"},
      {"Throw", PushKind::chat, "chat"},
      {"", PushKind::chat, "chat"},
  };
  expectNames(&kinds::pushKind, pushes);
}

// A tapped notification's payload names a page and, for some pages, what on it; the payload written
// for it reads back the same.
TEST(Kinds, NotificationPayloadsRoundTrip) {
  using K = NotifTap::Kind;
  const struct {
    const char* payload;
    NotifTap tap;
    const char* written;
  } cases[] = {
      {"chat:d8", {K::chat, QStringLiteral("d8")}, "chat:d8"},
      {"chat:", {K::chat, QString()}, "chat:"},
      {"chats", {K::chats, QString()}, "chats"},
      {"history", {K::history, QString()}, "history"},
      {"room:12", {K::room, QStringLiteral("12")}, "room:12"},
      {"room:abc", {K::room, QStringLiteral("abc")}, "room:abc"},
      {"chat", {}, ""},
      {"chats:d8", {}, ""},
      {"historyx", {}, ""},
      {"missed", {}, ""},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    const NotifTap tap = kinds::notifTap(QString::fromLatin1(c.payload));
    EXPECT_EQ(tap, c.tap) << c.payload;
    EXPECT_EQ(kinds::wire(tap), QLatin1String(c.written)) << c.payload;
  }
}

// A kind that is news is logged the first time it is read; an absent one, or one that reads as itself, is
// not.
TEST(Kinds, UnknownRoomAndPushKindsAreLoggedOnce) {
  const qsizetype mark = AppLog::recent().size();
  for (int i = 0; i < 3; ++i) {
    (void)Room::fromJson(Json{{"id", 1}, {"kind", "lounge"}});
    (void)Room::fromJson(Json{{"id", 1}});
    (void)Room::fromJson(Json{{"id", 1}, {"kind", "messenger"}});
    (void)kinds::pushKind(u"wave");
    (void)kinds::pushKind(u"throw");
    (void)kinds::pushKind(u"");
  }
  const QStringList lines = unknownLines(mark);
  ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[app] 모르는 방 종류 \"lounge\""))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[app] 모르는 푸시 종류 \"wave\""))) << lines[1].toStdString();
}

// The share's and the floor's kinds: each name reads as its kind and writes back byte for byte; a name
// this app does not know reads as unknown.
TEST(Kinds, ShareAndFloorKindsRoundTripTheirNames) {
  const struct {
    const char* wire;
    RtcKind rtc;
    ShareState share;
    Emote emote;
  } cases[] = {
      {"want", RtcKind::want, ShareState::unknown, Emote::unknown},
      {"offer", RtcKind::offer, ShareState::unknown, Emote::unknown},
      {"answer", RtcKind::answer, ShareState::unknown, Emote::unknown},
      {"ice", RtcKind::ice, ShareState::unknown, Emote::unknown},
      {"bye", RtcKind::bye, ShareState::unknown, Emote::unknown},
      {"on", RtcKind::unknown, ShareState::on, Emote::unknown},
      {"off", RtcKind::unknown, ShareState::off, Emote::unknown},
      {"wave", RtcKind::unknown, ShareState::unknown, Emote::wave},
      {"jump", RtcKind::unknown, ShareState::unknown, Emote::jump},
      {"heart", RtcKind::unknown, ShareState::unknown, Emote::heart},
      {"Wave", RtcKind::unknown, ShareState::unknown, Emote::unknown},
      {"", RtcKind::unknown, ShareState::unknown, Emote::unknown},
  };
  for (const auto& c : cases) {
    const QString wire = QString::fromUtf8(c.wire);
    EXPECT_EQ(kinds::rtcKind(wire), c.rtc) << c.wire;
    EXPECT_EQ(kinds::shareState(wire), c.share) << c.wire;
    EXPECT_EQ(kinds::emote(wire), c.emote) << c.wire;
    if (c.rtc != RtcKind::unknown) {
      EXPECT_EQ(kinds::wire(c.rtc), wire);
    }
    if (c.share != ShareState::unknown) {
      EXPECT_EQ(kinds::wire(c.share), wire);
    }
    if (c.emote != Emote::unknown) {
      EXPECT_EQ(kinds::wire(c.emote), wire);
    }
  }
  // The door style is this app's own preference: anything but "shutter" is the door, and not news.
  const qsizetype mark = AppLog::recent().size();
  for (const char* style : {"door", "Shutter", "arch", ""})
    EXPECT_EQ(kinds::wire(kinds::doorStyle(QString::fromUtf8(style))), QLatin1String("door")) << style;
  EXPECT_EQ(kinds::wire(kinds::doorStyle(u"shutter")), QLatin1String("shutter"));
  EXPECT_TRUE(unknownLines(mark).isEmpty());
}

// A provenance this app does not know is kept as it came, in the user and in a library entry; an absent
// one is none, not unknown.
TEST(Kinds, CharacterProvenanceKeepsAnUnknownName) {
  const struct {
    const char* wire;
    CharProv prov;
  } cases[] = {
      {"drawn", CharProv::drawn},     {"legacy", CharProv::legacy},       {"preset", CharProv::preset},
      {"gallery", CharProv::gallery}, {"remix \"2\"", CharProv::unknown}, {"Drawn", CharProv::unknown},
      {"", CharProv::none},
  };
  for (const auto& c : cases) {
    const Json j = {{"id", 3}, {"charProv", c.wire}, {"prov", c.wire}};
    const User user = User::fromJson(j);
    const LibChar entry = LibChar::fromJson(j);
    EXPECT_EQ(user.charProv.value(), c.prov) << c.wire;
    EXPECT_EQ(entry.prov.value(), c.prov) << c.wire;
    EXPECT_EQ(kinds::wire(user.charProv), QString::fromUtf8(c.wire));
    EXPECT_EQ(kinds::wire(entry.prov), QString::fromUtf8(c.wire));
  }
  EXPECT_EQ(User::fromJson(Json{{"id", 3}}).charProv, CharProv::none);
  EXPECT_EQ(User::known(3).charProv, CharProv::none);
}

// A drawing's base picture: "self", or a known source and the id after its colon.
TEST(Kinds, BaseSourcesSplitAtTheirColon) {
  const struct {
    const char* src;
    BaseKind kind;
    const char* rest;
  } cases[] = {
      {"self", BaseKind::self, ""},
      {"preset:frog", BaseKind::preset, "frog"},
      {"gallery:42", BaseKind::gallery, "42"},
      {"gallery:", BaseKind::gallery, ""},
      {"preset:a:b", BaseKind::preset, "a:b"},
      {"self:1", BaseKind::none, ""},
      {":frog", BaseKind::none, ""},
      {"Preset:frog", BaseKind::none, ""},
      {"", BaseKind::none, ""},
      {"selfie", BaseKind::none, ""},
  };
  for (const auto& c : cases) {
    const BaseSrc got = kinds::baseSrc(QString::fromUtf8(c.src));
    EXPECT_EQ(got.kind, c.kind) << c.src;
    EXPECT_EQ(got.rest, QString::fromUtf8(c.rest)) << c.src;
  }
}
