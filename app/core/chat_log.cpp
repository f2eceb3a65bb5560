#include "app/core/chat_log.h"

#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "app/core/chat_store.h"
#include "app/core/models.h"

namespace {

using chat_log::kLineMax;
using chat_log::kStringMaxBytes;

// Writes the UTF-16 text at p as a JSON text, escaped as the JSON library dumps it (only the quote, the
// backslash and control characters; everything else as UTF-8), and answers the end. None for a lone
// surrogate, which the library mends its own way. At most 6 bytes per UTF-16 unit and the two quotes.
std::optional<char*> putText(char* p, const QString& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '"';
  const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* const end = s + text.size();
  for (; s < end; ++s) {
    const char16_t c = *s;
    if (c >= 0x20 && c < 0x80) {
      if (c == '"' || c == '\\') *p++ = '\\';
      *p++ = char(c);
    } else if (c < 0x20) {
      *p++ = '\\';
      switch (c) {
        case '\b':
          *p++ = 'b';
          break;
        case '\f':
          *p++ = 'f';
          break;
        case '\n':
          *p++ = 'n';
          break;
        case '\r':
          *p++ = 'r';
          break;
        case '\t':
          *p++ = 't';
          break;
        default:
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = kHex[c >> 4];
          *p++ = kHex[c & 0xf];
      }
    } else if (c < 0x800) {
      *p++ = char(0xc0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3f));
    } else if (QChar::isHighSurrogate(c)) {
      if (s + 1 == end || !QChar::isLowSurrogate(s[1])) return std::nullopt;
      const char32_t cp = QChar::surrogateToUcs4(c, s[1]);
      ++s;
      *p++ = char(0xf0 | (cp >> 18));
      *p++ = char(0x80 | ((cp >> 12) & 0x3f));
      *p++ = char(0x80 | ((cp >> 6) & 0x3f));
      *p++ = char(0x80 | (cp & 0x3f));
    } else if (QChar::isLowSurrogate(c)) {
      return std::nullopt;
    } else {
      *p++ = char(0xe0 | (c >> 12));
      *p++ = char(0x80 | ((c >> 6) & 0x3f));
      *p++ = char(0x80 | (c & 0x3f));
    }
  }
  *p++ = '"';
  return p;
}

char* putInt(char* p, qint64 n) {
  return std::to_chars(p, p + 20, n).ptr;
}

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

enum Field { kId, kFrom, kText, kTs, kAt, kErr, kFields, kOther = kFields };

Field fieldOf(const std::string& key) {
  static const std::array<std::string, kFields> names{"id", "from", "text", "ts", "at", "err"};
  for (int f = 0; f < kFields; ++f)
    if (key == names[size_t(f)]) return Field(f);
  return kOther;
}

// Takes the members of the top-level object that a message reads; a value that is an object or a list
// under one of them, rare in a log, sends the line to the JSON tree instead.
// The handler names are the JSON library's.
class LineReader final : public Json::json_sax_t {
 public:
  using Int = Json::number_integer_t;
  using Uint = Json::number_unsigned_t;
  using Real = Json::number_float_t;
  using Str = Json::string_t;

  bool notObject = false;  // a list or a scalar at the top
  bool nested = false;     // a read member holds an object or a list

