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

// The known name, or the unknown one as it came.
template <typename E>
QString wire(const WireKind<E>& kind) {
  return kind == E::unknown ? kind.unknownName() : QString(wire(kind.value()));
}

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
};

namespace kinds {

// An absent or empty name is no news; an unknown one is logged the first time and kept as it came.
WireKind<OutType> outType(QStringView wire);
QLatin1String wire(OutType type);
WireKind<UndeliveredReason> undeliveredReason(QStringView wire);
QLatin1String wire(UndeliveredReason reason);
// What the template above does, for kinds whose names it cannot see, being declared before them.
QString wire(const WireKind<OutType>& type);
QString wire(const WireKind<UndeliveredReason>& reason);

// Not logged: the error that carries a code is logged where it arrives, with its code.
ErrorCode errorCode(QStringView wire);
QLatin1String wire(ErrorCode code);

}  // namespace kinds
