#include "app/screens/live_video_layer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <cmath>
#include <utility>

#include "app/core/runtime.h"
#include "app/gfx/device_space.h"
#include "app/scene/floor_scene.h"
#include "app/scene/window_seen.h"
#include "app/screens/share_parts.h"

LiveVideoLayer::LiveVideoLayer(FloorScene& scene, Runtime& runtime, Feed feed, QWidget* parent)
    : QWidget(parent), _scene(scene), _runtime(runtime), _feed(std::move(feed)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  _seen = new WindowSeen(*this, [this] { _arm(); });
  if (_feed.changes) _feed.changes(this, [this] { _arm(); });
  _arm();
}

LiveVideoLayer::~LiveVideoLayer() {
  delete std::exchange(_seen, nullptr);
  _timer.cancel();
  // Gone with its tiles: no box is left behind to catch taps.
  for (qint64 uid : std::as_const(_placed))
    _scene.setVideoRect(int(uid), QRectF());
}

void LiveVideoLayer::_arm() {
  const bool active = _feed.entries && !_feed.entries().isEmpty();
  if (!active) {
    if (_timer.active() || !_tiles.isEmpty()) {
      _timer.cancel();
      rebuild();
    }
    return;
  }
  // Nobody sees it: no tiles to follow.
  if (!_seen || !_seen->seen()) {
    _timer.cancel();
    return;
  }
  if (!_timer.active()) {
    QPointer<LiveVideoLayer> self(this);
    _timer = _runtime.timers.every(kRepaintMs, [self] {
      if (self) self->rebuild();
    });
  }
  // Started, or a feed came or went: follow it now rather than at the next tick.
  rebuild();
}

void LiveVideoLayer::rebuild() {
  const QList<LiveTileEntry> entries = _feed.entries ? _feed.entries() : QList<LiveTileEntry>{};
  QList<LiveTile> tiles;
  QSet<qint64> placed;
  QRegion region;
  for (const LiveTileEntry& e : entries) {
    const std::optional<QPointF> head = _scene.charHead(int(e.uid));
    if (!head) continue;
    const QRectF box = share_parts::tileRect(head->x(), head->y(), width());
    _scene.setVideoRect(int(e.uid), box);
    placed.insert(e.uid);
    region += box.toAlignedRect();
    tiles.append(LiveTile{e, box});
  }
  for (qint64 uid : std::as_const(_placed))
    if (!placed.contains(uid)) _scene.setVideoRect(int(uid), QRectF());
  _placed = placed;
  _tiles = tiles;
  const QRegion left = _shape - region;
  _shape = region;
  _picture = QImage();
  // Only the tiles take the pointer; the floor beneath keeps the rest.
  setAttribute(Qt::WA_TransparentForMouseEvents, _tiles.isEmpty());
  if (_tiles.isEmpty())
    clearMask();
  else
    setMask(region);
  _repaintUnder(left);
  update();
}

void LiveVideoLayer::_repaintUnder(const QRegion& left) {
  QWidget* parent = parentWidget();
  if (left.isEmpty() || !parent || !isVisible()) return;
  // A smaller mask asks the parent to repaint what the tiles left, and Qt drops that where an opaque widget
  // (the floor's view) covers the parent: the tiles' pixels would stay there. The widgets under the layer
  // repaint it themselves.
  const QRegion inParent = left.translated(pos());
  for (QObject* o : parent->children()) {
    if (o == this) break;  // the rest lie above
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->isVisible() || w->isWindow()) continue;
    const QRegion under = inParent.translated(-w->pos()) & w->rect();
    if (!under.isEmpty()) w->update(under);
  }
}

void LiveVideoLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rebuild();
}

void LiveVideoLayer::paintEvent(QPaintEvent*) {
  if (_tiles.isEmpty()) return;
  // The tiles go down as one picture: painted straight through a paint's small clip, their anti-aliased
  // edges came out unlike those of a whole paint, and a line of other pixels stayed where the floor under
  // them moved.
  const double ratio = devicePixelRatioF();
  if (_picture.isNull() || _picture.devicePixelRatio() != ratio) {
    const QRectF bounds = QRectF(_shape.boundingRect());
    _pictureAt = QPoint(int(std::floor(bounds.left() * ratio)), int(std::floor(bounds.top() * ratio)));
    const QPoint end(int(std::ceil(bounds.right() * ratio)), int(std::ceil(bounds.bottom() * ratio)));
    _picture = QImage(QSize(end.x() - _pictureAt.x(), end.y() - _pictureAt.y()),
                      QImage::Format_ARGB32_Premultiplied);
    _picture.setDevicePixelRatio(ratio);
    _picture.fill(Qt::transparent);
    QPainter q(&_picture);
    q.setTransform(QTransform(ratio, 0, 0, ratio, -_pictureAt.x(), -_pictureAt.y()));
    // The own tile lies first in the list, so at the bottom.
    for (const LiveTile& t : std::as_const(_tiles))
      share_parts::paintTile(q, t.rect, t.entry.hasRenderer ? t.entry.frame : QImage(), t.entry.live);
  }
  QPainter p(this);
  DeviceSpace::drawImage(p, _pictureAt, _picture);
}

qint64 LiveVideoLayer::_tileAt(const QPointF& at) const {
  for (auto it = _tiles.crbegin(); it != _tiles.crend(); ++it)
    if (it->rect.contains(at)) return it->entry.uid;
  return 0;
}

void LiveVideoLayer::mousePressEvent(QMouseEvent* event) {
  _pressed = event->button() == Qt::LeftButton ? _tileAt(event->position()) : 0;
  event->setAccepted(_pressed != 0);
}

void LiveVideoLayer::mouseReleaseEvent(QMouseEvent* event) {
  const qint64 uid = _pressed;
  _pressed = 0;
  if (uid != 0 && _tileAt(event->position()) == uid && _feed.onTap) _feed.onTap(this, uid);
}
