// The character page's small views: the walking preview (two frames switched every 380 ms), the square
// tile of the preset, library and gallery grids, the grid that holds tiles, and a two-segment switch.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/clock.h"
#include "app/ui/widgets.h"

// A character's two frames and which of them is on show. It reads both pictures on the kit's picture worker
// at the size shown (the doll stands until they are read), flips between them on its own timer while its
// owner is visible, and paints the one on show; the owner repaints on `changed`.
class WalkFrames : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kStepMs = 380;

  // side: the square the frames are shown in, in logical px.
  WalkFrames(Timers& timers, QWidget* owner, double side);

  // New pictures: loaded again only when key differs from the one loaded (the session's cache hands
  // out one picture per key); the timer and the shown frame carry on.
  void setSources(const QString& key, QFuture<QByteArray> stand, QFuture<QByteArray> walk);
  // Starts the timer; the owner calls it when first shown.
  void start();

  bool loaded() const { return _loaded; }
  bool hasStand() const { return _stand.has_value(); }
  bool hasWalk() const { return _walk.has_value(); }
  bool showWalk() const { return _showWalk; }
  // The picture drawn now: the doll when there is none.
  const QImage& image() const;
  // Fills the square with the picture on show, fitted; the walking frame sits 1.5 px higher.
  void paint(QPainter& p, const QRectF& square) const;

 signals:
  void changed();

 private:
  void _tick();
  QCoro::Task<> _read(std::optional<QByteArray> stand, std::optional<QByteArray> walk, int gen);

  Timers& _timers;
  QPointer<QWidget> _owner;
  QSize _shown;
  QString _key;
  bool _keyed = false;
  std::optional<QImage> _stand, _walk;
  bool _loaded = false;
  bool _showWalk = false;
  TimerHandle _timer;
  std::shared_ptr<int> _gen = std::make_shared<int>(0);
};

// The preview as a widget of its own: a size x size square.
class WalkPreview : public QWidget {
  Q_OBJECT
 public:
  WalkPreview(Timers& timers, double size, QWidget* parent = nullptr);
  WalkFrames& frames() { return _frames; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  double _size;
  WalkFrames _frames;
};

// A tile of a character grid, painted whole (at half opacity when dimmed, marks included): frame,
// preview or spinner, name, up to two subtitle lines, the selected check and the "⋯" button.
class CharTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kLongPressMs = 500;
  static constexpr int kOut = 6;  // the "⋯" button reaches this far beyond the frame

  CharTile(Timers& timers, double previewSize, QWidget* parent = nullptr);

  WalkFrames& frames() { return _frames; }
  void setName(const QString& name);
  void setSubtitle(const QString& subtitle);  // "" for none; a line break starts the second line
  void setSelected(bool selected);
  void setBusy(bool busy);
  void setDim(bool dim);
  void setOnTap(std::function<void()> fn) { _onTap = std::move(fn); }
  void setOnLongPress(std::function<void()> fn) { _onLongPress = std::move(fn); }
  // With an action the tile shows the "⋯" button.
  void setOnMore(std::function<void()> fn);

  QString name() const { return _name; }
  QString subtitle() const { return _subtitle; }
  bool selected() const { return _selected; }
  bool busy() const { return _busy; }
  bool dim() const { return _dim; }
  bool hasMore() const { return bool(_onMore); }
  // The frame and the "⋯" button, in the tile's coordinates.
  QRectF frameRect() const;
  QRectF moreRect() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _paint(QPainter& p) const;

  Timers& _timers;
  double _previewSize;
  WalkFrames _frames;
  QString _name, _subtitle;
  bool _selected = false, _busy = false, _dim = false;
  std::function<void()> _onTap, _onLongPress, _onMore;
  TimerHandle _hold;
  bool _pressed = false, _held = false, _pressedMore = false;
  Spin _spin{this};
};

// Tiles in a fixed number of columns, each cell width / height = aspect.
class TileGrid : public QWidget {
  Q_OBJECT
 public:
  TileGrid(int columns, double aspect, QWidget* parent = nullptr);

  // Replaces the tiles; the old ones are deleted.
  void setTiles(const QList<CharTile*>& tiles);
  const QList<CharTile*>& tiles() const { return _tiles; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _place();

  int _columns;
  double _aspect;
  QList<CharTile*> _tiles;
};

// A switch of two segments without check marks; reports the chosen value.
class Segments : public QWidget {
  Q_OBJECT
 public:
  Segments(QList<std::pair<QString, QString>> segments, bool compact, QWidget* parent = nullptr);

  void setValue(const QString& value);
  QString value() const { return _value; }
  void setOnChoose(std::function<void(const QString&)> fn) { _onChoose = std::move(fn); }
  // The segment with that value, for a person's click.
  QRect segmentRect(const QString& value) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QList<std::pair<QString, QString>> _segments;  // value, label
  bool _compact;
  QString _value;
  std::function<void(const QString&)> _onChoose;
};
