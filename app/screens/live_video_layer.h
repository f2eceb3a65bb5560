// The live video layer over a floor view: a small video tile above the head of every character whose
// user shares live, re-laid every 50 ms while a live share is sent or received and the layer can be seen,
// and each tile's box written into the scene so that its hit test and taps know it.
#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QRegion>
#include <QSet>
#include <QWidget>
#include <functional>

#include "app/core/clock.h"
#include "app/ui/changes.h"

class FloorScene;
class WindowSeen;
struct Runtime;
struct ScreenContext;

struct LiveTileEntry {
  qint64 uid = 0;
  QImage frame;              // the renderer's latest picture; null before the first
  bool hasRenderer = false;  // else only the black box
  bool live = false;         // else "연결 중…" over it
};

// A tile as laid out in the last build.
struct LiveTile {
  LiveTileEntry entry;
  QRectF rect;
};

class LiveVideoLayer : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kRepaintMs = 50;

  // Where the tiles come from: the entries in stacking order (the own share first), the notice of their
  // changes, and what a tap on a tile does.
  struct Feed {
    std::function<QList<LiveTileEntry>()> entries;
    Changes changes;
    std::function<void(QWidget* layer, qint64 uid)> onTap;
  };

  // Over the session's floor, fed by the live share; a tap opens the share viewer.
  LiveVideoLayer(const ScreenContext& ctx, QWidget* parent = nullptr);
  LiveVideoLayer(FloorScene& scene, Runtime& runtime, Feed feed, QWidget* parent = nullptr);
  ~LiveVideoLayer() override;

  const QList<LiveTile>& tiles() const { return _tiles; }
  // The repaint timer runs: while a live share is sent or received and the layer can be seen.
  bool ticking() const { return _timer.active(); }
  // Lays the tiles out again now (the timer does it every 50 ms).
  void rebuild();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void _arm();
  // The widgets under the layer repaint where tiles were and are no more.
  void _repaintUnder(const QRegion& left);
  qint64 _tileAt(const QPointF& at) const;

  FloorScene& _scene;
  Runtime& _runtime;
  Feed _feed;
  WindowSeen* _seen = nullptr;
  TimerHandle _timer;
  QList<LiveTile> _tiles;
  QSet<qint64> _placed;  // users whose character carries a box in the scene
  QRegion _shape;        // the tiles as last laid out
  QImage _picture;       // the tiles painted, device pixels; null until painted again
  QPoint _pictureAt;     // its top-left corner, device pixels
  qint64 _pressed = 0;
};
