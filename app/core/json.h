// The one JSON type of the wire and of our files: keeps key order, tells integers from reals.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// A QString goes into JSON as its UTF-8 text: Json j = text; j["key"] = text.
inline void to_json(Json& j, const QString& text) {
  j = text.toStdString();
}

namespace json {

// Deeper than any message or file of ours nests. Copying, comparing and writing a document recurse
// once per level, so a deeper one from outside is refused whole where it is parsed.
inline constexpr int kMaxDepth = 64;

// Why a document was refused.
struct Refusal {
  enum class Kind { none, syntax, depth, stopped };
  Kind kind = Kind::none;
  std::string detail;  // the parser's own words, for the log only
  explicit operator bool() const { return kind != Kind::none; }
  // A short text for a log line.
  QString text() const;
};

// Every document read from a file comes through here: a discarded value (is_discarded()) when the bytes
// are not JSON or nest deeper than kMaxDepth, with the reason in why. Reading costs in proportion to the
// bytes, however many keys an object holds, whatever those keys are and whatever its values hold; of a
// key given twice the first place and the last value stay.
Json parse(const char* begin, const char* end, Refusal* why = nullptr);
inline Json parse(const QByteArray& bytes, Refusal* why = nullptr) {
  return parse(bytes.constData(), bytes.constData() + bytes.size(), why);
}

// As parse, for what the server and peers send, where one bad text must not cost the rest: ill-formed
// UTF-8 and a lone surrogate escape inside a string read as U+FFFD, and a number too large for a double
// reads as an infinite real (the record readers refuse that record alone). Once stop is raised (by
// another thread) the reading gives up soon, refused as stopped.
Json parseWire(const char* begin, const char* end, Refusal* why = nullptr,
               const std::atomic<bool>* stop = nullptr);
inline Json parseWire(const QByteArray& bytes, Refusal* why = nullptr) {
  return parseWire(bytes.constData(), bytes.constData() + bytes.size(), why);
}

}  // namespace json
