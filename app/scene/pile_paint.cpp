/*
 * Draws the piles of waiting cards, the labels around them and the delivery tag. For each pile,
 * paint() first asks its caller whether the cards are already put, then tries a kept picture from
 * still(), and falls back to drawing the cards live while any of them moves. The kept picture is
 * itself made by the live drawing routine, so a pile looks alike at rest and in motion. Labels are
 * drawn afresh over the cards on each pass. The pile state is only read here; the scene's update
 * moves the entries, and the numbers for steps and durations must agree with it.
 */
#include "app/scene/pile_paint.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/gfx/blur.h"
#include "app/gfx/device_space.h"
#include "app/scene/cast.h"
#include "app/scene/char_paint.h"
#include "app/scene/door.h"
#include "app/scene/item_paint.h"
#include "app/scene/labels.h"
#include "app/scene/piles.h"
#include "app/scene/scene_context.h"
#include "app/scene/smath.h"
#include "app/scene/stamps.h"

using namespace floor_scene;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr QRgb kInk = 0xFF4A3A36;
// The pile's slots in pile.cpp use the same 0.44 to set a card's height above the floor, so both
// must change together.
constexpr double kRest = 0.44;  // a card's size in the pile
// Goes with the slot rule of pile.cpp, where indices from 4 up share one place: a sixth card adds
// no height to the pile.
constexpr int kShown = 5;       // resting cards drawn at most

// A plain card of the art's size and colour, for the frame or two before its pixels are in.
void paintStandIn(QPainter& p, const PileArt& art) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(art.standIn));
  // Both shapes are centred on the origin in the art's own units, since the caller has already
  // moved, turned and scaled the painter. A ball of 60 by 50 gets a radius of 50 / 2 - 9 = 16.
  if (art.ball) {
    const double r = std::min(art.w, art.h) / 2 - 9;
    p.drawEllipse(QPointF(0, 0), r, r);
  } else {
    p.drawRoundedRect(QRectF(-art.w / 2 + 5, -art.h / 2 + 5, art.w - 10, art.h - 10), 2.5, 2.5);
  }
}

}  // namespace

// When putStill returns true, the cards count as drawn and only the tags are added; an empty
// function means that every pile is drawn here.
void PilePainter::paint(QPainter& p, const std::function<bool(int owner)>& putStill) {
  for (int owner : _piles.all().keys())
    if (const Pile* pile = _piles.find(owner)) {
      if (!putStill || !putStill(owner)) {
        QPoint at;
        if (const QImage* snap = still(p, *pile, at))
          DeviceSpace::drawImage(p, at, *snap);
        else
          _cards(p, *pile, _start(*pile));
      }
      _tags(p, *pile);
    }
  // Piles gone from the floor leave no pictures behind.
  std::erase_if(_snaps, [&](const auto& kept) { return !_piles.find(kept.first); });
}

// Index of the lowest resting card to draw, counted over all entries, leaving ones included. Seven
// entries give 2, so indices 2 to 6 show; five or fewer give 0.
int PilePainter::_start(const Pile& pile) {
  const int n = int(pile.entries.size());
  return n > kShown ? n - kShown : 0;
}

