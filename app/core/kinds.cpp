/*
 * Translates between wire names and enums through constant tables, so that reading and writing use
 * the same rows. Most readers go through parse, parseOr or kept, which differ in what an empty or
 * unknown name becomes; the writers go through nameOf. Names without a row flow into noteUnknown,
 * which logs them from a process-wide set, kept to the application's thread while there is an
 * application object. The readers of error codes, door styles, notification payloads and base
 * pictures do their own matching and log nothing.
 */
#include "app/core/kinds.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>

#include "app/core/applog.h"
#include "app/core/resets.h"

namespace {

// One table row. The text is a string literal, so the QLatin1String that nameOf makes from it,
// which does not own its characters, stays valid for the whole run.
template <typename E>
struct Named {
  E value;
  const char* wire;
};

// A new MsgType value needs a row here: without one its name reads as unknown and the value is
// written as "unknown". The texts follow no single style ("throwack" but "throw_err"), so they
// cannot be derived from the enum names.
constexpr Named<MsgType> kMsgTypes[] = {
    {MsgType::pos, "pos"},
    {MsgType::emote, "emote"},
    {MsgType::share, "share"},
    {MsgType::rtc, "rtc"},
    {MsgType::frame, "frame"},
    {MsgType::pong, "pong"},
    {MsgType::hello, "hello"},
    {MsgType::presence, "presence"},
    {MsgType::hidden, "hidden"},
    {MsgType::status, "status"},
    {MsgType::character, "char"},
    {MsgType::item, "item"},
    {MsgType::fly, "fly"},
    {MsgType::delivered, "delivered"},
    {MsgType::undelivered, "undelivered"},
    {MsgType::throwAck, "throwack"},
    {MsgType::throwErr, "throw_err"},
    {MsgType::opened, "opened"},
    {MsgType::openAck, "open_ack"},
    {MsgType::online, "online"},
    {MsgType::chat, "chat"},
    {MsgType::chatAck, "chatack"},
    {MsgType::chatGot, "chatgot"},
    {MsgType::chatErr, "chat_err"},
    {MsgType::chatRead, "chatread"},
    {MsgType::chatReadAck, "chatreadack"},
    {MsgType::typing, "typing"},
    {MsgType::refresh, "refresh"},
    {MsgType::quota, "quota"},
    {MsgType::warn, "warn"},
};

constexpr Named<ItemKind> kItemKinds[] = {
    {ItemKind::note, "note"},
    {ItemKind::drawing, "drawing"},
    {ItemKind::photo, "photo"},
    {ItemKind::voice, "voice"},
};

// Status has no `unknown` member, so its reader must hand parse a fallback; the default argument
// E::unknown would not compile for it.
constexpr Named<Status> kStatuses[] = {
    {Status::online, "online"}, {Status::away, "away"},           {Status::busy, "busy"},
    {Status::dnd, "dnd"},       {Status::invisible, "invisible"},
};

constexpr Named<RoomKind> kRoomKinds[] = {
    {RoomKind::character, "character"},
    {RoomKind::messenger, "messenger"},
};

constexpr Named<RefreshWhat> kRefreshWhats[] = {
    {RefreshWhat::rooms, "rooms"},
    {RefreshWhat::friends, "friends"},
};

constexpr Named<PushKind> kPushKinds[] = {
    {PushKind::chat, "chat"},
    {PushKind::throw_, "throw"},
};

// A payload's form: the page alone, or the page, a colon and its argument.
constexpr Named<NotifTap::Kind> kTapPages[] = {
    {NotifTap::Kind::chat, "chat:"},
    {NotifTap::Kind::chats, "chats"},
    {NotifTap::Kind::history, "history"},
    {NotifTap::Kind::room, "room:"},
};

// Unknown names already logged, by the line that introduces them.
QHash<QString, QSet<QString>>& seenUnknown() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialized.
  static QHash<QString, QSet<QString>> seen;
  return seen;
}

