// The message list of a conversation: a model of painted rows (day lines, message bubbles with their
// send, failure and read marks, item bubbles with pictures and voice rows), measured once each as they
// come into sight, in a list that opens at the newest message, keeps the reader's place when rows come or
// go above or below, and floats the "새 메시지 ↓" pill when something new arrives while the reader is
// further up.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/anim.h"
#include "app/ui/chat_rows.h"
#include "app/ui/row_delegate.h"
#include "app/ui/row_list_view.h"
#include "app/ui/voice_row.h"

class EmptyNote;
namespace emoji_pictures {
class Maker;
}

namespace chat_screen {

// Item id → picture bytes, or none for an item without a readable picture: one map for the process,
// shared by every conversation, emptied when it would grow past kMaxImages.
using ItemImages = QHash<QString, std::optional<QByteArray>>;
ItemImages& chatItemImages();
constexpr int kMaxImages = 80;

}  // namespace chat_screen

// One row as it is painted: the time line's row and what the screen knows of its sender.
struct MessageRow {
  chat_screen::ChatRow row;
  bool mine = false;
  qint64 charVersion = 0;              // the sender's character, for the face
  QString name;                        // the sender's display name
  int unread = 0;                      // own messages: members who have not read it yet
  MsgStatus status = MsgStatus::none;  // own messages
  bool inRoom = false;                 // items: the conversation is a room's
};

namespace chat_screen {

// What a conversation's rows are made of: rows made of the same things are the same rows.
struct RowsSource {
  QString key;
  QList<ChatMsg> messages;  // the store's list, shared: any change to the store's leaves this copy apart
  QList<StoredItem> items;
  QTimeZone zone;
  QString looks;  // everything else the rows show: names, faces, read marks, send states
};

// The built rows of the last few conversations shown, so that showing a long conversation again (or
// refreshing it when nothing of its own changed) costs no rebuild: make runs only when no kept rows were
// made of the same source. One entry per conversation, the least recently shown dropped first.
constexpr int kKeptConversations = 4;
QList<MessageRow> builtRows(const RowsSource& source, const std::function<QList<MessageRow>()>& make);

}  // namespace chat_screen

// What the list needs of the app.
struct MessageListHooks {
  std::function<QFuture<QByteArray>(qint64 uid, qint64 version)> avatar;        // a standing frame
  std::function<QCoro::Task<std::optional<QByteArray>>(QString id)> itemImage;  // an item's media
  VoiceHooks voice;                                                             // voice items
  std::function<void(const ChatMsg&)> retry;                                    // a failed mark's tap
  std::function<void(const StoredItem&)> openItem;                              // an item frame's tap
};

class MessageModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit MessageModel(QObject* parent = nullptr);

  // Takes the new rows: rows that stay keep their place in the view and are repainted only when
  // what they show changed; only the run that differs is removed and inserted.
  void setRows(QList<MessageRow> rows);
  // The same for rows [first, last) alone: the rest of the list is not looked at.
  void replaceRows(int first, int last, QList<MessageRow> rows);
  // Row i now shows row (the same entry); repainted only when what it shows changed.
  void setRow(int i, MessageRow row);
  const QList<MessageRow>& rows() const { return _rows; }
  const MessageRow& at(int i) const { return _rows.at(i); }
  int indexOfId(const QString& id) const;

  void setHooks(MessageListHooks hooks);
  const MessageListHooks& hooks() const { return _hooks; }
  // The zone of the times in the bubbles (the rows' day lines are made in the same one).
  void setZone(const QTimeZone& zone) { _zone = zone; }
  const QTimeZone& zone() const { return _zone; }
  // The sender's face, the packaged doll until the picture is there.
  QImage face(qint64 uid, qint64 version) const;
  bool hasFace(qint64 uid, qint64 version) const;
  // The item's picture bytes, none while loading or when it has none; asks for it once.
  std::optional<QByteArray> itemImage(const QString& id) const;
  // The item's picture read for a width, kept for the frames that follow; null while it is read off the UI
  // thread (its rows are repainted when it is there) and when it does not read.
  QImage decoded(const QString& id, int width) const;
  // Whether the voice player is on this item.
  VoicePlayback playback() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  // Rows that waited for emoji were told of them, and are to be measured and painted again.
  void emojiCame();

 public:
  // Everything that changes a row's picture, for the painted-row cache.
  QString rowKey(int i) const;
  // Row i's height at a width, measured once: its content never changes under its place in the list
  // without setRows saying so.
  int height(int i, int width) const;
  // Row i's height as measured, else guessed without laying its text out.
  int estimate(int i, int width) const;
  // Row i was measured or painted without some of these emoji's widths or pictures: it is measured and
  // painted again once any of them comes, it alone.
  void waitForEmoji(int i, const QStringList& graphemes) const;
  // How many rows wait for emoji.
  int waitingForEmoji() const { return int(_emojiWaits.size()); }

 private:
  void _reindex();
  // Rows [at, at + removed) gave way to `added` rows: the id index follows when it is built.
  void _reindexSplice(int at, const QStringList& removedIds, int added);
  void _touchWhere(const std::function<bool(const MessageRow&)>& test);
  void _emojiArrived(const QSet<QString>& graphemes);
  QCoro::Task<> _loadImage(QString id);
  QCoro::Task<> _decode(QString id, int width, QByteArray bytes);
  QCoro::Task<> _readFace(QString key, qint64 uid, QByteArray bytes);

  QList<MessageRow> _rows;
  mutable QList<int> _heights;  // by row, -1 until measured at _heightsWidth
  mutable int _heightsWidth = -1;
  mutable QHash<QString, int> _ids;  // built when first asked after a change
  mutable bool _idsBuilt = false;
  MessageListHooks _hooks;
  QTimeZone _zone = QTimeZone::systemTimeZone();
  mutable QHash<QString, QImage> _faces;  // "uid:version"
  mutable QSet<QString> _facesAsked;
  mutable QSet<QString> _imagesAsked;
  mutable QHash<QString, QImage> _decoded;  // "id@width"
  std::shared_ptr<emoji_pictures::Maker> _emoji;
  mutable QHash<QString, QSet<QString>> _emojiWaits;  // row id → the emoji it waits for
  QHash<QString, int> _emojiTurns;                    // row id → how often emoji it waited for came
  mutable QSet<QString> _decoding;                    // "id@width" being read
  QSet<QString> _decodedIds;                          // items with a picture in _decoded, for the row keys
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

