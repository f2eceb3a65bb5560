// Method calls and their replies on a named channel, built on the message codec.
//
// A call is the method name as a text value followed by one argument value. A reply is empty for "not
// implemented"; otherwise its first byte says which: 0x00 and the result value, or 0x01 and the error's
// code (text value), message (text value) and details (any value).
#pragma once

#include <optional>
#include <string>

#include "engine/codec.h"
#include "engine/value.h"

namespace engine {

struct MethodCall {
  std::string method;
  Value arguments;
};

std::optional<Bytes> encodeCall(const MethodCall& call);
std::optional<MethodCall> decodeCall(const uint8_t* data, size_t size, std::string* error = nullptr);
inline std::optional<MethodCall> decodeCall(const Bytes& b, std::string* error = nullptr) {
  return decodeCall(b.data(), b.size(), error);
}

struct MethodReply {
  enum class Kind { success, error, notImplemented };

  Kind kind = Kind::notImplemented;
  Value result;               // success
  std::string code, message;  // error
  Value details;              // error

  static MethodReply success(Value v) { return {Kind::success, std::move(v), {}, {}, {}}; }
  static MethodReply error(std::string code, std::string message, Value details = {}) {
    return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static MethodReply notImplemented() { return {}; }

  friend bool operator==(const MethodReply& a, const MethodReply& b) {
    return a.kind == b.kind && a.result == b.result && a.code == b.code && a.message == b.message &&
           a.details == b.details;
  }
};

std::optional<Bytes> encodeReply(const MethodReply& reply);
std::optional<MethodReply> decodeReply(const uint8_t* data, size_t size, std::string* error = nullptr);
inline std::optional<MethodReply> decodeReply(const Bytes& b, std::string* error = nullptr) {
  return decodeReply(b.data(), b.size(), error);
}

}  // namespace engine
