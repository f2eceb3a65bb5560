// Stroke and layer JSON, and the limits kept while reading them.
#include "app/draw/stroke_record.h"

#include <algorithm>
#include <limits>

#include "app/draw/draw_limits.h"

using models::ReadError;

namespace {

// Turns strokes and layers into JSON and back, leaving out values that equal the defaults. Reading
// runs from a frame through its layers to their strokes, and one FrameBudget passed down by
// pointer adds up strokes across the layers. Every check that fails here ends in a thrown
// ReadError, so a caller gets a complete value or none.
[[noreturn]] void fail(const std::string& what) {
  throw ReadError(what);
}

// An integer within lo..hi, else the read fails naming the key.
std::int64_t intIn(const Json& v, std::int64_t lo, std::int64_t hi, const char* key) {
  if (!v.is_number_integer()) fail(std::string("\"") + key + "\" is not an integer");
  // An unsigned value above the signed maximum would wrap in the conversion below: 2^64 - 1 would
  // become -1 and pass any range that holds -1.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    fail(std::string("\"") + key + "\" is out of range");
  const auto i = v.get<std::int64_t>();
  if (i < lo || i > hi) fail(std::string("\"") + key + "\" is out of range");
  return i;
}

bool flagOr(const Json& obj, const char* key, bool fallback) {
  const Json& v = models::field(obj, key);
  // A key explicitly set to null counts as absent, here and in the other readers.
  if (v.is_null()) return fallback;
  if (!v.is_boolean()) fail(std::string("\"") + key + "\" is not a flag");
  return v.get<bool>();
}

// A list under key, or null when absent; anything else fails.
const Json* listOrNull(const Json& obj, const char* key) {
  const Json& v = models::field(obj, key);
  if (v.is_null()) return nullptr;
  if (!v.is_array()) fail(std::string("\"") + key + "\" is not a list");
  return &v;
}

// Kept in 64 bits so that -kInt32Max - 1 reaches the 32-bit minimum without overflow.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

Json strokeToJson(const RStroke& s) {
  Json j = Json::object();
  if (s.t != 0) j["t"] = s.t;
  if (s.t == 0) j["c"] = s.c;
  j["w"] = s.w;
  j["p"] = s.p;
  if (!s.d.empty()) j["d"] = s.d;
  if (s.s != 0) j["s"] = s.s;
  return j;
}

QString textField(const Json& obj, const char* key, const QString& fallback) {
  const Json& v = models::field(obj, key);
  if (v.is_null()) return fallback;
  if (!v.is_string()) fail(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(v.get_ref<const std::string&>());
}

RStroke strokeFromJson(const Json& j) {
  if (!j.is_object()) fail("a stroke is not an object");
  RStroke s;
  const Json& t = models::field(j, "t");
  if (!t.is_null()) {
    if (!t.is_number_integer()) fail("\"t\" is not an integer");
    s.t = t == 1 ? 1 : 0;
  }
  const Json& c = models::field(j, "c");
  if (!c.is_null()) {
    if (!c.is_string()) fail("\"c\" is not a text");
    s.c = c.get<std::string>();
  }
  const Json& w = models::field(j, "w");
  if (w.is_null()) fail("a stroke has no \"w\"");
  s.w = std::int32_t(intIn(w, 1, render::kMaxWidth, "w"));

  const Json* p = listOrNull(j, "p");
  if (!p) fail("a stroke has no \"p\"");
  // "p" holds x and y in turn, so 4000 points are 8000 numbers. The size is checked before the
  // reserve, which would otherwise allocate whatever the input asks for.
  if (p->size() > 2 * std::size_t(DrawLimits::kMaxStrokePoints)) fail("a stroke has more than 4000 points");
  s.p.reserve(p->size());
  for (const Json& v : *p)
    s.p.push_back(std::int32_t(intIn(v, -render::kMaxCoord, render::kMaxCoord, "p")));

  if (const Json* d = listOrNull(j, "d")) {
    if (d->size() > std::size_t(DrawLimits::kMaxStrokePoints)) fail("a stroke has more than 4000 gaps");
    s.d.reserve(d->size());
    for (const Json& v : *d)
      s.d.push_back(std::int32_t(intIn(v, -kInt32Max - 1, kInt32Max, "d")));
  }
  // The full 64-bit range is allowed, so intIn only refuses non-integers and unsigned values too
  // large for the signed type.
  const Json& start = models::field(j, "s");
  if (!start.is_null())
    s.s =
        intIn(start, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "s");
  return s;
}

StrokeList strokeListFromJson(const Json& list, FrameBudget* budget) {
  if (list.is_null()) return makeStrokeList();
  if (!list.is_array()) fail("a list of strokes is not a list");
  std::vector<StrokeRef> strokes;
  // The cap bounds only the memory taken up front; a longer list still grows the vector as its
  // strokes are read.
  strokes.reserve(std::min<std::size_t>(list.size(), std::size_t(DrawLimits::kCapStrokes)));
  for (const Json& e : list) {
    auto s = std::make_shared<const RStroke>(strokeFromJson(e));
    // Counting after each stroke stops the read at the first one that goes over, before the rest
    // are converted.
    if (budget) budget->add(*s);
    strokes.push_back(std::move(s));
  }
  return makeStrokeList(std::move(strokes));
}

// Totals are never reset, so each frame needs its own budget. The stroke is added before the test,
// and a total exactly at its cap times the slack still passes.
void FrameBudget::add(const RStroke& s) {
  _points += s.pointCount();
  _strokes += 1;
  _work += render::strokeWork(s);  // at most about 2^46 for one stroke read here: no overflow
  constexpr double k = DrawLimits::kReadSlack;
  if (double(_points) > DrawLimits::kCapPoints * k || double(_strokes) > DrawLimits::kCapStrokes * k ||
      double(_work) > DrawLimits::kCapWork * k)
    fail("a frame holds more than a drawing may");
}

Json RLayer::toJson() const {
  Json j = Json::object();
  if (!name.isEmpty()) j["name"] = name.toStdString();
  if (!vis) j["vis"] = false;
  if (op != 100) j["op"] = op;
  if (shared) j["shared"] = true;
  if (!src.isEmpty()) j["src"] = src.toStdString();
  Json list = Json::array();
  // The list pointer is followed unchecked, so strokes must not be null; the member's default and
  // fromJson both fill it from makeStrokeList.
  for (const StrokeRef& s : *strokes)
    list.push_back(strokeToJson(*s));
  j["strokes"] = std::move(list);
  return j;
}

RLayer RLayer::fromJson(const Json& j, FrameBudget* budget) {
  if (!j.is_object()) fail("a layer is not an object");
  RLayer l;
  const Json& name = models::field(j, "name");
  if (!name.is_null() && !name.is_string()) fail("\"name\" is not a text");
  if (name.is_string()) l.name = layerNameFromUtf8(name.get_ref<const std::string&>());
  l.vis = flagOr(j, "vis", true);
  const Json& op = models::field(j, "op");
  if (!op.is_null()) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min(),
                   hi = std::numeric_limits<std::int64_t>::max();
    // Opacity is clamped where a stroke's width would be refused: 250 reads as 100 and -5 as 0,
    // while 50.5 fails as a non-integer.
    l.op = int(std::clamp<std::int64_t>(intIn(op, lo, hi, "op"), 0, 100));
  }
  l.shared = flagOr(j, "shared", false);
  l.src = textField(j, "src", QString());
  l.strokes = strokeListFromJson(models::field(j, "strokes"), budget);
  return l;
}

RFrameRecord RFrameRecord::fromJson(const Json& j, FrameBudget* budget) {
  if (!j.is_object()) fail("a frame is not an object");
  // An absent key is null and so fails this test, unlike the two optional texts below.
  for (const char* key : {"w", "h"})
    if (!models::field(j, key).is_number_integer()) fail(std::string("\"") + key + "\" is not an integer");
  for (const char* key : {"frame", "derived"}) {
    const Json& v = models::field(j, key);
    if (!v.is_null() && !v.is_string()) fail(std::string("\"") + key + "\" is not a text");
  }
  RFrameRecord r;
  if (const Json* layers = listOrNull(j, "layers")) {
    // Layers past the fifth are dropped unread.
    for (const Json& e : *layers) {
      // Stopping before the call means a malformed later layer cannot fail the frame, and its
      // strokes do not count against the budget.
      if (r.layers.size() >= DrawLimits::kMaxLayers) break;
      r.layers.append(RLayer::fromJson(e, budget));
    }
  }
  return r;
}

QString layerNameFromUtf8(std::string_view utf8) {
  constexpr std::size_t kLook = 1 << 16;
  // The cut may split a multi-byte character; fromUtf8 then puts a replacement character there
  // instead of failing.
  return layerNameOf(QString::fromUtf8(utf8.data(), qsizetype(std::min(utf8.size(), kLook))));
}

std::string compactJson(const Json& j) {
  // An indent of -1 keeps everything on one line, and false leaves non-ASCII text as UTF-8 rather
  // than escapes. The replace handler substitutes U+FFFD for invalid bytes, where the default
  // handler would throw.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
