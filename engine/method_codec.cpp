/*
 * Packs method calls and replies into bytes by placing encoded values one after another, and
 * unpacks them again. No separators are needed, because each readValue moves the shared position
 * to where the next value starts. The decoders demand that the last value ends exactly at the
 * buffer's end.
 */
#include "engine/method_codec.h"

namespace engine {

namespace {

constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kError = 0x01;

// Fills only an empty string, so a caller who wants these reasons passes one in empty. The callers
// drop the returned false through the comma and answer nullopt.
bool setError(std::string* error, std::string text) {
  if (error && error->empty()) *error = std::move(text);
  return false;
}

}  // namespace

std::optional<Bytes> encodeCall(const MethodCall& call) {
  Bytes out;
  if (!appendValue(Value::text(call.method), out) || !appendValue(call.arguments, out)) return std::nullopt;
  return out;
}

std::optional<MethodCall> decodeCall(const uint8_t* data, size_t size, std::string* error) {
  size_t pos = 0;
  auto name = readValue(data, size, pos, error);
  if (!name) return std::nullopt;
  if (!name->ifText()) return setError(error, "method name is not a text"), std::nullopt;
  auto args = readValue(data, size, pos, error);
  if (!args) return std::nullopt;
  if (pos != size) return setError(error, "bytes left after the call"), std::nullopt;
  return MethodCall{*name->ifText(), std::move(*args)};
}

// Empty bytes are a real reply here, meaning not implemented, while nullopt means the reply could
// not be encoded. Callers have to keep the two apart.
std::optional<Bytes> encodeReply(const MethodReply& reply) {
  Bytes out;
  switch (reply.kind) {
    case MethodReply::Kind::notImplemented:
      return out;
    case MethodReply::Kind::success:
      out.push_back(kSuccess);
      if (!appendValue(reply.result, out)) return std::nullopt;
      return out;
    case MethodReply::Kind::error:
      out.push_back(kError);
      if (!appendValue(Value::text(reply.code), out) || !appendValue(Value::text(reply.message), out) ||
          !appendValue(reply.details, out)) {
        return std::nullopt;
      }
      return out;
  }
  return std::nullopt;
}

std::optional<MethodReply> decodeReply(const uint8_t* data, size_t size, std::string* error) {
  // Has to come before data[0] is read, as an empty reply has no kind byte.
  if (size == 0) return MethodReply::notImplemented();
  // Skips the kind byte. For 00 01 the kind is success, and the value read at position 1 is the
  // flag true, ending at 2.
  size_t pos = 1;
  if (data[0] == kSuccess) {
    auto v = readValue(data, size, pos, error);
    if (!v) return std::nullopt;
    if (pos != size) return setError(error, "bytes left after the result"), std::nullopt;
    return MethodReply::success(std::move(*v));
  }
  if (data[0] != kError) return setError(error, "unknown reply kind"), std::nullopt;
  auto code = readValue(data, size, pos, error);
  if (!code) return std::nullopt;
  auto message = readValue(data, size, pos, error);
  if (!message) return std::nullopt;
  // Checked after both values are read, so a malformed message is reported ahead of a code of the
  // wrong type.
  if (!code->ifText() || !message->ifText())
    return setError(error, "error code or message not a text"), std::nullopt;
  auto details = readValue(data, size, pos, error);
  if (!details) return std::nullopt;
  if (pos != size) return setError(error, "bytes left after the error"), std::nullopt;
  return MethodReply::error(*code->ifText(), *message->ifText(), std::move(*details));
}

}  // namespace engine
