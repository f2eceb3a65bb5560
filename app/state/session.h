// The one state object of the app: it owns the server client, the stores, the relays, the socket, the
// notification book, the log shipper and the floor scene, signs the user in and dispatches every server
// message. Its work is split by concern over the session_*.cpp files named below.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/chat_relay.h"
#include "app/core/chat_store.h"
#include "app/core/clock.h"
#include "app/core/event_stream.h"
#include "app/core/json.h"
#include "app/core/kinds.h"
#include "app/core/models.h"
#include "app/core/relay.h"
#include "app/core/toast_msg.h"
#include "app/core/vault.h"
#include "app/core/worker.h"
#include "app/gfx/picture_read.h"
#include "app/scene/floor_scene.h"
#include "app/services/session_services.h"
#include "app/state/nav_stream.h"
#include "app/state/refresh_gate.h"
#include "app/state/session_stores.h"

class Api;
class ChatRelay;
class CredentialStore;
class ItemStore;
class LogShipper;
class NotifBook;
class PrefsStore;
class Relay;
class WsClient;
class WsError;
struct Runtime;

// The app's place on screen, as the platform reports it.
enum class Lifecycle { resumed, inactive, hidden, paused, detached };
QString toString(Lifecycle state);

// One member of the room on the floor as screens show it.
struct MemberView {
  User user;
  bool online = false;  // mine: the socket is connected; others: the last presence entry
  bool here = false;    // standing on this floor: always for me; others: the last presence entry
  bool isMe = false;
  Status status = Status::online;  // the effective status
};

// One row of the conversation list.
struct ChatEntry {
  QString key;
  Conv conv;
  QString title;
  QList<User> members;  // up to four others, for the faces
  int count = 0;        // members with me; 2 for a direct conversation
  std::optional<ChatMsg> last;
  qint64 unread = 0;
  qint64 time = 0;  // Unix ms, for sorting
};

namespace session {
// The server address used when the preferences name none.
inline const QString kDefaultServer = QStringLiteral("https://api.pondlark.net");
// Addresses of servers that are gone; a stored one is forgotten at start.
QStringList retiredServers();
// The server address named by the environment variable POND_SERVER (a local trial), when it is an
// http or https address; else "".
QString serverFromEnvironment();
}  // namespace session

// What the app's entry hands to Session::create.
// The latest region-share picture of one user.
struct ShareFeed {
  QImage image;      // null until the first picture
  QByteArray jpeg;   // the picture as received; empty until the first
  int w = 0, h = 0;  // as sent with the picture
  qint64 at = 0;     // monotonic ms of the last picture or share-on
};

struct SessionSetup {
  Runtime& runtime;
  std::shared_ptr<CredentialStore> credentials;  // holds the token and the saved password
  QString documents{};                           // the folder of the vault; "" means the user's Documents
  QString defaultServer = session::kDefaultServer;
  QStringList retiredServers = session::retiredServers();
  SessionServices services{};
  // The preferences the session reads and writes; none means the app's (Prefs::app()).
  std::shared_ptr<PrefsStore> prefs{};
  // A server address for this run ("" for none), as session::serverFromEnvironment() reads it: it
  // becomes the stored address, and a token of another server is dropped.
  QString serverOverride{};
  QString version{};    // "" means this build's version
  QString buildText{};  // "" means this build's number
  // Follow the application's state; without it the caller reports the lifecycle and it starts resumed.
  bool followAppState = true;
};

class Session : public QObject {
  Q_OBJECT

 public:
  // ---- start-up, sign-in and sign-out (session_start.cpp) ----

  // Opens the preferences, the vault, the log and the item store, builds the session, and starts the
  // automatic login without waiting for it. The first session of the process becomes session::current().
  static QCoro::Task<std::unique_ptr<Session>> create(SessionSetup setup);
  Session(Runtime& runtime, SessionServices services, std::unique_ptr<Api> api,
          std::shared_ptr<ItemStore> store, VaultPtr vault, std::shared_ptr<PrefsStore> prefs,
          QObject* parent = nullptr);
  ~Session() override;

  // The address given for this run, else the stored one, else the built-in one.
  QString server() const;
  // Fail with the ApiError of the server call; nothing is stored then.
  QCoro::Task<> login(QString username, QString password, bool autoLogin);
  QCoro::Task<> signup(QString username, QString password, QString nickname, bool autoLogin, QString email);
  QCoro::Task<> logout();
  // Stops the socket, the timers and the log shipper, and listens to nothing any more.
  void dispose();

