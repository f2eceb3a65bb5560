// The layer above the page that owns bottom sheets, in-window dialogs and menus: each is a Popup whose
// result is awaited (co_await popup->result()), whose close may be refused, and which Esc or a tap beside
// it dismisses.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/anim.h"
#include "app/ui/icons.h"

class QScrollArea;
class OverlayHost;

struct PopupOptions {
  bool dismissible = true;  // Esc and a tap beside it ask it to close with no result
  bool grabber = false;     // sheets: the grabber bar above the content
  // Dialogs: no paper of their own; the content, up to this wide, keeps kBareEdge from the window's
  // edges. 0 for the paper box.
  int bareWidth = 0;
  static constexpr int kBareEdge = 18;
  int bareEdge = kBareEdge;
};

struct MenuEntry {
  QString label;
  std::any value;       // what the menu answers when this entry is chosen
  bool danger = false;  // drawn red
  Icon icon = Icon::none;
};

class Popup : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { sheet, dialog, menu };

  Kind kind() const { return _kind; }
  QWidget* content() const { return _content; }
  // The popup that holds w, or none.
  static Popup* of(const QWidget* w);

  // Closes with the result unless the close guard refuses; true when it closed.
  bool maybeClose(std::any result = {});
  // Closes with the result whatever the guard says: the owner's own decision.
  void finish(std::any result = {});
  // Asked before every close but finish(); false keeps the popup open.
  void setCloseGuard(std::function<bool()> mayClose) { _guard = std::move(mayClose); }
  void setDismissible(bool dismissible) { _options.dismissible = dismissible; }
  bool isOpen() const { return !_state->done; }
  // The frame around the content, in the popup's coordinates.
  QRect frameRect() const;

  struct State {
    bool done = false;
    std::any value;
    std::vector<std::coroutine_handle<>> waiters;
  };
  // co_await popup->result(): the value it closed with; empty after a dismissal or when it went away.
  struct Result {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    std::any await_resume() const { return state->value; }
  };
  Result result() const { return Result{_state}; }

  ~Popup() override;

 signals:
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class OverlayHost;
  Popup(OverlayHost* host, Kind kind, QWidget* content, PopupOptions options, QRect anchor = {});
  void _place();
  int _measureWidth(int width) const;
  void _step();
  void _focusFirst();

  Kind _kind;
  PopupOptions _options;
  QRect _anchor;  // menus: the anchor's rectangle in the host
  QWidget* _frame;
  QScrollArea* _scroll = nullptr;
  QPointer<QWidget> _content;
  QPointer<QWidget> _focusBefore;
  std::function<bool()> _guard;
  std::shared_ptr<State> _state = std::make_shared<State>();
  Anim _shown;
  bool _closing = false;
};

// The value of a popup's result as T, none when it holds something else or nothing.
template <class T>
std::optional<T> resultAs(const std::any& value) {
  if (const T* v = std::any_cast<T>(&value)) return *v;
  return std::nullopt;
}

class OverlayHost : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayHost(QWidget* parent = nullptr);

  // The page under the popups; it fills the host.
  void setBase(QWidget* base);
  QWidget* base() const { return _base; }
  // The host above w (w inside a popup included), or none.
  static OverlayHost* of(const QWidget* w);

  Popup* openSheet(QWidget* content, PopupOptions options = {});
  Popup* openDialog(QWidget* content, PopupOptions options = {});
  // A menu under anchor's right end; its result is the chosen entry's value (a QString).
  Popup* openMenu(QWidget* anchor, const QList<MenuEntry>& entries);

  // Open sheets, dialogs and menus: desktop mode reads this.
  int popupCount() const { return int(_open.size()); }
  Popup* top() const { return _open.empty() ? nullptr : _open.back().data(); }

 signals:
  void popupCountChanged(int count);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class Popup;
  Popup* _add(Popup* popup);
  void _closed(Popup* popup);

  QPointer<QWidget> _base;
  std::vector<QPointer<Popup>> _open;
};
