// One conversation, "/chats/:key": a direct one ("d" and the user id) or a room's ("r" and the room id),
// with its header and ⋮ menu, the do-not-disturb hint, the message list and its pill, the typing line, the
// quick row and the input bar.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/core/chat_store.h"
#include "app/core/clock.h"
#include "app/screens/screen_context.h"

class AppBar;
class ChatInputBar;
class DndHint;
class MessageList;
class QLabel;
class QVBoxLayout;
class QuickRow;
class RoundIconButton;
class StatusTag;

class ChatScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kTypingTickMs = 1000;

  // pane: inside the desktop strip, without the app bar.
  ChatScreen(const ScreenContext& ctx, const QString& key, QWidget* parent = nullptr, bool pane = false);
  ~ChatScreen() override;

  QString key() const { return _key; }
  MessageList* messages() const { return _list; }
  ChatInputBar* inputBar() const { return _input; }
  QuickRow* quickRow() const { return _quick; }
  QLabel* typingLine() const { return _typing; }
  RoundIconButton* menuButton() const { return _menu; }
  DndHint* dndHint() const { return _dnd; }
  QString title() const;
  QString shownTitle() const;  // as the header fits it
  QLabel* titleLabel() const { return _title; }
  bool pane() const { return _pane; }

 private:
  void _buildMissing();
  void _build();
  void _refresh();
  void _afterBuild(int count, QString newestId, bool newestMine);
  void _send();
  void _toggleQuick();
  QCoro::Task<> _quickAction(QString kind);
  QCoro::Task<> _menuAction();
  QCoro::Task<> _retry(ChatMsg msg);
  qint64 _me() const;

  ScreenContext _ctx;
  QString _key;
  bool _pane = false;
  std::optional<Conv> _conv;
  AppBar* _bar = nullptr;
  QLabel* _title = nullptr;
  QLabel* _count = nullptr;
  StatusTag* _status = nullptr;
  RoundIconButton* _menu = nullptr;
  DndHint* _dnd = nullptr;
  MessageList* _list = nullptr;
  QLabel* _typing = nullptr;
  QuickRow* _quick = nullptr;
  QVBoxLayout* _column = nullptr;
  ChatInputBar* _input = nullptr;
  bool _quickOpen = false;
  std::optional<bool> _quickMessenger;  // what the quick row was built for
  bool _afterQueued = false;
  TimerHandle _typingTimer;
};