  // The session for a task that holds it across a suspension: gone from the moment the session begins to
  // go. A QPointer still answers while the members are destroyed, and a reply aborted by that destruction
  // resumes its task right then.
  class Ref {
   public:
    Ref() = default;
    Ref(Session* session, std::weak_ptr<bool> alive) : _session(session), _alive(std::move(alive)) {}
    explicit operator bool() const { return _session && !_alive.expired(); }
    Session* operator->() const { return _session; }

   private:
    Session* _session = nullptr;
    std::weak_ptr<bool> _alive;
  };
  Ref ref() { return Ref(this, _alive); }

  // What the session owns.
  Api& api() const { return *_api; }
  ItemStore& store() const { return *_store; }
  Relay& relay() const { return *_relay; }
  ChatRelay& chat() const { return *_chat; }
  FloorScene& scene() const { return *_scene; }
  const SessionServices& services() const { return _services; }
  PrefsStore& prefs() const { return *_prefs; }

  // The state by concern, each with its own change notice; only the session holds them writable.
  const AccountStore& account() const { return _accountStore; }
  const RoomStore& roomStore() const { return _roomStore; }
  const PresenceStore& presenceStore() const { return _presenceStore; }
  const ChatListStore& chatStore() const { return _chatStore; }
  const ItemNotices& itemNotices() const { return _itemNotices; }

  const std::optional<User>& user() const { return _accountStore.user(); }  // or the saved user shown offline
  bool booting() const { return _accountStore.booting(); }  // until the first automatic login has ended
  const QString& version() const { return _accountStore.version(); }
  int build() const { return _accountStore.build(); }
  const QString& os() const { return _accountStore.os(); }
  bool askNotif() const { return _accountStore.askNotif(); }  // the home screen asks once for permission
  // The home screen asked for notification permission: it does not ask again.
  QCoro::Task<> notifAsked();
  // An update on offer, found by the home page's or the settings page's check; none when none is known.
  const std::optional<Json>& updateInfo() const { return _accountStore.updateInfo(); }
  // Notifies when the offer changes.
  void setUpdateInfo(std::optional<Json> info);

  // ---- connection and dispatch (session_connection.cpp, session_dispatch.cpp) ----

  bool connected() const { return _accountStore.connected(); }
  const QString& connError() const { return _accountStore.connError(); }  // why the socket is down, in Korean
  void onAppLifecycle(Lifecycle state);
  void onNetworkAvailable();
  Lifecycle lifecycle() const { return _lifecycle; }
  // Whether a socket client exists and whether it has an open socket.
  bool hasSocket() const { return _ws != nullptr; }
  bool socketOpen() const;
  // One server message handled as if the socket had delivered it; measurements feed it this way.
  void receive(const Json& msg) { _onMsg(msg); }

  // ---- rooms, friends and notices (session_rooms.cpp) ----

  static constexpr qint64 kRefreshMinGapMs = 30'000;
  const QList<Room>& rooms() const { return _roomStore.rooms(); }  // in the server's order
  qint64 roomId() const { return _roomStore.roomId(); }            // the room on the floor, 0 for none
  const FriendsData& friends() const { return _roomStore.friends(); }
  bool friendsLoaded() const { return _roomStore.friendsLoaded(); }
  // Why the last load of the friend lists failed, in Korean; "" when it did not.
  const QString& friendsError() const { return _roomStore.friendsError(); }
  bool storeNotice() const { return _roomStore.storeNotice(); }
  const QString& noticeText() const { return _roomStore.noticeText(); }
  qint64 retentionDays() const { return _roomStore.retentionDays(); }
  const QList<ServerWarning>& warnings() const { return _roomStore.warnings(); }
  std::optional<Room> room() const { return roomById(roomId()); }
  std::optional<Room> roomById(qint64 id) const;
  // The same without a copy, or null; the pointer lives until the room list changes.
  const Room* findRoom(qint64 id) const;
  // What presence or a kind change said of the room, else the room list; a floor room when neither knows it.
  RoomKind roomKindOf(qint64 id) const;
  bool isMessengerRoom(qint64 id) const;
  bool inMessengerRoom() const { return roomId() != 0 && isMessengerRoom(roomId()); }
  // The rooms with a floor, in list order.
  QList<Room> floorRooms() const;
  // 0 leaves the floor; a messenger room is refused with a toast.
  QCoro::Task<> joinRoom(qint64 id);
  // Fails with the server's ApiError; nothing changes then.
  QCoro::Task<> setRoomKind(qint64 id, RoomKind kind);
  // One load at a time; an unforced one does nothing within the gap (30 s unless given) of the last.
  QCoro::Task<> refreshRooms(bool force = false, std::optional<qint64> gapMs = std::nullopt);
  QCoro::Task<> refreshFriends(bool force = false, std::optional<qint64> gapMs = std::nullopt);
  bool isFriend(qint64 id) const;
  // Me, else a member of one of my rooms, else a friend.
  std::optional<User> userOf(qint64 id) const;
  QCoro::Task<> loadNotices();
  // Clears the notices at once, then tells the server.
  QCoro::Task<> noticesSeen();
  // The current room's last presence list, mine included.
  const QHash<qint64, Member>& presence() const { return _presenceStore.presence(); }

