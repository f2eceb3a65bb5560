// A synchronous broadcast: every listener gets each event inside the call that emits it.
//
// How the parts of the app tell their listeners:
// - A model (the item relay, the chat relay, a store, the floor scene's change notice) owns an EventStream
//   of its event type and offers `listen`, which answers a Subscription. Delivery is synchronous, in the
//   order the listeners began, inside the call that raised the event. A listener keeps its Subscription
//   as a member for as long as it listens; dropping it (or the listener) ends the listening, and it may
//   outlive the model.
// - Qt signals only where widgets listen to widgets (a button's clicked, a control's own changes), where
//   Qt's tie to the receiver's lifetime is the point.
// - A plain std::function slot only for a request to the one owner that acts on it (the send function a
//   relay is given, the scene's reports to Session), never for a broadcast.
#pragma once

#include <functional>
#include <memory>
#include <vector>

template <class T>
class EventStream {
  struct Entry {
    std::function<void(const T&)> fn;
    bool live = true;
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

 public:
  // Ends its listening when dropped (or cancelled); it may outlive the stream.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        cancel();
        _entry = std::move(other._entry);
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
      if (auto e = _entry.lock()) e->live = false;
      _entry.reset();
    }

   private:
    friend class EventStream;
    explicit Subscription(std::weak_ptr<Entry> e) : _entry(std::move(e)) {}
    std::weak_ptr<Entry> _entry;
  };

  [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) {
    auto e = std::make_shared<Entry>(Entry{std::move(fn)});
    _entries.push_back(e);
    return Subscription(e);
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
