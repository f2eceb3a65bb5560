#include "app/core/json.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/json_keys.h"

namespace {

using Input = nlohmann::detail::iterator_input_adapter<const char*>;
using Lexer = nlohmann::detail::lexer<Json, Input>;
using Token = Lexer::token_type;
using Pairs = Json::object_t::Container;

// Below this many keys an object is searched by a scan; past it each open object gets an index of its
// keys. The ordered map's own insert scans every key, which made an object of n keys cost n².
constexpr std::size_t kScanKeys = 16;
// How often a reading that may be stopped looks at its flag.
constexpr std::ptrdiff_t kStopLookBytes = 1 << 20;
constexpr unsigned kStopLookTokens = 1u << 14;

// An object's pairs hold a const key, so moving one copies it, value and all; the vector's own growth
// therefore copied every value the object held, whole subtrees, each time it grew. Grown here instead:
// the keys are copied (in all, about twice their bytes) and the values moved.
void makeRoom(Pairs& pairs) {
  if (pairs.size() < pairs.capacity()) return;
  Pairs grown;
  grown.reserve(std::max<std::size_t>(4, pairs.capacity() * 2));
  for (auto& [k, v] : pairs)
    grown.emplace_back(k, std::move(v));
  pairs.swap(grown);
}

// The keys of an open object, by place.
struct KeysOf {
  const Pairs* pairs;
  std::string_view operator()(std::size_t i) const { return (*pairs)[i].first; }
};
using KeyIndex = json_keys::KeyIndex<KeysOf>;

// Builds the tree as the lexer's tokens come, with no recursion; the part built is dropped by Json's
// own iterative destructor.
class Tree {
 public:
  Json root;

  bool inObject() const { return !_open.empty() && _open.back().node->is_object(); }
  bool inArray() const { return !_open.empty() && _open.back().node->is_array(); }
  bool atTop() const { return _open.empty(); }

  // False when opening would pass the depth bound.
  bool open(Json::value_t type) {
    if (int(_open.size()) >= json::kMaxDepth) return false;
    Json* node = _place(Json(type));
    _open.push_back({node, nullptr});
    return true;
  }
  void close() { _open.pop_back(); }
  void value(Json&& v) { _place(std::move(v)); }

  void key(std::string&& k) {
    Open& top = _open.back();
    Pairs& pairs = *top.node->get_ptr<Json::object_t*>();
    if (!top.keys && pairs.size() >= kScanKeys)
      top.keys = std::make_unique<KeyIndex>(KeysOf{&pairs}, pairs.size());
    if (top.keys) {
      makeRoom(pairs);
      pairs.emplace_back(std::move(k), Json());
      const std::size_t at = top.keys->add(pairs.size() - 1);
      if (at != pairs.size() - 1) pairs.pop_back();
      _slot = &pairs[at].second;
      return;
    }
    for (auto& [name, v] : pairs) {
      if (name == k) {
        _slot = &v;
        return;
      }
    }
    makeRoom(pairs);
    pairs.emplace_back(std::move(k), Json());
    _slot = &pairs.back().second;
  }

 private:
  struct Open {
    Json* node;
    std::unique_ptr<KeyIndex> keys;
  };

  Json* _place(Json&& v) {
    if (_open.empty()) {
      root = std::move(v);
      return &root;
    }
    if (_open.back().node->is_array()) {
      auto& items = *_open.back().node->get_ptr<Json::array_t*>();
      items.push_back(std::move(v));  // a Json moves without copying, so this growth moves too
      return &items.back();
    }
    *_slot = std::move(v);
    return _slot;
  }