  // ---- own status, idle and hidden mode (session_status.cpp) ----

  bool hidden() const { return _accountStore.hidden(); }
  Status status() const { return _accountStore.status(); }
  qint64 statusUntil() const { return _accountStore.statusUntil(); }  // Unix s, 0 for none
  static constexpr qint64 kIdleAfterMs = 600'000;
  Status myStatus() const;
  Status statusOf(qint64 id) const;
  bool isDnd(qint64 id) const { return statusOf(id) == Status::dnd; }
  QCoro::Task<> setStatus(Status status, bool automatic = false);
  // Any press in the app, and every return to the foreground.
  void interact();
  QCoro::Task<> setHidden(bool on);

  // ---- names, members and chats (session_chats.cpp) ----

  const QString& openConvKey() const { return _chatStore.openConvKey(); }  // the conversation on screen
  // My name, else a room member's, else a friend's, else "친구".
  QString nameOf(qint64 id) const;
  // The members of the room on the floor, in the room's order; empty when the room is not in the list.
  QList<MemberView> members() const;
  QString convTitle(const Conv& conv) const;
  QList<User> convMembers(const Conv& conv) const;
  // One row per room and per direct conversation with a message, newest first.
  QList<ChatEntry> chatList() const;
  qint64 chatUnread() const;
  // Stores and sends; a refusal is shown as a toast and answers none.
  std::optional<ChatMsg> sendChat(const Conv& conv, const QString& text);
  void resendChat(const QString& key, const QString& id);
  void chatTyping(const Conv& conv);
  // Only in the foreground: raises the read marker.
  void markChatRead(const QString& key);
  // The conversation screen opened: its key is noted and its notification withdrawn.
  void chatOpened(const QString& key);
  // The conversation screen for key closed; another opened since stays noted.
  void chatClosed(const QString& key);

  // ---- notifications, toasts and navigation (session_notify.cpp) ----

  // The preference allows it and I am not in do-not-disturb.
  bool canNotify() const;
  // Notifications switched off: the book forgets every key and every shown notification is withdrawn.
  QCoro::Task<> clearNotifications();
  // The history page opened: the item notifications go and received items count as seen.
  QCoro::Task<> historyOpened();
  // A tapped desktop notification's payload, and a push wake-up's tag and kind.
  void onNotificationTap(const QString& payload);
  void onPushTag(const QString& tag, const QString& kind);
  // Shows a message in the desktop strip's host, else the app's host, else the window's bar.
  void toast(const QString& text, std::optional<QString> action = std::nullopt, bool bad = false,
             std::function<void()> onAction = {});
  // The toast hosts claim these while they live; the window's bar is the fallback.
  ToastSlot& deskToast() { return _deskToast; }
  ToastSlot& appToast() { return _appToast; }
  ToastSlot& fallbackToast() { return _fallbackToast; }
  // Navigation requests reach their listeners after the call that made them has returned.
  [[nodiscard]] EventStream<NavRequest>::Subscription listenNav(std::function<void(const NavRequest&)> fn);
  // The request kept while nobody listened, handed over once; none while signed out.
  std::optional<NavRequest> takePendingNav();
  // Asks the home screen (or the desktop strip) to open a conversation.
  void openChat(const QString& key);
  // The desktop strip's throw button: to the listeners there are, never kept.
  void requestThrow(qint64 uid);

