// The chat list's conversations one at a time: their order without their entries, and one conversation's
// entry, for a list of tens of thousands that makes only the rows in sight and follows a change of one
// conversation alone.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "app/state/session.h"

namespace chat_entries {

// A conversation's place in the list.
struct Place {
  QString key;
  qint64 time = 0;  // as ChatEntry::time
};

// The list's one order: newest first, and of one time by key, so that rows of the same time stand alike
// from one refresh to the next and wherever the list is made.
bool before(qint64 time, const QString& key, qint64 otherTime, const QString& otherKey);
inline bool before(const Place& a, const Place& b) {
  return before(a.time, a.key, b.time, b.key);
}

// Every conversation of Session::chatList, in its order.
QList<Place> places(const Session& session);
// The conversation's entry as Session::chatList gives it; none when the list does not show it.
std::optional<ChatEntry> entryOf(const Session& session, const QString& key);

}  // namespace chat_entries
