#include "app/core/kinds.h"

#include <QHash>
#include <QSet>

#include "app/core/applog.h"
#include "app/core/resets.h"

namespace {

template <typename E>
struct Named {
  E value;
  const char* wire;
};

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

// Unknown names already logged, by the line that introduces them.
QHash<QString, QSet<QString>>& seenUnknown() {
  static QHash<QString, QSet<QString>> seen;
  return seen;
}

[[maybe_unused]] const bool kRegistered = resets::add([] { seenUnknown().clear(); });

void noteUnknown(const QString& what, QStringView wire) {
  QSet<QString>& seen = seenUnknown()[what];
  const QString name = applog::plain(wire.toString(), 40);
  if (seen.size() >= kinds::kUnknownLogged || seen.contains(name)) return;
  seen.insert(name);
  AppLog::i(what + QStringLiteral(" \"") + name + u'"');
}

template <typename E, size_t N>
E parse(const Named<E> (&names)[N], QStringView wire, const QString& what) {
  for (const Named<E>& n : names)
    if (wire == QLatin1String(n.wire)) return n.value;
  noteUnknown(what, wire);
  return E::unknown;
}

template <typename E, size_t N>
QLatin1String nameOf(const Named<E> (&names)[N], E value) {
  for (const Named<E>& n : names)
    if (n.value == value) return QLatin1String(n.wire);
  return QLatin1String("unknown");
}

}  // namespace

MsgType kinds::msgType(QStringView wire) {
  return parse(kMsgTypes, wire, QStringLiteral("[ws] 모르는 메시지 종류"));
}

QLatin1String kinds::wire(MsgType type) {
  return nameOf(kMsgTypes, type);
}

WireKind<ItemKind> kinds::itemKind(QStringView wire) {
  if (wire.isEmpty()) return {};
  const ItemKind kind = parse(kItemKinds, wire, QStringLiteral("[item] 모르는 물건 종류"));
  return kind == ItemKind::unknown ? WireKind<ItemKind>(kind, wire.toString()) : WireKind<ItemKind>(kind);
}

QLatin1String kinds::wire(ItemKind kind) {
  return nameOf(kItemKinds, kind);
}

// ---- Characters, the live share, emotes and the door ----

namespace {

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

QString kinds::wire(const WireKind<CharProv>& prov) {
  return prov == CharProv::unknown ? prov.unknownName() : QString(wire(prov.value()));
}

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

DoorStyle kinds::doorStyle(QStringView text) {
  return text == wire(DoorStyle::shutter) ? DoorStyle::shutter : DoorStyle::door;
}

QLatin1String kinds::wire(DoorStyle style) {
  return nameOf(kDoorStyles, style);
}

BaseSrc kinds::baseSrc(QStringView src) {
  if (src == QLatin1String("self")) return {BaseKind::self, {}};
  const qsizetype colon = src.indexOf(u':');
  if (colon < 1) return {};
  const QStringView kind = src.left(colon);
  for (const Named<BaseKind>& n : kBaseKinds)
    if (kind == QLatin1String(n.wire)) return {n.value, src.mid(colon + 1).toString()};
  return {};
}
