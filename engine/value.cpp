/*
 * Implements key lookup, equality and the readable form of a Value. Equality and the readable form
 * both recurse through lists and maps, so nested values follow the same rules as outer ones.
 */
#include "engine/value.h"

#include <cstring>

namespace engine {

const Value* Value::find(std::string_view key) const {
  const Map* m = ifMap();
  if (!m) return nullptr;
  // Map's transparent comparator lets the view be searched without building a string. The pointer
  // handed out refers into this value's own map, so it lasts only as long as that entry.
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (const double* x = a.ifReal()) {
    const double* y = b.ifReal();
    // The variant's own comparison would use ==, under which NaN differs from itself. Reals nested
    // in lists and maps come back through this operator and get the same treatment.
    return std::memcmp(x, y, sizeof *x) == 0;
  }
  return a._store == b._store;
}

namespace {

void describeInto(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::null:
      out += "null";
      break;
    case Kind::flag:
      out += *v.ifFlag() ? "true" : "false";
      break;
    case Kind::int32:
      out += std::to_string(*v.ifInt32());
      break;
    case Kind::int64:
      out += std::to_string(*v.ifInt64()) + "L";
      break;
    case Kind::real:
      out += std::to_string(*v.ifReal());
      break;
    case Kind::text:
      out += "\"" + *v.ifText() + "\"";
      break;
    case Kind::bytes:
      out += "bytes[" + std::to_string(v.ifBytes()->size()) + "]";
      break;
    case Kind::list: {
      out += "[";
      bool first = true;
      for (const Value& e : *v.ifList()) {
        if (!first) out += ", ";
        first = false;
        describeInto(e, out);
      }
      out += "]";
      break;
    }
    case Kind::map: {
      out += "{";
      bool first = true;
      for (const auto& [key, e] : *v.ifMap()) {
        if (!first) out += ", ";
        first = false;
        out += key + ": ";
        describeInto(e, out);
      }
      out += "}";
      break;
    }
  }
}

}  // namespace

std::string describe(const Value& v) {
  std::string out;
  describeInto(v, out);
  return out;
}

}  // namespace engine
