/*
 * Paints and runs small paper-styled controls: buttons, a card, badges, dots, a tilted chip, a
 * spinner and a check row. Setters store state and ask for a repaint or a new layout, and the
 * paint handlers then draw from that state, several of them through paintFace. PaperButton first
 * packs its state into a ButtonLook, from which both its size and its picture are worked out. What
 * spins is repainted through Spin, which hangs a callback on the owner's Ticker and is switched by
 * show and hide events. Tap actions are copied before they run, because an action may replace
 * itself.
 */
#include "app/ui/widgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/ui/wrap_label.h"

// Zero and negative counts give an empty string. The cap itself is still shown in full: with a cap
// of 99, 99 gives "99" and 100 gives "99+".
QString widgets::badgeText(qint64 count, int cap) {
  if (count <= 0) return {};
  if (count > cap) return QString::number(cap) + QLatin1Char('+');
  return QString::number(count);
}

// Runs clockwise from the end of the top left corner. Qt measures arc angles anticlockwise from
// three o'clock, hence the -90 sweeps, and each arc starts exactly where the line before it ended.
// Radii are not clamped, so the two along one side must not add up to more than that side.
QPainterPath paper::rounded(const QRectF& r, double tl, double tr, double bl, double br) {
  QPainterPath p;
  p.moveTo(r.left() + tl, r.top());
  p.lineTo(r.right() - tr, r.top());
  p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  p.lineTo(r.right(), r.bottom() - br);
  p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  p.lineTo(r.left() + bl, r.bottom());
  p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  p.lineTo(r.left(), r.top() + tl);
  p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  p.closeSubpath();
  return p;
}

// The shadow is the same path moved right and down, drawn first so that the face covers it. The
// outline is centred on the path's edge, so half its width falls outside; callers inset their
// paths to keep that half within the widget.
void paper::paintFace(QPainter& p, const QPainterPath& face, QRgb fill, double shadow, double outline,
                      QRgb ink) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (shadow > 0) {
    p.setBrush(pal::c(ink));
    p.drawPath(face.translated(shadow, shadow));
  }
  p.setBrush(pal::c(fill));
  p.drawPath(face);
  if (outline > 0) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal::c(ink), outline));
    p.drawPath(face);
  }
  p.restore();
}

// Redraws the pixmap only when the key, the size or the pixel ratio changes, so the key must name
// everything else that paint reads. A picture that depends on something left out of the key would
// stay stale.
void paper::paintCached(QWidget& w, QPixmap& cache, QString& cacheKey, const QString& key,
                        const std::function<void(QPainter&)>& paint) {
  const double dpr = w.devicePixelRatioF();
  // The arg calls bind to the literal alone, so a percent sign inside the caller's key is left as
  // it is.
  const QString full = key + QStringLiteral("|%1x%2@%3").arg(w.width()).arg(w.height()).arg(dpr);
  if (full != cacheKey || cache.isNull()) {
    // The pixmap is sized in device pixels, rounded up: a widget 101 wide at a ratio of 1.5 gets
    // 152 pixels. Setting the ratio afterwards lets paint work in widget coordinates.
    cache = QPixmap(QSize(int(std::ceil(w.width() * dpr)), int(std::ceil(w.height() * dpr))));
    cache.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, and the faces do not cover the corners.
    cache.fill(Qt::transparent);
    QPainter p(&cache);
    paint(p);
    cacheKey = full;
  }
  QPainter out(&w);
  out.drawPixmap(0, 0, cache);
}

// Draws three quarters of a circle that turns once a second. The radius is cut by half the stroke
// so that the line's full width stays within size.
void paper::paintSpinner(QPainter& p, const QPointF& centre, double size, double stroke, const QColor& colour,
                         qint64 nowMs) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const double r = (size - stroke) / 2;
  // Qt counts arcs in sixteenths of a degree, and negative goes clockwise. At 1250 ms the
  // remainder is 250, which is 90 degrees, so the arc starts at -1440.
  const int start = -int((nowMs % 1000) * 360 / 1000) * 16;
  p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, 270 * 16);
  p.restore();
}

