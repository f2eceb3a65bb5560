// The gallery's grid: three columns of character tiles over however many characters the gallery holds.
// Tiles exist only for the cells in and near sight and pass from cell to cell as the page scrolls, so a
// gallery of thousands costs what a screenful of tiles costs. And the list of the user's own published
// characters, painted a row at a time for the same reason.
#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

#include "app/core/clock.h"
#include "app/core/models.h"
#include "app/ui/emoji_pictures_text.h"

class CharTile;
class QScrollArea;

class GalleryGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 3;
  static constexpr double kAspect = 0.7;
  static constexpr int kGap = 4;

  // The library's grid is one too, of its own columns and cell shape.
  GalleryGrid(Timers& timers, double previewSize, int columns = kColumns, double aspect = kAspect,
              QWidget* parent = nullptr);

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
  int _columns;
  double _aspect;
  int _count = 0;
  std::function<void(CharTile*, int)> _bind;
  QHash<int, CharTile*> _live;
  QList<CharTile*> _spare;
  QPointer<QScrollArea> _scroll;
};

// The user's published characters, a row each: face, name, how many use it, and "내리기". Nothing is laid
// out per row; a row's name is measured and its face read only when the row is painted.
class MineList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 48;
  static constexpr int kFace = 40;

  explicit MineList(QWidget* parent = nullptr);

  // Where a row's face comes from: the standing frame of a gallery character.
  void setPictures(std::function<QFuture<QByteArray>(qint64 id)> pictures) {
    _pictures = std::move(pictures);
  }
  void setOnTakeDown(std::function<void(const GalleryChar&)> fn) { _onTakeDown = std::move(fn); }
  void setRows(QList<GalleryChar> rows);
  const QList<GalleryChar>& rows() const { return _rows; }

  // Row i's "내리기", for a person's click.
  QRect takeDownRect(int i) const;
  // The name as row i paints it at the list's width.
  QString shownName(int i) const;
  // The faces asked for so far (rows painted) and those read.
  int facesAsked() const { return int(_asked.size()); }
  bool faceRead(qint64 id) const { return _faces.contains(id); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void _askFace(qint64 id);
  // Row i's name, its emoji drawn from pictures: a name from outside costs what one of letters does.
  emoji_pictures::Text _nameText(int i) const;
  void _hover(int row);

  QList<GalleryChar> _rows;
  std::function<QFuture<QByteArray>(qint64)> _pictures;
  std::function<void(const GalleryChar&)> _onTakeDown;
  QHash<qint64, QImage> _faces;  // read faces of the rows listed
  QSet<qint64> _asked;           // faces asked for, of rows still listed
  std::shared_ptr<emoji_pictures::Maker> _emoji = emoji_pictures::Maker::shared();
  int _hovered = -1;  // the row whose "내리기" is under the pointer
};
