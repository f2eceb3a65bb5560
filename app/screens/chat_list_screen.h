// The conversation list of "/chats": every room's chat and every direct conversation with a message,
// newest first, and the button that starts a direct conversation with a friend. A row's words are made
// when it shows, and a change of one conversation moves or repaints its row alone, so tens of thousands
// of conversations open and follow at the cost of the rows in sight.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QWidget>
#include <functional>

#include "app/core/models.h"
#include "app/screens/screen_context.h"
#include "app/ui/chat_list_rows.h"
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
  // How often the list was built or changed: once at the start, then once per notice it follows.
  int refreshes() const { return _refreshes; }

 private:
  // Every conversation anew.
  void _refresh();
  // One conversation's row.
  void _changed(const QString& key);
  // Every row's words anew, in the same order (a status by a face changed).
  void _remake();
  ChatListItem _item(const QString& key) const;
  void _showEmpty();
  void _open(const QString& key);
  QCoro::Task<> _newDm();

  ScreenContext _ctx;
  int _refreshes = 0;
  QHash<QString, qint64> _times;  // each row's time, by key; the list's order is the model's
  ChatListStore::Subscription _chatNotices;
  AppBar* _bar;
  RoundIconButton* _new;
  ChatListView* _list;
  EmptyNote* _empty;
};