// Every real change raises the shared generation number, which makes an earlier callback answer
// false the next time it runs. Without it, a quick off and on would leave two callbacks repainting
// the same owner.
void Spin::setOn(bool on) {
  if (on == _on) return;
  _on = on;
  const int gen = ++*_gen;
  if (!on) return;
  Ticker* ticker = Ticker::of(_owner);
  if (!ticker) return;
  // The callback may outlive this Spin, so it holds the number weakly and touches the owner only
  // after the lock has succeeded.
  std::weak_ptr<int> alive = _gen;
  QWidget* owner = _owner;
  ticker->add(owner, [alive, gen, owner](qint64) {
    auto g = alive.lock();
    if (!g || *g != gen) return false;
    owner->update();
    return true;
  });
}

// Without a ticker the time stands at 0 and the arc rests at its starting angle.
qint64 Spin::nowMs() const {
  Ticker* t = Ticker::of(_owner);
  return t ? t->nowMs() : 0;
}

// ---- PaperButton ----

PaperButton::PaperButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!_onTap || _busy) return;
    const auto fn = _onTap;  // the action may replace it
    fn();
  });
  // With no action set yet, this leaves the button disabled until setAction is given one.
  _sync();
}

// An empty function is allowed and disables the button.
void PaperButton::setAction(std::function<void()> onTap) {
  _onTap = std::move(onTap);
  _sync();
}

void PaperButton::setLabel(const QString& label) {
  if (label == text()) return;
  setText(label);
  _sync();
}

void PaperButton::setIcon(Icon icon) {
  _icon = icon;
  _sync();
}

void PaperButton::setPrimary(bool primary) {
  _primary = primary;
  update();
}

void PaperButton::setSmall(bool small) {
  _small = small;
  _sync();
}

void PaperButton::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  _sync();
}

// Derives everything that hangs on the action, the busy flag and the contents. The button is
// enabled only with an action and while not busy. The geometry is refreshed too, since label,
// icon, small form and spinner all enter the size hint.
void PaperButton::_sync() {
  const bool enabled = bool(_onTap) && !_busy;
  if (!enabled) {
    // A button disabled in the middle of a press may not see the release, so the press is dropped
    // here and the sink goes straight back to 0.
    setDown(false);
    _press.set(0);
  }
  setEnabled(enabled);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A hidden button does not tick; showEvent starts the spinner if the button became busy while
  // hidden.
  _spin.setOn(_busy && isVisible());
  updateGeometry();
  update();
}

// Must run after the base class has handled an event, since that is what updates isDown.
void PaperButton::_syncPress() {
  const bool down = isEnabled() && isDown();
  _press.to(down ? 1 : 0, metrics::paperButton.pressMs, Ease::linear);
}

// One snapshot for both measuring and painting, so that the size hint and the picture agree on the
// contents.
paper::ButtonLook PaperButton::_look() const {
  paper::ButtonLook look;
  look.label = text();
  look.icon = _icon;
  look.primary = _primary;
  look.small = _small;
  look.enabled = isEnabled();
  look.busy = _busy;
  look.sink = _press.value();
  look.spinMs = _spin.nowMs();
  return look;
}

QSize PaperButton::sizeHint() const {
  return paper::buttonSize(_look());
}

// Lets a layout squeeze the button until only the ellipsis is left of its label, at unchanged
// height. The pixel taken off is the spare one buttonSize adds, so the ellipsis itself still fits.
QSize PaperButton::minimumSizeHint() const {
  paper::ButtonLook look = _look();
  look.label = QStringLiteral("…");
  return QSize(paper::buttonSize(look).width() - 1, sizeHint().height());
}

void PaperButton::paintEvent(QPaintEvent*) {
  // At rest the face is drawn once and then only copied: a button over the floor repaints every frame.
  const double s = _press.value();
  // A spinner or a half-finished press looks different on each frame, so caching it would only add
  // work. Just the two rest positions, 0 and 1, reach the cache.
  if (_busy || (s != 0 && s != 1)) {
    QPainter p(this);
    paper::paintButton(p, QRectF(rect()), _look());
    return;
  }
  // Holds each part of the look that can differ here; busy and the spinner's time are left out
  // because a busy button has already returned. A new field in ButtonLook that alters the picture
  // belongs in this key.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                          .arg(text())
                          .arg(int(_icon))
                          .arg(_primary)
                          .arg(_small)
                          .arg(isEnabled())
                          .arg(s);
  paper::paintCached(*this, _cache, _cacheKey, key,
                     [this](QPainter& p) { paper::paintButton(p, QRectF(rect()), _look()); });
}

