/*
 * Writes a value as tagged bytes and rebuilds one from such bytes. Encoding runs from appendValue
 * into put, which calls itself for list elements and map entries and appends straight to the
 * caller's buffer. Decoding runs from readValue into a Reader, whose value() recurses the same way
 * while one cursor moves forward over the input. Both directions apply the same depth, size and
 * UTF-8 limits, so a limit changed on one side has to change on the other or written values stop
 * being readable.
 */
#include "engine/codec.h"

#include <cstring>

#include "engine/utf8.h"

namespace engine {

namespace {

constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

// Seven bits per byte, lowest group first, the high bit set while more follow: 300 becomes 0xAC
// 0x02, from 300 & 0x7F = 0x2C and the remaining 2. The do loop runs once for zero, which still
// needs its one byte.
void putSize(uint64_t n, Bytes& out) {
  do {
    uint8_t b = n & 0x7F;
    n >>= 7;
    out.push_back(n ? (b | 0x80) : b);
  } while (n);
}

template <typename T>
void putLittle(T v, Bytes& out) {
  // Shifting an unsigned copy of the bits gives the same bytes whatever the host's byte order:
  // int32 -2 becomes FE FF FF FF.
  uint64_t u;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&u, &v, 8);
  } else {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    u = w;
  }
  for (size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Refuses before writing a size, but put may have written a tag by then, so a failure still relies
// on appendValue to cut the buffer back.
bool putText(const std::string& s, Bytes& out) {
  if (s.size() > kMaxSize || !isUtf8(s)) return false;
  putSize(s.size(), out);
  out.insert(out.end(), s.begin(), s.end());
  return true;
}

// `depth` counts the lists and maps around v. On false, `out` can hold part of the value.
bool put(const Value& v, Bytes& out, int depth) {
  switch (v.kind()) {
    case Kind::null:
      out.push_back(tag::kNull);
      return true;
    case Kind::flag:
      out.push_back(*v.ifFlag() ? tag::kTrue : tag::kFalse);
      return true;
    case Kind::int32:
      out.push_back(tag::kInt32);
      putLittle(*v.ifInt32(), out);
      return true;
    case Kind::int64:
      out.push_back(tag::kInt64);
      putLittle(*v.ifInt64(), out);
      return true;
    case Kind::real:
      out.push_back(tag::kReal);
      putLittle(*v.ifReal(), out);
      return true;
    case Kind::text:
      out.push_back(tag::kText);
      return putText(*v.ifText(), out);
    case Kind::bytes: {
      const Bytes& b = *v.ifBytes();
      if (b.size() > kMaxSize) return false;
      out.push_back(tag::kBytes);
      putSize(b.size(), out);
      out.insert(out.end(), b.begin(), b.end());
      return true;
    }
    case Kind::list: {
      const List& l = *v.ifList();
      // The outermost list has depth 0, so depths 0 to 127 pass and a 129th nested container is
      // refused. A plain value inside the 128th is still accepted.
      if (depth >= kMaxDepth || l.size() > kMaxSize) return false;
      out.push_back(tag::kList);
      putSize(l.size(), out);
      for (const Value& e : l)
        if (!put(e, out, depth + 1)) return false;
      return true;
    }
    case Kind::map: {
      const Map& m = *v.ifMap();
      if (depth >= kMaxDepth || m.size() > kMaxSize) return false;
      out.push_back(tag::kMap);
      putSize(m.size(), out);
      // Entries go out in the map's iteration order, which has to be strictly increasing by bytes,
      // or Reader::value refuses the result.
      for (const auto& [key, e] : m)
        if (!putText(key, out) || !put(e, out, depth + 1)) return false;
      return true;
    }
  }
  return false;
}

// Keeps _pos at or below _size, provided it starts there; readValue checks that first. The bounds
// tests therefore subtract, and `_size - _pos` cannot wrap around.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, size_t pos) : _data(data), _size(size), _pos(pos) {}

  size_t pos() const { return _pos; }
  const std::string& error() const { return _error; }

  std::optional<Value> value(int depth) {
    uint8_t t;
    if (!_byte(t)) return _fail("truncated before a tag");
    switch (t) {
      case tag::kNull:
        return Value();
      case tag::kTrue:
        return Value::flag(true);
      case tag::kFalse:
        return Value::flag(false);
      case tag::kInt32: {
        uint64_t u;
        if (!_little(4, u)) return _fail("truncated int32");
        // Narrowing to 32 bits first lets the sign come back: FE FF FF FF is read as 4294967294
        // and becomes -2.
        return Value::int32(static_cast<int32_t>(static_cast<uint32_t>(u)));
      }
      case tag::kInt64: {
        uint64_t u;
        if (!_little(8, u)) return _fail("truncated int64");
        return Value::int64(static_cast<int64_t>(u));
      }
      case tag::kReal: {
        uint64_t u;
        if (!_little(8, u)) return _fail("truncated real");
        double d;
        std::memcpy(&d, &u, 8);
        return Value::real(d);
      }
      case tag::kText: {
        std::string s;
        if (!_text(s)) return std::nullopt;
        return Value::text(std::move(s));
      }
      case tag::kBytes: {
        uint64_t n;
        if (!_readSize(n)) return std::nullopt;
        // Tested before the copy, so a large declared size neither allocates nor reads past the
        // buffer.
        if (n > _size - _pos) return _fail("byte list past the end");
        Bytes b(_data + _pos, _data + _pos + n);
        _pos += n;
        return Value::bytes(std::move(b));
      }
      case tag::kList: {
        if (depth >= kMaxDepth) return _fail("nested too deep");
        uint64_t n;
        if (!_readSize(n)) return std::nullopt;
        if (n > _size - _pos) return _fail("list count past the end");  // every value takes a byte
        List l;
        // An element in memory can be larger than its one byte of input, so the count reserves at
        // most 1024 places; longer lists grow as elements really arrive.
        l.reserve(n < 1024 ? n : 1024);
        for (uint64_t i = 0; i < n; ++i) {
          auto e = value(depth + 1);
          if (!e) return std::nullopt;
          l.push_back(std::move(*e));
        }
        return Value::list(std::move(l));
      }
      case tag::kMap: {
        if (depth >= kMaxDepth) return _fail("nested too deep");
        uint64_t n;
        if (!_readSize(n)) return std::nullopt;
        // The smallest entry is two bytes, an empty key's size and a tag. With 5 bytes left, 5 / 2
        // = 2, so a count of 3 is refused at once.
        if (n > (_size - _pos) / 2) return _fail("map count past the end");  // a key and a value each
        Map m;
        for (uint64_t i = 0; i < n; ++i) {
          std::string key;
          if (!_text(key)) return std::nullopt;
          auto e = value(depth + 1);
          if (!e) return std::nullopt;
          // Increasing keys keep one encoding per value, and leave no room for duplicates.
          if (!m.empty() && !(m.rbegin()->first < key)) return _fail("map keys out of order");
          // The check above makes this key the greatest so far, so the end is the right hint and
          // no search is needed.
          m.emplace_hint(m.end(), std::move(key), std::move(*e));
        }
        return Value::map(std::move(m));
      }
      default:
        return _fail("unknown tag");
    }
  }

 private:
  // Keeps the first reason only. The position is where the cursor stood, so an unknown tag in the
  // first byte is reported at byte 1, already past it.
  std::nullopt_t _fail(const char* what) {
    if (_error.empty()) _error = std::string(what) + " at byte " + std::to_string(_pos);
    return std::nullopt;
  }

  bool _byte(uint8_t& b) {
    if (_pos >= _size) return false;
    b = _data[_pos++];
    return true;
  }

  bool _little(size_t n, uint64_t& u) {
    if (_size - _pos < n) return false;
    u = 0;
    for (size_t i = 0; i < n; ++i)
      u |= static_cast<uint64_t>(_data[_pos + i]) << (8 * i);
    _pos += n;
    return true;
  }

  // Undoes putSize: AC 02 gives 0x2C + (2 << 7) = 300. Five groups carry 35 bits, which is why the
  // limit is tested as well as the length.
  bool _readSize(uint64_t& n) {
    n = 0;
    for (int i = 0; i < 5; ++i) {
      uint8_t b;
      if (!_byte(b)) return _fail("truncated size"), false;
      n |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) {
        // A last byte of zero adds nothing, so 80 00 is refused as a longer spelling of 00. A lone
        // 00 is a valid zero.
        if (i > 0 && b == 0) return _fail("size not in its shortest form"), false;
        if (n > kMaxSize) return _fail("size too large"), false;
        return true;
      }
    }
    return _fail("size too long"), false;
  }

