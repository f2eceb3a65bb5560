// One line of a conversation's log: a message as compact JSON, written and read without a JSON tree; and
// a log's lines read as its bytes come, piece by piece.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/bounds.h"
#include "app/core/text_bound.h"

struct ChatMsg;

namespace chat_log {

// The longest JSON string read keeps: each code point takes at most 12 bytes (an escaped surrogate
// pair), so a string cut there still holds more than a stored message keeps.
inline constexpr qsizetype kStringMaxBytes = (bounds::kChatCodePoints + 1) * 12;
// The longest line of a log read as it stands. A stored message's line is far shorter (its text and a
// refusal's sentence at 6 bytes a code point, the id, three numbers and the keys: about 53 KB); a line
// past this was written before messages were bounded, or from outside, and is cut as it is read.
inline constexpr qsizetype kLineMax = 2 * kStringMaxBytes + 1024;
static_assert(6 * (bounds::kChatCodePoints +
                   text_bound::kSentenceGraphemes * text_bound::kGraphemeCodePoints + 1) +
                  256 <=
              kLineMax);

// Appends the message as ChatMsg::toJson dumps it (compact, UTF-8, key order kept) and "\n".
void write(QByteArray& out, const ChatMsg& msg);
// Appends the text as a JSON string, as the JSON library dumps a QString put into it.
void writeText(QByteArray& out, const QString& text);

// The message of one line (without its line end), read as ChatMsg::fromJson reads the object; none when
// the line is not a JSON object. A malformed UTF-8 sequence reads as U+FFFD, as the vault's text reads do.
// A string longer than kStringMaxBytes (a line written before messages were bounded) is read cut, though
// never below ChatMsg::kTextMax code points, without the time of its whole length.
std::optional<ChatMsg> read(const char* begin, const char* end);

// FNV-1a, continued from `from`: stable across runs and builds, which the marks of logs need of it.
inline constexpr quint64 kHashStart = 0xcbf29ce484222325ULL;
quint64 hash(const char* begin, const char* end, quint64 from = kHashStart);

// One line of a log as Lines hands it over.
struct Line {
  enum class Form {
    whole,    // text is the line as it stands
    cut,      // longer than kLineMax: text is the line with each string past kStringMaxBytes cut
    dropped,  // longer than kLineMax even so: no text
  };
  QByteArrayView text;  // without its line end; valid only inside the call
  QByteArrayView end;   // "\n", "\r\n" or "\r"; empty for a last line without one
  Form form = Form::whole;
};

// A log's lines from its bytes as they come in pieces: each line reaches `take` once its end is read (at
// finish for a last one without an end). Of a line, however long, no more than about kLineMax bytes are
// held at any time.
class Lines {
 public:
  explicit Lines(std::function<void(const Line&)> take);
  ~Lines();
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  void add(QByteArrayView piece);
  void finish();

  qint64 bytes() const { return _bytes; }
  // Whether the bytes ended inside a line: a process killed in the middle of an append.
  bool torn() const { return _torn; }

 private:
  class Cut;
  // Keeps the bytes of the line that is not ended yet.
  void _keep(const char* begin, const char* end);
  void _end(QByteArrayView end);

  std::function<void(const Line&)> _take;
  QByteArray _carry;          // the head of a line that began in an earlier piece
  std::unique_ptr<Cut> _cut;  // a line past kLineMax, cut as it comes
  qint64 _bytes = 0;
  bool _torn = false;
};

}  // namespace chat_log
