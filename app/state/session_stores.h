// The session's state by concern: each store keeps its part privately, offers const reads, and changes
// only through its own methods, each of which tells the store's listeners which part changed. The session
// is the one that holds them writable.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/event_stream.h"
#include "app/core/json.h"
#include "app/core/models.h"
#include "app/core/worker.h"

// A store's one change notice; the event names what changed, so a listener that shows only some of the
// store can let the rest pass.
template <class Change>
class StoreNotice {
 public:
  using Subscription = typename EventStream<Change>::Subscription;
  // Listening changes nothing the store holds, so a const store can be listened to.
  [[nodiscard]] Subscription listen(std::function<void(const Change&)> fn) const {
    return _stream.listen(std::move(fn));
  }

  // While a hold lives the store's notices wait, each told once, and go out in order when the last hold
  // ends: a change made of several steps is heard whole, never half made.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(const StoreNotice* store) : _store(store) { ++_store->_holds; }
    Hold(Hold&& other) noexcept : _store(std::exchange(other._store, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold() {
      if (_store && --_store->_holds == 0) _store->_release();
    }

   private:
    const StoreNotice* _store = nullptr;
  };
  [[nodiscard]] Hold hold() const { return Hold(this); }

 protected:
  void tell(const Change& change) const {
    if (_holds > 0) {
      if (std::find(_waiting.begin(), _waiting.end(), change) == _waiting.end()) _waiting.push_back(change);
      return;
    }
    _stream.publish(change);
  }
  // Sets field to value and tells change, unless it held that value already.
  template <class T>
  void assign(T& field, T value, const Change& change) {
    if (field == value) return;
    field = std::move(value);
    tell(change);
  }

 private:
  void _release() const {
    const std::vector<Change> waiting = std::exchange(_waiting, {});
    for (const Change& c : waiting)
      _stream.publish(c);
  }

  mutable EventStream<Change> _stream;
  mutable int _holds = 0;
  mutable std::vector<Change> _waiting;
};

// ---- account, connection and own status ----

enum class AccountPart {
  user,        // the signed-in user, or the saved one shown offline
  boot,        // the first automatic login ended
  about,       // the app's version, build and system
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

  // Each tells the part named when what it holds changed.
  void setUser(std::optional<User> user);  // user
  // My status and its end (Unix s, 0 for none); the user's record carries them too.
  void setStatus(Status status, qint64 until);            // status
  void setHidden(bool hidden);                            // status
  void setBooting(bool booting);                          // boot
  void setAbout(QString version, int build, QString os);  // about
  void setAskNotif(bool ask);                             // askNotif
  void setUpdateInfo(std::optional<Json> info);           // update
  void setConnected(bool connected);                      // connection
  void setConnError(QString line);                        // connection
  // The app's place on screen moved: what the connection line shows may read otherwise.
  void placeChanged() const { tell(AccountPart::connection); }
  // My picture is fetched anew, perhaps under the same version: my face shows it.
  void pictureChanged() const { tell(AccountPart::user); }

 private:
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

// Friend lists longer than this (a list holds at most bounds::kPeople) are put in the friends page's order
// off the UI thread.
inline constexpr qsizetype kFriendsOrderedAside = 2'000;

enum class RoomPart {
  rooms,      // the room list, a room's kind, a name in it
  floorRoom,  // the room on the floor
  friends,    // the friends and the requests
  notices,    // the store notice, the retention and the operators' warnings
  // A person's record (name, face) or picture, wherever the rooms' members and the friend lists hold
  // them: one notice for what both lists show, so that a view of both is built once.
  people,
};

class RoomStore : public StoreNotice<RoomPart> {
 public:
  // The friends in the order the friends page shows them: those online first, each part in the list's
  // own order, as places in the list; and how many are online.
  struct FriendsOrder {
    QList<int> shown;
    qsizetype online = 0;
  };
  static FriendsOrder orderFriends(const QList<User>& friends);

  const QList<Room>& rooms() const { return _rooms; }  // in the server's order
  qint64 roomId() const { return _roomId; }            // 0 for none
  const FriendsData& friends() const { return _friends; }
  const FriendsOrder& friendsOrder() const { return _friendsOrder; }
  bool friendsLoaded() const { return _friendsLoaded; }
  // Why the last load of the friend lists failed, for the user; "" after a load that did not.
  const QString& friendsError() const { return _friendsError; }
  bool storeNotice() const { return _storeNotice; }
  const QString& noticeText() const { return _noticeText; }
  qint64 retentionDays() const { return _retentionDays; }
  const QList<ServerWarning>& warnings() const { return _warnings; }
  // What presence or a kind change said of a room's kind, by room.
  const QHash<qint64, RoomKind>& notedKinds() const { return _roomKinds; }
  // A room's members each once, in the list's order, with the place of each in the list: made once per
  // room list, as every presence message of a room of any size reads it. None for a room not listed.
  struct Roll {
    std::vector<qint64> ids;
    QHash<qint64, qsizetype> at;  // the first entry of each id
  };
  std::shared_ptr<const Roll> roll(qint64 room) const;

