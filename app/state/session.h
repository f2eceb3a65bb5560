// The one state object of the app: it owns the server client, the stores, the relays, the socket, the
// notification book, the log shipper and the floor scene, signs the user in and dispatches every server
// message. Its work is split by concern over the session_*.cpp files named below.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/chat_relay.h"
#include "app/core/chat_store.h"
#include "app/core/clock.h"
#include "app/core/event_stream.h"
#include "app/core/json.h"
#include "app/core/models.h"
#include "app/core/relay.h"
#include "app/core/toast_msg.h"
#include "app/core/vault.h"
#include "app/scene/floor_scene.h"
#include "app/services/session_services.h"

class Api;
class ChatRelay;
class CredentialStore;
class ItemStore;
class LogShipper;
class NotifBook;
class Relay;
class WsClient;
class WsError;
struct Runtime;

// The app's place on screen, as the platform reports it.
enum class Lifecycle { resumed, inactive, hidden, paused, detached };
QString toString(Lifecycle state);

// A request to show a page: "home", "chat", "chats", "history", "status", "throw" or "share".
struct NavRequest {
  QString kind;
  qint64 uid = 0;  // for "throw" and "share"
  QString key;     // the conversation for "chat"
  bool operator==(const NavRequest&) const = default;
};

namespace session {
// The server address used when the preferences name none.
inline const QString kDefaultServer = QStringLiteral("https://api.pondlark.net");
// Addresses of servers that are gone; a stored one is forgotten at start.
QStringList retiredServers();
}  // namespace session