// Where the parts of a painted row stand, for painting and for taps.
struct MessageGeometry {
  int height = 0;
  QRectF bubble;    // the bubble, or an item's frame
  QRectF text;      // the message text, or an item's text or caption
  double wrap = 0;  // the width that text is laid out at
  QRectF avatar;    // the face's tile; empty when none is shown
  QRectF name;
  QRectF meta;     // the time
  QRectF mark;     // the failed mark, the clock or the unread number
  QRectF content;  // an item's picture or voice row
  QRectF day;      // a day line's capsule
  // Emoji whose widths are still being made: the text stands on guessed ones until they come.
  QStringList emojiWaits;

  // Where a voice item's row is painted, inside its frame: its button is tapped where it is drawn.
  QRectF voiceRow() const { return content.adjusted(8, 6, -8, -6); }
};

class MessageDelegate : public RowDelegate {
  Q_OBJECT
 public:
  // A bubble shows a text of up to this many code points whole, however many lines it has: that is what
  // the chat relay takes, so whatever the app sends is read as sent. Only a longer text, which no client of
  // ours sends, is cut to that many, at a grapheme's edge, with "…"; the bound keeps a huge text's layout
  // as small as the longest chat's. The stored text stays whole.
  static constexpr qsizetype kShownChars = 2000;

  explicit MessageDelegate(MessageModel* model, QObject* parent = nullptr);

  // What bubble texts have cost since the start: each text is laid out once per size and width (and once
  // more when it stood on guessed emoji widths), and each emoji drawn once per size, colour and device
  // ratio, off the UI thread; what follows reuses them.
  struct TextWork {
    int layouts = 0;
    int emojiPictures = 0;  // come from the worker
  };
  static TextWork textWork();

  static MessageGeometry geometry(const MessageRow& row, int width, const QTimeZone& zone);
  // The row's height guessed without laying its text out.
  static int estimate(const MessageRow& row, int width, const QTimeZone& zone);
  // What a bubble shows of a text.
  static QString shownText(const QString& text);
  QString rowKey(const QModelIndex& index) const override;
  int rowHeight(const QModelIndex& index, int width) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paintRow(QPainter& p, const QModelIndex& index, const QRect& rect, bool hovered) const override;

 private:
  MessageModel* _model;
};

class MessageList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNearBottom = 60;  // px from the bottom that still count as at the bottom
  static constexpr int kToBottomMs = 220;

  explicit MessageList(QWidget* parent = nullptr);

  MessageModel* model() const { return _model; }
  RowListView* view() const { return _view; }
  void setHooks(MessageListHooks hooks);
  // The note shown while the conversation has no messages; "" shows the list.
  void setEmptyText(const QString& text);
  QString emptyText() const;

  // New rows; a reader at the bottom stays there, one further up keeps what is in sight.
  void setRows(QList<MessageRow> rows);
  // The same for any change the model makes through fn.
  void change(const std::function<void(MessageModel&)>& fn);
  // After each update with the conversation's messages: moves to the newest one, or shows the pill,
  // as a messenger does. The first call only notes the newest message.
  void afterUpdate(int messageCount, const QString& newestId, bool newestMine);

  int fromBottom() const;
  bool atBottom() const;
  // Animated unless told otherwise; nothing while the list cannot scroll.
  void toBottom(bool animated = true);
  bool pillShown() const { return _pill; }
  QRect pillRect() const;

 signals:
  void pillChanged(bool shown);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _setPill(bool on);
  void _scrolled();
  void _stepScroll();
  void _place();
  bool _tap(const QPoint& viewportPos);

  MessageModel* _model;
  RowListView* _view;
  MessageDelegate* _delegate;
  EmptyNote* _empty;
  QWidget* _pillButton;
  bool _pill = false;
  int _seenCount = -1;
  QString _seenLastId;
  Anim _scroll;
  double _scrollFrom = 0;
  bool _nearBefore = true;
  bool _sticky = true;  // the reader is at the bottom and stays there as rows change
};
