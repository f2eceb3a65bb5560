#include "app/screens/live_video_layer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>

#include "app/core/runtime.h"
#include "app/scene/floor_scene.h"
#include "app/screens/share_parts.h"

LiveVideoLayer::LiveVideoLayer(FloorScene& scene, Runtime& runtime, Feed feed, QWidget* parent)
    : QWidget(parent), _scene(scene), _runtime(runtime), _feed(std::move(feed)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  if (_feed.changes) _feed.changes(this, [this] { _arm(); });
  _arm();
}

LiveVideoLayer::~LiveVideoLayer() {
  _timer.cancel();
  // Gone with its tiles: no box is left behind to catch taps.
  for (qint64 uid : std::as_const(_placed))
    _scene.setVideoRect(int(uid), QRectF());
}

void LiveVideoLayer::_arm() {
  const bool active = _feed.entries && !_feed.entries().isEmpty();
  if (active && !_timer.active()) {
    QPointer<LiveVideoLayer> self(this);
    _timer = _runtime.timers.every(kRepaintMs, [self] {
      if (self && self->isVisible()) self->rebuild();
    });
    rebuild();
  } else if (!active && _timer.active()) {
    _timer.cancel();
    rebuild();
  } else if (active) {
    // A feed came or went: follow it now rather than at the next tick.
    rebuild();
  }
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
  // Only the tiles take the pointer; the floor beneath keeps the rest.
  setAttribute(Qt::WA_TransparentForMouseEvents, _tiles.isEmpty());
  if (_tiles.isEmpty())
    clearMask();
  else
    setMask(region);
  update();
}

void LiveVideoLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rebuild();
}

void LiveVideoLayer::paintEvent(QPaintEvent*) {
  if (_tiles.isEmpty()) return;
  QPainter p(this);
  // The own tile lies first in the list, so at the bottom.
  for (const LiveTile& t : std::as_const(_tiles))
    share_parts::paintTile(p, t.rect, t.entry.hasRenderer ? t.entry.frame : QImage(), t.entry.live);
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
