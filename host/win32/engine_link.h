// What the host's overlay needs of the engine: a channel's calls with their pending answers, events to the
// app, and a redraw. The running engine provides it; tests put a fake in its place.
#pragma once

#include <functional>
#include <memory>

#include "engine/method_codec.h"

// The pending answer of one call from the app. Used once, on the UI thread; destroyed unused, it goes back
// to the app unanswered.
class PendingReply {
 public:
  virtual ~PendingReply() = default;
  virtual void send(const engine::MethodReply& reply) = 0;
};
using ReplyPtr = std::unique_ptr<PendingReply>;

class EngineLink {
 public:
  using CallHandler = std::function<void(const engine::MethodCall& call, ReplyPtr reply)>;

  virtual ~EngineLink() = default;
  // Replaces the channel's handler; an empty one removes it.
  virtual void setChannelHandler(const char* channel, CallHandler handler) = 0;
  // Calls the app's method with null arguments, expecting no answer.
  virtual void sendEvent(const char* channel, const char* method) = 0;
  virtual void forceRedraw() = 0;
};