// Nothing reads the variable; it exists for its initializer, which registers the clearing function
// at static initialization. Once that function runs, a name seen before can be logged again.
[[maybe_unused]] const bool kRegistered = resets::add([] { seenUnknown().clear(); });

void noteUnknown(const QString& what, QStringView wire) {
  // Records of a long answer are read on a worker; the note and its log line belong to the UI thread.
  if (QCoreApplication* app = QCoreApplication::instance();
      app && QThread::currentThread() != app->thread()) {
    // The view may point into text that is gone when the queued call runs, so the lambda owns a
    // copy. The second call finds itself on the application's thread and goes on to the set.
    QMetaObject::invokeMethod(
        app, [what, name = wire.toString()] { noteUnknown(what, name); }, Qt::QueuedConnection);
    return;
  }
  // The text in `what` both opens the log line and selects the set, so each introducing text has
  // its own limit and one noisy kind does not silence another.
  QSet<QString>& seen = seenUnknown()[what];
  const QString name = applog::plain(wire.toString(), 40);
  // With 32 names held, a 33rd is dropped here before it can grow the set or write a line.
  if (seen.size() >= kinds::kUnknownLogged || seen.contains(name)) return;
  seen.insert(name);
  AppLog::i(what + QStringLiteral(" \"") + name + u'"');
}

// Any other name reads as the fallback, and its first sighting is logged.
template <typename E, size_t N>
E parse(const Named<E> (&names)[N], QStringView wire, const QString& what, E fallback = E::unknown) {
  // The match is exact and case-sensitive: "Pos" does not find "pos". An empty name is noted as
  // unknown too, unless the table has a row for "".
  for (const Named<E>& n : names)
    if (wire == QLatin1String(n.wire)) return n.value;
  noteUnknown(what, wire);
  return fallback;
}

// A kind with a default, which an absent name reads as without news.
template <typename E, size_t N>
E parseOr(const Named<E> (&names)[N], QStringView wire, const QString& what, E fallback) {
  return wire.isEmpty() ? fallback : parse(names, wire, what, fallback);
}

// A name that must go back as it came: empty is none, an unknown one is kept beside `unknown`.
template <typename E, size_t N>
WireKind<E> kept(const Named<E> (&names)[N], QStringView wire, const QString& what) {
  // Tested first because parse would log an empty name. The default WireKind holds the enum's zero
  // value, which is `unknown` only while that stays the first member, as in the enums read through
  // here.
  if (wire.isEmpty()) return {};
  const E value = parse(names, wire, what);
  // Text is stored for an unknown name only: "sticker" as an item kind becomes `unknown` with
  // "sticker" beside it, and kinds::wire of that WireKind gives "sticker" back.
  return value == E::unknown ? WireKind<E>(value, wire.toString()) : WireKind<E>(value);
}

template <typename E, size_t N>
QLatin1String nameOf(const Named<E> (&names)[N], E value) {
  for (const Named<E>& n : names)
    if (n.value == value) return QLatin1String(n.wire);
  // Reached by a value that has no row, such as MsgType::unknown.
  return QLatin1String("unknown");
}

}  // namespace

// Unlike itemKind, this has no test for an empty name, which is therefore noted as unknown.
MsgType kinds::msgType(QStringView wire) {
  return parse(kMsgTypes, wire, QStringLiteral("[ws] 모르는 메시지 종류"));
}

QLatin1String kinds::wire(MsgType type) {
  return nameOf(kMsgTypes, type);
}

WireKind<ItemKind> kinds::itemKind(QStringView wire) {
  return kept(kItemKinds, wire, QStringLiteral("[item] 모르는 물건 종류"));
}

QLatin1String kinds::wire(ItemKind kind) {
  return nameOf(kItemKinds, kind);
}

// ---- the item outbox, delivery reports and the server's refusals ----

