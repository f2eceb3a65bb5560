/*
 * Draws a voice note as a round play button, a strip of bars and a time label, and turns taps on
 * the button into play requests. The free functions hold the geometry, the painting and the step
 * from an item and the player's report to a VoiceRowState, so they work without a widget. VoiceRow
 * adds the hover and ripple state and asks its hooks for the playback at each paint; a player
 * change therefore only has to trigger a repaint.
 */
#include "app/ui/voice_row.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/core/launch.h"
#include "app/services/session_services.h"
#include "app/services/voice_io.h"

namespace {

const auto& kRow = metrics::voiceRow;

QFont labelFont() {
  return ui::roundFont(kRow.labelFont, 700);
}

// Measured once: every voice row of a long list is laid out with it, on either thread.
double labelHeight() {
  static const double kHeight = std::ceil(QFontMetricsF(labelFont()).height());
  return kHeight;
}

double stripWidth() {
  return kRow.bars * kRow.barWidth + (kRow.bars - 1) * kRow.barGap;
}

double columnHeight(bool compact) {
  return voice_ui::form(compact).strip + kRow.labelGap + labelHeight();
}

// The icons on a 24 × 24 grid, filled.
void paintIcon(QPainter& p, bool pause, const QRectF& box) {
  // The icon is fitted to the shorter side and centred; after the scale, the coordinates below are
  // grid units at any size.
  const double side = std::min(box.width(), box.height());
  p.save();
  p.translate(box.center() - QPointF(side / 2, side / 2));
  p.scale(side / 24.0, side / 24.0);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(pal::white));
  if (pause) {
    p.drawRect(QRectF(6, 5, 4, 14));
    p.drawRect(QRectF(14, 5, 4, 14));
  } else {
    const QPointF play[] = {{8, 5}, {8, 19}, {19, 12}};
    p.drawPolygon(play, 3);
  }
  p.restore();
}

}  // namespace

// Fractions are rounded, so states too close to tell apart share a key: progress 0.12341 and
// 0.12344 both give 0.1234.
QString VoiceRowState::key() const {
  return QStringLiteral("%1|%2|%3|%4|%5|%6,%7|%8|%9")
      .arg(seed)
      .arg(playing ? 1 : 0)
      .arg(progress, 0, 'f', 4)
      .arg(label)
      .arg(hovered ? 1 : 0)
      .arg(rippleAt.x(), 0, 'f', 1)
      .arg(rippleAt.y(), 0, 'f', 1)
      .arg(rippleSpread, 0, 'f', 3)
      .arg(rippleOpacity, 0, 'f', 3);
}

// ---- voice_ui ----

qint32 voice_ui::seedOf(const QString& itemId) {
  quint32 h = 2166136261u;  // FNV-1a over the UTF-8 bytes
  for (const char c : itemId.toUtf8()) {
    h ^= quint8(c);
    // Unsigned arithmetic wraps at 32 bits, as the hash needs. The signed result may be negative,
    // which barHeight allows for.
    h *= 16777619u;
  }
  return qint32(h);
}

// Derives a stable, random-looking height from the seed: 0.25 to about 0.94 of the strip. Seed
// 1000 at bar 2 gives 1000 / 3 + 14 = 347, digit 7, so 7 / 13 + 0.25 = 0.79.
double voice_ui::barHeight(qint32 seed, int i, double strip) {
  const qint64 k = qint64(seed) / (i + 1) + 7 * qint64(i);
  // The remainder of a negative number is negative in C++; adding 10 brings it back to 0..9. For
  // example, -319 gives -9, then 1.
  const qint64 digit = ((k % 10) + 10) % 10;
  return (double(digit) / 13.0 + 0.25) * strip;
}

bool voice_ui::barStrong(int i, double progress) {
  // Compares the bar's start, so progress 0 marks none and 1 marks all. Were there 20 bars, 0.5
  // would mark bars 0 to 9.
  return double(i) / kRow.bars < progress;
}

QString voice_ui::label(bool playing, qint64 positionMs, qint64 durMs, qint64 reportedMs) {
  if (!playing) return item_store::fmtDur(durMs);
  // A clip sent without its length would read "0:02 / 0:00"; the player's length is the better total.
  const qint64 total = durMs > 0 ? durMs : reportedMs;
  // With neither length known, only the position is shown.
  if (total <= 0) return item_store::fmtDur(positionMs);
  return item_store::fmtDur(positionMs) + QStringLiteral(" / ") + item_store::fmtDur(total);
}

VoiceRowState voice_ui::stateOf(const StoredItem& item, const VoicePlayback& now) {
  VoiceRowState s;
  s.seed = seedOf(item.id);
  // Means that the player's current id is this item's. The empty check keeps an item without an id
  // from matching a player that has none.
  s.playing = !item.id.isEmpty() && now.id == item.id;
  s.progress = s.playing ? VoicePlayer::progress(now.positionMs, now.durationMs, item.dur) : 0;
  s.label = label(s.playing, now.positionMs, item.dur, now.durationMs);
  return s;
}

