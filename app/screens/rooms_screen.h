// The user's rooms, "/rooms": one card per room in the server's order, and the ways to make a new one.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <vector>

#include "app/core/models.h"
#include "app/screens/screen_context.h"
#include "app/ui/paper_page.h"

class PaperButton;
class PaperCard;
class QScrollArea;
class RoomCard;
class RoundIconButton;

// The rooms' cards in the page's column, as tall as all of them, with a card only for the rooms in and near
// sight: the others stand at the height their card had, or one like it, until they come near. A list of
// thousands opens and scrolls as a list of a few does; a card coming into sight above keeps what the
// reader sees where it is.
class RoomCardList : public QWidget {
  Q_OBJECT
 public:
  RoomCardList(const ScreenContext& ctx, QScrollArea* area, QWidget* parent = nullptr);

  // The rooms anew, in the session's order; a card whose room did not change stays as it is.
  void setRooms(const QList<Room>& rooms);
  // What the cards show of the session besides their rooms (current room, kinds, statuses) changed.
  void refreshCards();
  // The widget that follows the last card in the tab order.
  void setNextInTabs(QWidget* next) { _next = next; }

  int count() const { return int(_slots.size()); }
  // The cards there are now, in the list's order.
  QList<RoomCard*> cards() const;
  RoomCard* cardOf(qint64 roomId) const;
  // Scrolls a room's card into sight, making it; null for a room not in the list.
  RoomCard* bringIntoSight(qint64 roomId);
  // Cards made since the start: what the rooms have cost in widgets.
  int made() const { return _made; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot {
    Room room;
    int height = 0;         // measured at this width, or estimated until then
    bool measured = false;  // by a card of this room at this width
    QPointer<RoomCard> card;
  };
  // What a card's height depends on besides its members' names.
  struct Shape {
    bool owner = false, messenger = false;
    int chips = 0;
    bool operator==(const Shape&) const = default;
  };
  friend size_t qHash(const Shape& s, size_t seed) { return qHashMulti(seed, s.owner, s.messenger, s.chips); }

  Shape _shape(const Room& room) const;
  int _estimate(const Room& room) const;
  void _schedule();
  // Makes and measures the cards in and near sight, keeps the reader's place, and lets the far ones go.
  void _settle();
  void _offsets();
  int _rowAt(qint64 y) const;
  RoomCard* _make(size_t row);
  int _measure(RoomCard* card) const;
  void _dropCard(Slot& slot);
  void _linkTabs();
  void _keepPlace(int delta);

  ScreenContext _ctx;
  QScrollArea* _area;
  QPointer<QWidget> _next;
  QList<Room> _rooms;  // as last set, shared with the session's list while that is unchanged
  std::vector<Slot> _slots;
  std::vector<qint64> _tops;  // one more than the slots: the last is the whole height
  bool _dirty = true;
  bool _settling = false;
  bool _scheduled = false;
  int _width = -1;
  qint64 _me = 0;
  int _made = 0;
  int _pendingValue = -1;                // a scroll place the bar could not reach yet
  QHash<Shape, int> _typical;            // the last measured height of a card of each shape
  mutable QHash<qint64, qsizetype> _at;  // room id → row
};

class RoomsScreen : public PaperPage {
  Q_OBJECT
 public:
  explicit RoomsScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  RoundIconButton* newRoomAction() const { return _newAction; }
  // Shown with no room: the note and the primary button.
  PaperCard* emptyCard() const { return _emptyCard; }
  // The button under the cards, or on the empty card when there are none.
  PaperButton* newRoomButton() const;
  RoomCardList* list() const { return _list; }
  // The cards of the rooms in and near sight, in the list's order.
  QList<RoomCard*> cards() const;
  RoomCard* cardOf(qint64 roomId) const;

 private:
  void _refresh();
  void _create();

  ScreenContext _ctx;
  RoundIconButton* _newAction;
  PaperCard* _emptyCard;
  PaperButton* _emptyNew;
  RoomCardList* _list;
  PaperButton* _listNew;
};
