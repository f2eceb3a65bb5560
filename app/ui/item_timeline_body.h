// The history's body: a row of chips that picks the view (the memory feed or by conversation), the
// direction and one person, over the chosen view. The history page and the desktop strip both show it.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/ui/history_paint.h"
#include "app/ui/history_source.h"

class EmptyNote;
class GroupedView;
class MemoryFeed;
class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class WrapLabel;

// A pill of the chip row: a mode chip (glyph, bold label, amber when chosen) or a filter chip.
class HistoryChip : public QAbstractButton {
  Q_OBJECT
 public:
  HistoryChip(const QString& label, bool mode, std::optional<history_paint::Glyph> glyph,
              QWidget* parent = nullptr);
  void setChosen(bool chosen);
  bool chosen() const { return _chosen; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont _font() const;

  bool _mode;
  std::optional<history_paint::Glyph> _glyph;
  bool _chosen = false;
};

class ItemTimelineBody : public QWidget {
  Q_OBJECT
 public:
  enum class ViewMode { timeline, grouped };
  static constexpr int kFeedLimit = 600;
  static constexpr int kGroupedLimit = 500;

  ItemTimelineBody(std::shared_ptr<HistorySource> source, bool compact, QWidget* parent = nullptr);

  ViewMode mode() const { return _mode; }
  bool sent() const { return _sent; }
  qint64 person() const { return _person; }
  bool compact() const { return _compact; }

  // What a person sees and taps.
  QList<HistoryChip*> chips() const;
  HistoryChip* chip(const QString& label) const;  // by its label as shown, count included
  QString caption() const;                        // "" when hidden
  QString emptyText() const;                      // "" while a list shows
  MemoryFeed* feed() const { return _feed; }
  GroupedView* grouped() const { return _grouped; }
  // The list on screen, or none while the empty note shows.
  QWidget* shownList() const;

  // Reads the lists again (the source's changes ask for it, once per turn of the event loop).
  void refresh();

 signals:
  // An item was tapped; the body opens its detail itself.
  void itemTapped(const StoredItem& item);

 private:
  struct ChipSpec;
  void _setChips(const QList<ChipSpec>& specs);
  void _open(const StoredItem& item);

  std::shared_ptr<HistorySource> _source;
  bool _compact;
  ViewMode _mode = ViewMode::timeline;
  bool _sent = false;
  qint64 _person = 0;
  QString _chipSig;
  bool _refreshQueued = false;
  QScrollArea* _chipScroll;
  QWidget* _chipRow;
  QHBoxLayout* _chipBox;
  WrapLabel* _caption;
  QStackedWidget* _stack;
  EmptyNote* _empty;
  MemoryFeed* _feed;
  GroupedView* _grouped;
};
