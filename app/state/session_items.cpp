// Thrown items between the item relay and the floor.
//
// Still to come here: scene handles and items, the floor's throws and openings, piles in front of the
// door, the notification or toast of an arriving item, throwing, voice playback, and opening or deleting
// from the history.

#include "app/core/applog.h"
#include "app/core/relay.h"
#include "app/state/session.h"

using models::asInt;
using models::asStr;
using models::field;

QCoro::Task<> Session::_onItem(Json msg) {
  const Json& item = field(msg, "item");
  if (!item.is_object()) co_return;
  const Alive self = _life();
  const qint64 from = asInt(field(item, "from"));
  const qint64 room = asInt(field(item, "room"));
  const std::optional<Room> known = roomById(room);
  const QString roomName = known ? known->name : QString();
  const QString fromName = nameOf(from);
  const std::optional<StoredItem> stored = co_await _relay->onItem(msg, fromName, roomName);
  if (!self || !stored) co_return;
  AppLog::i(QStringLiteral("[app] 받음 item=%1 kind=%2 from=%3 room=%4")
                .arg(stored->id, stored->kind)
                .arg(from)
                .arg(room));
  _notify();
}

void Session::_onFly(const Json&) {}

QCoro::Task<> Session::_onOpened(Json msg) {
  co_await _relay->onOpened(msg);
}

void Session::_throwToPile(const QString&, const QList<qint64>&) {}

void Session::_deliverFromPile(const QString&, qint64) {}

void Session::_onItemOpen(int) {}