namespace {

constexpr Named<OutType> kOutTypes[] = {
    {OutType::item, "item"},
    {OutType::open, "open"},
};

constexpr Named<UndeliveredReason> kUndeliveredReasons[] = {
    {UndeliveredReason::offline, "offline"},
    {UndeliveredReason::dnd, "dnd"},
    {UndeliveredReason::oldClient, "old_client"},
    {UndeliveredReason::tooMany, "too_many"},
};

constexpr Named<ErrorCode> kErrorCodes[] = {
    {ErrorCode::tooMany, "too_many"},
    {ErrorCode::messengerRoom, "messenger_room"},
    {ErrorCode::alreadyReported, "already_reported"},
    {ErrorCode::noStrokes, "no_strokes"},
    {ErrorCode::presetCharacter, "preset_character"},
    {ErrorCode::notOwnCharacter, "not_own_character"},
    {ErrorCode::legacyCharacter, "legacy_character"},
};

}  // namespace

WireKind<OutType> kinds::outType(QStringView wire) {
  return kept(kOutTypes, wire, QStringLiteral("[item] 모르는 보낼 줄 종류"));
}

QLatin1String kinds::wire(OutType type) {
  return nameOf(kOutTypes, type);
}

WireKind<UndeliveredReason> kinds::undeliveredReason(QStringView wire) {
  return kept(kUndeliveredReasons, wire, QStringLiteral("[item] 모르는 전달 대기 이유"));
}

QLatin1String kinds::wire(UndeliveredReason reason) {
  return nameOf(kUndeliveredReasons, reason);
}

ErrorCode kinds::errorCode(QStringView wire) {
  // Searched here and not through parse, which would note an unlisted code in the log. The code's
  // text is not kept in the result.
  for (const Named<ErrorCode>& n : kErrorCodes)
    if (wire == QLatin1String(n.wire)) return n.value;
  return ErrorCode::unknown;
}

QLatin1String kinds::wire(ErrorCode code) {
  return nameOf(kErrorCodes, code);
}

Status kinds::status(QStringView wire) {
  if (wire.isEmpty()) return Status::online;
  return parse(kStatuses, wire, QStringLiteral("[status] 모르는 상태"), Status::online);
}

QLatin1String kinds::wire(Status status) {
  return nameOf(kStatuses, status);
}

// RoomKind has no `unknown`, so an unfamiliar name is lost: "lounge" reads as a character room and
// would be written back as "character".
RoomKind kinds::roomKind(QStringView wire) {
  return parseOr(kRoomKinds, wire, QStringLiteral("[app] 모르는 방 종류"), RoomKind::character);
}

QLatin1String kinds::wire(RoomKind kind) {
  return nameOf(kRoomKinds, kind);
}

RefreshWhat kinds::refreshWhat(QStringView wire) {
  return parse(kRefreshWhats, wire, QStringLiteral("[ws] 모르는 새로 고침"));
}

QLatin1String kinds::wire(RefreshWhat what) {
  return nameOf(kRefreshWhats, what);
}

PushKind kinds::pushKind(QStringView wire) {
  return parseOr(kPushKinds, wire, QStringLiteral("[app] 모르는 푸시 종류"), PushKind::chat);
}

QLatin1String kinds::wire(PushKind kind) {
  return nameOf(kPushKinds, kind);
}

NotifTap kinds::notifTap(QStringView payload) {
  for (const Named<NotifTap::Kind>& n : kTapPages) {
    const QLatin1String page(n.wire);
    // A page ending in a colon is matched as a prefix, the others whole. "room:12" gives room with
    // "12", "chats" gives chats with an empty argument, and "chats2" matches nothing. The colon in
    // "chat:" keeps it from catching "chats", so the order of the rows does not matter.
    if (page.endsWith(u':') ? payload.startsWith(page) : payload == page)
      return NotifTap{n.value, payload.mid(page.size()).toString()};
  }
  return {};
}

QString kinds::wire(const NotifTap& tap) {
  // `other` has no row, so nameOf would write "unknown" as the payload.
  if (tap.kind == NotifTap::Kind::other) return {};
  return nameOf(kTapPages, tap.kind) + tap.arg;
}

