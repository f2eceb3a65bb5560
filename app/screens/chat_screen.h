// One conversation, "/chats/:key": a direct one ("d" and the user id) or a room's ("r" and the room id),
// with its header (an app bar, or its own head inside the desktop strip's pane) and ⋮ menu, the
// do-not-disturb hint, the message list and its pill, the typing line, the quick row and the input bar.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/chat_store.h"
#include "app/core/item_records.h"
#include "app/screens/screen_context.h"

class AppBar;
class CharAvatar;
class ChatInputBar;
class DndHint;
class KindTag;
class MessageList;
class QLabel;
class QVBoxLayout;
class QuickRow;
class RoundIconButton;
class StatusTag;
struct MessageRow;

// The conversation's head inside the desktop strip's pane, in place of the app bar: the peer's face or a
// door, the title with the room's kind chip, under it the peer's status or the member count, and ⋮.
class PaneHead : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 46, kFace = 30, kAvatar = 26;

  explicit PaneHead(QWidget* parent = nullptr);
  void setDirect(const QString& title, qint64 peer, qint64 charVersion, Status status);
  void setRoom(const QString& title, RoomKind kind, int members);

  QLabel* titleLabel() const { return _title; }
  KindTag* kindTag() const { return _kind; }
  StatusTag* statusTag() const { return _status; }
  QLabel* countLabel() const { return _count; }
  RoundIconButton* menuButton() const { return _menu; }
  CharAvatar* avatar() const { return _avatar; }
  bool showsDoor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* _face;
  CharAvatar* _avatar;
  QLabel* _title;
  KindTag* _kind;
  StatusTag* _status;
  QLabel* _count;
  RoundIconButton* _menu;
};

class ChatScreen : public QWidget {
  Q_OBJECT
 public:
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
  // The room's kind chip beside the title; none in a direct conversation.
  KindTag* kindTag() const;
  bool pane() const { return _pane; }
  PaneHead* paneHead() const { return _paneHead; }
  // How often the page has shown the session again: once at the start, then once per notice it follows.
  int refreshes() const { return _refreshes; }
  // How many message rows the page has made: all of them when it first shows a conversation not kept, then
  // only those a change reaches.
  int rowsMade() const { return _rowsMade; }

 private:
  void _buildMissing();
  void _build();
  void _refresh();
  // The message list brought to the conversation: made whole when first shown, else only what changed.
  void _showRows(const QList<ChatMsg>& msgs, const QList<StoredItem>& items, const QList<User>& members);
  void _showAll(const QList<ChatMsg>& msgs, const QList<StoredItem>& items, const QString& basis,
                const std::function<void(MessageRow&)>& dress);
  // The notices of what the conversation shows.
  Changes _changes() const;
  void _afterBuild(int count, QString newestId, bool newestMine);
  void _send();
  void _toggleQuick();
  QCoro::Task<> _quickAction(ItemKind kind);
  QCoro::Task<> _menuAction();
  QCoro::Task<> _retry(ChatMsg msg);
  void _openItem(const StoredItem& item);
  qint64 _me() const;

  ScreenContext _ctx;
  QString _key;
  bool _pane = false;
  std::optional<Conv> _conv;
  AppBar* _bar = nullptr;
  QLabel* _title = nullptr;
  QLabel* _count = nullptr;
  StatusTag* _status = nullptr;
  KindTag* _kind = nullptr;
  PaneHead* _paneHead = nullptr;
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
  int _refreshes = 0;
  int _rowsMade = 0;
  struct Shown;  // what the message list's rows were made of
  std::unique_ptr<Shown> _shown;
};
