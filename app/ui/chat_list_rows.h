// Rows of the conversation list: the members' faces in a paper mosaic, the title with the room's size or
// the peer's status, a one-line preview of the last message, its time and the unread pill; a model of
// painted rows, shared by the chat page and the desktop strip's list.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "app/core/chat_store.h"
#include "app/core/models.h"
#include "app/core/seeded_hash.h"
#include "app/ui/row_delegate.h"

namespace emoji_pictures {
class Maker;
}

// One conversation as its row shows it.
struct ChatListItem {
  QString key;
  bool room = false;
  QString title;
  QList<User> members;     // up to four others
  QList<Status> statuses;  // each member's effective status, in the same order
  int count = 0;           // a room's members, me included
  QString preview;         // as chat_list_screen::preview makes it
  bool hasLast = false;    // there is a last message (the preview's colour)
  QString time;            // chat_list_screen::chatListTime of the last message, "" without one
  qint64 unread = 0;
};

namespace chat_list_screen {

// The preview line: the text on one line; in a room the sender's name first unless it is me; "못 보냄 · "
// before my own failed message; "대화를 시작해 보세요" for a room without messages.
QString preview(const std::optional<ChatMsg>& last, bool room, qint64 me,
                const std::function<QString(qint64)>& nameOf);
// The pill's text: "" for 0, the count, "999+" from 1000 on.
QString unreadText(qint64 unread);

}  // namespace chat_list_screen

// The conversations in their order. A row's item is made when the row is first shown or read, from the
// items given or by the maker: a list of tens of thousands costs what the rows in sight cost.
class ChatListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using Maker = std::function<ChatListItem(const QString& key)>;

  explicit ChatListModel(QObject* parent = nullptr);

  // Rows that stay keep their place; only rows that changed repaint.
  void setItems(QList<ChatListItem> items);
  // The conversations by key, each row made by make when needed. The same keys keep their rows and
  // have them made again; others make a fresh list.
  void setKeys(QStringList keys, Maker make);
  // The row of key (made by the maker) is at `to` from now on, counted as if it had been left out
  // first: moved there, or added there when absent. The rows between shift by one.
  void place(const QString& key, int to);
  // The row of key goes; false when there is none.
  bool remove(const QString& key);
  // The row of key, -1 for none.
  int indexOf(const QString& key) const;
  const QString& keyAt(int i) const { return _keys.at(i); }
  int count() const { return int(_keys.size()); }

  // Every row's item, made where it was not: for a look at all of them.
  QList<ChatListItem> items() const;
  const ChatListItem& at(int i) const;
  // How many rows have their item made: what the list has cost so far.
  int made() const { return int(_made.size()); }

  // A user's standing frame; the doll stands in until it is there.
  void setAvatarSource(std::function<QFuture<QByteArray>(qint64 uid, qint64 version)> source);
  QImage face(const User& user) const;
  bool hasFace(const User& user) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QString rowKey(int i) const;

 private:
  QCoro::Task<> _readFace(QString key, qint64 uid, QByteArray bytes);

  QStringList _keys;
  Maker _make;
  // The items made so far, by key; node-based, so that an item answered stays put while others are made.
  mutable std::unordered_map<QString, ChatListItem, seeded_hash::Hash> _made;
  std::function<QFuture<QByteArray>(qint64, qint64)> _avatar;
  mutable QHash<QString, QImage> _faces;
  mutable QSet<QString> _asked;
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

class ChatListDelegate : public RowDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 74;
  static constexpr int kMosaic = 50;

  explicit ChatListDelegate(ChatListModel* model, QObject* parent = nullptr);
  QString rowKey(const QModelIndex& index) const override;
  int rowHeight(const QModelIndex& index, int width) const override;
  void paintRow(QPainter& p, const QModelIndex& index, const QRect& rect, bool hovered) const override;

  // The mosaic of faces alone, for a picture of a row's start elsewhere.
  static void paintMosaic(QPainter& p, const QRectF& square, const ChatListModel& model,
                          const ChatListItem& item);

 private:
  ChatListModel* _model;
};

// The list: a tap on a row names its conversation.
class ChatListView : public QListView {
  Q_OBJECT
 public:
  explicit ChatListView(QWidget* parent = nullptr);
  ChatListModel* chats() const { return _model; }
  // Where row i stands, in the viewport.
  QRect rowRect(int i) const;

 signals:
  void opened(const QString& key);

 private:
  ChatListModel* _model;
  std::shared_ptr<emoji_pictures::Maker> _emoji;
};
