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