  // ---- floor glue (session_floor.cpp, session_own.cpp) ----

  // Fetches the own user again and rebuilds the own character; failures are only logged.
  QCoro::Task<> reloadMe();
  // Gives me a new nickname on the server and shows it everywhere at once; fails with the server's
  // ApiError, and then nothing changes.
  QCoro::Task<> updateNickname(QString nickname);
  // "wave", "jump" or "heart" on my character and to the room, each with its cool-down.
  void emote(Emote e);

  // ---- item glue (session_items.cpp, session_throw.cpp) ----

  // Throws in the given room (0: the room on the floor); the session fills in the names. A refusal
  // reaches the caller as the relay's ThrowError.
  QCoro::Task<StoredItem> throwItem(ThrowArgs args);
  // Before a throw from a conversation: the recipient (0: chosen on the sheet), or none with a toast.
  QCoro::Task<std::optional<qint64>> prepareThrowFor(Conv conv);
  // A second call for the clip that plays stops it.
  QCoro::Task<> playVoice(StoredItem item);
  QCoro::Task<> openFromHistory(QString id);
  QCoro::Task<> deleteItem(QString id);
  // The card text of a voice item: its length, then its caption.
  static QString voiceCardText(const StoredItem& item);

  // ---- screen shares (session_share.cpp) ----

  // The two share objects of this session (the services it was given).
  LiveShare& liveShare() const { return *_services.liveShare; }
  ScreenShare& screenShare() const { return *_services.screenShare; }
  // Region-share pictures of users (the own one while the own region share runs); see shareRev.
  const std::map<qint64, ShareFeed>& shareFeeds() const { return _shareFeeds; }
  const ShareFeed* shareFeed(qint64 uid) const;
  // Counts every change of shareFeeds; shareRevChanged() follows each.
  int shareRev() const { return _shareRev; }
  static constexpr qint64 kShareSweepMs = 3'000;
  static constexpr qint64 kShareStaleMs = 8'000;

  // Each answers whether an open socket took the message.
  // Announces the own share.
  bool shareState(bool on, bool live = false);
  bool sendRtc(qint64 to, RtcKind kind, std::optional<QString> sdp = std::nullopt,
               std::optional<Json> cand = std::nullopt);
  bool sendFrame(const QByteArray& jpeg, int w, int h, qint64 seq);
  // The own region picture on the own character, and its end.
  void localShareFrame(const QByteArray& jpeg, int w, int h, qint64 seq);
  void localShareOff();

  // ---- problem reports and history sync (session_sync.cpp) ----

  static constexpr qint64 kSyncMinGapMs = 60'000;
  QCoro::Task<bool> sendReport(QString note);
  // The picture as the picker gave it (a JPEG), under the upload's "image".
  QCoro::Task<bool> sendReportShot(QByteArray image, QString note);

  // ---- character pictures (session_images.cpp) ----

  // One download per key for the whole process; a failed one stays cached as no picture (empty bytes).
  QFuture<QByteArray> charPng(qint64 uid, qint64 version, const QString& part = QStringLiteral("stand"));
  QFuture<QByteArray> galleryPng(qint64 id, const QString& part);
  QFuture<QByteArray> libraryPng(qint64 id, const QString& part);
  using Png = std::optional<QByteArray>;
  QCoro::Task<Png> myCharPng(QString part);
  QCoro::Task<LibraryPage> library();
  // A character picture from outside as straight RGBA, read on the session's worker within the library's
  // bound; none for none, and a picture that does not read fails. None when the session goes first.
  QCoro::Task<std::optional<QByteArray>> baseRgba(Png png);

 signals:
  // After every notice of a store but who types and which conversation is open: for what spans them all;
  // a screen listens to the stores it shows.
  void changed();
  // After every change of shareFeeds.
  void shareRevChanged(int rev);

 private:
  // What a coroutine holds across a suspension: false once the session has begun to go (its members
  // may already be gone while the QObject base still stands).
  struct Alive {
    std::weak_ptr<bool> flag;
    explicit operator bool() const { return !flag.expired(); }
  };
  Alive _life() const { return Alive{_alive}; }

  // ---- start-up, sign-in and sign-out ----
  static void _becomeCurrent(Session* session);
  QCoro::Task<> _autoStart();
  QCoro::Task<> _onLogin(User user);
  QCoro::Task<> _clearToken();
  void _onUnauthorized();
  void _showSavedUserOffline();

