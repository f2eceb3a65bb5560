// Start-up, the automatic login with its retry, login and sign-up, every login's set-up, and logout.
#include <QCoroFuture>
#include <QGuiApplication>
#include <QSet>

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/item_store.h"
#include "app/core/launch.h"
#include "app/core/log_shipper.h"
#include "app/core/notif_book.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/core/runtime.h"
#include "app/core/vault_app_io.h"
#include "app/core/vault_io.h"
#include "app/core/ws_client.h"
#include "app/draw/draw_docs.h"
#include "app/state/session.h"

#ifndef POND_APP_VERSION
#define POND_APP_VERSION ""
#endif
#ifndef POND_APP_BUILD
#define POND_APP_BUILD ""
#endif

namespace {

constexpr qint64 kAutoRetryMs = 10'000;
constexpr qint64 kProbeEveryMs = 30'000;
constexpr qint64 kUpdateAfterMs = 8'000;

Lifecycle fromAppState(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return Lifecycle::resumed;
    case Qt::ApplicationInactive:
      return Lifecycle::inactive;
    case Qt::ApplicationHidden:
      return Lifecycle::hidden;
    case Qt::ApplicationSuspended:
      return Lifecycle::paused;
  }
  return Lifecycle::detached;
}

// Outbox rows of every account that stored items here.
qsizetype outboxRows(const ItemStore& store) {
  QSet<qint64> owners;
  for (const StoredItem& item : store.list())
    owners.insert(item.owner);
  qsizetype rows = 0;
  for (qint64 owner : owners)
    rows += store.listOut(owner).size();
  return rows;
}

}  // namespace

QCoro::Task<std::unique_ptr<Session>> Session::create(SessionSetup setup) {
  Runtime& rt = setup.runtime;
  const std::shared_ptr<PrefsStore> prefs = setup.prefs ? setup.prefs : Prefs::app();
  co_await prefs->init(setup.credentials, rt.secure);
  if (setup.retiredServers.contains(prefs->server())) co_await prefs->setServer(QString());
  // Another server named for this run: the token and the saved password belong to the server they were
  // made for and never go to another one, so the address is stored as the user's choice and both are
  // dropped (the user name stays).
  const QString wanted = setup.serverOverride.trimmed();
  if (!wanted.isEmpty() && wanted != prefs->server()) {
    co_await prefs->setToken(QString());
    co_await prefs->clearPassword();
    co_await prefs->setServer(wanted);
  }

  VaultPtr vault;
  if (setup.documents.isEmpty())
    vault = co_await vault_app_io::openVault();
  else
    vault = vault_io::ioVaultAt(setup.documents);
  // The first session of the process keeps the log; a second one beside it (a test's) writes there too.
  const bool first = session::current() == nullptr;
  if (first) co_await AppLog::init(vault->sub(QStringLiteral("logs")), rt.clock, rt.timers);
  if (first) {
    DrawDocs::drafts = vault->sub(QStringLiteral("drafts"));
    DrawDocs::baseLoader = session::loadCharBase;
    DrawDocs::runtime = &rt;
  }
  std::shared_ptr<ItemStore> store = co_await ItemStore::open(vault);

  const QString server = prefs->server().isEmpty() ? setup.defaultServer : prefs->server();
  auto api = std::make_unique<Api>(server, prefs->token(), rt);
  auto s = std::make_unique<Session>(rt, setup.services, std::move(api), store, vault, prefs);
  Session& self = *s;
  self._defaultServer = setup.defaultServer;
  self._openedLog = first;
  if (first) _becomeCurrent(&self);

  const QString version = setup.version.isEmpty() ? QStringLiteral(POND_APP_VERSION) : setup.version;
  const QString buildText = setup.buildText.isEmpty() ? QStringLiteral(POND_APP_BUILD) : setup.buildText;
  bool isNumber = false;
  const int build = buildText.trimmed().toInt(&isNumber);
  const QString os = co_await self._services.notify->osString();
  self._accountStore.setAbout(version.isEmpty() ? self.version() : version, isNumber ? build : 1, os);

  AppLog::i(QStringLiteral("[app] 시작 v%1(%2) %3 server=%4 items=%5 outbox=%6")
                .arg(self.version())
                .arg(self.build())
                .arg(self.os(), server)
                .arg(store->list().size())
                .arg(outboxRows(*store)));

  if (!setup.followAppState) {
    self._lifecycle = Lifecycle::resumed;
  } else if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    self._lifecycle = fromAppState(QGuiApplication::applicationState());
    self._appState =
        connect(app, &QGuiApplication::applicationStateChanged, &self,
                [&self](Qt::ApplicationState state) { self.onAppLifecycle(fromAppState(state)); });
  } else {
    self._lifecycle = Lifecycle::detached;
  }

  self._accountStore.setHidden(prefs->hidden());
  self._scene->setDoorStyle(prefs->doorStyle());
  self._accountStore.setStatus(prefs->status(), prefs->statusUntil());

  Api& apiRef = *self._api;
  self._shipper = std::make_unique<LogShipper>(
      LogShipper::Options{
          .deviceId = prefs->deviceId(),
          .os = self.os(),
          .upload = [&apiRef](Json body) { return apiRef.shipLog(std::move(body)); },
          .user =
              [&self, prefs] {
                if (self.user() && !self.user()->username.isEmpty()) return self.user()->username;
                return prefs->savedUsername();
              },
          .version = self.version(),
      },
      rt);
  self._shipper->start();

  // Kept at rest, with the socket's ping and the log's ten-minute upload: it wakes twice a minute and
  // asks nothing unless something sent is still unconfirmed.
  self._probeTimer = rt.timers.every(kProbeEveryMs, [&self] { self._probe(); });
  self._updateTimer = rt.timers.once(kUpdateAfterMs, [&self, server] {
    launch(self._services.update->checkAndApply(server, self.build()), QStringLiteral("[winupdate]"));
  });

  launch(self._autoStart(), QStringLiteral("[app] 자동 로그인"));
  co_return s;
}

