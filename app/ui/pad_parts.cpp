/*
 * Paints the small controls of a drawing panel by hand: round icon buttons, colour swatches, size
 * and background buttons, a pill tag and a slider. Each button's sizeHint() and paintEvent() work
 * from the same measures, so the two must change together. The buttons' looks are pushed in by
 * setters that return early when nothing changed. The slider keeps apart a value set from outside,
 * which is silent, and a move by mouse or keys, which emits moved() and then released() once let
 * go.
 */
#include "app/ui/pad_parts.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/ui/draw_canvas.h"
#include "app/ui/widgets.h"

namespace pad_parts {

namespace {

constexpr QRgb kActiveFace = 0xFFF6C85F;
constexpr QRgb kChecker = 0xFFE2D9C7;
constexpr QRgb kTagFill = 0xFFDFF3D6;
constexpr QRgb kTagLine = 0xFF9CC98C;
constexpr QRgb kTagText = 0xFF3F8A2C;
constexpr double kSwatch = 28, kSwatchLift = 3, kSwatchShadow = 1.5, kSwatchMs = 120;
constexpr double kSizeCircle = 32, kSizeSpace = 2;
constexpr double kTile = 28, kTileSpace = 2.5, kTileRadius = 7, kTileShadow = 1.5;

QFont tagFont() {
  return ui::roundFont(10.5, 700);
}

}  // namespace

// ---- IconButton ----

IconButton::IconButton(Icon icon, double iconSize, const QString& tip, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _iconSize(iconSize) {
  setTip(tip);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // Tab can focus it but a click cannot, so the keyboard stays with whatever had it.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setIcon(Icon icon) {
  if (icon == _icon) return;
  _icon = icon;
  update();
}

void IconButton::setColour(QRgb colour) {
  if (colour == _colour) return;
  _colour = colour;
  update();
}

void IconButton::setTint(std::optional<QRgb> tint) {
  if (tint == _tint) return;
  _tint = tint;
  update();
}

void IconButton::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  update();
}

void IconButton::setTip(const QString& tip) {
  setToolTip(tip);
  setAccessibleName(tip);
}

QSize IconButton::sizeHint() const {
  const int side = int(std::ceil(_iconSize + 12));
  return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double r = std::min(face.width(), face.height()) / 2;
  if (_active) {
    p.setPen(QPen(pal::c(pal::ink), metrics::outline));
    p.setBrush(pal::c(kActiveFace));
    p.drawRoundedRect(face.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
  } else if (_tint) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(*_tint));
    p.drawRoundedRect(face, r, r);
  }
  if (isEnabled() && (underMouse() || isDown())) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, isDown() ? 0.14 : 0.07));
    p.drawRoundedRect(face, r, r);
  }
  const QRectF box(QPointF(width() / 2.0 - _iconSize / 2, height() / 2.0 - _iconSize / 2),
                   QSizeF(_iconSize, _iconSize));
  icons::paint(p, _icon, box, pal::c(_colour));
}

// ---- Swatch ----

Swatch::Swatch(const QColor& colour, QWidget* parent) : QAbstractButton(parent), _colour(colour) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Swatch::setSelected(bool selected) {
  if (selected == isChecked()) return;
  setChecked(selected);
  _lift.to(selected ? 1 : 0, kSwatchMs);
}

QSize Swatch::sizeHint() const {
  // Room for the lift above and the shadow beside and below.
  return {int(std::ceil(kSwatch + kSwatchShadow)), int(std::ceil(kSwatch + kSwatchLift + kSwatchShadow))};
}

void Swatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = std::clamp(_lift.value(), 0.0, 1.0);
  const double line = 1.2 + (2.5 - 1.2) * t;
  // Half the line is taken off on each side, so the outer edge stays 28 across while the line
  // thickens. At rest the disc spans 3 to 31 from top to bottom; fully lifted, 0 to 28.
  const QRectF disc(line / 2, kSwatchLift * (1 - t) + line / 2, kSwatch - line, kSwatch - line);
  if (t > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, t));
    p.drawEllipse(disc.translated(kSwatchShadow, kSwatchShadow));
  }
  p.setBrush(_colour);
  p.setPen(QPen(pal::c(pal::ink), line));
  p.drawEllipse(disc);
}

// ---- SizeButton ----

SizeButton::SizeButton(double size, QWidget* parent) : QAbstractButton(parent), _size(size) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SizeButton::setLook(bool selected, double diameter, const QColor& fill, bool ring) {
  // Called on every change of the document, strokes included: only a real change repaints.
  if (selected == isChecked() && diameter == _diameter && fill == _fill && ring == _ring) return;
  setChecked(selected);
  _diameter = diameter;
  _fill = fill;
  _ring = ring;
  update();
}