  // ---- connection and dispatch ----
  std::unique_ptr<WsClient> _newSocket();
  void _retireSocket();
  QCoro::Task<bool> _checkToken();
  void _onWsError(const WsError& error);
  static QString _classify(const WsError& error);
  void _onWsState(bool up);
  bool _send(const Json& msg);
  void _probe();
  void _onBackground();
  bool _inRoom(const Json& msg) const;
  void _onMsg(const Json& msg);
  // Logs a message that cannot be read, by its type and the reason, both cut short.
  static void _dropMsg(const QString& type, const char* reason);
  // A server message's handler, and whether it counts only for the room on the floor.
  struct Route {
    void (*handle)(Session&, const Json&) = nullptr;
    bool roomBound = false;
  };
  // Indexed by the message type; the unknown type has no handler.
  static const std::array<Route, kMsgTypeCount>& _routes();
  void _onHello(const Json& msg);
  void _onOnline(const Json& msg);
  void _onRefresh(const Json& msg);
  // The relay's step first; the floor's follows only when it completed.
  QCoro::Task<> _thenOnFloor(QCoro::Task<> relayStep, std::function<void()> floor);

  // ---- rooms, friends and notices ----
  QCoro::Task<> _refresh(const QString& key, std::function<QCoro::Task<>()> load, bool force,
                         std::optional<qint64> gapMs);
  QCoro::Task<> _loadRooms();
  QCoro::Task<> _loadFriends();
  void _onQuota(const QuotaNotice& q);
  void _onWarn(const ServerWarning& w);
  // Every pile the scene may hold goes, before the sets that tell which are emptied.
  void _clearPiles();

  // ---- own status, idle and hidden mode ----
  void _adoptMyStatus(Status status, qint64 until);
  void _showMyStatus();
  void _armIdle();
  void _onIdle();

  // ---- chats ----
  // The user's chat store, opened on a worker; the relay holds what arrives for it meanwhile.
  void _openChats(qint64 uid);
  QCoro::Task<> _openChatsAside(qint64 uid, int opening);
  // At sign-out: the store goes, and what waits for one on its way.
  void _closeChats();
  // Writes each conversation's stored title (of one, or of all) as its room or person is named now;
  // answers the keys whose title changed, for the caller to tell.
  QStringList _noteTitles(const std::optional<QString>& only = std::nullopt);
  QList<qint64> _convOthers(const Conv& conv) const;
  void _onChat(const Json& msg);
  void _onChatEvent(const ChatEvent& e);

  // ---- notifications, toasts and navigation ----
  void _onRelayEvent(const RelayEvent& e);
  void _clearNotif(const QString& key);
  void _clearNotifs(const std::function<bool(const QString&)>& test);
  void _post(const std::optional<NotifPost>& post);
  void _go(const NavRequest& r);

  // ---- floor glue ----
  // The floor's paper grain and default doll, made once, when someone first signs in.
  void _loadFloorArt();
  void _onPresence(const Json& msg);
  void _onStatus(const Json& msg);
  void _onHidden(const Json& msg);
  QCoro::Task<> _onChar(qint64 uid, qint64 ver);
  QCoro::Task<> _afterJoin(qint64 room);
  // Sorted, each id once.
  // Who the floor and the door show, by id; beyondDoor, when given, takes how many more belong behind the
  // door than it holds.
  std::vector<qint64> _floorSet(int* beyondDoor = nullptr) const;
  // Why a member waits behind the door.
  enum class Ghost { none, dnd, offline };
  Ghost _ghostReason(qint64 id) const;
  Ghost _ghostReason(qint64 id, Status status) const;  // status: the effective one of id
  void _syncShown();
  void _graceOver(qint64 id);
  void _pushGhost(qint64 id);
  void _pushGhosts();
  // member: the room list's entry for id (null for none), read before the first wait.
  QCoro::Task<> _wantRemoteSprite(qint64 id, int gen, const User* member, int attempt = 0);
  QCoro::Task<std::shared_ptr<const SpriteImages>> _sprite(qint64 id, qint64 version, bool force);

  // ---- the own character ----
  QCoro::Task<> _reloadLocal(qint64 id, qint64 version, bool force = false,
                             std::optional<int> gen = std::nullopt);
  void _onLocalPos(const ScenePos& pos);
  void _sendPos(const ScenePos& pos);
  void _sendLastPos();
  void _onCharTap(qint64 id);
  void _onSayTap(qint64 id);

