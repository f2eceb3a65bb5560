// The rooms page's two dialogs: a new floor room with a name and up to seven friends, and bringing more
// people into a room, friends by ticking them and anyone by user name. The friends to tick are painted
// rows, so a long friend list opens the dialog as fast as a short one.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "app/core/api.h"
#include "app/core/models.h"
#include "app/ui/painted_rows.h"

class FaceShelf;
class PaperButton;
class QLabel;
class QVBoxLayout;
class Session;
class TextButton;
class TextField;

namespace rooms_screen {

constexpr int kMaxPicked = 7;
constexpr int kMaxRoomName = 30;

// The names of the invite field: split at every run of commas and blanks, lower-cased, none empty.
QStringList inviteNames(const QString& field);
// The toast after an invite: who came in, who was asked to be a friend first, else that it was done.
QString inviteMessage(qsizetype membersBefore, const InviteResult& result);

// Opens the dialogs above from; each completes when its dialog has closed.
QCoro::Task<> showCreateRoom(QWidget* from, Session& session);
QCoro::Task<> showInvite(QWidget* from, Session& session, Room room);

}  // namespace rooms_screen

// What both dialogs share: the ticks, the red error line and the two actions under them.
class RoomDialogBase : public QWidget {
  Q_OBJECT
 public:
  // The friends offered, one painted row each (face, shown name, the tick box at the end; the whole row
  // takes the tap), and where row i is in them.
  const QList<User>& ticks() const { return _ticks; }
  PaintedRows* tickList() const { return _tickList; }
  QRect tickRect(int i) const;
  bool ticked(int i) const;
  // The picked friends in the order in which they were ticked.
  QList<qint64> picked() const { return _picked; }
  QString error() const;
  bool busy() const { return _busy; }
  PaperButton* actionButton() const { return _action; }
  TextButton* cancelButton() const { return _cancel; }

 protected:
  RoomDialogBase(Session& session, const QString& action, QWidget* parent);
  void addTicks(const QList<User>& friends, int limit);
  void setError(const QString& error);
  void setBusy(bool busy);
  // Closes the dialog this stands in.
  void finish();
  virtual QCoro::Task<> run() = 0;
  // Enter presses the button in focus, else the dialog's action.
  void keyPressEvent(QKeyEvent* event) override;

  Session& owner;  // the session the dialog works on
  QVBoxLayout* column;

 private:
  void _tick(int i);

  QList<User> _ticks;
  PaintedRows* _tickList = nullptr;
  FaceShelf* _faces;
  QList<qint64> _picked;
  int _limit = 0;
  bool _busy = false;
  QLabel* _error;
  TextButton* _cancel;
  PaperButton* _action;
};

class CreateRoomDialog : public RoomDialogBase {
  Q_OBJECT
 public:
  explicit CreateRoomDialog(Session& session, QWidget* parent = nullptr);
  TextField* nameField() const { return _name; }

 protected:
  QCoro::Task<> run() override;

 private:
  TextField* _name;
};

class InviteDialog : public RoomDialogBase {
  Q_OBJECT
 public:
  InviteDialog(Session& session, Room room, QWidget* parent = nullptr);
  TextField* namesField() const { return _names; }
  // "친구 중에서" over the ticks, none when every friend is in the room.
  QLabel* friendsLine() const { return _friendsLine; }

 protected:
  QCoro::Task<> run() override;

 private:
  Room _room;
  QLabel* _friendsLine = nullptr;
  TextField* _names;
};