// Returns the pile's kept picture and sets its place in at, or returns null with at untouched when
// the pile must be drawn live. The pointer leads into _snaps, so it is good only until that pile's
// snap is dropped or redrawn.
const QImage* PilePainter::still(const QPainter& p, const Pile& pile, QPoint& at) {
  const double height = _ctx.height();
  const int n = int(pile.entries.size()), start = _start(pile);
  const QTransform device = DeviceSpace::transform(p);
  // A turned or sheared painter gets no picture; only moves and scales do.
  bool still = device.type() <= QTransform::TxScale && n > 0;
  for (const PileEntry& e : pile.entries)  // a leaving card is drawn wherever it lies in the pile
    still = still && !e.leaving && e.appear >= 1;
  if (!still) return nullptr;
  // Resting cards look the same frame after frame: one picture of them, drawn again once one has moved.
  Snap& snap = _snaps[pile.owner];
  // The transform and the floor height are part of the match, so scrolling, zooming or resizing
  // the scene makes a new picture.
  bool same = !snap.image.isNull() && snap.device == device && snap.floorY == height &&
              snap.cards.size() == size_t(n - start);
  for (int i = start; i < n && same; ++i) {
    const PileEntry& e = pile.entries[size_t(i)];
    const CardAt& c = snap.cards[size_t(i - start)];
    same = c.art == e.art.get() && (!e.art || c.image == e.art->image.cacheKey()) &&
           std::abs(c.x - e.x) < 0.01 && std::abs(c.y - e.y) < 0.01 && std::abs(c.rot - e.rot) < 0.0005;
  }
  if (!same) {
    QRectF bounds;
    snap.cards.clear();
    for (int i = start; i < n; ++i) {
      const PileEntry& e = pile.entries[size_t(i)];
      snap.cards.push_back(CardAt{e.art.get(), e.art ? e.art->image.cacheKey() : 0, e.x, e.y, e.rot});
      // Half the diagonal covers the card at whatever angle it lies.
      const double reach = e.art ? 0.5 * std::hypot(e.art->w, e.art->h) * kRest : 0;
      bounds |= QRectF(e.x - reach, e.y - reach, 2 * reach, 2 * reach);
      bounds |= QRectF(e.x - reach, height - 12, 2 * reach, 24);  // its shadow
    }
    snap.image = DeviceSpace::capture(
        p, bounds.adjusted(-8, -8, 8, 8), [&](QPainter& ahead) { _cards(ahead, pile, start); }, snap.at);
    snap.device = device;
    snap.floorY = height;
  }
  at = snap.at;
  return &snap.image;
}

void PilePainter::_cards(QPainter& p, const Pile& pile, int start) const {
  const double height = _ctx.height();
  const int n = int(pile.entries.size());
  for (int i = 0; i < n; ++i) {
    const PileEntry& e = pile.entries[size_t(i)];
    // Leaving cards pass this test even from below the shown five, so a buried card can be seen
    // flying out.
    if (!e.leaving && i < start) continue;  // only the top five resting cards show
    double x = e.x, y = e.y, r = e.rot, alpha = 1, g = kRest;
    const bool flying = e.leaving && e.delay <= 1e-9;  // the update counts a delay this small as over
    if (!flying) {
      if (e.appear < 1) g = kRest * (0.72 + 0.28 * smath::easeOutBack(e.appear));
    } else {
      // An arc up and into the friend, turning, shrinking and fading at the end.
      const double q = smath::clamp01(e.leaveT / 0.42);
      // Asked for on each draw, so the flight follows a friend who walks, while its start stays
      // where the card lay. At q = 0.5 the card is halfway there and 20.8 above the straight line.
      const QPointF target = _piles.flyTarget(pile.owner);
      const double k = smath::easeInOutCubic(q);
      x = e.fromX + (target.x() - e.fromX) * k;
      y = e.fromY + (target.y() - e.fromY) * k - 20.8 * std::sin(kPi * q);
      r = e.fromRot + 2.4 * q;
      // Opaque until q = 0.55, then fading slowly at first: at q = 0.775 fade is 0.5 and alpha
      // still 0.875.
      const double fade = smath::clamp01((q - 0.55) / 0.45);
      alpha = 1 - fade * fade * fade;
      g = kRest * (1 - 0.72 * q * q * q);
    }
    if (!e.art) continue;
    const double w = e.art->w, h = e.art->h;
    // The shadow lies on the floor whatever the card's height in the pile. A card marked as
    // leaving loses it at once, even while its delay still runs.
    if (!e.leaving && alpha > 0.05) {
      const double sw = 0.8 * w * g, sh = 2 * (0.1 * w * g + 1.4);
      paintGlow(p, QPointF(x, height - 1.2), sw / 2, sh / 2, QColor(30, 20, 30, 52), 2);
    }
    // In bands: a turned card's anti-aliased edges are many spans, which would wake the raster engine's
    // thread pool.
    const double reach = 0.5 * std::hypot(w, h) * g + 1;
    DeviceSpace::inBands(p, QRectF(x - reach, y - reach, 2 * reach, 2 * reach), DeviceSpace::kShapeRows,
                         [&](QPainter& b) {
                           b.save();
                           b.translate(x, y);
                           b.rotate(r * 180 / kPi);
                           b.scale(g, g);
                           b.setRenderHint(QPainter::SmoothPixmapTransform);
                           // Multiplied into the painter's own opacity, so a fade set by the
                           // caller still counts.
                           b.setOpacity(b.opacity() * smath::clamp01(alpha));
                           if (!e.art->image.isNull())
                             b.drawImage(QRectF(-w / 2, -h / 2, w, h), e.art->image);
                           else
                             paintStandIn(b, *e.art);
                           b.restore();
                         });
  }
}

