// Shows one toast at a time near the top of its parent: a new one replaces the current one at once and
// restarts the time, each change cross-fades over 160 ms, and a toast without an action lets every
// pointer event through to what lies beneath.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "app/core/clock.h"
#include "app/core/toast_msg.h"
#include "app/ui/anim.h"

struct Runtime;

class ToastHost : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFadeMs = 160;
  static constexpr int kTop = 64, kSide = 16;
  // A toast shows at most this many lines, however long its text (another person's words among them).
  static constexpr int kMaxLines = 6;

  // appLevel: the host of the root view (else the desktop strip's); maxWidth 340 or 320.
  ToastHost(Timers& timers, bool appLevel, int maxWidth, QWidget* parent);

  bool appLevel() const { return _appLevel; }
  // Shows msg in place of any current one; its hide timer starts anew.
  void showMsg(const ToastMsg& msg);
  // The show function for the session's slot; it does nothing once the host is gone.
  ToastShow showFn();
  // Places toasts with their top at top and their right edge right pixels from the parent's right edge,
  // instead of centred near the top.
  void setCorner(int top, int right);
  // Puts showFn in the slot; the slot is emptied with the host unless another host claimed it since.
  void claim(ToastSlot& slot);

  const std::optional<ToastMsg>& current() const { return _msg; }
  // The box of the current toast and its action's tap area, in the host's coordinates.
  QRectF boxRect() const;
  QRectF actionRect() const;
  // Runs the current toast's action as a tap on it does.
  void tapAction();
  // The fade between the last two toasts, 0 (old) .. 1 (new).
  double fade() const { return _fade.value(); }
  // How many toasts were drawn: one replaced within the same turn is not.
  int renders() const { return _renders; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _set(std::optional<ToastMsg> msg);
  void _place();
  // Draws the current toast if it has not been drawn yet.
  void _settle() const;
  double _nowLeft() const;
  QPixmap _render(const ToastMsg& msg, QRectF& box, QRectF& action) const;

  Timers& _timers;
  bool _appLevel;
  int _maxWidth;
  std::optional<ToastMsg> _msg;
  std::optional<QPoint> _corner;  // top, right
  TimerHandle _hide;
  // The shown toast and the one fading out, each with its shadow margin; _now is drawn on first need.
  mutable QPixmap _now;
  QPixmap _old;
  mutable QRectF _box, _action;  // in the coordinates of _now's pixmap
  mutable bool _stale = false, _renderPosted = false;
  mutable int _renders = 0;
  Anim _fade;
  std::vector<ToastSlot::Claim> _claims;
  bool _pressedAction = false;
};