  // ---- item glue ----
  int _handle(const QString& id);
  QCoro::Task<SceneItem> _sceneItem(StoredItem item);
  QCoro::Task<> _placeStored(qint64 room);
  QCoro::Task<> _onItem(Json msg);
  static QString _itemLine(const StoredItem& item);
  void _notifyItem(const StoredItem& item);
  void _toastItem(const StoredItem& item);
  void _onFly(const Json& msg);
  QCoro::Task<> _onOpened(Json msg);
  PileItem _pileItem(const StoredItem& item) const;
  void _pushPiles();  // _setPiles, then every shown member's look
  // Each shown member's pile from the outbox; answers those whose pile is or was shown.
  QSet<qint64> _setPiles();
  void _throwToPile(const QString& id, const QList<qint64>& to);
  void _deliverFromPile(const QString& id, qint64 to);
  void _onItemOpen(int handle);
  void _noteReceipt(const QString& id, const QList<qint64>& tos, bool replace);

  // ---- screen shares ----
  class ShareGlue;
  void _onShare(qint64 uid, bool on, bool live);
  void _onFrame(const Json& msg);
  void _applyFrame(qint64 uid, const QByteArray& bytes, qint64 seq, int w, int h);
  void _clearShare(qint64 uid);
  void _sweepShares();
  void _bumpShare();

  // ---- problem reports and history sync ----
  QCoro::Task<> _syncHistory(bool force = false, std::optional<int> login = std::nullopt);

  // ---- character pictures ----
  QFuture<QByteArray> _cached(const QString& key, std::function<QCoro::Task<Png>()> fetch);
  void _dropPngs(qint64 uid);
  // The records that faces are drawn from (room members, friends) take a user's new character version.
  bool _noteCharVersion(qint64 uid, qint64 version);  // true when a list held another version

  // ---- the state by concern, and the toast hosts' slots: first, so they outlast every other member ----
  ToastSlot _deskToast, _appToast, _fallbackToast;
  AccountStore _accountStore;
  RoomStore _roomStore;
  PresenceStore _presenceStore;
  ChatListStore _chatStore;
  ItemNotices _itemNotices;

  // ---- what the session owns ----
  Runtime& _runtime;
  Clock& _clock;
  Timers& _timers;
  SessionServices _services;
  std::unique_ptr<Api> _api;
  std::shared_ptr<ItemStore> _store;
  VaultPtr _vault;
  std::shared_ptr<PrefsStore> _prefs;
  std::unique_ptr<FloorScene> _scene;
  std::unique_ptr<Relay> _relay;
  std::unique_ptr<ChatRelay> _chat;
  std::unique_ptr<NotifBook> _notifs;
  std::unique_ptr<LogShipper> _shipper;
  std::unique_ptr<WsClient> _ws;
  std::vector<std::unique_ptr<WsClient>> _retired;  // stopped, dropped after the current call
  std::vector<StreamSubscription> _storeNotices;    // each store's notice, as changed()
  EventStream<RelayEvent>::Subscription _relayEvents;
  EventStream<ChatEvent>::Subscription _chatEvents;
  std::vector<StreamSubscription> _sceneReports;
  QMetaObject::Connection _appState;
  bool _openedLog = false;  // this session bound the app log and undoes it when it goes
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  // ---- generations: work that awaits drops its result when the one it noted has moved ----
  int _gen = 0;     // every login, logout, join and socket connect
  int _logins = 0;  // every login and logout
  // Raises _logins, and the API client's mark with it; answers the new count.
  int _nextLogin();

  // ---- start-up and sign-in state ----
  QString _defaultServer;
  TimerHandle _autoRetry;  // the automatic login's next try after a failure
  TimerHandle _probeTimer;
  TimerHandle _updateTimer;

  // ---- connection state ----
  Lifecycle _lifecycle = Lifecycle::resumed;
  TimerHandle _bgTimer;
  QSet<qint64> _shown;
  QSet<qint64> _piled;

  // ---- status state ----
  bool _autoAway = false;
  bool _statusPending = false;
  TimerHandle _idleTimer;

  // ---- rooms state ----
  QHash<QString, std::shared_ptr<RefreshGate>> _gates;  // by list: "rooms", "friends"