QSize SizeButton::sizeHint() const {
  const int side = int(kSizeCircle + 2 * kSizeSpace);
  return {side, side};
}

void SizeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(kSizeSpace + 0.75, kSizeSpace + 0.75, kSizeCircle - 1.5, kSizeCircle - 1.5);
  p.setPen(QPen(pal::c(isChecked() ? pal::ink : pal::faint), metrics::outline));
  p.setBrush(pal::c(isChecked() ? pal::highlight : pal::white));
  p.drawEllipse(circle);
  const double d = _diameter;
  const QPointF c = circle.center();
  p.setBrush(_fill);
  if (_ring) {
    p.setPen(QPen(pal::c(pal::muted), 1));
    // The ring's line is 1 wide, so its radius is half a pixel less than the plain dot's: for a
    // diameter of 10, 4.5 plus half the line is 5 again.
    p.drawEllipse(c, d / 2 - 0.5, d / 2 - 0.5);
  } else {
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, d / 2, d / 2);
  }
}

// ---- BgTile ----

BgTile::BgTile(Kind kind, QWidget* parent) : QAbstractButton(parent), _kind(kind) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BgTile::setLook(bool current, std::optional<QColor> colour, bool transparent) {
  if (current == isChecked() && colour == _colour && transparent == _transparent) return;
  setChecked(current);
  _colour = std::move(colour);
  _transparent = transparent;
  update();
}

QSize BgTile::sizeHint() const {
  const int side = int(std::ceil(kTile + 2 * kTileSpace));
  return {side, side};
}

void BgTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool current = isChecked();
  const double line = current ? 2.4 : 1.2;
  // The outline grows inwards: at 2.4 the path starts at 3.7 and is 25.6 wide, at 1.2 it starts at
  // 3.1 and is 26.8 wide, and both have their outer edge at 2.5.
  const QRectF face =
      QRectF(kTileSpace, kTileSpace, kTile, kTile).adjusted(line / 2, line / 2, -line / 2, -line / 2);
  QPainterPath path;
  path.addRoundedRect(face, kTileRadius, kTileRadius);
  if (current) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::ink));
    p.drawPath(path.translated(kTileShadow, kTileShadow));
  }
  const QRectF inner = QRectF(kTileSpace, kTileSpace, kTile, kTile);
  // An "other" tile with no colour yet shows the colour wheel and an add icon; with one it shows
  // that colour and an edit icon.
  const bool wheel = _kind == Kind::other && !_colour;
  if (wheel) {
    // One clockwise turn from three o'clock (Qt's conical gradient runs the other way).
    QConicalGradient g(face.center(), 0);
    const QRgb stops[] = {0xFFE4572E, 0xFFF6C85F, 0xFF6AA84F, 0xFF4FC1C6,
                          0xFF2E86AB, 0xFF7B5EA7, 0xFFF4A6C1, 0xFFE4572E};
    // Eight stops lie a seventh of a turn apart, placed from 1 down to 0: the second one sits at
    // 6/7. The first and last colours are the same, so the seam does not show.
    for (int i = 0; i < 8; ++i)
      g.setColorAt(1 - i / 7.0, pal::c(stops[i]));
    p.fillPath(path, g);
  } else if (_kind == Kind::none && _transparent) {
    p.fillPath(path, pal::c(pal::white));
  } else {
    p.fillPath(path, _colour.value_or(pal::c(pal::white)));
  }

  if (_kind == Kind::none && _transparent) {
    p.save();
    // The checker's square corners reach past the tile's rounded ones and are cut here.
    p.setClipPath(path);
    paintMiniChecker(p, QRectF(inner.center() - QPointF(12, 12), QSizeF(24, 24)));
    p.restore();
  } else if (_kind == Kind::none) {
    p.setFont(ui::roundFont(9, 800));
    p.setPen(pal::c(pal::muted));
    p.drawText(inner, Qt::AlignCenter, QStringLiteral("종이"));
  } else if (_kind == Kind::other) {
    const bool dark = draw_pad::isDarkBg(_colour);
    const QRectF icon(inner.center() - QPointF(7.5, 7.5), QSizeF(15, 15));
    icons::paint(p, wheel ? Icon::add : Icon::edit, icon, pal::c(dark ? pal::white : pal::ink));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pal::c(pal::ink), line));
  p.drawPath(path);
}

// ---- painted pieces ----