namespace {

double buttonPadX(const paper::ButtonLook& look) {
  return look.small ? metrics::paperButton.padXSmall : metrics::paperButton.padX;
}
double buttonPadY(const paper::ButtonLook& look) {
  return look.small ? metrics::paperButton.padYSmall : metrics::paperButton.padY;
}
double buttonIcon(const paper::ButtonLook& look) {
  return look.small ? metrics::paperButton.iconSmall : metrics::paperButton.icon;
}
QFont buttonFont(const paper::ButtonLook& look) {
  return ui::roundFont(look.small ? metrics::paperButton.fontSmall : metrics::paperButton.font, 700);
}

}  // namespace

// Measures with the same paddings, font and gap as paintButton, so a button at this size shows its
// whole label. The shadow's depth is added once each way because it shows only on the right and at
// the bottom.
QSize paper::buttonSize(const ButtonLook& look) {
  const auto& m = metrics::paperButton;
  const QFontMetricsF fm(buttonFont(look));
  double lead = 0, leadH = 0;
  if (look.busy) {
    lead = m.spinner + m.gap;
    // The height keeps following the icon while the spinner stands in for it, so a button with an
    // icon does not change height when it becomes busy.
    leadH = look.icon != Icon::none ? buttonIcon(look) : m.spinner;  // the spinner takes the icon's place
  } else if (look.icon != Icon::none) {
    lead = buttonIcon(look) + m.gap;
    leadH = buttonIcon(look);
  }
  const double w = 2 * buttonPadX(look) + lead + fm.horizontalAdvance(look.label) + m.shadow + 1;
  const double h = 2 * buttonPadY(look) + std::max(fm.height(), leadH) + m.shadow;
  return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// Draws within box, moved there by translation, and shortens the label when the box is narrower
// than buttonSize asks for.
void paper::paintButton(QPainter& p, const QRectF& box, const ButtonLook& look) {
  const auto& m = metrics::paperButton;
  p.save();
  p.translate(box.topLeft());
  const double width = box.width(), height = box.height();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Multiplied into the painter's present opacity, so a caller that is already fading the button
  // keeps its fade.
  if (!look.enabled) p.setOpacity(p.opacity() * 0.5);
  const double s = look.sink;
  // The face travels towards its shadow as sink goes from 0 to 1, while the shadow stays put: the
  // face moves by shadow * s and the shadow path adds shadow * (1 - s), always one full depth
  // together. At 1 the two coincide and the shadow is skipped.
  const QRectF face(m.shadow * s + 0.75, m.shadow * s + 0.75, width - m.shadow - 1.5,
                    height - m.shadow - 1.5);
  QPainterPath shadowPath;
  shadowPath.addRoundedRect(face.translated(m.shadow * (1 - s), m.shadow * (1 - s)), m.radius, m.radius);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(pal::ink));
  if (s < 1) p.drawPath(shadowPath);
  QPainterPath facePath;
  facePath.addRoundedRect(face, m.radius, m.radius);
  paper::paintFace(p, facePath, look.primary ? pal::accent : pal::white, 0);

  const QColor inkColour = pal::c(look.primary ? pal::white : pal::ink);
  const QFont font = buttonFont(look);
  const QFontMetricsF fm(font);
  double lead = 0;
  if (look.busy)
    lead = m.spinner + m.gap;
  else if (look.icon != Icon::none)
    lead = buttonIcon(look) + m.gap;
  // What is left for the label after shadow, paddings and the icon or spinner, never below zero.
  const double room = std::max(0.0, width - m.shadow - 2 * buttonPadX(look) - lead + 1);
  const QString shown = fm.elidedText(look.label, Qt::ElideRight, room);
  const double contentW = lead + fm.horizontalAdvance(shown);
  // Icon and label are centred as one group on the face rather than on the box, so they sink along
  // with it.
  double x = face.center().x() - contentW / 2;
  const double cy = face.center().y();
  if (look.busy) {
    paper::paintSpinner(p, QPointF(x + m.spinner / 2, cy), m.spinner, m.spinnerStroke, inkColour,
                        look.spinMs);
    x += lead;
  } else if (look.icon != Icon::none) {
    const double icon = buttonIcon(look);
    icons::paint(p, look.icon, QRectF(x, cy - icon / 2, icon, icon), inkColour);
    x += lead;
  }
  p.setFont(font);
  p.setPen(inkColour);
  // The extra unit of width keeps rounding from cutting off the last glyph.
  p.drawText(QRectF(x, face.top(), fm.horizontalAdvance(shown) + 1, face.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  p.restore();
}

void PaperButton::mousePressEvent(QMouseEvent* event) {
  _cancelled = false;
  QAbstractButton::mousePressEvent(event);
  _syncPress();
}
void PaperButton::mouseMoveEvent(QMouseEvent* event) {
  // A pointer that left the button cancels the tap for good; Qt alone would press it again on return.
  if (_cancelled) return;
  QAbstractButton::mouseMoveEvent(event);
  // The base class lifts the button once the pointer is outside it, so a held left button on a
  // raised control means the pointer has left. Later moves then no longer reach the base class,
  // and the release finds the button up and gives no click.
  if ((event->buttons() & Qt::LeftButton) && !isDown()) _cancelled = true;
  _syncPress();
}
void PaperButton::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractButton::mouseReleaseEvent(event);
  _syncPress();
}
void PaperButton::keyPressEvent(QKeyEvent* event) {
  QAbstractButton::keyPressEvent(event);
  _syncPress();
}
void PaperButton::keyReleaseEvent(QKeyEvent* event) {
  QAbstractButton::keyReleaseEvent(event);
  _syncPress();
}
// Covers a button that became busy before it was visible, when _sync could not start the spinner.
void PaperButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  _spin.setOn(_busy);
}
void PaperButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  _spin.setOn(false);
}