void PilePainter::_tags(QPainter& p, const Pile& pile) {
  const double width = _ctx.width(), height = _ctx.height();
  const int n = int(pile.entries.size());
  // Cards already marked as leaving no longer count as waiting, though they are still drawn.
  const int waiting = int(
      std::count_if(pile.entries.begin(), pile.entries.end(), [](const PileEntry& e) { return !e.leaving; }));
  double a = _piles.anchor(pile.owner);
  double y0 = height;
  if (n > 0) {
    // Top of the stack, with the same 5.28 step and cap of 4 as the slots: three entries give
    // height - 34.56.
    y0 = height - 5.28 * std::min(n - 1, 4) - 24;
    // The labels follow the top card, which may still be gliding towards the anchor.
    a = pile.entries.back().x;
  }
  const Char* c = _cast.find(pile.owner);

  if (waiting > 0) {
    if (!_piles.doorHidesLabel(pile.owner)) {
      const TextLayout& text =
          _labels.pill(QStringLiteral("pile-count|%1").arg(pile.owner),
                       QString::number(waiting) + QStringLiteral("통 기다리는 중"), kInk, 10);
      const double lw = text.width() + 11.2, lh = text.height() + 4.8;
      double left = a - lw / 2;
      if (c && !c->door.inside) {
        // Clear of the friend standing beside it.
        const double hw = 0.5 * c->lookW() + 2.4;
        // The pill moves to the pile's side of the friend. With the friend at 100, hw 30, a pile
        // at 120 and a pill 80 wide, left goes from 80 to 130.
        if (a >= c->x)
          left = std::max(left, c->x + hw);
        else
          left = std::min(left + lw, c->x - hw) - lw;
      }
      // Clamped last, so staying inside the scene wins over keeping clear of the friend. The inner
      // max keeps the upper bound from falling below 2 in a narrow scene.
      left = smath::clampD(std::round(left), 2, std::max(width - lw - 2, 2.0));
      const double top = _pillTop(pile, lh);
      stampPill(p, QRectF(left, top, lw, lh), text, QPointF(left + 5.6, top + 2.4), _ctx.ratio());
      _labels.shown(text.text(), QRectF(left, top, lw, lh));
    }
    if (waiting > kShown) {
      // Eight waiting cards give "+3".
      const int more = waiting - kShown;
      const TextLayout& text = _labels.pill(QStringLiteral("pile-more|%1").arg(pile.owner),
                                            QStringLiteral("+") + QString::number(more), 0xFFFFFFFF, 9.5);
      const double ch = text.height() + 4, cw = std::max(text.width() + 7.2, ch);
      const double left = smath::clampD(std::round(a + 12.8), 2, std::max(width - cw - 2, 2.0));
      const double top = std::max(std::round(y0 + 1.6), 2.0);
      drawChip(p, QRectF(left, top, cw, ch), text);
      _labels.shown(text.text(), QRectF(left, top, cw, ch));
    }
  }

  if (pile.deliveredT > 0) {
    const TextLayout& text = _labels.pill(QStringLiteral("delivered"), QStringLiteral("전달됨"), kInk, 10);
    const double w = text.width() + 11.2, h = text.height() + 4.8;
    // The 1.5 must equal kDeliveredDur in pile.cpp. The pop's input reaches 1 after 0.22 · 1.5 =
    // 0.33 s, and the fade's input rises above 0 from 0.99 s on.
    const double q = smath::clamp01(pile.deliveredT / 1.5);  // 1 down to 0 over the tag's life
    const double pop = smath::easeOutBack((1 - q) / 0.22);
    const double fade = smath::easeInCubic((1 - q - 0.66) / 0.34);
    if (pop <= 0.001) return;  // not yet popped in
    QPointF at;
    if (c && c->door.inside) {
      const QRectF frame = _door.frame();
      at = QPointF(frame.center().x(), frame.top() - 6.4);
    } else if (!c) {
      at = _piles.flyTarget(pile.owner);
    } else {
      double lift = 8;
      // The pill is centred on its point, so half its height is added to clear the tag.
      if (const std::optional<double> tag = _chars.tagHeight(*c)) lift += *tag + 6 + h / 2;
      at = QPointF(c->headX, c->headY - lift);
    }
    // The same point as in the translate below; the reported rectangle grows with the pop and must
    // move with the drawing.
    const QPointF c0(std::round(at.x()), std::round(at.y() - 12.8 * (1 - q)));
    _labels.shown(text.text(), QRectF(c0.x() - pop * w / 2, c0.y() - pop * h / 2, pop * w, pop * h));
    p.save();
    p.translate(std::round(at.x()), std::round(at.y() - 12.8 * (1 - q)));
    p.scale(pop, pop);
    drawPill(p, QRectF(-w / 2, -h / 2, w, h), 1 - fade, 1.44);
    drawPillText(p, text, QPointF(-w / 2 + 5.6, -h / 2 + 2.4), 1 - fade);
    p.restore();
  }
}

