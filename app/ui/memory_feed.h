// The memory feed: every item sent or received as a tilted paper card on a timeline, cut into months and
// days. Rows are painted, measured once and kept as pictures; a voice card's play button still takes
// its tap where it is drawn.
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

class MemoryFeed : public CardListView {
  Q_OBJECT
 public:
  MemoryFeed(std::shared_ptr<HistorySource> source, bool compact, QWidget* parent = nullptr);

  // The items, newest first; the local date and time are read once here.
  void setItems(const QList<ItemView>& items);
  bool compact() const { return _compact; }
  int rows() const { return _model->rowCount(); }
  const history_screen::FeedRow& row(int i) const { return _model->at(i).row; }
  // Row i's item (an empty one for a month head or the end).
  const StoredItem& item(int i) const;
  // The caption line under row i's card ("" for other rows).
  QString caption(int i) const { return _described(i).caption; }
  // Row i's card, as drawn (tilted), and its play button's centre, in the viewport's coordinates.
  QPolygonF cardOutline(int i) const;
  std::optional<QPointF> playButtonAt(int i) const;
  // The row that shows the item, or -1.
  int rowOf(const QString& id) const;
  const CardDelegate* delegate() const { return _delegate; }

 signals:
  void itemTapped(const StoredItem& item);

 protected:
  void tapped(int row, const QPointF& pos) override;
  // Pictures are decoded at the size a card shows them on this screen.
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Row {
    QString id;  // who it is: the item id, the month's label, or the end
    QString measure;
    history_screen::FeedRow row;
    const ItemView* view = nullptr;  // an entry's item, in _items
    // An entry's caption and what the row shows (pictures and playback aside), made when first asked:
    // opening a long history names only the rows that come into view.
    mutable QString caption, key;
    mutable bool described = false;
    mutable int emojiWidths = 0;  // how often its emoji's widths came since it was laid out
  };
  struct Entry;
  struct Card;

  static constexpr int kKeptLayouts = 256;
  const Row& _describe(const Row& r) const;
  const Row& _described(int row) const { return _describe(_model->at(row)); }
  // What row shows, as values, so that it can be laid out and painted on any thread; its picture only
  // when asked (laying out needs none).
  Card _card(int row, bool picture) const;
  static Entry _lay(const Card& c, double width);
  static void _paintRow(QPainter& p, const Card& c, const Entry* e, const QRect& rect);
  static void _paintCard(QPainter& p, const Card& c, const Entry& e);
  std::shared_ptr<const Entry> _entry(int row, double width) const;
  QString _measureKey(int row) const;
  QString _paintKey(int row);
  int _height(int row, int width) const;
  int _estimate(int row, int width) const;
  void _paint(QPainter& p, int row, const QRect& rect);
  CardDelegate::Job _ahead(int row);
  void _onPicture(const QString& id);
  void _onPlayback();
  void _onEmoji(const QSet<QString>& came);

  std::shared_ptr<HistorySource> _source;
  bool _compact;
  VoiceHooks _voice;
  QString _playing;
  RowsModel<Row>* _model;
  CardDelegate* _delegate;
  PictureShelf* _pictures;
  QList<ItemView> _items;              // shared with the caller's list, never changed: the rows point into it
  mutable QHash<QString, int> _rowOf;  // made when first asked
  QDateTime _now;                      // when the items were set, in the user's zone
  mutable QHash<QString, std::shared_ptr<const Entry>> _entries;  // by id, width and caption
  mutable QList<QString> _entryOrder;                             // oldest first
  std::shared_ptr<emoji_pictures::Maker> _maker;                  // held while the feed lives
};