// ---- PaperCard ----

PaperCard::PaperCard(QWidget* child, QWidget* parent) : QWidget(parent), _box(new QVBoxLayout(this)) {
  _box->setSpacing(0);
  _relayout();
  if (child) setChild(child);
}

// Takes over the new child and deletes the old one. The old child leaves the layout at once, but
// its deletion waits for the event loop, so one of its own handlers may make this call. Null
// leaves the card empty.
void PaperCard::setChild(QWidget* child) {
  if (_child == child) return;
  if (_child) {
    _box->removeWidget(_child);
    _child->deleteLater();
  }
  _child = child;
  if (child) _box->addWidget(child);
}

void PaperCard::setPadding(const QMarginsF& padding) {
  _padding = padding;
  _relayout();
}

void PaperCard::setMargin(const QMarginsF& margin) {
  _margin = margin;
  _relayout();
}

void PaperCard::setColor(QRgb color) {
  if (color == _color) return;
  _color = color;
  update();
}

void PaperCard::setOnTap(std::function<void()> onTap) {
  _onTap = std::move(onTap);
  setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The layout gets margin and padding together, while faceRect removes the margin alone. With a
// margin of 4 and a padding of 12 the face starts at 4 and the child at 16.
void PaperCard::_relayout() {
  const QMarginsF m = _margin + _padding;
  _box->setContentsMargins(qRound(m.left()), qRound(m.top()), qRound(m.right()), qRound(m.bottom()));
  update();
}

QRectF PaperCard::faceRect() const {
  return QRectF(rect()).marginsRemoved(_margin);
}

// The shadow is drawn outside the face, to the right and below, so it needs room in the margin
// there or the widget's edge cuts it off.
void PaperCard::paintEvent(QPaintEvent*) {
  const auto& m = metrics::paperCard;
  QPainter p(this);
  const QRectF face = faceRect().adjusted(0.75, 0.75, -0.75, -0.75);
  paper::paintFace(p, paper::rounded(face, m.rTopLeft, m.rTopRight, m.rBottomLeft, m.rBottomRight), _color,
                   m.shadow);
}

// A press that is not a tap on the face goes to the base class, which ignores it, so a widget
// further up can still handle it. That covers cards without an action and presses in the margin.
void PaperCard::mousePressEvent(QMouseEvent* event) {
  _pressed = _onTap && event->button() == Qt::LeftButton && faceRect().contains(event->position());
  if (!_pressed) QWidget::mousePressEvent(event);
}

// It counts as a tap only if the pointer is still on the face at release. The pressed flag is
// cleared before the action runs, so the action finds the card at rest.
void PaperCard::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = _pressed && faceRect().contains(event->position());
  _pressed = false;
  if (tap && _onTap) {
    const auto fn = _onTap;
    fn();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// ---- RoundIconButton ----

RoundIconButton::RoundIconButton(Icon icon, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), _icon(icon) {
  setTooltip(tooltip);
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  // Unlike PaperButton, this button stays enabled without an action; a click then does nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!_onTap) return;
    const auto fn = _onTap;
    fn();
  });
}