// Top edge of a pile's count pill. The result is worked out from the piles alone, so the order in
// which they are painted doesn't matter.
double PilePainter::_pillTop(const Pile& pile, double lh) const {
  auto own = [&](const Pile& q) {
    const int n = int(q.entries.size());
    const double y0 = n > 0 ? _ctx.height() - 5.28 * std::min(n - 1, 4) - 24 : _ctx.height();
    return std::max(std::round(y0 - lh - 4.8), 2.0);
  };
  const std::optional<int> rank = _piles.doorRank(pile.owner);
  if (!rank || *rank == 0) return own(pile);
  // Piles in line at the door stand closer than a pill is wide: each pill goes above the one nearer the door.
  std::vector<const Pile*> line(size_t(*rank) + 1, nullptr);
  for (const auto& [owner, q] : _piles.all())
    if (const std::optional<int> r = _piles.doorRank(owner); r && *r <= *rank && !q->entries.empty())
      line[size_t(*r)] = q.get();
  // The huge start lets the first pile keep its own top. With lh 20 and own tops of 300, 300 and
  // 250, the results are 300, 277.6 and 250: a pill rises only as far as it has to.
  double top = 1e9;
  for (const Pile* q : line)
    if (q) top = std::min(own(*q), top - lh - 2.4);
  return std::max(top, 2.0);
}

// One pill with the total for the piles at the door, drawn only while they are combined. paint()
// doesn't call this, so the caller has to.
void PilePainter::paintDoorLabel(QPainter& p) {
  if (!_piles.doorCombined()) return;
  const int total = _piles.doorTotal();
  if (total == 0) return;
  const double width = _ctx.width(), height = _ctx.height();
  const TextLayout& text = _labels.pill(QStringLiteral("door-piles"),
                                        QString::number(total) + QStringLiteral("통 기다리는 중"), kInk, 10);
  const double w = text.width() + 11.2, h = text.height() + 4.8;
  const double x =
      smath::clampD(std::round(_door.frontX() - 42.144 - w / 2), 2, std::max(width - w - 2, 2.0));
  const double y = std::max(std::round(height - 38.4 - h), 2.0);
  stampPill(p, QRectF(x, y, w, h), text, QPointF(x + 5.6, y + 2.4), _ctx.ratio());
  _labels.shown(text.text(), QRectF(x, y, w, h));
}
