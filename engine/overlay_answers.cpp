/*
 * Turns loosely typed answers into plain structs, checking each field's type on the way. Most
 * readers return a Reading with one of three outcomes: a value, a fault with its reason, or
 * neither when there was nothing to read. The field helpers fill in fallbacks for absent keys and
 * stop the reader at the first entry of a wrong type. readCapture has no fault text and answers
 * nullopt instead.
 */
#include "engine/overlay_answers.h"

#include <cmath>
#include <cstdio>

using engine::Value;

namespace overlay_protocol {

namespace {

// A number under the key as an integer: absent gives the fallback, a real is truncated toward zero. False
// with a fault when the entry is not a number or a real has no 64-bit integer value.
bool integerField(const Value& map, const char* key, int64_t fallback, int64_t& out, std::string& fault) {
  const Value* v = map.find(key);
  out = fallback;
  if (!v) return true;
  if (const int32_t* i = v->ifInt32()) return out = *i, true;
  if (const int64_t* l = v->ifInt64()) return out = *l, true;
  if (const double* d = v->ifReal()) {
    double t = std::trunc(*d);
    // Casting a double outside the int64 range is undefined, so it is tested first. The upper
    // bound is exclusive because 2^63 itself does not fit; NaN and the infinities fail isfinite.
    // 2.9 gives 2 and -2.9 gives -2.
    if (std::isfinite(t) && t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
      out = static_cast<int64_t>(t);
      return true;
    }
  }
  fault = std::string("\"") + key + "\" is not an integer";
  return false;
}

// Unlike integerField, lets NaN and infinities through. An int64 beyond 2^53 may be rounded.
bool realField(const Value& map, const char* key, double fallback, double& out, std::string& fault) {
  const Value* v = map.find(key);
  out = fallback;
  if (!v) return true;
  if (const int32_t* i = v->ifInt32()) return out = *i, true;
  if (const int64_t* l = v->ifInt64()) return out = static_cast<double>(*l), true;
  if (const double* d = v->ifReal()) return out = *d, true;
  fault = std::string("\"") + key + "\" is not a number";
  return false;
}

// An absent key or an entry that is not a flag matches neither true nor false, so the `flag` asked
// for decides how a missing entry counts.
bool isExactly(const Value& map, const char* key, bool flag) {
  const Value* v = map.find(key);
  return v && v->ifFlag() && *v->ifFlag() == flag;
}

template <typename T>
Reading<T> faulted(std::string fault) {
  Reading<T> r;
  r.fault = std::move(fault);
  return r;
}

}  // namespace

// A 1920 by 1040 area at the origin with dpi 96 and scale 1 reads "1920x1040 @(0,0) dpi=96
// 배율=1.00".
std::string WorkArea::text() const {
  char scaleText[64];
  std::snprintf(scaleText, sizeof scaleText, "%.2f", scale);
  return std::to_string(w) + "x" + std::to_string(h) + " @(" + std::to_string(x) + "," + std::to_string(y) +
         ") dpi=" + std::to_string(dpi) + " 배율=" + scaleText;
}

Reading<WorkArea> readWorkArea(const Value& v) {
  // Not a map means no work area, without a fault. A map lacking some keys still gives one: with
  // only "w" set, the other integers are 0 and the scale is 1.
  if (!v.ifMap()) return {};
  WorkArea wa;
  std::string fault;
  if (!integerField(v, "x", 0, wa.x, fault) || !integerField(v, "y", 0, wa.y, fault) ||
      !integerField(v, "w", 0, wa.w, fault) || !integerField(v, "h", 0, wa.h, fault) ||
      !integerField(v, "dpi", 0, wa.dpi, fault) || !realField(v, "scale", 1.0, wa.scale, fault)) {
    return faulted<WorkArea>(fault);
  }
  return {wa, {}};
}

Reading<OverlayResult> readOverlayResult(const Value& answer) {
  // Null counts as a valid answer and gives a default result, not a fault.
  if (answer.isNull()) return {OverlayResult{}, {}};
  if (!answer.ifMap()) return faulted<OverlayResult>("setOverlay answered " + engine::describe(answer));
  OverlayResult r;
  r.ok = isExactly(answer, "ok", true);
  const Value* how = answer.find("how");
  if (!how || how->isNull()) {
    r.how = "?";
  } else if (const std::string* s = how->ifText()) {
    r.how = *s;
  } else {
    return faulted<OverlayResult>("\"how\" is not a text");
  }
  // Stands in for an absent "workArea", so that case takes readWorkArea's path for anything but a
  // map and leaves the area unset.
  static const Value kNone;
  const Value* wa = answer.find("workArea");
  Reading<WorkArea> area = readWorkArea(wa ? *wa : kNone);
  if (!area.fault.empty()) return faulted<OverlayResult>(area.fault);
  r.workArea = area.value;
  return {r, {}};
}

// Null stays distinct from false: it gives neither a flag nor a fault.
Reading<bool> readFlagAnswer(const Value& answer) {
  if (answer.isNull()) return {};
  if (const bool* b = answer.ifFlag()) return {*b, {}};
  return faulted<bool>("expected a flag, got " + engine::describe(answer));
}

Reading<CursorPos> readCursorPos(const Value& answer) {
  if (answer.isNull()) return {};
  if (!answer.ifMap()) return faulted<CursorPos>("getCursor answered " + engine::describe(answer));
  CursorPos c;
  std::string fault;
  if (!realField(answer, "x", 0.0, c.x, fault) || !realField(answer, "y", 0.0, c.y, fault) ||
      !integerField(answer, "err", 0, c.err, fault)) {
    return faulted<CursorPos>(fault);
  }
  // The defaults differ on purpose of the tests: `inside` needs an explicit true, while `ok` is
  // lost only by an explicit false. A map with just "x" and "y" gives inside false and ok true.
  c.inside = isExactly(answer, "inside", true);
  c.ok = !isExactly(answer, "ok", false);
  return {c, {}};
}

Reading<Region> readRegion(const Value& answer) {
  if (!answer.ifMap()) return {};
  Region r;
  std::string fault;
  if (!integerField(answer, "x", 0, r.x, fault) || !integerField(answer, "y", 0, r.y, fault) ||
      !integerField(answer, "w", 0, r.w, fault) || !integerField(answer, "h", 0, r.h, fault)) {
    return faulted<Region>(fault);
  }
  // A missing "w" or "h" falls back to 0 and so also ends here, as no region and no fault.
  if (r.w <= 0 || r.h <= 0) return {};
  return {r, {}};
}

// Accepts a byte list or a list of integers, keeping the low 8 bits of each: 255 and -1 both give
// 0xFF. One element of another type discards the whole capture, while an empty list gives empty
// bytes, not nullopt.
std::optional<engine::Bytes> readCapture(const Value& answer) {
  if (const engine::Bytes* b = answer.ifBytes()) return *b;
  const engine::List* list = answer.ifList();
  if (!list) return std::nullopt;
  engine::Bytes out;
  out.reserve(list->size());
  for (const Value& e : *list) {
    if (const int32_t* i = e.ifInt32()) {
      out.push_back(static_cast<uint8_t>(*i));
    } else if (const int64_t* l = e.ifInt64()) {
      out.push_back(static_cast<uint8_t>(*l));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace overlay_protocol
