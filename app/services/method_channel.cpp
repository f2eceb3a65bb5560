/*
 * Encodes method calls for the current messenger, turns the answers into values or exceptions, and
 * does the reverse for the host's calls. A handler goes to the messenger that is current at that
 * moment: with none installed the request is ignored, and a messenger installed later does not
 * receive it.
 */
#include "app/services/method_channel.h"

#include "app/services/messenger.h"

ChannelMissing::ChannelMissing(const std::string& channel, const std::string& method)
    : std::runtime_error("no handler of " + method + " on " + channel) {}

// The base class is built first, so its text reads both parameters before they are moved into the
// members.
ChannelCallError::ChannelCallError(std::string code_, std::string message_)
    : std::runtime_error(code_ + " " + message_), code(std::move(code_)), message(std::move(message_)) {}

QCoro::Task<engine::Value> MethodChannel::invoke(std::string method, engine::Value arguments) const {
  // Copied before the first suspension, so the code after the await does not read this object,
  // which may be a temporary.
  const std::string channel = _name;
  const std::optional<engine::Bytes> call = engine::encodeCall({method, std::move(arguments)});
  if (!call) throw ChannelFault("the call to " + method + " cannot be encoded");
  const Messenger::Answer answer = co_await Messenger::call(channel, *call);
  if (answer.outcome != Messenger::Outcome::answered) throw ChannelMissing(channel, method);
  std::string error;
  std::optional<engine::MethodReply> reply = engine::decodeReply(answer.bytes, &error);
  if (!reply) throw ChannelFault(method + " answered bytes that do not decode: " + error);
  switch (reply->kind) {
    case engine::MethodReply::Kind::success:
      co_return std::move(reply->result);
    case engine::MethodReply::Kind::error:
      throw ChannelCallError(reply->code, reply->message);
    case engine::MethodReply::Kind::notImplemented:
      break;
  }
  throw ChannelMissing(channel, method);
}

void MethodChannel::setCallHandler(std::function<engine::MethodReply(const engine::MethodCall&)> fn) const {
  Messenger* m = Messenger::current();
  if (!m) return;
  if (!fn) {
    m->setHandler(_name, {});
    return;
  }
  m->setHandler(_name, [fn = std::move(fn)](const engine::Bytes& message, Messenger::Reply reply) {
    const std::optional<engine::MethodCall> call = engine::decodeCall(message);
    const engine::MethodReply answer =
        call ? fn(*call) : engine::MethodReply::error("bad_call", "the call does not decode");
    if (std::optional<engine::Bytes> bytes = engine::encodeReply(answer)) {
      reply.send(std::move(*bytes));
    } else {
      // An answer that cannot be encoded still ends the call, as dropped.
      reply.drop();
    }
  });
}
