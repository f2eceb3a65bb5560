// The wire's kinds as enums: each read once where its JSON arrives, written back through one function.
#pragma once

#include <QLatin1String>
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

namespace kinds {

// How many distinct unknown names of one kind are logged; past it a server that invents names without
// end writes no more lines and holds no more memory.
inline constexpr int kUnknownLogged = 32;

// A name this app does not know reads as unknown, and its first sighting is logged.
MsgType msgType(QStringView wire);
QLatin1String wire(MsgType type);

}  // namespace kinds