QString Session::server() const {
  const QString stored = _prefs->server();
  return stored.isEmpty() ? _defaultServer : stored;
}

// ---- automatic login ----

QCoro::Task<> Session::_autoStart() {
  const Alive self = _life();
  std::exception_ptr failure;
  try {
    if (!_api->token.isEmpty()) {
      const QString sent = _api->token;
      const int logins = _logins;
      std::optional<User> me;
      std::optional<ApiError> refused;
      try {
        me = co_await _api->me();
      } catch (const ApiError& e) {
        refused = e;
      }
      if (!self) co_return;
      if (_logins != logins || _api->token != sent) {
        // A login by hand or a logout came meanwhile: the answer speaks of a token no longer in use.
        AppLog::i(QStringLiteral("[app] 자동 로그인 답 버림: 그사이 로그인 바뀜"));
      } else if (me) {
        co_await _onLogin(*me);
      } else if (refused->status == 401 || refused->status == 403) {
        // The saved password is not tried: the server refused this account's token.
        co_await _clearToken();
      } else {
        AppLog::e(QStringLiteral("[app] 자동 로그인 보류: ") + refused->text());
        _accountStore.setConnError(refused->message);
        _autoRetry = _timers.once(kAutoRetryMs, [this, logins] {
          // A login by hand or a logout since then has settled the matter.
          if (_logins == logins && !_ws && !_api->token.isEmpty())
            launch(_autoStart(), QStringLiteral("[app] 자동 로그인"));
        });
        if (!user() && !_prefs->savedUsername().isEmpty()) _showSavedUserOffline();
      }
    } else {
      const QString name = _prefs->savedUsername(), password = _prefs->savedPassword();
      if (_prefs->autoLogin() && !name.isEmpty() && !password.isEmpty()) {
        std::optional<QString> failed;
        try {
          co_await login(name, password, true);
        } catch (const std::exception& e) {
          failed = QString::fromUtf8(e.what());
        }
        if (failed) AppLog::e(QStringLiteral("[app] 저장된 비밀번호로 로그인 실패: ") + *failed);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  _accountStore.setBooting(false);
  if (failure) std::rethrow_exception(failure);
}

void Session::_showSavedUserOffline() {
  _loadFloorArt();
  User saved;
  saved.id = _prefs->lastUid();
  saved.username = _prefs->savedUsername();
  _accountStore.setUser(saved);
  _relay->setMyUid(saved.id);
  _openChats(saved.id);
}

// ---- login and sign-up ----

QCoro::Task<> Session::login(QString username, QString password, bool autoLogin) {
  const Alive self = _life();
  const AuthResult r = co_await _api->login(username.trimmed().toLower(), password);
  if (!self) co_return;
  _api->token = r.token;
  _nextLogin();
  co_await _prefs->setToken(r.token);
  co_await _prefs->saveCredentials(r.user.username, password, autoLogin);
  if (!self) co_return;
  co_await _onLogin(r.user);
}

QCoro::Task<> Session::signup(QString username, QString password, QString nickname, bool autoLogin,
                              QString email) {
  const Alive self = _life();
  const AuthResult r =
      co_await _api->signup(username.trimmed().toLower(), password, nickname.trimmed(), email.trimmed());
  if (!self) co_return;
  _api->token = r.token;
  _nextLogin();
  co_await _prefs->setToken(r.token);
  co_await _prefs->saveCredentials(r.user.username, password, autoLogin);
  if (!self) co_return;
  co_await _onLogin(r.user);
}

QCoro::Task<> Session::_onLogin(User u) {
  const Alive self = _life();
  const int gen = ++_gen;
  const int login = _nextLogin();
  _autoRetry.cancel();

  _loadFloorArt();
  _accountStore.setUser(u);
  _adoptMyStatus(u.status, u.statusUntil);
  _armIdle();
  _relay->setMyUid(u.id);
  _openChats(u.id);
  if (u.id != 0 && u.id != _prefs->lastUid()) co_await _prefs->setLastUid(u.id);
  if (!self || _logins != login) co_return;
  AppLog::i(
      QStringLiteral("[app] 로그인: %1(%2) lastRoom=%3").arg(u.username).arg(u.id).arg(_prefs->lastRoom()));

  _roomStore.setRoomId(_prefs->lastRoom());
  _accountStore.setConnError(QString());
  _retireSocket();
  _ws = _newSocket();
  _ws->start();
  if (!self || _logins != login) co_return;

  launch(_reloadLocal(u.id, u.charVersion, true, gen), QStringLiteral("[app] 내 캐릭터"));
  launch(_syncHistory(true, login), QStringLiteral("[sync]"));
  launch(refreshRooms(), QStringLiteral("[app] 방 목록"));
  launch(refreshFriends(), QStringLiteral("[app] 친구 목록"));
  if (_prefs->alwaysOn()) launch(_services.notify->startKeepAlive(), QStringLiteral("[notify]"));
  (void)_prefs->deviceId();

  if (!_prefs->notifAsked()) {
    const bool enabled = co_await _services.notify->enabled();
    if (!self || _logins != login) co_return;
    _accountStore.setAskNotif(!enabled);
    if (!askNotif()) co_await _prefs->setNotifAsked();
    if (!self || _logins != login) co_return;
  }
  _nav.publishPending();
}

int Session::_nextLogin() {
  // A sign-in or sign-out has begun: the automatic login's retry has nothing left to settle, even while
  // the new token is still being written.
  _autoRetry.cancel();
  _api->loginMark = ++_logins;
  return _logins;
}

QCoro::Task<> Session::_clearToken() {
  _api->token.clear();
  co_await _prefs->setToken(QString());
}

// ---- logout ----

QCoro::Task<> Session::logout() {
  const Alive self = _life();
  // Not awaited: the share's teardown must not hold the sign-out up.
  launch(_services.liveShare->reset(), QStringLiteral("[live] reset"));
  AppLog::i(QStringLiteral("[app] 로그아웃"));
  ++_gen;
  _nextLogin();
  ++_joins;
  _autoRetry.cancel();

  {
    // Heard whole once all of it is gone, the account last: no screen reads a half signed-out session.
    const auto account = _accountStore.hold();
    const auto rooms = _roomStore.hold();
    const auto items = _itemNotices.hold();
    const auto chats = _chatStore.hold();
    const auto presence = _presenceStore.hold();
    _retireSocket();
    _accountStore.setConnected(false);
    _accountStore.setUser(std::nullopt);
    _roomStore.clear();
    _presenceStore.clear();
    // No gap that skips the next account's loads.
    _gates.clear();
    _idleTimer.cancel();

    _relay->setMyUid(0);
    _closeChats();
    _chatStore.setOpenConvKey(QString());
    _chatStore.messagesChanged(QString());
    _itemNotices.itemsChanged();

    // The next account must not find this one's waiting items at the door.
    _clearPiles();
    _scene->clearRemotes();
    if (_scene->localId != 0) _scene->removeChar(_scene->localId);
    _scene->clearItems();
    _sceneIds.clear();
    _shown.clear();
    _piled.clear();
    _lastSync.reset();
  }

  co_await _prefs->setSyncedAt(0);
  co_await _clearToken();
  co_await _prefs->clearPassword();
  co_await _prefs->saveCredentials(_prefs->savedUsername(), QString(), false);
  if (!self) co_return;

  co_await _services.notify->stopKeepAlive();
  if (!self) co_return;
  _notifs->clearAll();
  _nav.dropPending();
  co_await _services.notify->cancelAll();
  if (!self) co_return;
  DrawDocs::clear();
}

void Session::_onUnauthorized() {
  if (!user()) return;
  AppLog::e(QStringLiteral("[auth] 401 → 로그아웃"));
  toast(QStringLiteral("로그인이 풀렸어요. 다시 로그인해 주세요"));
  launch(logout(), QStringLiteral("[app] 로그아웃"));
}
