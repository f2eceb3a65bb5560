// The room list and the room on the floor, the friend lists, and the account notices.
//
// Still to come here: the refresh gates and the loads of the room and friend lists, joining and leaving
// a room, room kinds, the notices and the server's quota and warning messages.
#include "app/state/session.h"

std::optional<Room> Session::roomById(qint64 id) const {
  for (const Room& room : rooms)
    if (room.id == id) return room;
  return std::nullopt;
}

QCoro::Task<> Session::refreshRooms(bool, std::optional<qint64>) {
  co_return;  // the room list's load lands with the rooms glue
}

QCoro::Task<> Session::refreshFriends(bool, std::optional<qint64>) {
  co_return;  // the friend lists' load lands with the rooms glue
}

void Session::_onQuota(const QuotaNotice&) {}

void Session::_onWarn(const ServerWarning&) {}
