// A host behind the app's messenger: each channel answered by a script, every call recorded, and the host's
// own calls into the app's handlers.
#pragma once

#include <QMap>
#include <functional>
#include <string>
#include <vector>

#include "app/services/messenger.h"
#include "engine/method_codec.h"

class FakeMessenger final : public Messenger {
 public:
  using Script = std::function<Answer(const engine::MethodCall& call)>;

  FakeMessenger() { _before = Messenger::install(this); }
  ~FakeMessenger() override { Messenger::install(_before); }

  // The host answers calls on channel by script; a channel without one has no handler.
  void answer(const std::string& channel, Script script) { _scripts[channel] = std::move(script); }
  static Answer reply(const engine::MethodReply& r) { return {Outcome::answered, *engine::encodeReply(r)}; }
  static Answer success(engine::Value v) { return reply(engine::MethodReply::success(std::move(v))); }

  void send(const std::string& channel, engine::Bytes message, Done done) override {
    const std::optional<engine::MethodCall> call = engine::decodeCall(message);
    calls.push_back({channel, call ? *call : engine::MethodCall{}});
    const auto it = _scripts.find(channel);
    done(it == _scripts.end() ? Answer{Outcome::noHandler, {}} : it->second(calls.back().second));
  }
  void setHandler(const std::string& channel, Handler handler) override {
    _app[channel] = std::move(handler);
  }

  // The host calls the app: the reply it got, none while the app keeps it pending.
  std::optional<engine::MethodReply> hostCalls(const std::string& channel, const std::string& method) {
    const auto it = _app.find(channel);
    if (it == _app.end()) return std::nullopt;
    std::optional<engine::MethodReply> got;
    it->second(*engine::encodeCall({method, engine::Value()}), Reply([&got](Answer a) {
      if (a.outcome == Outcome::answered) got = engine::decodeReply(a.bytes);
    }));
    return got;
  }

  std::vector<std::pair<std::string, engine::MethodCall>> calls;

 private:
  Messenger* _before = nullptr;
  std::map<std::string, Script> _scripts;
  std::map<std::string, Handler> _app;
};
