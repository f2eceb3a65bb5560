// Method calls to the host on one named channel, and the app's answers to the host's calls on it. A call
// ends in the host's result or in one of three failures, kept apart because callers treat them apart.
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/method_codec.h"

// Nothing on the host's side takes the call: no handler on the channel, "not implemented", or a call left
// unanswered.
class ChannelMissing : public std::runtime_error {
 public:
  ChannelMissing(const std::string& channel, const std::string& method);
};

// The host answered with an error.
class ChannelCallError : public std::runtime_error {
 public:
  ChannelCallError(std::string code, std::string message);
  const std::string code, message;
};

// The host broke the channel's layout: bytes that do not decode, or an answer of the wrong kind.
class ChannelFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MethodChannel {
 public:
  explicit MethodChannel(std::string name) : _name(std::move(name)) {}
  const std::string& name() const { return _name; }

  // The host's result; throws ChannelMissing, ChannelCallError or ChannelFault.
  QCoro::Task<engine::Value> invoke(std::string method, engine::Value arguments = {}) const;
  // Answers each of the host's calls with fn's reply; an empty fn removes the handler.
  void setCallHandler(std::function<engine::MethodReply(const engine::MethodCall&)> fn) const;

 private:
  std::string _name;
};
