// The message codec: one value as bytes and back.
//
// A value is a tag byte and its payload; numbers are little-endian, sizes and counts an unsigned LEB128 of
// at most five bytes in its shortest form:
//   0x00 null   0x01 true   0x02 false
//   0x03 int32 (4 bytes)   0x04 int64 (8 bytes)   0x05 real (IEEE 754 binary64, 8 bytes)
//   0x06 text: size, UTF-8 bytes         0x07 byte list: size, bytes
//   0x08 list: count, values             0x09 map: count, then per entry the key (size, UTF-8 bytes)
//                                                 and its value; keys strictly increasing in byte order
// Every value has exactly one encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/value.h"

namespace engine {

namespace tag {
inline constexpr uint8_t kNull = 0x00;
inline constexpr uint8_t kTrue = 0x01;
inline constexpr uint8_t kFalse = 0x02;
inline constexpr uint8_t kInt32 = 0x03;
inline constexpr uint8_t kInt64 = 0x04;
inline constexpr uint8_t kReal = 0x05;
inline constexpr uint8_t kText = 0x06;
inline constexpr uint8_t kBytes = 0x07;
inline constexpr uint8_t kList = 0x08;
inline constexpr uint8_t kMap = 0x09;
}  // namespace tag

// Lists and maps nest at most this deep; the outermost value is at depth 1.
inline constexpr int kMaxDepth = 128;

// Appends the value's bytes. Fails, leaving `out` as it was, when the value nests deeper than kMaxDepth,
// holds a text or key that is not UTF-8, or a size above 2^32 - 1.
bool appendValue(const Value& v, Bytes& out);
std::optional<Bytes> encodeValue(const Value& v);

// Reads one value starting at `pos` and moves `pos` past it. Never reads outside [data, data + size).
// On malformed bytes answers nothing, with a short reason in *error when given.
std::optional<Value> readValue(const uint8_t* data, size_t size, size_t& pos, std::string* error = nullptr);

// The whole buffer as exactly one value; bytes left over are an error.
std::optional<Value> decodeValue(const uint8_t* data, size_t size, std::string* error = nullptr);
inline std::optional<Value> decodeValue(const Bytes& b, std::string* error = nullptr) {
  return decodeValue(b.data(), b.size(), error);
}

}  // namespace engine