// What the app's entry hands to Session::create.
struct SessionSetup {
  Runtime& runtime;
  std::shared_ptr<CredentialStore> credentials;  // holds the token and the saved password
  QString documents{};                           // the folder of the vault; "" means the user's Documents
  QString defaultServer = session::kDefaultServer;
  // For this run in place of the stored address ("" keeps the stored one). When it differs from that
  // address the stored token and saved password stay unused: they belong to the other server.
  QString server{};
  QStringList retiredServers = session::retiredServers();
  SessionServices services{};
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
          std::shared_ptr<ItemStore> store, VaultPtr vault, QObject* parent = nullptr);
  ~Session() override;

  // The address given for this run, else the stored one, else the built-in one.
  QString server() const;
  // Fail with the ApiError of the server call; nothing is stored then.
  QCoro::Task<> login(QString username, QString password, bool autoLogin);
  QCoro::Task<> signup(QString username, QString password, QString nickname, bool autoLogin, QString email);
  QCoro::Task<> logout();
  // Stops the socket, the timers and the log shipper, and listens to nothing any more.
  void dispose();

  // What the session owns.
  Api& api() const { return *_api; }
  ItemStore& store() const { return *_store; }
  Relay& relay() const { return *_relay; }
  ChatRelay& chat() const { return *_chat; }
  FloorScene& scene() const { return *_scene; }
  const SessionServices& services() const { return _services; }

  // Read by the screens; only the session writes them.
  std::optional<User> user;  // the signed-in user, or the saved user shown offline
  bool booting = true;       // until the first automatic login has ended
  QString version = QStringLiteral("0.1.0");
  int build = 1;
  QString os = QStringLiteral("android");
  bool askNotif = false;  // the home screen asks once for notification permission
  std::optional<Json> updateInfo;

  // ---- connection and dispatch (session_connection.cpp, session_dispatch.cpp) ----

  bool connected = false;
  QString connError;  // why the socket is down, in Korean
  void onAppLifecycle(Lifecycle state);
  void onNetworkAvailable();
  Lifecycle lifecycle() const { return _lifecycle; }
  // Whether a socket client exists and whether it has an open socket.
  bool hasSocket() const { return _ws != nullptr; }
  bool socketOpen() const;

  // ---- rooms, friends and notices (session_rooms.cpp) ----

  QList<Room> rooms;
  qint64 roomId = 0;  // the room on the floor, 0 for none
  FriendsData friends;
  bool friendsLoaded = false;
  bool storeNotice = false;
  QString noticeText;
  qint64 retentionDays = 90;
  QList<ServerWarning> warnings;
  std::optional<Room> roomById(qint64 id) const;
  QCoro::Task<> refreshRooms(bool force = false, std::optional<qint64> gapMs = std::nullopt);
  QCoro::Task<> refreshFriends(bool force = false, std::optional<qint64> gapMs = std::nullopt);

  // ---- own status, idle and hidden mode (session_status.cpp) ----

  bool hidden = false;
  QString status = QStringLiteral("online");
  qint64 statusUntil = 0;  // Unix s, 0 for none
  static constexpr qint64 kIdleAfterMs = 600'000;
  QString myStatus() const;
  QString statusOf(qint64 id) const;
  bool isDnd(qint64 id) const { return statusOf(id) == QLatin1String("dnd"); }
  QCoro::Task<> setStatus(QString status, bool automatic = false);
  // Any press in the app, and every return to the foreground.
  void interact();
  QCoro::Task<> setHidden(bool on);

  // ---- chats, notifications, toasts and navigation (session_chats.cpp) ----

  QString openConvKey;  // the conversation on screen
  QString nameOf(qint64 id) const;
  // Only in the foreground: raises the read marker.
  void markChatRead(const QString& key);
  // Shows a message in the desktop strip's host, else the app's host, else the window's bar.
  void toast(const QString& text, std::optional<QString> action = std::nullopt, bool bad = false,
             std::function<void()> onAction = {});
  // The toast hosts claim these while they live; the window's bar is the fallback.
  ToastSlot deskToast, appToast, fallbackToast;
  // Navigation requests reach their listeners after the call that made them has returned.
  [[nodiscard]] EventStream<NavRequest>::Subscription listenNav(std::function<void(const NavRequest&)> fn);
  std::optional<NavRequest> takePendingNav();

  // ---- floor glue (session_floor.cpp) ----

  // Fetches the own user again and rebuilds the own character; failures are only logged.
  QCoro::Task<> reloadMe();

  // ---- item glue (session_items.cpp) ----

  // ---- screen shares (session_share.cpp) ----

  // Announces the own share; false when no socket is open.
  bool shareState(bool on, bool live = false);

  // ---- problem reports and history sync (session_sync.cpp) ----

  static constexpr qint64 kSyncMinGapMs = 60'000;
  QCoro::Task<bool> sendReport(QString note);
  QCoro::Task<bool> sendReportShot(QByteArray png, QString note);

  // ---- character pictures (session_images.cpp) ----

  // One download per key for the whole process; a failed one stays cached as no picture (empty bytes).
  QFuture<QByteArray> charPng(qint64 uid, qint64 version, const QString& part = QStringLiteral("stand"));
  QFuture<QByteArray> galleryPng(qint64 id, const QString& part);
  QFuture<QByteArray> libraryPng(qint64 id, const QString& part);
  using Png = std::optional<QByteArray>;
  QCoro::Task<Png> myCharPng(QString part);
  QCoro::Task<LibraryPage> library();

 signals:
  // After every change that screens show.
  void changed();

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
  void _notify() { emit changed(); }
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
  void _onHello(const Json& msg);
  void _onOnline(const Json& msg);
  void _onRefresh(const Json& msg);
  // The relay's step first; the floor's follows only when it completed.
  QCoro::Task<> _thenOnFloor(QCoro::Task<> relayStep, std::function<void()> floor);

  // ---- rooms, friends and notices ----
  void _onQuota(const QuotaNotice& q);
  void _onWarn(const ServerWarning& w);

  // ---- own status, idle and hidden mode ----
  void _adoptMyStatus(QString status, qint64 until);
  void _showMyStatus();
  void _armIdle();
  void _onIdle();

  // ---- chats, notifications, toasts and navigation ----
  void _openChats(qint64 uid);
  QList<qint64> _convOthers(const Conv& conv) const;
  void _onChat(const Json& msg);
  void _onChatEvent(const ChatEvent& e);
  void _onRelayEvent(const RelayEvent& e);
  void _clearNotif(const QString& key);
  void _go(const NavRequest& r);
  void _publishNav(const NavRequest& r);

  // ---- floor glue ----
  void _onPresence(const Json& msg);
  void _onStatus(const Json& msg);
  void _onHidden(const Json& msg);
  QCoro::Task<> _onChar(qint64 uid, qint64 ver);
  void _pushGhost(qint64 id);
  void _pushGhosts();
  QCoro::Task<> _afterJoin(qint64 room);
  QCoro::Task<std::shared_ptr<const SpriteImages>> _sprite(qint64 id, qint64 version, bool force);
  QCoro::Task<> _reloadLocal(qint64 id, qint64 version, bool force = false,
                             std::optional<int> gen = std::nullopt);
  void _onLocalPos(const ScenePos& pos);
  void _sendPos(const ScenePos& pos);
  void _sendLastPos();
  void _onCharTap(qint64 id);
  void _onSayTap(qint64 id);

  // ---- item glue ----
  QCoro::Task<> _onItem(Json msg);
  void _onFly(const Json& msg);
  QCoro::Task<> _onOpened(Json msg);
  void _throwToPile(const QString& id, const QList<qint64>& to);
  void _deliverFromPile(const QString& id, qint64 to);
  void _onItemOpen(int handle);

  // ---- screen shares ----
  void _onShare(qint64 uid, bool on, bool live);
  void _onFrame(const Json& msg);

  // ---- problem reports and history sync ----
  QCoro::Task<> _syncHistory(bool force = false, std::optional<int> login = std::nullopt);

  // ---- character pictures ----
  QFuture<QByteArray> _cached(const QString& key, std::function<QCoro::Task<Png>()> fetch);
  void _dropPngs(qint64 uid);

  // ---- what the session owns ----
  Runtime& _runtime;
  Clock& _clock;
  Timers& _timers;
  SessionServices _services;
  std::unique_ptr<Api> _api;
  std::shared_ptr<ItemStore> _store;
  VaultPtr _vault;
  std::unique_ptr<FloorScene> _scene;
  std::unique_ptr<Relay> _relay;
  std::unique_ptr<ChatRelay> _chat;
  std::unique_ptr<NotifBook> _notifs;
  std::unique_ptr<LogShipper> _shipper;
  std::unique_ptr<WsClient> _ws;
  std::vector<std::unique_ptr<WsClient>> _retired;  // stopped, dropped after the current call
  EventStream<RelayEvent>::Subscription _relayEvents;
  EventStream<ChatEvent>::Subscription _chatEvents;
  QMetaObject::Connection _appState;
  bool _openedLog = false;  // this session bound the app log and undoes it when it goes
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  // ---- generations: work that awaits drops its result when the one it noted has moved ----
  int _gen = 0;     // every login, logout, join and socket connect
  int _logins = 0;  // every login and logout

  // ---- start-up and sign-in state ----
  QString _defaultServer;
  QString _serverOverride;
  bool _foreignServer = false;  // the stored credentials belong to another server than this run's
  TimerHandle _autoRetry;       // the automatic login's next try after a failure
  TimerHandle _probeTimer;
  TimerHandle _updateTimer;

  // ---- connection state ----
  Lifecycle _lifecycle = Lifecycle::resumed;
  TimerHandle _bgTimer;
  QHash<qint64, bool> _online;
  QSet<qint64> _shown;
  QSet<qint64> _piled;
  QHash<qint64, Member> _presence;

  // ---- status state ----
  QHash<qint64, QPair<QString, qint64>> _statuses;  // other users: status, until (Unix s)
  bool _autoAway = false;
  bool _statusPending = false;
  TimerHandle _idleTimer;

  // ---- chats, toasts and navigation state ----
  EventStream<NavRequest> _navCtl;
  std::optional<NavRequest> _pendingNav;

  // ---- floor state ----
  QHash<qint64, QPair<qint64, std::shared_ptr<const SpriteImages>>> _sprites;  // version, images
  std::optional<ScenePos> _lastPos, _pendingPos;
  TimerHandle _posTimer;
  qint64 _lastPosAt = -(qint64(1) << 40);  // monotonic ms of the last position send; long ago at first

  // ---- item state ----
  QSet<QString> _sceneIds;  // items handed to the scene in this room

  // ---- sync state ----
  bool _syncing = false;
  std::optional<qint64> _lastSync;  // monotonic ms when the last sync began

  // ---- picture cache ----
  QHash<QString, QFuture<QByteArray>> _pngs;
};

namespace session {

// The first session of the process; null before Session::create and after it is gone.
Session* current();

// The drawing documents' base pictures: "self", "preset:<id>" or "gallery:<n>" in a frame, as straight
// RGBA; none for anything else and on any failure.
QCoro::Task<std::optional<QByteArray>> loadCharBase(QString source, QString part);
// The pixels of a PNG as straight RGBA; throws on bytes that do not decode.
std::optional<QByteArray> rgba(const std::optional<QByteArray>& png);

}  // namespace session
