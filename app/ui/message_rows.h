// A conversation's rows kept in step with its messages and items: a change lays out again only the entries
// it reaches and the unchanged one on each side, so a new message adds its row (and a day line) and touches
// at most the row before it, however long the conversation.
#pragma once

#include <QList>
#include <QTimeZone>
#include <functional>
#include <vector>

#include "app/ui/message_list.h"

namespace chat_screen {

// Fills in what a row shows beyond its message or item: the sender's look, and my messages' marks.
using Dress = std::function<void(MessageRow&)>;

// The whole time line of these messages and items, each row dressed.
QList<MessageRow> dressedRows(const QList<ChatMsg>& msgs, const QList<StoredItem>& items,
                              const QTimeZone& zone, const Dress& dress);

class Timeline {
 public:
  // The lists the model's rows were last made of whole (messages in the store's order, oldest first).
  void reset(const QList<ChatMsg>& msgs, const QList<StoredItem>& items, const QTimeZone& zone);
  bool started() const { return _started; }
  const QTimeZone& zone() const { return _zone; }

  // Brings the model to these lists. The entries that differ from the last lists, and the unchanged entry
  // on each side of them, are laid out again and take the place of their span of rows; the model keeps
  // every row that shows the same. Answers whether any entry differed.
  bool follow(MessageModel& model, const QList<ChatMsg>& msgs, const QList<StoredItem>& items,
              const Dress& dress);

 private:
  // A list of our own, not a share of the store's: the store's list then grows without being copied.
  std::vector<ChatMsg> _msgs;
  QList<StoredItem> _items;
  QTimeZone _zone;
  bool _started = false;
};

}  // namespace chat_screen
