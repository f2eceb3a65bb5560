/*
 * Drives a checkable button's look from one number, _thumb, out of which paintEvent derives the
 * track colour and the thumb's place and size. A click toggles the state in nextCheckState and
 * slides the thumb there, while setChecked from code reaches checkStateSet, which puts the thumb
 * at its end at once.
 */
#include "app/ui/switch.h"

#include <QPainter>

#include "app/ui/tokens.h"

namespace {
constexpr double kTrackW = 48, kTrackH = 28, kSlideMs = 150;
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize Switch::sizeHint() const {
  // Leaves 2 px on every side of the track, 52 x 32 in all; paintEvent starts the track at (2, 2)
  // to match.
  return QSize(int(kTrackW) + 4, int(kTrackH) + 4);
}

void Switch::checkStateSet() {
  QAbstractButton::checkStateSet();
  if (_clicking)
    _thumb.to(isChecked() ? 1 : 0, kSlideMs, Ease::outCubic);
  else
    _thumb.set(isChecked() ? 1 : 0);
}

void Switch::nextCheckState() {
  // A click blocks checkStateSet while it toggles; the slide starts here.
  _clicking = true;
  QAbstractButton::nextCheckState();
  _clicking = false;
  _thumb.to(isChecked() ? 1 : 0, kSlideMs);
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const double t = _thumb.value();
  const QRectF track(2, 2, kTrackW, kTrackH);
  const QColor off = pal::c(pal::faint), on = pal::c(pal::online);
  const QColor fill = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t,
                                       off.greenF() + (on.greenF() - off.greenF()) * t,
                                       off.blueF() + (on.blueF() - off.blueF()) * t);
  p.setPen(QPen(pal::c(pal::ink), metrics::outline));
  p.setBrush(fill);
  p.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), kTrackH / 2, kTrackH / 2);
  // The thumb grows a little when on, as it slides.
  const double r = 7 + 3 * t;
  // The thumb's centre runs between the centres of the track's round ends: x = 16 at t = 0, x = 36
  // at t = 1.
  const double cx = track.left() + kTrackH / 2 + (kTrackW - kTrackH) * t;
  p.setPen(QPen(pal::c(pal::ink), 1.2));
  p.setBrush(pal::c(pal::white));
  p.drawEllipse(QPointF(cx, track.center().y()), r, r);
}