const metrics::VoiceRowForm& voice_ui::form(bool compact) {
  return compact ? kRow.compact : kRow.normal;
}

double voice_ui::columnWidth(bool compact) {
  // Never narrower than the bars, so they can't run past the column.
  return std::max(form(compact).column, stripWidth());
}

QSizeF voice_ui::rowSize(bool compact) {
  const auto& f = form(compact);
  return QSizeF(f.button + kRow.gap + columnWidth(compact), std::max(f.button, columnHeight(compact)));
}

// Keeps the row at the left and centres it vertically: a row 40 high in a rect 60 high starts 10
// down. Painting and hit tests both start from here, so they agree.
QRectF voice_ui::rowRect(const QRectF& rect, bool compact) {
  const QSizeF size = rowSize(compact);
  return QRectF(QPointF(rect.left(), rect.top() + (rect.height() - size.height()) / 2), size);
}

QRectF voice_ui::buttonRect(const QRectF& rect, bool compact) {
  const QRectF row = rowRect(rect, compact);
  const double d = form(compact).button;
  return QRectF(row.left(), row.top() + (row.height() - d) / 2, d, d);
}

bool voice_ui::hitsButton(const QRectF& rect, bool compact, const QPointF& pos) {
  const QRectF b = buttonRect(rect, compact);
  const QPointF d = pos - b.center();
  // Tests the disc, not its square: on a button 40 wide a corner is about 28 from the centre,
  // beyond the radius of 20.
  return std::hypot(d.x(), d.y()) <= b.width() / 2;
}

void voice_ui::paintBars(QPainter& p, const QRectF& box, double progress, qint32 seed, const QColor& colour) {
  QColor strong = colour, faint = colour;
  // Replaces the colour's own alpha rather than scaling it.
  strong.setAlphaF(float(kRow.strong));
  faint.setAlphaF(float(kRow.faint));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < kRow.bars; ++i) {
    const double h = barHeight(seed, i, box.height());
    const QRectF bar(box.left() + i * (kRow.barWidth + kRow.barGap), box.center().y() - h / 2, kRow.barWidth,
                     h);
    // Held to half the bar's width and height, so that short bars stay well formed.
    const double r = std::min({kRow.barRadius, kRow.barWidth / 2, h / 2});
    p.setBrush(barStrong(i, progress) ? strong : faint);
    p.drawRoundedRect(bar, r, r);
  }
  p.restore();
}

void voice_ui::paintRow(QPainter& p, const QRectF& rect, QRgb colour, bool compact,
                        const VoiceRowState& state) {
  const auto& f = form(compact);
  const QRectF row = rowRect(rect, compact);
  const QRectF button = buttonRect(rect, compact);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);

  QPainterPath disc;
  disc.addEllipse(button);
  p.fillPath(disc, pal::c(colour));
  if (state.hovered || state.rippleOpacity > 0) {
    p.save();
    // Intersecting keeps a clip the caller has set, and the inner restore removes this one before
    // the icon and bars are drawn.
    p.setClipPath(disc, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    if (state.hovered) {
      p.setBrush(pal::a(pal::white, kRow.hoverOpacity));
      p.drawEllipse(button);
    }
    if (state.rippleOpacity > 0) {
      // At spread 1 the radius equals the button's diameter, so the ripple covers the whole disc
      // even from a press at its rim.
      const double radius = std::max(state.rippleSpread, 0.0) * f.button;
      p.setBrush(pal::a(pal::white, kRow.rippleOpacity * std::clamp(state.rippleOpacity, 0.0, 1.0)));
      // rippleAt is relative to the row's corner, so a state paints alike wherever the row lies.
      p.drawEllipse(row.topLeft() + state.rippleAt, radius, radius);
    }
    p.restore();
  }
  const double icon = f.button * kRow.iconRatio;
  paintIcon(p, state.playing,
            QRectF(button.center().x() - icon / 2, button.center().y() - icon / 2, icon, icon));

  const double columnW = columnWidth(compact);
  const double columnTop = row.top() + (row.height() - columnHeight(compact)) / 2;
  const double columnLeft = button.right() + kRow.gap;
  paintBars(p, QRectF(columnLeft, columnTop, columnW, f.strip), state.playing ? state.progress : 0,
            state.seed, pal::c(colour));

  const QFont font = labelFont();
  const QRectF labelBox(columnLeft, columnTop + f.strip + kRow.labelGap, columnW, labelHeight());
  p.setFont(font);
  p.setPen(pal::a(colour, kRow.labelOpacity));
  p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetricsF(font).elidedText(state.label, Qt::ElideRight, columnW));
  p.restore();
}

