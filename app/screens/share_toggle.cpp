/*
 * Mirrors the state of the two shares on one button. refresh() pulls a status through the given
 * callback, turns it into a look and hands that to the base button; it runs once at construction
 * and again on each change notice. In the compact form the base's painting is bypassed and the
 * cell is drawn from the stored look.
 */
#include "app/screens/share_toggle.h"

#include <QPainter>
#include <QPainterPath>

ShareToggleButton::ShareToggleButton(std::function<share_parts::ShareStatus()> status, Changes changes,
                                     std::function<void()> onTap, bool compact, QWidget* parent)
    : RoundIconButton(Icon::cast, QString(), parent), _status(std::move(status)), _compact(compact) {
  // _compact is set by now, which sizeHint() needs: compact gives 18 + 2 * 3 = 24 a side.
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_Hover);
  setAction(std::move(onTap));
  if (changes) changes(this, [this] { refresh(); });
  refresh();
}

void ShareToggleButton::refresh() {
  _look = share_parts::buttonLook(_status ? _status() : share_parts::ShareStatus{});
  setIcon(_look.icon);
  setTooltip(_look.tooltip);
  setDot(_look.active);
  update();
}

QSize ShareToggleButton::sizeHint() const {
  if (!_compact) return RoundIconButton::sizeHint();
  const int side = int(kCompactIcon) + 2 * kCompactPad;
  return {side, side};
}

void ShareToggleButton::paintEvent(QPaintEvent* event) {
  if (!_compact) {
    RoundIconButton::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF cell = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The active fill wins over hover and press, which leave no mark then.
  if (_look.active) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(kActiveFill));
    p.drawRoundedRect(cell, 7, 7);
  } else if (underMouse() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, isDown() ? 0.14 : 0.07));
    p.drawRoundedRect(cell, 7, 7);
  }
  const double s = kCompactIcon;
  const QPointF c = cell.center();
  icons::paint(p, _look.icon, QRectF(c.x() - s / 2, c.y() - s / 2, s, s),
               pal::c(_look.active ? pal::accent : pal::ink));
}
