// The room picker sheet that the home screen's room bar opens, and the chip that tells a room's kind. The
// rooms are painted rows, each naming as many of its members as its line shows.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>

#include "app/core/models.h"
#include "app/ui/painted_rows.h"

class QLabel;
class QScrollArea;

// A pill with the kind's tag: light blue for a messenger room, light yellow for a floor room.
class KindTag : public QWidget {
  Q_OBJECT
 public:
  explicit KindTag(RoomKind kind = RoomKind::character, QWidget* parent = nullptr);
  void setKind(RoomKind kind);
  QString text() const;
  bool messenger() const { return _messenger; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _text;
  bool _messenger = false;
};

// What the picker needs of the session.
struct RoomPickerHooks {
  std::function<QList<Room>()> rooms;          // in the server's order
  std::function<qint64()> current;             // the room on the floor, 0 for none
  std::function<bool(const Room&)> messenger;  // the kind the session last noted for the room
  std::function<void(qint64 room)> join;       // not awaited
  std::function<void()> manage;                // to the rooms page
};

// One floor room of the picker: radio mark, name, and the members' names on one line.
struct RoomPickRow {
  qint64 id = 0;
  QString name;
  bool current = false;
  QString members;  // the members' shown names joined by ", ", as many as one line can show
};

namespace rooms_screen {

// The members' line of a room: their names joined by ", ", cut where no line could show more.
QString membersLine(const QList<User>& members);

}  // namespace rooms_screen

// The sheet's content, built from the hooks once.
class RoomPicker : public QWidget {
  Q_OBJECT
 public:
  // onDone runs before a join or a change of page; without it the picker closes the popup it is in.
  explicit RoomPicker(RoomPickerHooks hooks, std::function<void()> onDone = {}, QWidget* parent = nullptr);

  const QList<RoomPickRow>& rows() const { return _rows; }
  // The painted rows, and where row i is in them.
  PaintedRows* list() const { return _list; }
  QRect rowRect(int i) const;
  // The empty note, "" when floor rooms are listed.
  QString emptyText() const;
  // The line about messenger rooms, "" when there are none.
  QString messengerLine() const;
  QAbstractButton* manageButton() const { return _manage; }
  // The list stays within this height and scrolls beyond it.
  void setListMaxHeight(int px);

 private:
  void _done();
  void _pick(qint64 room);

  RoomPickerHooks _hooks;
  std::function<void()> _onDone;
  QList<RoomPickRow> _rows;
  QLabel* _empty = nullptr;
  QLabel* _messengers = nullptr;
  QScrollArea* _scroll = nullptr;
  PaintedRows* _list = nullptr;
  QAbstractButton* _manage;
};

namespace rooms_screen {

// Opens the picker as a bottom sheet above from; completes when it has closed.
QCoro::Task<> showRoomPicker(QWidget* from, RoomPickerHooks hooks);

}  // namespace rooms_screen
