// Seeds for mutating the codec's input: a few encoded values covering every kind, and the property that a
// decoded buffer is canonical.
#pragma once

#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/method_codec.h"

inline std::vector<engine::Bytes> fuzzSeeds() {
  using engine::Value;
  std::vector<Value> values = {
      Value(),
      Value::flag(true),
      Value::int32(-7),
      Value::int64(1LL << 40),
      Value::real(2.5),
      Value::text("폰드라크"),
      Value::bytes(engine::Bytes(200, 7)),
      Value::list({Value::int32(1), Value::list({Value::text("a"), Value()}), Value::map({})}),
      Value::map({{"on", Value::flag(true)},
                  {"alphaMode", Value::int32(2)},
                  {"workArea", Value::map({{"x", Value::int64(0)}, {"scale", Value::real(1.5)}})}}),
  };
  std::vector<engine::Bytes> seeds;
  for (const Value& v : values)
    seeds.push_back(*engine::encodeValue(v));
  seeds.push_back(*engine::encodeCall({"captureRegion", values.back()}));
  seeds.push_back(*engine::encodeReply(engine::MethodReply::error("e", "m", values[7])));
  return seeds;
}

// Decodes the buffer every way the seam reads bytes. Answers an empty text, or what went wrong: a value that
// decodes must encode back to the very same bytes.
inline std::string checkDecoding(const uint8_t* data, size_t size) {
  if (auto v = engine::decodeValue(data, size)) {
    auto again = engine::encodeValue(*v);
    if (!again) return "a decoded value does not encode";
    if (*again != engine::Bytes(data, data + size)) return "a decoded value encodes differently";
  }
  if (auto call = engine::decodeCall(data, size)) {
    auto again = engine::encodeCall(*call);
    if (!again || *again != engine::Bytes(data, data + size)) return "a decoded call encodes differently";
  }
  if (auto reply = engine::decodeReply(data, size)) {
    auto again = engine::encodeReply(*reply);
    if (!again || *again != engine::Bytes(data, data + size)) return "a decoded reply encodes differently";
  }
  return {};
}
