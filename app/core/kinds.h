// The wire's kinds as enums: each read once where its JSON arrives, written back through one function.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>

// The "t" of a message from the server.
enum class MsgType {
  unknown,
  pos,
  emote,
  share,
  rtc,
  frame,
  pong,
  hello,
  presence,
  hidden,
  status,
  character,
  item,
  fly,
  delivered,
  undelivered,
  throwAck,
  throwErr,
  opened,
  openAck,
  online,
  chat,
  chatAck,
  chatGot,
  chatErr,
  chatRead,
  chatReadAck,
  typing,
  refresh,
  quota,
  warn,
};
inline constexpr int kMsgTypeCount = int(MsgType::warn) + 1;

// What a thrown item is.
enum class ItemKind {
  unknown,
  note,
  drawing,
  photo,
  voice,
};

// A person's status. A text this app does not know reads as online; none is kept as it came.
enum class Status {
  online,
  away,
  busy,
  dnd,
  invisible,
};

// A kind as it came from the server or a stored file. A name this app does not know is kept beside
// `unknown`, so that what is stored or sent on is the text that came, byte for byte.
template <typename E>
class WireKind {
 public:
  constexpr WireKind() = default;
  constexpr WireKind(E value) : _value(value) {}  // NOLINT(google-explicit-constructor): a known kind
  WireKind(E value, QString unknownName) : _value(value), _unknownName(std::move(unknownName)) {}

  constexpr E value() const { return _value; }
  constexpr operator E() const { return _value; }  // NOLINT(google-explicit-constructor): for switch
  const QString& unknownName() const { return _unknownName; }

  constexpr bool operator==(E value) const { return _value == value; }
  bool operator==(const WireKind&) const = default;

 private:
  E _value{};
  QString _unknownName;
};

namespace kinds {

// How many distinct unknown names of one kind are logged; past it a server that invents names without
// end writes no more lines and holds no more memory.
inline constexpr int kUnknownLogged = 32;

// A name this app does not know reads as unknown, and its first sighting is logged.
MsgType msgType(QStringView wire);
QLatin1String wire(MsgType type);

// An absent or empty kind is unknown too, but it is no news and is not logged.
WireKind<ItemKind> itemKind(QStringView wire);
QLatin1String wire(ItemKind kind);
// An absent or empty status is online and is not logged.
Status status(QStringView wire);
QLatin1String wire(Status status);

}  // namespace kinds

// ---- the item outbox, delivery reports and the server's refusals ----

// What an outbox row owes: a throw ("item") or an open receipt ("open").
enum class OutType {
  unknown,
  item,
  open,
};

// Why an outbox row waits, as the server said it or a refused throw left it.
enum class UndeliveredReason {
  unknown,
  offline,
  dnd,
  oldClient,
  tooMany,
};

// The server's error codes this app acts on; any other code is only shown, through its message.
enum class ErrorCode {
  unknown,
  tooMany,
  messengerRoom,
  alreadyReported,
  noStrokes,
  presetCharacter,
  notOwnCharacter,
  legacyCharacter,
};

// ---- rooms, refreshes, notification taps and push wake-ups ----

// What a room is: a floor room, or a room for chats only.
enum class RoomKind {
  character,
  messenger,
};

// What a "refresh" from the server asks to load again.
enum class RefreshWhat {
  unknown,
  rooms,
  friends,
};

// What a push wake-up is about: a throw, or else a conversation.
enum class PushKind {
  chat,
  throw_,  // NOLINT(readability-identifier-naming): a keyword takes a trailing "_"
};

// What a tapped notification opens, read from its payload: "chat:" and a conversation key, "chats",
// "history", or "room:" and a room id. Anything else opens the home page.
struct NotifTap {
  enum class Kind {
    other,
    chat,
    chats,
    history,
    room,
  };
  Kind kind = Kind::other;
  QString arg;  // the conversation key or the room id, as written

  bool operator==(const NotifTap&) const = default;
};

// ---- Characters, the live share, emotes and the door ----

// Where a character came from: the user's "charProv", a library entry's "prov". `none` when the server
// sent none.
enum class CharProv {
  none,
  unknown,
  drawn,
  legacy,
  preset,
  gallery,
};

// The "kind" of an "rtc" message, both ways.
enum class RtcKind {
  unknown,
  want,
  offer,
  answer,
  ice,
  bye,
};

// The "state" of a "share" message, both ways.
enum class ShareState {
  unknown,
  on,
  off,
};

// The "e" of an "emote" message, both ways.
enum class Emote {
  unknown,
  wave,
  jump,
  heart,
};

// The floor's door: the preference "door_style"; anything but "shutter" is the door.
enum class DoorStyle {
  door,
  shutter,
};

// What a drawing's base picture is: "self", "preset:<id>" or "gallery:<n>"; `none` for anything else.
enum class BaseKind {
  none,
  self,
  preset,
  gallery,
};
struct BaseSrc {
  BaseKind kind = BaseKind::none;
  QString rest;  // the id after the colon
};

namespace kinds {

// An absent or empty name is no news; an unknown one is logged the first time and kept as it came.
WireKind<OutType> outType(QStringView wire);
QLatin1String wire(OutType type);
WireKind<UndeliveredReason> undeliveredReason(QStringView wire);
QLatin1String wire(UndeliveredReason reason);

// Not logged: the error that carries a code is logged where it arrives, with its code.
ErrorCode errorCode(QStringView wire);
QLatin1String wire(ErrorCode code);

// Anything but "messenger" reads as a floor room; a name that is neither is logged the first time.
RoomKind roomKind(QStringView wire);
QLatin1String wire(RoomKind kind);

RefreshWhat refreshWhat(QStringView wire);
QLatin1String wire(RefreshWhat what);

// Anything but "throw" is about a conversation; a name that is neither is logged the first time.
PushKind pushKind(QStringView wire);
QLatin1String wire(PushKind kind);

NotifTap notifTap(QStringView payload);
// The payload that opens it; "" for `other`.
QString wire(const NotifTap& tap);

WireKind<CharProv> charProv(QStringView wire);
QLatin1String wire(CharProv prov);

RtcKind rtcKind(QStringView wire);
QLatin1String wire(RtcKind kind);

ShareState shareState(QStringView wire);
QLatin1String wire(ShareState state);

Emote emote(QStringView wire);
QLatin1String wire(Emote emote);

// Not logged: the preference is this app's own, and an old value means the door.
DoorStyle doorStyle(QStringView text);
QLatin1String wire(DoorStyle style);

BaseSrc baseSrc(QStringView src);

// The known name, or the unknown one as it came. Last in the file: its body sees only the names declared
// before it.
template <typename E>
QString wire(const WireKind<E>& kind) {
  return kind == E::unknown ? kind.unknownName() : QString(wire(kind.value()));
}

}  // namespace kinds
