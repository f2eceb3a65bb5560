// One short message for a toast host, and the slot through which the session reaches the host shown now.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct ToastMsg {
  QString text;
  std::optional<QString> action;   // label of the action, none without one
  std::function<void()> onAction;  // run by the action
  bool bad = false;                // a failure: drawn red
  int durationMs = 3000;           // 3 s, 5 s with an action

  bool hasAction() const { return action.has_value() && bool(onAction); }
};

using ToastShow = std::function<void(const ToastMsg&)>;

struct ToastSlotCell {
  ToastShow show;
  quint64 id = 0;
};

// Holds the show function of one toast host. A host claims it while it lives; dropping the claim empties
// the slot only when no other host claimed it since.
class ToastSlot {
 public:
  using Show = ToastShow;

  class Claim {
   public:
    Claim() = default;
    Claim(Claim&&) noexcept = default;
    Claim& operator=(Claim&& other) noexcept {
      if (this != &other) {
        release();
        _cell = std::move(other._cell);
        _id = other._id;
      }
      return *this;
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { release(); }

    void release() {
      if (auto c = _cell.lock(); c && c->id == _id) *c = {};
      _cell.reset();
    }

   private:
    friend class ToastSlot;
    Claim(std::weak_ptr<ToastSlotCell> cell, quint64 id) : _cell(std::move(cell)), _id(id) {}
    std::weak_ptr<ToastSlotCell> _cell;
    quint64 _id = 0;
  };

  // Puts fn in the slot in place of whatever was there.
  [[nodiscard]] Claim claim(Show fn) {
    _cell->show = std::move(fn);
    _cell->id = ++_next;
    return Claim(_cell, _cell->id);
  }
  bool filled() const { return bool(_cell->show); }
  // False when the slot is empty.
  bool show(const ToastMsg& msg) const {
    if (!_cell->show) return false;
    const Show fn = _cell->show;  // the host may claim or release while it shows
    fn(msg);
    return true;
  }

 private:
  std::shared_ptr<ToastSlotCell> _cell = std::make_shared<ToastSlotCell>();
  quint64 _next = 0;
};
