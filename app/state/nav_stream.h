// The session's requests to show a page, for the home screen and the desktop strip.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/event_stream.h"

// What a request asks to show.
enum class NavKind {
  home,
  chat,
  chats,
  history,
  status,
  throw_,  // NOLINT(readability-identifier-naming): a keyword takes a trailing "_"
  share,
};

// A request to show a page.
struct NavRequest {
  NavKind kind = NavKind::home;
  qint64 uid = 0;  // for "throw" and "share"
  QString key;     // the conversation for "chat"
  bool operator==(const NavRequest&) const = default;

  // A request about a character on the floor right now; it is never kept for later.
  bool momentary() const { return kind == NavKind::throw_ || kind == NavKind::share; }
};

// A request reaches the listeners after the call that made it has returned (queued on the event
// loop). One made while nobody may hear it is kept, one at a time, until a listener takes it.
class NavStream {
 public:
  NavStream() = default;
  NavStream(const NavStream&) = delete;
  NavStream& operator=(const NavStream&) = delete;

  [[nodiscard]] EventStream<NavRequest>::Subscription listen(std::function<void(const NavRequest&)> fn) {
    return _stream.listen(std::move(fn));
  }
  int listeners() const { return _stream.listeners(); }

  // To the listeners there are when it is delivered; never kept.
  void publish(const NavRequest& r);
  // Published when someone can hear it now (signed in, with a listener); else kept in place of any
  // request kept before. Momentary requests are only ever published.
  void go(const NavRequest& r, bool signedIn);
  // The kept request, handed over once; none while signed out.
  std::optional<NavRequest> takePending(bool signedIn);
  // At a login: the kept request goes out when there is a listener.
  void publishPending();
  void dropPending() { _pending.reset(); }
  const std::optional<NavRequest>& pending() const { return _pending; }

 private:
  QObject _context;  // queued deliveries die with the stream
  EventStream<NavRequest> _stream;
  std::optional<NavRequest> _pending;
};