void RoundIconButton::setAction(std::function<void()> onTap) {
  _onTap = std::move(onTap);
}
void RoundIconButton::setIcon(Icon icon) {
  _icon = icon;
  update();
}
// The button has no text of its own, so the tooltip also serves as its accessible name.
void RoundIconButton::setTooltip(const QString& tooltip) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
}
void RoundIconButton::setBadge(qint64 badge) {
  if (badge == _badge) return;
  _badge = badge;
  update();
}
void RoundIconButton::setDot(bool dot) {
  _dot = dot;
  update();
}
void RoundIconButton::setDotColor(std::optional<QRgb> colour) {
  _dotColor = colour;
  update();
}

// Follows the order in paintEvent: a badge of 1 or more hides the dot. A badge of 120 gives "99+",
// and a badge of 0 with the dot set gives the bullet.
QString RoundIconButton::cornerText() const {
  if (_badge >= 1) return widgets::badgeText(_badge, 99);
  if (_dot) return QStringLiteral("•");
  return {};
}

// Only shrinks: factors are held between 0.1 and 1. The comparison comes after the clamp, so
// asking for 2 at full size changes nothing.
void RoundIconButton::setScale(double factor) {
  factor = std::clamp(factor, 0.1, 1.0);
  if (factor == _scale) return;
  _scale = factor;
  setFixedSize(sizeHint());
  update();
}

QSize RoundIconButton::sizeHint() const {
  const int a = int(std::round(metrics::roundIcon.area * _scale));
  return QSize(a, a);
}

void RoundIconButton::paintEvent(QPaintEvent*) {
  // A copy, since the scaling below writes into it and the shared metrics are constant.
  metrics::RoundIconMetrics m = metrics::roundIcon;
  if (_scale != 1) {
    // The badge's outline width is not in this list, so that line keeps its thickness at smaller
    // scales.
    for (double* v : {&m.area, &m.circle, &m.shadow, &m.icon, &m.badgeMin, &m.badgePad, &m.badgeRadius,
                      &m.badgeFont, &m.dot})
      *v *= _scale;
    // sizeHint rounds the scaled area to whole pixels, so the real width is used here. An area of
    // 44 at 0.8 would be 35.2 in a widget 35 wide, and the badge would hang over the edge.
    m.area = width();
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double inset = (m.area - m.circle) / 2;
  QPainterPath disc;
  disc.addEllipse(QRectF(inset, inset, m.circle, m.circle).adjusted(0.75, 0.75, -0.75, -0.75));
  // While held down, the disc moves onto the place of its shadow and is drawn without one. The
  // icon's centre is taken from the moved disc, so it follows.
  if (isDown()) disc.translate(m.shadow, m.shadow);
  paper::paintFace(p, disc, pal::card, isDown() ? 0 : m.shadow);
  const QPointF c = disc.boundingRect().center();
  icons::paint(p, _icon, QRectF(c.x() - m.icon / 2, c.y() - m.icon / 2, m.icon, m.icon), pal::c(pal::ink));

  if (_badge >= 1) {
    const QString t = widgets::badgeText(_badge, 99);
    const QFont f = ui::roundFont(m.badgeFont, 700);
    const QFontMetricsF fm(f);
    // Never narrower than badgeMin; a longer text widens the pill to the left, as its right edge
    // is fixed to the widget's.
    const double w = std::max(m.badgeMin, fm.horizontalAdvance(t) + 2 * m.badgePad);
    const double h = std::max(m.badgeMin, m.badgeFont * 1.1);
    const QRectF pill(m.area - w, 0, w, h);
    QPainterPath path;
    path.addRoundedRect(pill.adjusted(0.6, 0.6, -0.6, -0.6), m.badgeRadius, m.badgeRadius);
    paper::paintFace(p, path, pal::accent, 0, m.badgeOutline);
    p.setFont(f);
    p.setPen(pal::c(pal::white));
    p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, t);
  } else if (_dot) {
    const QRectF dot(m.area - m.dot, 0, m.dot, m.dot);
    QPainterPath path;
    path.addRoundedRect(dot.adjusted(0.6, 0.6, -0.6, -0.6), m.badgeRadius, m.badgeRadius);
    paper::paintFace(p, path, _dotColor.value_or(pal::accent), 0, m.badgeOutline);
  }
}