  // ---- chats, toasts and navigation state ----
  qint64 _chatsOpening = 0;  // the user whose chat store is on its way
  int _chatOpenings = 0;     // every opening begun: a later one makes an earlier one's store stale
  NavStream _nav;
  QHash<qint64, QString> _sayConv;  // speaker → conversation of the last bubble

  // ---- floor state ----
  std::map<qint64, TimerHandle> _grace;        // shown members who left the floor set
  std::map<qint64, TimerHandle> _spriteRetry;  // the next try of a member's sprite
  QHash<qint64, QPair<qint64, std::shared_ptr<const SpriteImages>>> _sprites;  // version, images
  std::optional<ScenePos> _lastPos, _pendingPos;
  TimerHandle _posTimer;
  qint64 _lastPosAt = -(qint64(1) << 40);  // monotonic ms of the last position send; long ago at first
  QHash<Emote, qint64> _lastEmote;         // monotonic ms of each emote's last send

  // ---- item state ----
  struct Receipt {
    QList<qint64> tos;
    QSet<qint64> openers;
  };
  QHash<QString, int> _handles;
  QHash<int, QString> _handleIds;
  int _lastHandle = 0;
  int _joins = 0;           // every join and logout: items built for the floor before it stay off it
  QSet<QString> _sceneIds;  // items handed to the scene in this room
  QHash<QString, Receipt> _receipts;  // items to two or more people

  // ---- share state ----
  std::map<qint64, ShareFeed> _shareFeeds;
  int _shareRev = 0;
  TimerHandle _shareSweep;
  std::unique_ptr<ShareGlue> _shareGlue;
  QSet<qint64> _blocked;  // as last read, for who may watch the own live share

  // ---- sync state ----
  // The login whose sync runs; an earlier login's run, still open, holds no later login's back.
  std::optional<int> _syncing;
  std::optional<qint64> _lastSync;  // monotonic ms when the last sync began

  // ---- picture cache ----
  QHash<QString, QFuture<QByteArray>> _pngs;

  // ---- pictures from outside, decoded on the session's worker ----
  // A region-share picture on its way; w and h as sent with it.
  struct FrameIn {
    QByteArray bytes;
    int w = 0, h = 0;
  };
  // One sharer's pictures: one decode at a time, the newest waiting picture next.
  struct Framing {
    bool busy = false;               // a decode of this sharer's runs
    bool dropRunning = false;        // the share ended meanwhile: the running decode's picture goes
    std::optional<FrameIn> waiting;  // a newer picture replaces an older one here
    bool told = false;               // a refusal is in the log; quiet until a picture is taken
  };
  // The worker's turns, made outside the coroutines that await them: their frames hold only the task.
  QCoro::Task<std::optional<picture_read::Read>> _readOff(QByteArray bytes, bounds::PictureBound bound,
                                                          QSize shown);
  QCoro::Task<std::optional<std::shared_ptr<const SpriteImages>>> _spriteOff(QByteArray stand,
                                                                             std::optional<QByteArray> walk);
  QCoro::Task<> _decodeFrame(qint64 uid, FrameIn frame);
  // A picture read (none when the worker went): taken unless the share ended, then the waiting one.
  void _frameRead(qint64 uid, const FrameIn& frame, const std::optional<picture_read::Read>& read);
  void _takeFrame(qint64 uid, const FrameIn& frame, const picture_read::Read& read);
  // A share ended: nothing waiting goes on, and the running decode's picture is dropped.
  void _endFrames(qint64 uid);
  QSet<qint64> _regionSharers;  // a region share-on heard and no share-off since
  std::map<qint64, Framing> _framing;
  // Opens the chat stores, one after another: two openings of one account's folder never meet.
  std::unique_ptr<Worker> _chatOpener = std::make_unique<Worker>();
  // Last, with the chat opener before it: the workers are joined before anything their work hands back to
  // is gone.
  Worker _pictures;
};

namespace session {

// The first session of the process; null before Session::create and after it is gone.
Session* current();

// The drawing documents' base pictures: "self", "preset:<id>" or "gallery:<n>" in a frame, as straight
// RGBA; none for anything else and on any failure.
QCoro::Task<std::optional<QByteArray>> loadCharBase(QString source, QString part);
// The pixels of a PNG or JPEG within the library's bound as straight RGBA; throws on bytes that do not
// read. Pure: any thread.
std::optional<QByteArray> rgba(const std::optional<QByteArray>& png);

}  // namespace session