  bool null() override { return _scalar(Json()); }
  bool boolean(bool v) override { return _scalar(Json(v)); }
  bool number_integer(Int v) override {
    if (_depth == 1 && _field != kOther) {
      _ints[_field] = v;
      _kind[_field] = Kind::integer;
      _field = kOther;
      return true;
    }
    return _scalar(Json(v));
  }
  bool number_unsigned(Uint v) override {
    // Small unsigned numbers are what the library reads every positive integer as.
    if (v <= Uint(std::numeric_limits<Int>::max())) return number_integer(Int(v));
    return _scalar(Json(v));
  }
  bool number_float(Real v, const Str&) override { return _scalar(Json(v)); }
  bool string(Str& v) override {
    if (_depth == 1 && _field != kOther) {
      _strs[_field] = std::move(v);
      _kind[_field] = Kind::text;
      _field = kOther;
      return true;
    }
    return _scalar(Json());
  }
  bool binary(Json::binary_t&) override { return _scalar(Json()); }
  bool start_object(std::size_t) override { return _open(); }
  bool end_object() override { return _close(); }
  bool start_array(std::size_t) override {
    if (_depth == 0) {
      notObject = true;
      return false;
    }
    return _open();
  }
  bool end_array() override { return _close(); }
  bool key(Str& k) override {
    if (_depth == 1) _field = fieldOf(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override { return false; }

  ChatMsg message() const {
    ChatMsg m;
    m.id = _text(kId);
    m.from = _int(kFrom);
    m.text = _text(kText);
    m.ts = _int(kTs);
    m.at = _int(kAt);
    m.err = _text(kErr);
    return m;
  }

 private:
  enum class Kind { absent, text, integer, other };

  bool _scalar(Json v) {
    if (_depth == 0) {
      notObject = true;
      return false;
    }
    if (_depth == 1 && _field != kOther) {
      _others[_field] = std::move(v);
      _kind[_field] = Kind::other;
      _field = kOther;
    }
    return true;
  }
  bool _open() {
    if (_depth == 1 && _field != kOther) nested = true;
    _field = kOther;
    ++_depth;
    return !nested;
  }
  bool _close() {
    --_depth;
    _field = kOther;
    return true;
  }
  QString _text(Field f) const {
    switch (_kind[f]) {
      case Kind::absent:
        return {};
      case Kind::text:
        return QString::fromUtf8(_strs[f].data(), qsizetype(_strs[f].size()));
      case Kind::integer:
        return QString::number(_ints[f]);
      case Kind::other:
        return models::asStr(_others[f]);
    }
    return {};
  }
  qint64 _int(Field f) const {
    switch (_kind[f]) {
      case Kind::absent:
        return 0;
      case Kind::text:
        return models::asInt(Json(_strs[f]));
      case Kind::integer:
        return _ints[f];
      case Kind::other:
        return models::asInt(_others[f]);
    }
    return 0;
  }

  int _depth = 0;
  Field _field = kOther;
  std::array<Kind, kFields> _kind{};
  std::array<Str, kFields> _strs;
  std::array<Int, kFields> _ints{};
  std::array<Json, kFields> _others;
};

// none: not JSON at all; a message, or none inside, for JSON.
std::optional<std::optional<ChatMsg>> readJson(const char* begin, const char* end) {
  LineReader reader;
  if (Json::sax_parse(begin, end, &reader)) return std::optional<ChatMsg>(reader.message());
  if (reader.notObject) return std::optional<ChatMsg>();
  if (reader.nested) {
    const Json j = json::parse(begin, end);
    if (j.is_discarded()) return std::nullopt;
    return std::optional<ChatMsg>(ChatMsg::fromJson(j));
  }
  return std::nullopt;
}

// The four hexadecimal digits at p as a number, or -1.
int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return -1;
    v = v << 4 | d;
  }
  return v;
}

// How far into the string text at s, of at most `limit` bytes read, the text may be cut: after whole
// escapes (a surrogate pair's two counting as one) and whole UTF-8 sequences. Nothing at or past end is
// read.
const char* cutPoint(const char* s, const char* limit, const char* end) {
  const char* p = s;
  while (p < limit) {
    qsizetype unit = 1;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      unit = end - p > 1 && p[1] == 'u' ? 6 : 2;
      // A high surrogate's escape goes with the low one after it, whether or not both fit.
      if (unit == 6 && end - p >= 8) {
        const int high = hex4(p + 2);
        if (high >= 0xd800 && high < 0xdc00 && p[6] == '\\' && p[7] == 'u') unit = 12;
      }
    } else if (c >= 0xf0) {
      unit = 4;
    } else if (c >= 0xe0) {
      unit = 3;
    } else if (c >= 0xc0) {
      unit = 2;
    }
    if (limit - p < unit) return p;
    p += unit;
  }
  return p;
}