// ---- IconView ----

IconView::IconView(Icon icon, double size, QRgb colour, QWidget* parent)
    : QWidget(parent), _icon(icon), _size(size), _colour(colour) {
  setFixedSize(sizeHint());
  // Clicks pass through to whatever holds the icon, so it can sit inside a tappable widget.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(Icon icon) {
  if (icon == _icon) return;
  _icon = icon;
  update();
}

QSize IconView::sizeHint() const {
  const int s = int(std::ceil(_size));
  return QSize(s, s);
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  icons::paint(p, _icon, QRectF(rect()), pal::c(_colour));
}

// ---- StatusDot ----

StatusDot::StatusDot(bool online, double size, QWidget* parent)
    : QWidget(parent), _online(online), _size(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusDot::setOnline(bool online) {
  if (online == _online) return;
  _online = online;
  update();
}

// The four extra units are the halo's reach, 2 on each side: a dot of 8 takes 12. They are kept
// when offline too, so a change of status moves nothing in the layout.
QSize StatusDot::sizeHint() const {
  const int s = int(std::ceil(_size + 4));
  return QSize(s, s);
}

void StatusDot::paint(QPainter& p, const QPointF& centre, double size, bool online) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (online) {
    p.setBrush(pal::a(pal::online, 0.25));
    p.drawEllipse(centre, size / 2 + 2, size / 2 + 2);
  }
  p.setBrush(pal::c(online ? pal::online : pal::offline));
  p.drawEllipse(centre, size / 2, size / 2);
  p.restore();
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()).center(), _size, _online);
}

// ---- SectionTitle ----

SectionTitle::SectionTitle(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent), _row(new QHBoxLayout(this)) {
  _row->setContentsMargins(0, 0, 0, 8);
  _row->setSpacing(8);
  _title = ui::plainLabel(title, ui::roundFont(15.5, 800, -0.3), pal::ink);
  _title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The title takes all the spare width, which pushes the trailing widget to the right end.
  _row->addWidget(_title, 1);
  setTrailing(trailing);
}

void SectionTitle::setTitle(const QString& title) {
  _title->setText(title);
}