VoiceHooks voice_ui::hooksOf(std::shared_ptr<VoicePlayerService> player,
                             std::function<QCoro::Task<>(StoredItem item)> play) {
  VoiceHooks hooks;
  // The hooks hold the player weakly and so don't keep it alive. Once it is gone, playback reports
  // a default value and changes gives no subscription.
  std::weak_ptr<VoicePlayerService> p = player;
  hooks.playback = [p] {
    const std::shared_ptr<VoicePlayerService> now = p.lock();
    if (!now) return VoicePlayback{};
    return VoicePlayback{now->id(), now->positionMs(), now->durationMs()};
  };
  hooks.play = std::move(play);
  hooks.changes = changesOfListen([p](std::function<void()> fn) {
    const std::shared_ptr<VoicePlayerService> now = p.lock();
    if (!now) return std::shared_ptr<void>();
    return std::shared_ptr<void>(std::make_shared<StreamSubscription>(now->listen(std::move(fn))));
  });
  return hooks;
}

// ---- VoiceRow ----

VoiceRow::VoiceRow(VoiceHooks hooks, StoredItem item, QRgb colour, bool compact, QWidget* parent)
    : QWidget(parent), _hooks(std::move(hooks)), _item(std::move(item)), _colour(colour), _compact(compact) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setMouseTracking(true);
  // Tab reaches the row for the keyboard; a click doesn't take the focus.
  setFocusPolicy(Qt::TabFocus);
  if (_hooks.changes) _hooks.changes(this, [this] { update(); });
}

// The row's size depends on the compact flag and not on the item, so a repaint is enough and no
// new layout is needed.
void VoiceRow::setItem(StoredItem item) {
  if (item == _item) return;
  _item = std::move(item);
  update();
}

VoiceRowState VoiceRow::state() const {
  VoiceRowState s = voice_ui::stateOf(_item, _hooks.playback ? _hooks.playback() : VoicePlayback{});
  s.hovered = _hovered;
  // The press is stored in widget coordinates and turned into the row-relative ones that paintRow
  // expects.
  s.rippleAt = _pressAt - voice_ui::rowRect(QRectF(rect()), _compact).topLeft();
  s.rippleSpread = _spread.value();
  s.rippleOpacity = _fade.value();
  return s;
}

QRectF VoiceRow::buttonRect() const {
  return voice_ui::buttonRect(QRectF(rect()), _compact);
}

QSize VoiceRow::sizeHint() const {
  const QSizeF s = voice_ui::rowSize(_compact);
  return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void VoiceRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  voice_ui::paintRow(p, QRectF(rect()), _colour, _compact, state());
}

bool VoiceRow::_onButton(const QPointF& pos) const {
  return voice_ui::hitsButton(QRectF(rect()), _compact, pos);
}

void VoiceRow::mousePressEvent(QMouseEvent* event) {
  // Only the button takes a press; the rest of the row belongs to what holds it (a bubble opens the item).
  if (event->button() != Qt::LeftButton || !_onButton(event->position())) {
    // Passes the press on to the parent widget.
    event->ignore();
    return;
  }
  _pressing = true;
  _pressAt = event->position();
  // Starting from 0 lets a second press restart a ripple still under way. The fade stays at 1
  // until _release.
  _spread.set(0);
  _spread.to(1, kRow.rippleMs);
  _fade.set(1);
  update();
}

void VoiceRow::mouseMoveEvent(QMouseEvent* event) {
  const bool on = _onButton(event->position());
  if (on != _hovered) {
    _hovered = on;
    if (on)
      setCursor(Qt::PointingHandCursor);
    else
      unsetCursor();  // the holder's own cursor shows over the bars
    update();
  }
  // A pointer that leaves the button cancels the tap.
  if (_pressing && !on) _release();
  if (!_pressing) event->ignore();
}

void VoiceRow::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressing || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Ends the press before the tap runs. The position is tested again because the release may lie
  // off the button with no move event before it.
  _release();
  if (_onButton(event->position())) _tap();
}

void VoiceRow::leaveEvent(QEvent* event) {
  if (_hovered) {
    _hovered = false;
    update();
  }
  QWidget::leaveEvent(event);
}

void VoiceRow::keyPressEvent(QKeyEvent* event) {
  // The keys take the same path as a tap but show no ripple.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    _tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

void VoiceRow::_release() {
  _pressing = false;
  _fade.to(0, kRow.rippleMs);
}

void VoiceRow::_tap() {
  // Without a play hook a tap still ripples but starts nothing.
  if (!_hooks.play) return;
  launch(_hooks.play(_item), QStringLiteral("[voice] play"));
}