// One line's bytes as they come, kept with each JSON string of more than kStringMaxBytes bytes cut to
// about its first kStringMaxBytes: a line of megabytes then costs the memory and the parse of a short
// one. Quotes and escapes are followed as JSON has them; what is not JSON the parser tells apart later.
class Cutter {
 public:
  // keepMax: past this many bytes kept the line is not kept at all (over()); negative for no limit.
  explicit Cutter(qsizetype keepMax) : _keepMax(keepMax) {}

  void add(const char* p, const char* end) {
    while (p < end && !_over) {
      if (!_inString) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        const char* const stop = quote ? quote + 1 : end;
        _out.append(p, stop - p);
        p = stop;
        if (quote) {
          _inString = true;
          _skipping = false;
          _escaped = false;
          _textAt = _out.size();
        }
      } else {
        bool closed = false;
        const char* const stop = _textEnd(p, end, closed);
        if (!_skipping) {
          // No more than the cut needs is copied, however long the text runs on.
          const qsizetype room = kStringMaxBytes + kLookAhead - (_out.size() - _textAt);
          _out.append(p, std::min<qsizetype>(stop - p, std::max<qsizetype>(room, 0)));
          if (_out.size() - _textAt >= kStringMaxBytes + kLookAhead) _cutText();
        }
        p = stop;
        if (closed) {
          if (!_skipping && _out.size() - _textAt > kStringMaxBytes) _cutText();
          _out.append('"');
          _inString = false;
          ++p;
        }
      }
      if (_keepMax >= 0 && _out.size() > _keepMax) {
        _over = true;
        _out.clear();
      }
    }
  }

  const QByteArray& kept() const { return _out; }
  bool cutAny() const { return _cutAny; }
  bool over() const { return _over; }

 private:
  // Room past the cut for the longest unit cutPoint looks at.
  static constexpr qsizetype kLookAhead = 16;

  // The end of the string's text in [p, end): its closing quote (closed) or end. Escapes are followed
  // across calls; each quote and backslash is looked for once.
  const char* _textEnd(const char* p, const char* end, bool& closed) {
    const char* quote = nullptr;
    bool looked = false;
    while (p < end) {
      if (_escaped) {
        _escaped = false;
        ++p;
        continue;
      }
      if (!looked || (quote && quote < p)) {
        quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        looked = true;
      }
      const char* const stop = quote ? quote : end;
      if (const auto* slash = static_cast<const char*>(std::memchr(p, '\\', size_t(stop - p)))) {
        p = slash + 1;
        _escaped = true;
        continue;
      }
      closed = quote != nullptr;
      return stop;
    }
    return end;
  }

  void _cutText() {
    const char* const text = _out.constData() + _textAt;
    const char* const cut = cutPoint(text, text + kStringMaxBytes, _out.constData() + _out.size());
    _out.truncate(cut - _out.constData());
    _skipping = true;
    _cutAny = true;
  }

  const qsizetype _keepMax;
  QByteArray _out;
  bool _inString = false;
  bool _escaped = false;   // the next byte of the string is escaped
  bool _skipping = false;  // the open string is cut: the rest of its text is passed over
  qsizetype _textAt = 0;   // where the open string's text begins in _out
  bool _cutAny = false;
  bool _over = false;
};

// The first line end at or after p, or end. A log's lines end in "\n"; "\r" only where a hand edited it.
const char* nextLineEnd(const char* p, const char* end) {
  const auto* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
  const char* const stop = nl ? nl : end;
  const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
  return cr ? cr : stop;
}

}  // namespace