void paintMiniChecker(QPainter& p, const QRectF& box) {
  // A box of 24 gives cells of 6. Only cells where row plus column is even are painted; the other
  // eight show what lies under them, which is why BgTile fills itself white first.
  const double cw = box.width() / 4, ch = box.height() / 4;
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(kChecker));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if ((r + c) % 2 == 0) p.drawRect(QRectF(box.left() + c * cw, box.top() + r * ch, cw, ch));
  p.restore();
}

double tagWidth(const QString& text) {
  // Must give what paintTag() returns, so that space can be kept before painting: a gap of 5, then
  // the text with 6 on each side. Text 20 wide gives 37.
  return 5 + QFontMetricsF(tagFont()).horizontalAdvance(text) + 12;
}

double paintTag(QPainter& p, double x, double centreY, const QString& text) {
  const QFontMetricsF fm(tagFont());
  const double w = fm.horizontalAdvance(text) + 12, h = fm.height() + 2;
  const QRectF pill(x + 5, centreY - h / 2, w, h);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pal::c(kTagLine), 1));
  p.setBrush(pal::c(kTagFill));
  p.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), h / 2, h / 2);
  p.setFont(tagFont());
  p.setPen(pal::c(kTagText));
  p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text);
  p.restore();
  return 5 + w;
}

// ---- Slider ----

Slider::Slider(double max, TrackPainter paintTrack, QWidget* parent)
    : QWidget(parent), _max(max), _paintTrack(std::move(paintTrack)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Slider::setValue(double value) {
  // During a drag the user's hand decides: a value sent back by a listener of moved() would
  // otherwise pull the knob away. It is dropped, not kept for later.
  if (_held) return;
  value = std::clamp(value, 0.0, _max);
  if (value == _value) return;
  _value = value;
  update();
}

void Slider::setInset(double inset) {
  _inset = inset;
  update();
}

void Slider::setTrackHeight(double height) {
  _trackHeight = height;
  updateGeometry();
  update();
}

QSize Slider::sizeHint() const {
  return {160, 32};
}

QRectF Slider::_track() const {
  // The width never falls below 1, as _valueAt() divides by it. A slider 160 wide with an inset of
  // 12 has a track of 136.
  return QRectF(_inset, height() / 2.0 - _trackHeight / 2, std::max(1.0, width() - 2 * _inset), _trackHeight);
}

double Slider::_valueAt(double x) const {
  const QRectF t = _track();
  // On a track from 12 that is 136 wide, with a maximum of 40, x 80 gives (80 - 12) / 136 = 0.5
  // and so 20; an x beyond either end gives 0 or 40.
  return std::clamp((x - t.left()) / t.width(), 0.0, 1.0) * _max;
}

void Slider::_moveTo(double value) {
  value = std::clamp(value, 0.0, _max);
  if (value != _value) {
    _value = value;
    update();
  }
  // Sent even when the value is unchanged, so a press right on the knob is still followed by a
  // moved().
  emit moved(_value);
}

void Slider::_let() {
  // Mouse release, hiding and keys all come here; the check makes one hold end in one released().
  if (!_held) return;
  _held = false;
  update();
  emit released();
}

void Slider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF t = _track();
  // A maximum of 0 leaves the knob at the left end instead of dividing by 0.
  const double f = _max > 0 ? _value / _max : 0;
  if (_paintTrack) _paintTrack(p, t, f);
  const QPointF c(t.left() + f * t.width(), t.center().y());
  if (_held) {
    p.setPen(Qt::NoPen);
    // Ink's own alpha is masked off and replaced by a faint one. At either end of the track the
    // halo reaches 15 beyond it, so a smaller inset cuts it off.
    p.setBrush(pal::c(0x22000000 | (pal::ink & 0xFFFFFF)));
    p.drawEllipse(c, 15, 15);
  }
  p.setPen(QPen(pal::c(pal::ink), metrics::outline));
  p.setBrush(pal::c(pal::white));
  p.drawEllipse(c, 8.5, 8.5);
}

void Slider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Set before _moveTo(), so setValue() calls from the first moved() are already ignored.
  _held = true;
  _moveTo(_valueAt(event->position().x()));
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
  if (_held) _moveTo(_valueAt(event->position().x()));
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) _let();
}

void Slider::keyPressEvent(QKeyEvent* event) {
  // A step is a hundredth of the range, 0.4 for a maximum of 40; going past an end is fine, since
  // _moveTo() clamps it.
  const double step = _max / 100;
  double to = _value;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      to -= step;
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      to += step;
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = _max;
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  // A key is a whole move: pressed, moved and let go.
  _held = true;
  _moveTo(to);
  _let();
}

void Slider::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hidden in mid-drag, the slider may never get the mouse release; without this it would stay
  // held and setValue() would do nothing.
  _let();
}

}  // namespace pad_parts
