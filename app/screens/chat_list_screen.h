// The conversation list of "/chats": every room's chat and every direct conversation with a message,
// newest first, and the button that starts a direct conversation with a friend.
#pragma once

#include <QCoroTask>
#include <QWidget>

#include "app/screens/screen_context.h"

class AppBar;
class ChatListView;
class EmptyNote;
class RoundIconButton;

class ChatListScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ChatListScreen(const ScreenContext& ctx, QWidget* parent = nullptr);

  ChatListView* list() const { return _list; }
  RoundIconButton* newButton() const { return _new; }
  EmptyNote* emptyNote() const { return _empty; }

 private:
  void _refresh();
  void _open(const QString& key);
  QCoro::Task<> _newDm();

  ScreenContext _ctx;
  AppBar* _bar;
  RoundIconButton* _new;
  ChatListView* _list;
  EmptyNote* _empty;
};
