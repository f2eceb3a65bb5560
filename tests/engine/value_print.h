// Values shown readably in test failures.
#pragma once

#include <ostream>

#include "engine/method_codec.h"
#include "engine/value.h"

namespace engine {

// GoogleTest finds PrintTo through the namespace of its argument, so both overloads must stay in
// engine beside the types they print.
inline void PrintTo(const Value& v, std::ostream* os) {
  *os << describe(v);
}

// Prints only the fields that belong to the reply's kind.
inline void PrintTo(const MethodReply& r, std::ostream* os) {
  switch (r.kind) {
    case MethodReply::Kind::success:
      *os << "success " << describe(r.result);
      break;
    case MethodReply::Kind::error:
      *os << "error " << r.code << " " << r.message << " " << describe(r.details);
      break;
    case MethodReply::Kind::notImplemented:
      *os << "not implemented";
      break;
  }
}

}  // namespace engine
