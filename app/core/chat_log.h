// One line of a conversation's log: a message as compact JSON, written and read without a JSON tree.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct ChatMsg;

namespace chat_log {

// Appends the message as ChatMsg::toJson dumps it (compact, UTF-8, key order kept) and "\n".
void write(QByteArray& out, const ChatMsg& msg);
// Appends the text as a JSON string, as the JSON library dumps a QString put into it.
void writeText(QByteArray& out, const QString& text);

// The message of one line (without its line end), read as ChatMsg::fromJson reads the object; none when
// the line is not a JSON object. A malformed UTF-8 sequence reads as U+FFFD, as the vault's text reads do.
// A string far longer than a stored message keeps (a line written before messages were bounded) is read
// cut, though never below ChatMsg::kTextMax code points, without the time of its whole length.
std::optional<ChatMsg> read(const char* begin, const char* end);

}  // namespace chat_log
