// A synchronous broadcast: every listener gets each event inside the call that emits it.
//
// One way to tell listeners per layer. Below `ui`: a model (a relay, a store, the floor scene's change
//   notice and its reports) owns an EventStream per event type and offers `listen`, which answers a
//   Subscription. Delivery is synchronous, in the order the listeners began, inside the call that raised
//   the event. A listener keeps its Subscription as a member while it listens; dropping it ends the
//   listening, and it may outlive the model; one that hears several streams keeps them together.
// In `ui`, `screens` and `overlay`: Qt signals, where Qt's tie to the receiver's lifetime is the point; a
//   widget hears a model below it through the model's stream.
// No struct of std::function slots tells listeners. A std::function handed in only asks a question of, or
//   makes a request to, the one owner that answers it (a relay's send function, a sheet's hooks into the
//   session), never broadcasts. Two layers never meet through a global slot in a third: a high layer
//   asking another's object declares an interface in its own layer, and whoever makes both hands the
//   object down (desktop mode's DesktopFloor).
#pragma once

#include <functional>
#include <memory>
#include <vector>

template <class T>
class EventStream;

// Ends its listening when dropped (or cancelled); it may outlive the stream. One type for every event
// type, so that a listener of several streams keeps its subscriptions together.
class StreamSubscription {
  struct Link {
    bool live = true;
  };

 public:
  StreamSubscription() = default;
  StreamSubscription(StreamSubscription&&) noexcept = default;
  StreamSubscription& operator=(StreamSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      _link = std::move(other._link);
    }
    return *this;
  }
  StreamSubscription(const StreamSubscription&) = delete;
  StreamSubscription& operator=(const StreamSubscription&) = delete;
  ~StreamSubscription() { cancel(); }

  void cancel() {
    if (auto l = _link.lock()) l->live = false;
    _link.reset();
  }

 private:
  template <class T>
  friend class EventStream;
  explicit StreamSubscription(std::weak_ptr<Link> l) : _link(std::move(l)) {}
  std::weak_ptr<Link> _link;
};

template <class T>
class EventStream {
  struct Entry : StreamSubscription::Link {
    explicit Entry(std::function<void(const T&)> f) : fn(std::move(f)) {}
    std::function<void(const T&)> fn;
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

 public:
  using Subscription = StreamSubscription;

  [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) {
    auto e = std::make_shared<Entry>(std::move(fn));
    _entries.push_back(e);
    return Subscription(std::weak_ptr<StreamSubscription::Link>(e));
  }

  // Calls the listeners in the order they began. One that starts during the call hears the next
  // event; one cancelled during the call is not called any more.
  void publish(const T& event) {
    std::erase_if(_entries, [](const auto& e) { return !e->live; });
    const Entries now = _entries;
    for (const auto& e : now)
      if (e->live) e->fn(event);
  }

  int listeners() const {
    int n = 0;
    for (const auto& e : _entries)
      n += e->live ? 1 : 0;
    return n;
  }

 private:
  Entries _entries;
};
