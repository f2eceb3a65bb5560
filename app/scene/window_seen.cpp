/*
 * Filters the events of both the widget and its native window: a widget event re-aims the filter
 * at the current window, and show, hide or expose events run the callback.
 */
#include "app/scene/window_seen.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

WindowSeen::WindowSeen(QWidget& widget, std::function<void()> changed)
    : QObject(&widget), _widget(widget), _changed(std::move(changed)) {
  _widget.installEventFilter(this);
  _attach();
}

bool WindowSeen::seen() const {
  return _widget.isVisible() && _window && _window->isExposed();
}

void WindowSeen::_attach() {
  QWindow* w = _widget.window()->windowHandle();
  // The handle is null until a native window exists, so a later Show tries again.
  if (w == _window) return;
  if (_window) _window->removeEventFilter(this);
  _window = w;
  if (w) w->installEventFilter(this);
}

bool WindowSeen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == &_widget && (type == QEvent::Show || type == QEvent::ParentChange)) _attach();
  // The window tells its new state before its expose event reaches it.
  if ((watched == _window && type == QEvent::Expose) ||
      (watched == &_widget && (type == QEvent::Show || type == QEvent::Hide))) {
    if (_changed) _changed();
  }
  // Returning false lets the watched object still handle the event.
  return false;
}