  bool _text(std::string& s) {
    uint64_t n;
    if (!_readSize(n)) return false;
    if (n > _size - _pos) return _fail("text past the end"), false;
    s.assign(reinterpret_cast<const char*>(_data + _pos), n);
    if (!isUtf8(s)) return _fail("text not UTF-8"), false;
    // Moved only after the UTF-8 check, so that error names the first byte of the text.
    _pos += n;
    return true;
  }

  const uint8_t* _data;
  size_t _size;
  size_t _pos;
  std::string _error;
};

}  // namespace

bool appendValue(const Value& v, Bytes& out) {
  size_t before = out.size();
  // Bytes already in the buffer survive a failure; only what put added is dropped.
  if (put(v, out, 0)) return true;
  out.resize(before);
  return false;
}

std::optional<Bytes> encodeValue(const Value& v) {
  Bytes out;
  if (!appendValue(v, out)) return std::nullopt;
  return out;
}

std::optional<Value> readValue(const uint8_t* data, size_t size, size_t& pos, std::string* error) {
  if (pos > size) {
    if (error) *error = "start past the end";
    return std::nullopt;
  }
  Reader r(data, size, pos);
  auto v = r.value(0);
  if (!v) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  // The caller's position changes only on success, so consecutive values can be read by passing
  // the same `pos` again.
  pos = r.pos();
  return v;
}

std::optional<Value> decodeValue(const uint8_t* data, size_t size, std::string* error) {
  size_t pos = 0;
  auto v = readValue(data, size, pos, error);
  if (!v) return std::nullopt;
  // The bytes 00 00 hold a null and one byte more: pos is 1, size is 2, and the whole buffer is
  // refused.
  if (pos != size) {
    if (error) *error = "bytes left after the value at byte " + std::to_string(pos);
    return std::nullopt;
  }
  return v;
}

}  // namespace engine
