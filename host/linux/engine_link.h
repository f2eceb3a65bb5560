// The app as the host holds it: one running app started through the engine's C interface in a window of
// the host, the channel calls it makes with their pending answers, and the events the host sends it.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/method_codec.h"
#include "engine/pond_engine.h"

// The pending answer of one call of the app: given once, on the UI thread; dropped unanswered when it goes
// unused.
class PendingReply {
 public:
  PendingReply(const PondEngineApi* api, PondReply* reply) : _api(api), _reply(reply) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  void send(const engine::MethodReply& reply);

 private:
  const PondEngineApi* _api;
  PondReply* _reply;
};
using ReplyPtr = std::unique_ptr<PendingReply>;

class EngineLink {
 public:
  using CallHandler = std::function<void(const engine::MethodCall& call, ReplyPtr reply)>;

  // Starts the app in window; null when the interface is missing or the app cannot be started.
  static std::unique_ptr<EngineLink> start(const PondEngineApi* api, QWidget* window,
                                           const QStringList& args);
  ~EngineLink();
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  // Replaces the handler of the app's calls on the channel; an empty one removes it.
  void setChannelHandler(const char* channel, CallHandler handler);
  // Calls the app's method with null arguments, expecting no answer.
  void sendEvent(const char* channel, const char* method);
  // Calls fn once, after the next frame the app's view has drawn.
  void onNextFrame(std::function<void()> fn);
  void forceRedraw();

 private:
  EngineLink(const PondEngineApi* api, PondEngine* engine) : _api(api), _engine(engine) {}
  static void _onCall(void* user, const uint8_t* message, size_t size, PondReply* reply);
  static void _onFrame(void* user);

  struct Channel {
    EngineLink* link;
    CallHandler handler;
  };

  const PondEngineApi* _api;
  PondEngine* _engine;
  std::map<std::string, std::unique_ptr<Channel>> _channels;
  std::vector<std::function<void()>> _frames;
  std::vector<std::string> _args;
};