  std::vector<Open> _open;
  Json* _slot = nullptr;
};

// ---- mending the strings of a document from outside ----

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of "\uXXXX" at p (which points at the backslash), or -1 when it is not one.
int escapedUnit(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int unit = 0;
  for (int i = 2; i < 6; ++i) {
    if (!isHex(p[i])) return -1;
    const char c = p[i];
    unit = unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

// The length of the well-formed UTF-8 sequence at p, else how many of its bytes form the longest
// ill-formed start (at least one), negated.
int utf8Run(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (p + i >= end || p[i] < lo || p[i] > hi) return -i;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// The document with every ill-formed UTF-8 run and lone surrogate escape inside a string replaced by
// U+FFFD; none when there is nothing to mend (the common case costs one scan and no copy).
std::optional<std::string> mendStrings(const char* begin, const char* end, const std::atomic<bool>* stop) {
  std::optional<std::string> out;
  const char* kept = begin;  // what lies before this is in out already
  auto replace = [&](const char* from, const char* to, std::string_view with) {
    if (!out) out.emplace().reserve(std::size_t(end - begin) + 16);
    out->append(kept, from);
    out->append(with);
    kept = to;
  };
  bool inString = false;
  const char* p = begin;
  const char* nextLook = begin;
  while (p < end) {
    if (p >= nextLook) {
      if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
      nextLook = p + kStopLookBytes;
    }
    const char c = *p;
    if (!inString) {
      if (c == '"') inString = true;
      ++p;
      continue;
    }
    if (c == '"') {
      inString = false;
      ++p;
    } else if (c == '\\') {
      const int unit = escapedUnit(p, end);
      if (unit < 0xD800 || unit > 0xDFFF) {
        p += unit < 0 ? 2 : 6;  // another escape, or a whole code point; the lexer judges the rest
      } else {
        const int low = unit <= 0xDBFF ? escapedUnit(p + 6, end) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          p += 12;
        } else {
          replace(p, p + 6, "\\ufffd");
          p += 6;
        }
      }
    } else if (static_cast<unsigned char>(c) < 0x80) {
      ++p;
    } else {
      const int run =
          utf8Run(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
      if (run > 0) {
        p += run;
      } else {
        replace(p, p - run, "\xEF\xBF\xBD");
        p -= run;
      }
    }
  }
  if (out) out->append(kept, std::min(p, end));
  return out;
}

// Reads the document from the lexer's tokens; the reason in why when it cannot.
Json build(const char* begin, const char* end, bool wire, json::Refusal* why, const std::atomic<bool>* stop) {
  Lexer lexer(nlohmann::detail::input_adapter(begin, end), false);
  Tree tree;
  auto refuse = [&](json::Refusal::Kind kind, std::string detail) {
    if (why) {
      why->kind = kind;
      why->detail = std::move(detail);
    }
    return Json(Json::value_t::discarded);
  };
  auto syntax = [&](const char* what) {
    std::string detail = lexer.get_error_message();
    if (detail.empty() || detail == "<uninitialized>") detail = what;
    detail += " at byte " + std::to_string(lexer.get_position().chars_read_total) + " near '" +
              lexer.get_token_string() + "'";
    return refuse(json::Refusal::Kind::syntax, std::move(detail));
  };

  Token t = lexer.scan();
  bool needValue = true;
  unsigned steps = 0;
  std::size_t nextLook = 0;  // a flag raised before the reading is seen at once
  while (true) {
    // By tokens, and by bytes for long texts.
    if (stop && (++steps % kStopLookTokens == 0 || lexer.get_position().chars_read_total >= nextLook)) {
      if (stop->load(std::memory_order_relaxed)) return refuse(json::Refusal::Kind::stopped, {});
      nextLook = lexer.get_position().chars_read_total + kStopLookBytes;
    }
    if (needValue) {
      switch (t) {
        case Token::begin_object:
        case Token::begin_array: {
          const bool object = t == Token::begin_object;
          if (!tree.open(object ? Json::value_t::object : Json::value_t::array))
            return refuse(json::Refusal::Kind::depth, {});
          t = lexer.scan();
          if (t == (object ? Token::end_object : Token::end_array)) {
            tree.close();
            break;
          }
          if (object) {
            if (t != Token::value_string) return syntax("an object key expected");
            tree.key(std::move(lexer.get_string()));
            if (lexer.scan() != Token::name_separator) return syntax("':' expected");
            t = lexer.scan();
          }
          continue;
        }
        case Token::literal_null:
          tree.value(Json());
          break;
        case Token::literal_true:
          tree.value(Json(true));
          break;
        case Token::literal_false:
          tree.value(Json(false));
          break;
        case Token::value_string:
          tree.value(Json(std::move(lexer.get_string())));
          break;
        case Token::value_integer:
          tree.value(Json(lexer.get_number_integer()));
          break;
        case Token::value_unsigned:
          tree.value(Json(lexer.get_number_unsigned()));
          break;
        case Token::value_float: {
          const double d = lexer.get_number_float();
          if (!std::isfinite(d) && !wire) return syntax("number overflow");
          tree.value(Json(d));
          break;
        }
        default:
          return syntax("a value expected");
      }
    }
    // A value is complete: what follows it depends on where it stands.
    t = lexer.scan();
    needValue = false;
    while (!needValue) {
      if (tree.atTop()) {
        if (t != Token::end_of_input) return syntax("the end expected");
        if (why) *why = {};
        return std::move(tree.root);
      }
      const bool object = tree.inObject();
      if (t == Token::value_separator) {
        t = lexer.scan();
        if (object) {
          if (t != Token::value_string) return syntax("an object key expected");
          tree.key(std::move(lexer.get_string()));
          if (lexer.scan() != Token::name_separator) return syntax("':' expected");
          t = lexer.scan();
        }
        needValue = true;
      } else if (t == (object ? Token::end_object : Token::end_array)) {
        tree.close();
        t = lexer.scan();
      } else {
        return syntax(object ? "',' or '}' expected" : "',' or ']' expected");
      }
    }
  }
}

}  // namespace

namespace json {

QString Refusal::text() const {
  switch (kind) {
    case Kind::none:
      return {};
    case Kind::depth:
      return QStringLiteral("JSON nested deeper than %1").arg(kMaxDepth);
    case Kind::stopped:
      return QStringLiteral("reading stopped");
    case Kind::syntax:
      return QStringLiteral("not JSON: ") + QString::fromStdString(detail);
  }
  return {};
}

Json parse(const char* begin, const char* end, Refusal* why) {
  return build(begin, end, false, why, nullptr);
}

Json parseWire(const char* begin, const char* end, Refusal* why, const std::atomic<bool>* stop) {
  if (const std::optional<std::string> mended = mendStrings(begin, end, stop))
    return build(mended->data(), mended->data() + mended->size(), true, why, stop);
  return build(begin, end, true, why, stop);
}

}  // namespace json
