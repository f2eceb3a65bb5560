// The conversation list of "/chats": every room's chat and every direct conversation with a message,
// newest first, and the button that starts a direct conversation with a friend.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

#include "app/core/models.h"
#include "app/screens/screen_context.h"
#include "app/ui/painted_rows.h"

class AppBar;
class ChatListView;
class EmptyNote;
class FaceShelf;
class RoundIconButton;

// The friends of the new-conversation sheet: one painted row each (face, name, "@" user name), so a long
// friend list opens the sheet at once; a tap on a row picks that friend.
class FriendPickList : public PaintedRows {
  Q_OBJECT
 public:
  FriendPickList(QList<User> friends, QList<Status> statuses, QWidget* parent = nullptr);
  const QList<User>& friends() const { return _friends; }
  // The row of the friend shown with that name, -1 for none.
  int indexOf(const QString& name) const;

  std::function<void(qint64 id)> onPick;

 private:
  QList<User> _friends;
  QList<Status> _statuses;
  FaceShelf* _faces;
};

class ChatListScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ChatListScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  ChatListView* list() const { return _list; }
  RoundIconButton* newButton() const { return _new; }
  EmptyNote* emptyNote() const { return _empty; }
  // How often the list was built: once at the start, then once per notice it follows.
  int refreshes() const { return _refreshes; }

 private:
  void _refresh();
  void _open(const QString& key);
  QCoro::Task<> _newDm();

  ScreenContext _ctx;
  int _refreshes = 0;
  AppBar* _bar;
  RoundIconButton* _new;
  ChatListView* _list;
  EmptyNote* _empty;
};
