/*
 * Paints the count chip on the stack's top item and the row of pills under its open item.
 * Painting, measuring and recording the chip share one helper, so they agree on its box and text.
 * The pill row takes the open item and the position from the stack, and writes the boxes of the
 * enabled pills back into its state for the taps.
 */
#include "app/scene/stack_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/scene/items.h"
#include "app/scene/labels.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stack.h"

using namespace floor_scene;

namespace {

constexpr QRgb kInk = 0xFF4A3A36;
constexpr QRgb kPillFill = 0xFFFFFDF6;

// A small triangle in the ink at an opacity: tip at (tipX, cy), base upright at baseX.
void arrow(QPainter& p, double tipX, double baseX, double cy, double opacity) {
  constexpr double half = 3.3856;
  QPainterPath path;
  path.moveTo(tipX, cy);
  path.lineTo(baseX, cy - half);
  path.lineTo(baseX, cy + half);
  path.closeSubpath();
  QColor c = QColor::fromRgba(kInk);
  c.setAlphaF(float(smath::clamp01(opacity)));
  p.fillPath(path, c);
}

}  // namespace

int StackPainter::badgeCount(const Item& item) const {
  const int count = _stack.state().count;
  return item.stackTop && count >= 2 && !item.showSheet && !item.small_.isNull() ? count : 0;
}

// The text pointer is set only when a box comes back, so callers test the box before using it.
std::optional<QRectF> StackPainter::_badge(const Item& item, const TextLayout*& text) {
  const int count = badgeCount(item);
  if (count == 0) return std::nullopt;
  const double width = _ctx.width();
  text = &_labels.pill(QStringLiteral("stack-count"), QString::number(count), 0xFFFFFFFF, 10);
  // At least as wide as high, so a narrow digit does not squeeze the chip.
  const double ch = text->height() + 4, cw = std::max(ch, text->width() + 7.2);
  // In a scene 400 wide a chip 20 wide keeps its left edge between 2 and 378; the inner max holds
  // the upper limit at 2 or more in a very narrow scene.
  const double left =
      smath::clampD(item.x + item.smallW * item.zoom * 0.34, 2, std::max(2.0, width - cw - 2));
  const double top = std::max(item.y - item.smallH * item.zoom * 0.46 - 0.5 * ch, 2.0);
  return QRectF(std::round(left), std::round(top), cw, ch);
}

std::optional<QRectF> StackPainter::badgeRect(const Item& item) {
  const TextLayout* text = nullptr;
  return _badge(item, text);
}

void StackPainter::paintBadge(QPainter& p, const Item& item, bool note) {
  const TextLayout* text = nullptr;
  const std::optional<QRectF> box = _badge(item, text);
  if (!box) return;
  drawChip(p, *box, *text);
  if (note) _labels.shown(text->text(), *box);
}

void StackPainter::noteBadge(const Item& item) {
  const TextLayout* text = nullptr;
  if (const std::optional<QRectF> box = _badge(item, text)) _labels.shown(text->text(), *box);
}

void StackPainter::paintNav(QPainter& p) {
  StackState& s = _stack.state();
  const Item* open = _stack.navVisible();
  if (!open) {
    // The old boxes go with the pills, or taps would still land where nothing is painted.
    s.pills = {};
    return;
  }
  const double width = _ctx.width(), height = _ctx.height();
  const TextLayout& prev = _labels.pill(QStringLiteral("nav-prev"), QStringLiteral("이전"), kInk, 11);
  const TextLayout& next = _labels.pill(QStringLiteral("nav-next"), QStringLiteral("다음"), kInk, 11);
  const TextLayout& all = _labels.pill(QStringLiteral("nav-all"), QStringLiteral("모두 열기"), kInk, 11);
  // The index counts from 0, so the first of five items reads 1/5.
  const TextLayout& count =
      _labels.pill(QStringLiteral("nav-count"), QStringLiteral("%1/%2").arg(s.navIndex + 1).arg(s.nav.size()),
                   kPillFill, 11);

  const double ph = prev.height() + 9.6;
  const double wPrev = prev.width() + 23.2, wCount = count.width() + 16, wNext = next.width() + 23.2,
               wAll = all.width() + 17.6;
  // 20.16 is the sum of the gaps stepped over below, 5.6 + 5.6 + (5.6 + 3.36); change them
  // together, or the row sits off centre.
  const double total = wPrev + wCount + wNext + wAll + 20.16;
  double y = open->openRect.bottom() + 9.6;
  // With a height of 600 and pills 24 high, a row that would start below 572.8 moves up to there,
  // over the item if need be, then rounds to 573.
  if (y + ph > height - 3.2) y = std::max(height - ph - 3.2, 3.2);
  y = std::round(y);
  double x = smath::clampD(std::round(width / 2 - total / 2), 2, std::max(2.0, width - total - 2));

  auto pill = [&](double w, bool enabled, QRectF& stored, auto&& inside) {
    const QRectF r(std::round(x), y, w, ph);
    const double opacity = enabled ? 1 : 0.32;
    drawPill(p, r, opacity, 1.68, kPillFill);
    inside(r, opacity);
    // A disabled pill is still painted, faintly, but its empty box takes no taps.
    stored = enabled ? r : QRectF();
  };
  pill(wPrev, _stack.neighbor(-1) != 0, s.pills[0], [&](const QRectF& r, double o) {
    arrow(p, r.left() + 8.8, r.left() + 12.48, r.center().y(), o);
    drawPillText(p, prev, QPointF(r.left() + 14.4, r.top() + 4.8), o);
  });
  x += wPrev + 5.6;
  {
    // The counter is no button: its box goes to the labels, not into the stack's state.
    const QRectF r(std::round(x), y, wCount, ph);
    QColor fill = QColor::fromRgba(kInk);
    fill.setAlphaF(0.8f);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, ph / 2, ph / 2);
    p.restore();
    count.paint(p, QPointF(r.left() + 8, r.top() + 4.8));
    _labels.shown(count.text(), r);
  }
  x += wCount + 5.6;
  pill(wNext, _stack.neighbor(1) != 0, s.pills[1], [&](const QRectF& r, double o) {
    drawPillText(p, next, QPointF(r.left() + 8.8, r.top() + 4.8), o);
    const double base = r.left() + 8.8 + next.width() + 2.4;
    arrow(p, base + 3.68, base, r.center().y(), o);
  });
  x += wNext + 5.6 + 3.36;
  // Dimmed and without a box while open-all is already running.
  pill(wAll, !s.openAll, s.pills[2],
       [&](const QRectF& r, double o) { drawPillText(p, all, QPointF(r.left() + 8.8, r.top() + 4.8), o); });
}
