// The session's state by concern: each store keeps its part privately, offers const reads and tells its
// own listeners which part of it changed. Only the session writes them.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/event_stream.h"
#include "app/core/json.h"
#include "app/core/models.h"

class Session;

// A store's one change notice; the event names the part that changed, so a listener that shows only
// some of the store can let the rest pass.
template <class Part>
class StoreNotice {
 public:
  using Subscription = typename EventStream<Part>::Subscription;
  // Listening changes nothing the store holds, so a const store can be listened to.
  [[nodiscard]] Subscription listen(std::function<void(const Part&)> fn) const {
    return _stream.listen(std::move(fn));
  }

 protected:
  void tell(Part part) const { _stream.publish(part); }

 private:
  mutable EventStream<Part> _stream;
};

// ---- account, connection and own status ----

enum class AccountPart {
  user,        // the signed-in user, or the saved one shown offline
  boot,        // the first automatic login ended
  update,      // the update on offer
  connection,  // the socket, its error, the app's place on screen
  status,      // my status and hidden mode
  askNotif,    // whether the home screen asks for notification permission
};

class AccountStore : public StoreNotice<AccountPart> {
 public:
  const std::optional<User>& user() const { return _user; }
  bool booting() const { return _booting; }
  const QString& version() const { return _version; }
  int build() const { return _build; }
  const QString& os() const { return _os; }
  bool askNotif() const { return _askNotif; }
  const std::optional<Json>& updateInfo() const { return _updateInfo; }
  bool connected() const { return _connected; }
  const QString& connError() const { return _connError; }
  bool hidden() const { return _hidden; }
  Status status() const { return _status; }
  qint64 statusUntil() const { return _statusUntil; }

 private:
  friend class Session;
  std::optional<User> _user;
  bool _booting = true;
  QString _version = QStringLiteral("0.1.0");
  int _build = 1;
  QString _os = QStringLiteral("android");
  bool _askNotif = false;
  std::optional<Json> _updateInfo;
  bool _connected = false;
  QString _connError;  // why the socket is down, in Korean
  bool _hidden = false;
  Status _status = Status::online;
  qint64 _statusUntil = 0;  // Unix s, 0 for none
};

// ---- rooms, friends and notices ----

enum class RoomPart {
  rooms,      // the room list, a room's kind, a name in it
  floorRoom,  // the room on the floor
  friends,    // the friends and the requests
  notices,    // the store notice, the retention and the operators' warnings
};

class RoomStore : public StoreNotice<RoomPart> {
 public:
  const QList<Room>& rooms() const { return _rooms; }  // in the server's order
  qint64 roomId() const { return _roomId; }            // 0 for none
  const FriendsData& friends() const { return _friends; }
  bool friendsLoaded() const { return _friendsLoaded; }
  bool storeNotice() const { return _storeNotice; }
  const QString& noticeText() const { return _noticeText; }
  qint64 retentionDays() const { return _retentionDays; }
  const QList<ServerWarning>& warnings() const { return _warnings; }
  // What presence or a kind change said of a room's kind, by room.
  const QHash<qint64, RoomKind>& notedKinds() const { return _roomKinds; }

 private:
  friend class Session;
  QList<Room> _rooms;
  qint64 _roomId = 0;
  FriendsData _friends;
  bool _friendsLoaded = false;
  bool _storeNotice = false;
  QString _noticeText;
  qint64 _retentionDays = 90;
  QList<ServerWarning> _warnings;
  QHash<qint64, RoomKind> _roomKinds;
};

// ---- presence and the floor's cast ----

enum class PresencePart {
  presence,  // who is in the room on the floor, and online
  statuses,  // another user's status
  hidden,    // who hides from the floor
};

class PresenceStore : public StoreNotice<PresencePart> {
 public:
  // The current room's last presence list, mine included.
  const QHash<qint64, Member>& presence() const { return _presence; }
  const QHash<qint64, bool>& online() const { return _online; }
  // Other users: status, until (Unix s).
  const QHash<qint64, QPair<Status, qint64>>& statuses() const { return _statuses; }
  const QSet<qint64>& hiddenIds() const { return _hiddenIds; }

 private:
  friend class Session;
  QHash<qint64, Member> _presence;
  QHash<qint64, bool> _online;
  QHash<qint64, QPair<Status, qint64>> _statuses;
  QSet<qint64> _hiddenIds;
};

// ---- chats ----

enum class ChatPart {
  messages,  // a message, a read marker or a conversation's title changed
};

// The messages themselves live in the chat relay's store; this one tells of their changes.
class ChatListStore : public StoreNotice<ChatPart> {
 public:
  const QString& openConvKey() const { return _openConvKey; }

 private:
  friend class Session;
  QString _openConvKey;
};

// ---- items ----

enum class ItemPart {
  items,  // an item thrown, received, opened, deleted or merged from the history
  seen,   // the received items counted as seen
};

// The items live in the item store and the relay; this one tells of their changes.
class ItemNotices : public StoreNotice<ItemPart> {
  friend class Session;
};
