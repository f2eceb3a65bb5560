// Whether a widget can be seen: shown, in a window exposed on its screen (not minimised, unmapped or, where
// the system can tell, covered whole), with a call on every change.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class QWindow;

class WindowSeen final : public QObject {
 public:
  // changed runs whenever seen() may have changed: the widget shown or hidden, its window exposed or not.
  WindowSeen(QWidget& widget, std::function<void()> changed);

  bool seen() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _attach();

  QWidget& _widget;
  std::function<void()> _changed;
  QPointer<QWindow> _window;
};
