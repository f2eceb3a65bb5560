// The gallery's grid: three columns of character tiles over however many characters the gallery holds.
// Tiles exist only for the cells in and near sight and pass from cell to cell as the page scrolls, so a
// gallery of thousands costs what a screenful of tiles costs.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/core/clock.h"

class CharTile;
class QScrollArea;

class GalleryGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 3;
  static constexpr double kAspect = 0.7;
  static constexpr int kGap = 4;

  GalleryGrid(Timers& timers, double previewSize, QWidget* parent = nullptr);

  // Fills a tile with entry i (its pictures, texts, marks and actions).
  void setBind(std::function<void(CharTile* tile, int i)> bind);
  // The number of entries; the tiles in sight show them again.
  void setCount(int count);
  int count() const { return _count; }
  // Binds the tiles in sight again (an entry's texts or marks changed).
  void rebind();
  // Where entry i's cell is, and its tile while it is in or near sight.
  QRect cellRect(int i) const;
  CharTile* tileAt(int i) const { return _live.value(i); }
  int liveTiles() const { return int(_live.size()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void _watchScroll();
  // Puts tiles on the cells in and near sight and takes them off the others.
  void _sync();

  Timers& _timers;
  double _previewSize;
  int _count = 0;
  std::function<void(CharTile*, int)> _bind;
  QHash<int, CharTile*> _live;
  QList<CharTile*> _spare;
  QPointer<QScrollArea> _scroll;
};