namespace chat_log {

void write(QByteArray& out, const ChatMsg& msg) {
  const qsizetype start = out.size();
  // Room for the keys, four numbers of at most 20 characters and the texts at their longest.
  const qsizetype room = 64 + 4 * 20 + 6 * (msg.id.size() + msg.text.size() + msg.err.size()) + 6;
  out.resize(start + room);
  char* const begin = out.data() + start;
  char* p = put(begin, "{\"id\":");
  std::optional<char*> at = putText(p, msg.id);
  if (at) {
    p = putInt(put(*at, ",\"from\":"), msg.from);
    at = putText(put(p, ",\"text\":"), msg.text);
  }
  if (at) {
    p = putInt(put(*at, ",\"ts\":"), msg.ts);
    p = putInt(put(p, ",\"at\":"), msg.at);
    if (!msg.err.isEmpty()) {
      at = putText(put(p, ",\"err\":"), msg.err);
      if (at) p = *at;
    }
  }
  if (at) {
    p = put(p, "}\n");
    out.truncate(start + (p - begin));
    return;
  }
  out.truncate(start);
  const std::string text = msg.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
  out.append(text.data(), qsizetype(text.size()));
  out += '\n';
}

void writeText(QByteArray& out, const QString& text) {
  const qsizetype start = out.size();
  out.resize(start + 6 * text.size() + 2);
  char* const begin = out.data() + start;
  if (const std::optional<char*> end = putText(begin, text)) {
    out.truncate(start + (*end - begin));
    return;
  }
  out.truncate(start);
  const std::string dumped = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  out.append(dumped.data(), qsizetype(dumped.size()));
}

std::optional<ChatMsg> read(const char* begin, const char* end) {
  if (end - begin > kStringMaxBytes) {
    Cutter cut(-1);
    cut.add(begin, end);
    if (cut.cutAny()) return read(cut.kept().constData(), cut.kept().constData() + cut.kept().size());
  }
  if (auto msg = readJson(begin, end)) return *msg;
  const QByteArray mended = QString::fromUtf8(begin, end - begin).toUtf8();
  if (mended == QByteArrayView(begin, end - begin)) return std::nullopt;
  if (auto msg = readJson(mended.constData(), mended.constData() + mended.size())) return *msg;
  return std::nullopt;
}

quint64 hash(const char* begin, const char* end, quint64 from) {
  quint64 h = from;
  for (const char* p = begin; p < end; ++p)
    h = (h ^ quint8(*p)) * 0x100000001b3ULL;
  return h;
}

// ---- Lines ----

class Lines::Cut : public Cutter {
 public:
  Cut() : Cutter(kLineMax) {}
};

Lines::Lines(std::function<void(const Line&)> take) : _take(std::move(take)) {}

Lines::~Lines() = default;

void Lines::add(QByteArrayView piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  _bytes += piece.size();
  while (p < end) {
    const char* const lineEnd = nextLineEnd(p, end);
    if (lineEnd == end) {
      _keep(p, end);
      return;
    }
    // A "\r" that ends a piece and a "\n" that begins the next read as a line and an empty one: neither
    // counts nor marks the log otherwise.
    const char* const next = lineEnd + (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
    if (!_cut && _carry.isEmpty() && lineEnd - p <= kLineMax) {
      _take(Line{QByteArrayView(p, lineEnd), QByteArrayView(lineEnd, next), Line::Form::whole});
    } else {
      _keep(p, lineEnd);
      _end(QByteArrayView(lineEnd, next));
    }
    p = next;
  }
}

void Lines::finish() {
  _torn = _cut || !_carry.isEmpty();
  if (_torn) _end({});
}

void Lines::_keep(const char* begin, const char* end) {
  if (!_cut && _carry.size() + (end - begin) > kLineMax) {
    _cut = std::make_unique<Cut>();
    _cut->add(_carry.constData(), _carry.constData() + _carry.size());
    _carry = QByteArray();
  }
  if (_cut)
    _cut->add(begin, end);
  else
    _carry.append(begin, end - begin);
}

void Lines::_end(QByteArrayView end) {
  if (_cut) {
    const std::unique_ptr<Cut> cut = std::move(_cut);
    if (cut->over())
      _take(Line{{}, end, Line::Form::dropped});
    else
      _take(Line{cut->kept(), end, Line::Form::cut});
  } else {
    _take(Line{_carry, end, Line::Form::whole});
    _carry.clear();
  }
}

}  // namespace chat_log
