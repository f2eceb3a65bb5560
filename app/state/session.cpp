// The session's construction, its wiring to the relays and the scene, and the process-wide holder.
#include "app/state/session.h"

#include <QUrl>

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/chat_relay.h"
#include "app/core/item_store.h"
#include "app/core/log_shipper.h"
#include "app/core/notif_book.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/core/resets.h"
#include "app/core/runtime.h"
#include "app/core/ws_client.h"
#include "app/draw/draw_docs.h"
#include "app/scene/textures_jobs.h"
#include "app/state/share_glue.h"

namespace {
Session* gCurrent = nullptr;

// The holder of the first session, as the process began it; a session that still lives keeps working,
// only no longer as the current one.
void resetCurrent() {
  gCurrent = nullptr;
}
[[maybe_unused]] const bool kRegistered = resets::add(&resetCurrent);
}  // namespace

QString toString(Lifecycle state) {
  switch (state) {
    case Lifecycle::resumed:
      return QStringLiteral("resumed");
    case Lifecycle::inactive:
      return QStringLiteral("inactive");
    case Lifecycle::hidden:
      return QStringLiteral("hidden");
    case Lifecycle::paused:
      return QStringLiteral("paused");
    case Lifecycle::detached:
      return QStringLiteral("detached");
  }
  return QStringLiteral("detached");
}

namespace session {

QStringList retiredServers() {
  return {QStringLiteral("https://pondlark-api.net"), QStringLiteral("https://beta.pondlark.net")};
}

Session* current() {
  return gCurrent;
}

QString serverFromEnvironment() {
  const QString text = qEnvironmentVariable("POND_SERVER").trimmed();
  const QUrl url(text, QUrl::StrictMode);
  const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
  if (text.isEmpty() || !url.isValid() || !web || url.host().isEmpty() || !url.userInfo().isEmpty())
    return {};
  QString out = url.toString();
  // The API's paths are joined to it.
  while (out.endsWith(u'/'))
    out.chop(1);
  return out;
}

}  // namespace session

Session::Session(Runtime& runtime, SessionServices services, std::unique_ptr<Api> api,
                 std::shared_ptr<ItemStore> store, VaultPtr vault, std::shared_ptr<PrefsStore> prefs,
                 QObject* parent)
    : QObject(parent),
      _runtime(runtime),
      _clock(runtime.clock),
      _timers(runtime.timers),
      _services(std::move(services)),
      _api(std::move(api)),
      _store(std::move(store)),
      _vault(std::move(vault)),
      _prefs(prefs ? std::move(prefs) : Prefs::app()) {
  _scene = std::make_unique<FloorScene>(runtime, int(_clock.nowMs() & 0xffff));
  if (_services.artWorker) _scene->setArtWorker(ArtWorker::thread());
  _notifs = std::make_unique<NotifBook>(runtime);

  auto send = [this](const Json& msg) { return _send(msg); };
  _relay = std::make_unique<Relay>(send, _store, runtime);
  _relay->setSeenAt([prefs = _prefs] { return prefs->inboxSeenAt(); });
  _chat = std::make_unique<ChatRelay>([this](const Conv& c) { return _convOthers(c); }, send, runtime);
  // A conversation stores what its room or person is called, for when they are no longer known. It is
  // noted whenever the conversation or a name changes, by these first listeners, so that the notice going
  // out covers it: a rename is heard once, as the name's own notice.
  _storeNotices.push_back(_chatStore.listen([this](const ChatChange& c) {
    if (c.part == ChatPart::messages) _noteTitles(c.key.isEmpty() ? std::nullopt : std::optional(c.key));
  }));
  _storeNotices.push_back(_roomStore.listen([this](RoomPart part) {
    if (part == RoomPart::rooms || part == RoomPart::friends || part == RoomPart::people) _noteTitles();
  }));
  // After every notice of a store, the session's own.
  const auto changedToo = [this](const auto&) { emit changed(); };
  _storeNotices.push_back(_accountStore.listen(changedToo));
  _storeNotices.push_back(_roomStore.listen(changedToo));
  _storeNotices.push_back(_presenceStore.listen(changedToo));
  // Which conversation is on screen, and who types in one, only a conversation shows: neither tells
  // every view to redraw.
  _storeNotices.push_back(_chatStore.listen([this](const ChatChange& c) {
    if (c.part == ChatPart::messages) emit changed();
  }));
  _storeNotices.push_back(_itemNotices.listen(changedToo));

  // The relays' change notices reach the session here, and only here.
  _relayEvents = _relay->listen([this](const RelayEvent& e) { _onRelayEvent(e); });
  _chatEvents = _chat->listen([this](const ChatEvent& e) { _onChatEvent(e); });

  // The scene's reports; an item that closes asks nothing of the session.
  SceneCallbacks& cb = _scene->callbacks;
  _sceneReports.push_back(cb.onLocalPos.listen([this](const ScenePos& pos) { _onLocalPos(pos); }));
  _sceneReports.push_back(cb.onCharTap.listen([this](int id) { _onCharTap(id); }));
  _sceneReports.push_back(cb.onItemOpen.listen([this](int handle) { _onItemOpen(handle); }));
  _sceneReports.push_back(cb.onSayTap.listen([this](int id) { _onSayTap(id); }));
  // Straight to the listeners there are: a badge tap is never kept for later.
  _sceneReports.push_back(cb.onShareTap.listen([this](int id) {
    _nav.publish(NavRequest{NavKind::share, id, {}});
  }));

  _api->onUnauthorized = [this] { _onUnauthorized(); };

  _shareGlue = std::make_unique<ShareGlue>(*this);
  _services.liveShare->attach(_shareGlue.get());
  _services.screenShare->attach(_shareGlue.get());
}

Session::~Session() {
  _alive.reset();
  dispose();
  if (gCurrent == this) {
    gCurrent = nullptr;
    DrawDocs::baseLoader = nullptr;
    DrawDocs::drafts = nullptr;
    DrawDocs::runtime = nullptr;
  }
  if (_openedLog) AppLog::close();
}

void Session::dispose() {
  if (_ws) _ws->stop();
  _idleTimer.cancel();
  _probeTimer.cancel();
  _bgTimer.cancel();
  _autoRetry.cancel();
  _updateTimer.cancel();
  _posTimer.cancel();
  _shareSweep.cancel();
  _services.liveShare->attach(nullptr);
  _services.screenShare->attach(nullptr);
  _grace.clear();
  _spriteRetry.clear();
  if (_shipper) _shipper->stop();
  disconnect(_appState);
  _relayEvents.cancel();
  _chatEvents.cancel();
  _storeNotices.clear();
  _api->onUnauthorized = nullptr;
  disconnect(this, &Session::changed, nullptr, nullptr);
}

void Session::setUpdateInfo(std::optional<Json> info) {
  _accountStore.setUpdateInfo(std::move(info));
}

void Session::_becomeCurrent(Session* session) {
  gCurrent = session;
}

bool Session::socketOpen() const {
  return _ws && _ws->connected();
}
