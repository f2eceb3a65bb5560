// The history by conversation: a head for each group of one direction, people and room, and under it a
// paper row card for each of its items. Painted rows, measured once and kept as pictures.
#pragma once

#include <QHash>
#include <QSet>
#include <memory>

#include "app/ui/history_list.h"
#include "app/ui/history_pictures.h"
#include "app/ui/history_rows.h"
#include "app/ui/history_source.h"

namespace emoji_pictures {
class Maker;
}

class GroupedView : public CardListView {
  Q_OBJECT
 public:
  explicit GroupedView(std::shared_ptr<HistorySource> source, QWidget* parent = nullptr);

  // Items of one direction, newest first; the groups are formed anew.
  void setItems(const QList<ItemView>& items);
  int rows() const { return _model->rowCount(); }
  bool isHead(int i) const { return _model->at(i).head; }
  // A head's line, chip and time, or a row's title, lines, place and status label, as shown.
  QStringList texts(int i) const;
  int rowOf(const QString& id) const { return _rowOf.value(id, -1); }
  const CardDelegate* delegate() const { return _delegate; }

 signals:
  void itemTapped(const StoredItem& item);

 protected:
  void tapped(int row, const QPointF& pos) override;

 private:
  struct Name {
    QString text;
    bool read = false;
  };
  struct Row {
    QString id;
    QString key;
    QString measure;
    bool head = false;
    bool spacer = false;  // the empty row under the last card
    // a head
    QString title, chip, time;
    QRgb chipColour = 0;
    // an item
    ItemView view;
    QList<Name> names;  // every recipient of an item I sent to several
    QString line, place;
    bool emoji = false;           // whether a text of it may hold emoji
    mutable int emojiWidths = 0;  // how often its emoji's widths came since it was measured
  };

  static QString _namesText(const QList<Name>& names);
  int _height(int row, int width) const;
  int _estimate(int row, int width) const;
  QString _paintKey(int row) const;
  void _onEmoji(const QSet<QString>& came);
  void _paint(QPainter& p, int row, const QRect& rect);
  void _paintHead(QPainter& p, const Row& r, const QRect& rect);
  void _paintItem(QPainter& p, const Row& r, const QRect& rect);
  void _paintThumb(QPainter& p, const StoredItem& it, const QRectF& box);

  std::shared_ptr<HistorySource> _source;
  RowsModel<Row>* _model;
  CardDelegate* _delegate;
  PictureShelf* _pictures;
  QHash<QString, int> _rowOf;
  std::shared_ptr<emoji_pictures::Maker> _maker;  // held while the view lives
};