// Takes over the given widget and deletes the one it replaces. The early return matters: without
// it, passing the current widget again would delete it. Null just removes the old one.
void SectionTitle::setTrailing(QWidget* trailing) {
  if (_trailing == trailing) return;
  if (_trailing) _trailing->deleteLater();
  _trailing = trailing;
  if (trailing) _row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// ---- EmptyNote ----

EmptyNote::EmptyNote(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(6, 14, 6, 14);
  TextStyle style;
  style.size = 13;
  style.colour = pal::c(pal::muted);
  _label = new WrapLabel(text, style, this);
  _label->setAlignment(Qt::AlignCenter);
  box->addWidget(_label);
}

void EmptyNote::setText(const QString& text) {
  _label->setText(text);
}

QString EmptyNote::text() const {
  return _label->text();
}

// ---- BetaChip ----

namespace {
// Negative turns anticlockwise on screen; this is about 2.9 degrees.
constexpr double kChipTilt = -0.05;  // radians
}

BetaChip::BetaChip(double size, QWidget* parent) : QWidget(parent), _size(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The chip before tilting, used for both the size hint and the painting. Its padding grows with
// the font: at size 10 it is the text's width plus 10.4, by 15.4 high. The font here has to match
// the one in paintEvent.
QSizeF BetaChip::_chipSize() const {
  const QFontMetricsF fm(ui::roundFont(_size, 800, -0.2));
  return QSizeF(fm.horizontalAdvance(QStringLiteral("베타")) + 1.04 * _size, 1.2 * _size + 0.34 * _size);
}

// The upright box around the tilted chip, plus 2 spare. A chip of 40 by 15 needs 40.7 by 17.0,
// which rounds up to 41 by 17 and gives 43 by 19. The sine is taken as positive because the tilt
// is negative.
QSize BetaChip::sizeHint() const {
  const QSizeF s = _chipSize();
  const double c = std::cos(kChipTilt), sn = std::abs(std::sin(kChipTilt));
  return QSize(int(std::ceil(s.width() * c + s.height() * sn)) + 2,
               int(std::ceil(s.height() * c + s.width() * sn)) + 2);
}

void BetaChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QSizeF s = _chipSize();
  // With the origin at the widget's centre, the chip turns about its own middle and stays within
  // the size worked out above.
  p.translate(QRectF(rect()).center());
  p.rotate(kChipTilt * 180 / M_PI);
  const QRectF chip(-s.width() / 2, -s.height() / 2, s.width(), s.height());
  QPainterPath path;
  path.addRoundedRect(chip.adjusted(0.6, 0.6, -0.6, -0.6), 6, 6);
  paper::paintFace(p, path, pal::chip, 0, 1.2);
  p.setFont(ui::roundFont(_size, 800, -0.2));
  p.setPen(pal::c(pal::ink));
  p.drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("베타"));
}

// ---- Spinner ----

Spinner::Spinner(double size, double stroke, QRgb colour, QWidget* parent)
    : QWidget(parent), _size(size), _stroke(stroke), _colour(colour) {
  setFixedSize(sizeHint());
}

QSize Spinner::sizeHint() const {
  const int s = int(std::ceil(_size));
  return QSize(s, s);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paper::paintSpinner(p, QRectF(rect()).center(), _size, _stroke, pal::c(_colour), _spin.nowMs());
}

// The constructor does not start the spinning; it runs only between show and hide.
void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _spin.setOn(true);
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _spin.setOn(false);
}

// ---- TextButton ----

TextButton::TextButton(const QString& label, QRgb colour, QWidget* parent)
    : QAbstractButton(parent), _colour(colour) {
  setText(label);
  setAccessibleName(label);
  // Makes Qt repaint on enter and leave, which the hover tint needs because paintEvent reads
  // underMouse.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!_onTap) return;
    const auto fn = _onTap;
    fn();
  });
}

void TextButton::setAction(std::function<void()> onTap) {
  _onTap = std::move(onTap);
}

void TextButton::setColour(QRgb colour) {
  _colour = colour;
  update();
}

void TextButton::setTextStyle(double px, int weight, bool underline) {
  _px = px;
  _weight = weight;
  _underline = underline;
  updateGeometry();
  update();
}

QFont TextButton::_font() const {
  QFont f = ui::roundFont(_px, _weight);
  f.setUnderline(_underline);
  return f;
}

void TextButton::setIcon(Icon icon) {
  _icon = icon;
  updateGeometry();
  update();
}

// A quarter larger than the text, in whole pixels: text of 13 gives 16.
double TextButton::_iconSide() const {
  return _icon == Icon::none ? 0 : std::round(_px * 1.25);
}

// Leaves 12 at each side and 8 above and below the text. The 6 beside the icon is the same gap
// paintEvent uses.
QSize TextButton::sizeHint() const {
  const QFontMetricsF fm(_font());
  const double icon = _icon == Icon::none ? 0 : _iconSide() + 6;
  return QSize(int(std::ceil(fm.horizontalAdvance(text()) + icon + 24)), int(std::ceil(fm.height() + 16)));
}

void TextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  if (isEnabled() && (underMouse() || isDown())) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(_colour, isDown() ? 0.16 : 0.08));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
  p.setFont(_font());
  p.setPen(pal::c(_colour));
  const QFontMetricsF fm(_font());
  QRectF box(rect());
  if (_icon != Icon::none) {
    // Icon and label centred together.
    const double side = _iconSide(), gap = 6;
    // Capping the label keeps 4 free at each side. In a width of 100 with an icon of 16, a text of
    // 50 puts the icon at 14 and the label at 36; a text of 90 is cut to 70 and the icon starts at
    // 4.
    const double label = std::min(fm.horizontalAdvance(text()), width() - 8 - side - gap);
    const double x = (width() - side - gap - label) / 2;
    icons::paint(p, _icon, QRectF(x, (height() - side) / 2, side, side), pal::c(_colour));
    box = QRectF(x + side + gap, 0, label + 1, height());
  }
  // Without an icon the box is the whole widget, so 8 is held back for the sides; with one, the
  // box has already been narrowed.
  p.drawText(box,
             (_icon == Icon::none ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
             fm.elidedText(text(), Qt::ElideRight, box.width() - (_icon == Icon::none ? 8 : 0)));
}

// ---- PaperCheck ----

namespace {
constexpr double kCheckBox = 18, kCheckGap = 10, kCheckPadY = 8;
}

PaperCheck::PaperCheck(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), _subtitle(subtitle) {
  setCheckable(true);
  setText(title);
  setAccessibleName(title);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Title and subtitle wrap, so the height depends on the width; without this flag layouts would
  // not ask heightForWidth.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void PaperCheck::setSubtitle(const QString& subtitle) {
  _subtitle = subtitle;
  updateGeometry();
  update();
}

// Lays the title out in the column beside the box: a width of 200 leaves 172. The floor of 10
// keeps the limit positive in a very narrow widget. _subtitleLayout has to use the same column.
TextLayout PaperCheck::_titleLayout(double width) const {
  TextStyle style;
  style.size = 14;
  style.weight = 700;
  style.colour = pal::c(pal::ink);
  TextOptions o;
  o.maxWidth = std::max(10.0, width - kCheckBox - kCheckGap);
  return TextLayout(text(), style, o);
}

TextLayout PaperCheck::_subtitleLayout(double width) const {
  TextStyle style;
  style.size = 12;
  style.colour = pal::c(pal::muted);
  style.height = 1.3;
  TextOptions o;
  o.maxWidth = std::max(10.0, width - kCheckBox - kCheckGap);
  return TextLayout(_subtitle, style, o);
}

// The text counts as at least as tall as the box. A title of 17 alone gives 18 + 16 = 34; with a
// subtitle of 15.6 it is 34.6 + 16, rounded up to 51. The 2 between the texts must match
// paintEvent.
int PaperCheck::heightForWidth(int width) const {
  double h = _titleLayout(width).height();
  if (!_subtitle.isEmpty()) h += 2 + _subtitleLayout(width).height();
  return int(std::ceil(std::max(h, kCheckBox) + 2 * kCheckPadY));
}

// The huge width keeps the title from wrapping, to learn its natural length. The subtitle has no
// say in the width, and the height is taken at no less than 200 wide, so a short title does not
// make a long subtitle ask for a very tall row.
QSize PaperCheck::sizeHint() const {
  const int w = int(std::ceil(kCheckBox + kCheckGap + _titleLayout(1e6).width())) + 4;
  return QSize(w, heightForWidth(std::max(w, 200)));
}

void PaperCheck::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF box(0.75, kCheckPadY + 0.75, kCheckBox - 1.5, kCheckBox - 1.5);
  p.setPen(QPen(pal::c(pal::ink), metrics::outline));
  p.setBrush(pal::c(isChecked() ? pal::accent : pal::white));
  p.drawRoundedRect(box, 4, 4);
  if (isChecked()) icons::paint(p, Icon::check, box.adjusted(2, 2, -2, -2), pal::c(pal::white));
  const double x = kCheckBox + kCheckGap;
  const TextLayout title = _titleLayout(width());
  const double firstLine = title.lines().empty() ? kCheckBox : title.lines().front().height;
  // Centres the title's first line against the box: a line of 16 moves down by 1. A line taller
  // than the box starts at the padding instead of moving up.
  title.paint(p, QPointF(x, kCheckPadY + std::max(0.0, (kCheckBox - firstLine) / 2)));
  if (!_subtitle.isEmpty()) _subtitleLayout(width()).paint(p, QPointF(x, kCheckPadY + title.height() + 2));
}