// ---- Characters, the live share, emotes and the door ----

namespace {

// The empty text is a row of its own, so a missing origin reads as `none` without a log line and
// is written back as "".
constexpr Named<CharProv> kCharProvs[] = {
    {CharProv::none, ""},         {CharProv::drawn, "drawn"},     {CharProv::legacy, "legacy"},
    {CharProv::preset, "preset"}, {CharProv::gallery, "gallery"},
};

constexpr Named<RtcKind> kRtcKinds[] = {
    {RtcKind::want, "want"}, {RtcKind::offer, "offer"}, {RtcKind::answer, "answer"},
    {RtcKind::ice, "ice"},   {RtcKind::bye, "bye"},
};

constexpr Named<ShareState> kShareStates[] = {
    {ShareState::on, "on"},
    {ShareState::off, "off"},
};

constexpr Named<Emote> kEmotes[] = {
    {Emote::wave, "wave"},
    {Emote::jump, "jump"},
    {Emote::heart, "heart"},
};

constexpr Named<DoorStyle> kDoorStyles[] = {
    {DoorStyle::door, "door"},
    {DoorStyle::shutter, "shutter"},
};

// "self" is left out because it takes no colon and no id; baseSrc tests for it before using this
// table.
constexpr Named<BaseKind> kBaseKinds[] = {
    {BaseKind::preset, "preset"},
    {BaseKind::gallery, "gallery"},
};

}  // namespace

WireKind<CharProv> kinds::charProv(QStringView wire) {
  const CharProv prov = parse(kCharProvs, wire, QStringLiteral("[char] 모르는 캐릭터 출처"));
  return prov == CharProv::unknown ? WireKind<CharProv>(prov, wire.toString()) : WireKind<CharProv>(prov);
}

QLatin1String kinds::wire(CharProv prov) {
  return nameOf(kCharProvs, prov);
}

// An empty name is noted as unknown here, and likewise in shareState and emote.
RtcKind kinds::rtcKind(QStringView wire) {
  return parse(kRtcKinds, wire, QStringLiteral("[live] 모르는 신호"));
}

QLatin1String kinds::wire(RtcKind kind) {
  return nameOf(kRtcKinds, kind);
}

ShareState kinds::shareState(QStringView wire) {
  return parse(kShareStates, wire, QStringLiteral("[live] 모르는 공유 상태"));
}

QLatin1String kinds::wire(ShareState state) {
  return nameOf(kShareStates, state);
}

Emote kinds::emote(QStringView wire) {
  return parse(kEmotes, wire, QStringLiteral("[room] 모르는 이모트"));
}

QLatin1String kinds::wire(Emote emote) {
  return nameOf(kEmotes, emote);
}

// Compares with the table's own text for the shutter, so reading and writing cannot drift apart.
DoorStyle kinds::doorStyle(QStringView text) {
  return text == wire(DoorStyle::shutter) ? DoorStyle::shutter : DoorStyle::door;
}

QLatin1String kinds::wire(DoorStyle style) {
  return nameOf(kDoorStyles, style);
}

BaseSrc kinds::baseSrc(QStringView src) {
  // Only the whole word counts: "self:1" goes on to the table, finds no row and ends as `none`.
  if (src == QLatin1String("self")) return {BaseKind::self, {}};
  const qsizetype colon = src.indexOf(u':');
  // indexOf gives -1 when there is no colon and 0 when nothing stands before it, as in ":5"; both
  // end as `none`.
  if (colon < 1) return {};
  // The split is at the first colon: "gallery:7" gives gallery with "7", and "preset:a:b" gives
  // preset with "a:b". The rest is not checked and may be empty.
  const QStringView kind = src.left(colon);
  for (const Named<BaseKind>& n : kBaseKinds)
    if (kind == QLatin1String(n.wire)) return {n.value, src.mid(colon + 1).toString()};
  return {};
}
