// A host behind the app's messenger for desktop mode: every overlay call recorded by method, answered by
// a default per method or held pending until the test answers it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/services/messenger.h"
#include "engine/method_codec.h"
#include "engine/overlay_protocol.h"

// Puts itself in place as the Messenger on construction and hands the place back to the earlier
// one on destruction, so nested instances must go in reverse order. A call sent on the overlay
// channel is decoded and logged, then either parked until release() or answered at once by the
// function stored under its method name. Tests steer it through the public fields: flags and the
// cursor are read when a call is answered, not when the host is built. Events travel the other
// way, to the handler the app registered.
class FakeHost final : public Messenger {
 public:
  static constexpr char kChannel[] = "pondlark/overlay";

  struct Call {
    std::string method;
    engine::Value arguments;
    bool flag(const char* key) const { return overlay_protocol::readFlag(arguments, key, false); }
  };
  struct Held {
    std::string method;
    Done done;
  };

  FakeHost() {
    _before = Messenger::install(this);
    answers["setOverlay"] = [this](const Call& c) {
      const bool on = c.flag("on");
      // Only switching on can be refused, through overlayOk; switching off reports success
      // whatever that flag says.
      return overlay_protocol::overlayAnswer(on ? overlayOk : true, on ? "layered+accent" : "window",
                                             overlay_protocol::workAreaMap({0, 0, 1280, 800}, 96));
    };
    answers["setClickThrough"] = [](const Call& c) { return engine::Value::flag(c.flag("on")); };
    answers["setFocusable"] = [](const Call&) { return engine::Value::flag(true); };
    answers["isRemote"] = [this](const Call&) { return engine::Value::flag(remote); };
    answers["getCursor"] = [this](const Call&) { return overlay_protocol::cursorMap(cursor); };
  }
  ~FakeHost() override { Messenger::install(_before); }

  void send(const std::string& channel, engine::Bytes message, Done done) override {
    const std::optional<engine::MethodCall> mc = engine::decodeCall(message);
    // Another channel or an undecodable message gets noHandler and leaves no entry in calls.
    if (channel != kChannel || !mc) return done(Answer{Outcome::noHandler, {}});
    // Logged before the hold and answer lookups, so held calls and calls without an answer are
    // counted too.
    calls.push_back({mc->method, mc->arguments});
    // Only the key's presence matters: hold["isRemote"] = 0 still holds the call, and erasing the
    // key ends it.
    if (hold.count(mc->method)) {
      held.push_back({mc->method, std::move(done)});
      return;
    }
    const auto it = answers.find(mc->method);
    if (it == answers.end()) return done(Answer{Outcome::noHandler, {}});
    done(success(it->second(calls.back())));
  }
  void setHandler(const std::string& channel, Handler handler) override {
    handlers[channel] = std::move(handler);
  }

  static Answer success(engine::Value v) {
    return {Outcome::answered, *engine::encodeReply(engine::MethodReply::success(std::move(v)))};
  }
  // Answers the oldest held call as the default would.
  void release() {
    // Needs at least one held call. The entry leaves the queue before done runs, so a done that
    // sends or releases again sees the queue already moved on.
    Held h = std::move(held.front());
    held.pop_front();
    h.done(success(answers.at(h.method)(Call{h.method, {}})));
  }
  // The host calls the app (an event).
  void event(const std::string& method) {
    const auto it = handlers.find(kChannel);
    // An event sent before the app has registered its handler is dropped silently.
    if (it == handlers.end()) return;
    it->second(*engine::encodeCall({method, engine::Value()}), Reply([](Answer) {}));
  }

  // The methods called, in order, and the ones of one method.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
      out.push_back(c.method);
    return out;
  }
  std::vector<Call> of(const std::string& method) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.method == method) out.push_back(c);
    return out;
  }
  int count(const std::string& method) const { return int(of(method).size()); }

  bool overlayOk = true;
  bool remote = false;
  overlay_protocol::CursorReading cursor{0, 0, 900, 500, 1280, 800, 1.0, true, 0};
  std::map<std::string, std::function<engine::Value(const Call&)>> answers;
  std::map<std::string, int> hold;  // methods whose calls wait for release()
  std::deque<Held> held;
  std::vector<Call> calls;
  std::map<std::string, Handler> handlers;

 private:
  Messenger* _before = nullptr;
};
