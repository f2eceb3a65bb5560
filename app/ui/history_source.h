// What the history's views need of the app: the signed-in user's items and names, an item's picture, the
// opening and deletion of an item, the voice player and the local clock. The session fills it in the app;
// tests fill it by hand.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "app/core/relay.h"
#include "app/ui/changes.h"
#include "app/ui/time_text.h"
#include "app/ui/voice_row.h"

class HistorySource {
 public:
  virtual ~HistorySource() = default;

  // The signed-in user's id, 0 when nobody is signed in.
  virtual qint64 me() const = 0;
  // The newest items, newest first: sent ones (true), received ones (false) or both (none).
  virtual QList<ItemView> items(int limit, std::optional<bool> sent) const = 0;
  virtual QString nameOf(qint64 id) const = 0;
  // My items whose throw still waits in the outbox for person within room (every room for 0).
  virtual QList<StoredItem> outboxFor(qint64 person, qint64 room) const = 0;
  // The item's media bytes; none when it has none or they cannot be read.
  virtual QCoro::Task<std::optional<QByteArray>> image(QString id) = 0;
  // Viewing a received item opens it, as a tap on the floor would: the sender hears of it once.
  virtual QCoro::Task<> openFromHistory(QString id) = 0;
  // From this device only; nothing goes to the server.
  virtual QCoro::Task<> deleteItem(QString id) = 0;
  // Every change of what the lists show.
  virtual Changes changes() const = 0;
  virtual VoiceHooks voice() const = 0;
  virtual LocalClock localClock() const = 0;
};
