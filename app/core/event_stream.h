// A synchronous broadcast: every listener gets each event inside the call that emits it.
//
// One way to tell listeners per layer. Below `ui`: a model (a relay, a store, the floor scene) owns an
//   EventStream per event type and offers `listen`, which answers a Subscription. Delivery is synchronous,
//   in the order the listeners began, inside the call that raised the event. A listener keeps its
//   Subscription as a member while it listens; dropping it ends the listening, and it may outlive the model.
// In `ui`, `screens` and `overlay`: Qt signals, where Qt's tie to the receiver's lifetime is the point; a
//   widget hears a model below it through the model's stream.
// A std::function handed in only asks a question of, or makes a request to, the one owner that answers it
//   (a relay's send function, the scene's reports to Session), never broadcasts. Two layers never meet
//   through a global slot in a third: a high layer asking another's object declares an interface in its
//   own layer, and whoever makes both hands the object down (desktop mode's DesktopFloor).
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