  // A loaded room list; each room's kind is noted from it.
  void setRooms(QList<Room> rooms);  // rooms
  // A room's kind as presence or a kind change said it; false when it was noted already.
  bool noteKind(qint64 room, RoomKind kind);  // rooms
  void setRoomId(qint64 id);                  // floorRoom
  // A loaded list of friends and requests, with the friends' order (made here when none is given); the
  // lists count as loaded from then on.
  void setFriends(FriendsData friends, std::optional<FriendsOrder> order = std::nullopt);  // friends
  // The friends' order of a list, made on the store's own thread when the list is longer than
  // kFriendsOrderedAside; none when the store went first.
  QCoro::Task<std::optional<FriendsOrder>> orderFor(QList<User> friends) const;
  // A load of the friend lists failed; the lists stay as they were.
  void setFriendsError(QString error);  // friends
  // A user's record changed wherever the lists hold it: the rooms' members, the friends, the requests;
  // false when none held it otherwise.
  bool updateUser(qint64 uid, const std::function<void(User&)>& change);  // people
  // A user's picture is fetched anew under the same version: the faces drawn from the lists show it.
  void picturesChanged() const { tell(RoomPart::people); }
  void setNotices(const Notices& notices);        // notices
  void addWarning(const ServerWarning& warning);  // notices
  void clearNotices();                            // notices
  // Signed out: no rooms, no floor, no friends (nor their "loaded"), no notices; the kinds noted stay.
  void clear();

 private:
  QList<Room> _rooms;
  qint64 _roomId = 0;
  FriendsData _friends;
  FriendsOrder _friendsOrder;
  bool _friendsLoaded = false;
  QString _friendsError;
  bool _storeNotice = false;
  QString _noticeText;
  qint64 _retentionDays = 90;
  QList<ServerWarning> _warnings;
  QHash<qint64, RoomKind> _roomKinds;
  mutable std::shared_ptr<const Roll> _roll;  // of one room, until the list changes
  mutable qint64 _rollOf = 0;
  // Lets go of large lists off the UI thread.
  std::unique_ptr<Worker> _aside = std::make_unique<Worker>();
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
  // Its ids each once, in the list's order.
  const std::vector<qint64>& order() const { return _order; }
  const QHash<qint64, bool>& online() const { return _online; }
  // Other users: status, until (Unix s).
  const QHash<qint64, QPair<Status, qint64>>& statuses() const { return _statuses; }
  const QSet<qint64>& hiddenIds() const { return _hiddenIds; }

  // One entry of a presence list, with its hidden flag.
  struct Entry {
    Member member;
    bool hidden = false;
  };
  // What a presence list changed for the floor.
  struct ListChange {
    std::vector<qint64> moved;  // others whose status or online flag changed, or whose status has an end
    bool newcomer = false;      // someone other than me came onto the floor
  };
  // The room's presence list (the first entry of an id counts): the list, the online flags (only those it
  // names stay online) and the hidden ones; the statuses of the others it carries. Tells presence, and
  // statuses and hidden when those changed.
  ListChange takeList(const std::vector<Entry>& entries, qint64 me);
  void setStatus(qint64 uid, Status status, qint64 until);  // statuses
  void setHidden(qint64 uid, bool hidden);                  // hidden
  void setOnline(const QList<qint64>& uids);                // presence
  // A new socket: nobody is known to be here or online until the next list.
  void clearFloor();  // presence
  // Another room on the floor: the same, and nobody hides.
  void clearRoom();  // presence, hidden
  // Signed out: all of it, the statuses too.
  void clear();

 private:
  QHash<qint64, Member> _presence;
  std::vector<qint64> _order;
  QHash<qint64, bool> _online;
  QHash<qint64, QPair<Status, qint64>> _statuses;
  QSet<qint64> _hiddenIds;
};

// ---- chats ----

enum class ChatPart {
  // A message, a read marker or a send's progress changed. A conversation's stored title is written as
  // its room or person is renamed, and told by the room store's notice of that name.
  messages,
  typing,  // who is typing in a conversation
  open,    // the conversation on screen
};

struct ChatChange {
  ChatPart part = ChatPart::messages;
  QString key;  // the conversation; "" for any of them
  bool operator==(const ChatChange&) const = default;
  bool concerns(const QString& conv) const { return key.isEmpty() || key == conv; }
};

// The messages themselves live in the chat relay's store; this one tells of their changes.
class ChatListStore : public StoreNotice<ChatChange> {
 public:
  const QString& openConvKey() const { return _openConvKey; }

  void setOpenConvKey(QString key);  // open
  // The chat store changed for the conversation key ("" for any): messages, read marks, a title.
  void messagesChanged(const QString& key) const { tell({ChatPart::messages, key}); }
  // Someone began or stopped typing in the conversation.
  void typingChanged(const QString& key) const { tell({ChatPart::typing, key}); }

 private:
  QString _openConvKey;
};

// ---- items ----

enum class ItemPart {
  items,  // an item thrown, received, opened, deleted or merged from the history
  seen,   // the received items counted as seen
};

struct ItemChange {
  ItemPart part = ItemPart::items;
  std::optional<qint64> room;  // the items' room; none for any room
  bool operator==(const ItemChange&) const = default;
  bool concerns(qint64 r) const { return !room || *room == r; }
};

// The items live in the item store and the relay; this one tells of their changes.
class ItemNotices : public StoreNotice<ItemChange> {
 public:
  // Items of the room changed in the item store (none: of any room).
  void itemsChanged(std::optional<qint64> room = std::nullopt) const { tell({ItemPart::items, room}); }
  void seenChanged() const { tell({ItemPart::seen, std::nullopt}); }
};
