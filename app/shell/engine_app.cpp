#include "app/shell/engine_app.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/config/fonts.h"
#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/runtime.h"
#include "app/overlay/desktop_floor.h"
#include "app/overlay/desktop_mode.h"
#include "app/services/messenger.h"
#include "app/services/overlay_channel.h"
#include "app/shell/panic.h"
#include "app/shell/pondlark_app.h"
#include "app/state/session.h"
#include "app/ui/theme.h"

namespace {

// A call of the app that the host has not answered yet.
struct PendingCall {
  Messenger::Done done;
};

// Both ends of the channels: the host's handlers are the C callbacks it set, the app's are Messenger's.
class EngineMessenger final : public Messenger {
 public:
  void send(const std::string& channel, engine::Bytes message, Done done) override;
  void setHandler(const std::string& channel, Handler handler) override;

  void setHostHandler(const std::string& channel, PondMessageHandler fn, void* user);
  // A call of the host to the app's handler on the channel.
  void deliver(const std::string& channel, engine::Bytes message, PondReplyHandler handler, void* user);
  // Ends every call still owed by the host as dropped; the host's pending answers stay valid and do nothing.
  void dropPending();

 private:
  struct HostHandler {
    PondMessageHandler fn = nullptr;
    void* user = nullptr;
  };
  std::map<std::string, HostHandler> _host;
  std::map<std::string, Handler> _app;
  std::vector<std::weak_ptr<PendingCall>> _pending;
};

// The view in the host's window: it follows the window's size and holds the root view once it exists.
class EngineView : public QWidget {
 public:
  explicit EngineView(QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (parent) {
      parent->installEventFilter(this);
      setGeometry(parent->rect());
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }
};

// Calls the host back once after the next frame that painted any part of the view.
class FrameWatch : public QObject {
 public:
  FrameWatch(QWidget* view, std::function<void()> onFrame) : _view(view), _onFrame(std::move(onFrame)) {
    qApp->installEventFilter(this);
  }
  ~FrameWatch() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !_queued && _view) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && (w == _view || _view->isAncestorOf(w))) {
        _queued = true;
        // The whole frame is painted and flushed before queued calls run.
        QMetaObject::invokeMethod(
            this, [this] { _onFrame(); }, Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  QPointer<QWidget> _view;
  std::function<void()> _onFrame;
  bool _queued = false;
};

}  // namespace

struct PondReply {
  std::shared_ptr<PendingCall> call;
};

struct PondEngine {
  explicit PondEngine(AppEnvironment e) : env(std::move(e)), runtime(env.runtime()) {}

  AppEnvironment env;
  Runtime& runtime;
  EngineMessenger messenger;
  QPointer<EngineView> view;
  std::unique_ptr<Session> session;
  // Desktop mode asks the page of "/desktop" through it.
  std::shared_ptr<DesktopFloorSeat> desktopFloor = std::make_shared<DesktopFloorSeat>();
  QPointer<PondlarkApp> root;
  std::vector<std::pair<PondCallback, void*>> frameCallbacks;
  std::unique_ptr<FrameWatch> frameWatch;
  std::unique_ptr<QTranslator> qtTexts;  // leaves the application with the app
  bool starting = true;                  // the entry has not ended yet
  bool ending = false;                   // destroy waits for the entry's end: it makes no view
  std::function<void()> onStarted;       // the entry's end, told to that wait
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

AppEnvironment& environment() {
  static AppEnvironment env;
  return env;
}

PondEngine* running = nullptr;  // one app per process: the session, the log and the channels are global

// How long a quit waits for an entry still starting.
constexpr qint64 kStartWaitMs = 10'000;

// Qt's own texts (the file dialog, standard buttons) in the app's language, whatever the system's; none
// when the translations are not installed.
std::unique_ptr<QTranslator> loadQtTexts() {
  auto t = std::make_unique<QTranslator>();
  if (!t->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  QCoreApplication::installTranslator(t.get());
  return t;
}

void EngineMessenger::send(const std::string& channel, engine::Bytes message, Done done) {
  const auto it = _host.find(channel);
  if (it == _host.end() || !it->second.fn) {
    done(Answer{Outcome::noHandler, {}});
    return;
  }
  std::erase_if(_pending, [](const std::weak_ptr<PendingCall>& p) { return p.expired(); });
  auto call = std::make_shared<PendingCall>();
  call->done = std::move(done);
  _pending.push_back(call);
  const HostHandler h = it->second;  // the handler may replace itself
  h.fn(h.user, message.data(), message.size(), new PondReply{std::move(call)});
}

void EngineMessenger::setHandler(const std::string& channel, Handler handler) {
  if (handler)
    _app[channel] = std::move(handler);
  else
    _app.erase(channel);
}

void EngineMessenger::setHostHandler(const std::string& channel, PondMessageHandler fn, void* user) {
  if (fn)
    _host[channel] = HostHandler{fn, user};
  else
    _host.erase(channel);
}

void EngineMessenger::deliver(const std::string& channel, engine::Bytes message, PondReplyHandler handler,
                              void* user) {
  const auto it = _app.find(channel);
  if (it == _app.end()) {
    if (handler) handler(user, POND_REPLY_NO_HANDLER, nullptr, 0);
    return;
  }
  const Handler h = it->second;
  h(message, Reply([handler, user](Answer a) {
      if (!handler) return;
      const int32_t status = a.outcome == Outcome::answered ? POND_REPLY_ANSWERED : POND_REPLY_DROPPED;
      handler(user, status, a.bytes.data(), a.bytes.size());
    }));
}

void EngineMessenger::dropPending() {
  for (const std::weak_ptr<PendingCall>& p : std::exchange(_pending, {}))
    if (const auto call = p.lock(); call && call->done)
      std::exchange(call->done, {})(Answer{Outcome::dropped, {}});
}

// The app's entry: the error handlers, the session, then the root view in the engine's view.
QCoro::Task<> start(PondEngine* e) {
  const std::weak_ptr<bool> alive = e->alive;
  panic::install();
  fonts::registerRound();
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::apply(*app);

  SessionSetup setup{e->runtime, e->env.credentials ? e->env.credentials() : nullptr};
  setup.documents = e->env.documents;
  setup.serverOverride = e->env.server;
  if (e->env.services) setup.services = e->env.services(e->runtime);
  setup.services.desktop = DesktopMode::service();
  setup.followAppState = e->env.followAppState;
  std::unique_ptr<Session> session = co_await Session::create(std::move(setup));
  // Checked by hand, not by alive(): a session made after the engine ended is disposed of, not dropped.
  if (alive.expired()) {
    session->dispose();
    co_return;
  }
  // The app log took the task handler while it opened.
  panic::install();
  e->session = std::move(session);
  if (e->ending) co_return;
  co_await DesktopMode::init(e->runtime, e->desktopFloor);
  if (alive.expired() || e->ending) co_return;
  if (!e->view) co_return;
  // Made in its place: moving the built login screen there would polish and lay it out again.
  e->root = new PondlarkApp(ScreenContext{*e->session, e->runtime}, e->desktopFloor.get(), e->view);
  e->view->layout()->addWidget(e->root);
  e->root->show();
}

// Runs the entry and tells its end, however it ended, while the engine lives.
QCoro::Task<> started(PondEngine* e) {
  const std::weak_ptr<bool> alive = e->alive;
  auto ended = [e, alive] {
    if (alive.expired()) return;
    e->starting = false;
    if (e->onStarted) e->onStarted();
  };
  try {
    co_await start(e);
  } catch (...) {
    ended();
    throw;
  }
  ended();
}

// A quit that comes while the entry still starts (a signal at launch) waits for the entry to end, bounded:
// what it opened, the session and its log, then closes in order and the log says that the app ended.
void waitForStart(PondEngine* e) {
  if (!e->starting) return;
  e->ending = true;
  QEventLoop loop;
  e->onStarted = [&loop] { loop.quit(); };
  const TimerHandle bound = e->runtime.timers.once(kStartWaitMs, [&loop] { loop.quit(); });
  loop.exec();
  e->onStarted = nullptr;
}

void onFrame(PondEngine* e) {
  e->frameWatch.reset();
  for (const auto& [fn, user] : std::exchange(e->frameCallbacks, {}))
    fn(user);
}

PondEngine* create(const PondEngineConfig* config) {
  constexpr size_t kKnown = offsetof(PondEngineConfig, argv) + sizeof(config->argv);
  if (!config || config->size < kKnown || running) return nullptr;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !environment().runtime) return nullptr;
  auto* e = new PondEngine(environment());
  e->qtTexts = loadQtTexts();
  QWidget* parent = config->parent_window ? QWidget::find(static_cast<WId>(config->parent_window)) : nullptr;
  e->view = new EngineView(parent);
  if (!parent) {
    e->view->setWindowTitle(PondlarkApp::kTitle);
    e->view->resize(std::max(config->width, 320), std::max(config->height, 480));
  }
  e->view->show();
  running = e;
  Messenger::install(&e->messenger);
  launch(started(e), QStringLiteral("[app] 시작"));
  return e;
}

void destroy(PondEngine* e) {
  if (!e) return;
  waitForStart(e);
  if (running == e) running = nullptr;
  // Told before the session goes: closing, it writes the log's last lines to the file. A crash never
  // writes this line.
  if (e->session) AppLog::i(QStringLiteral("[app] 종료"));
  e->alive.reset();
  e->frameWatch.reset();
  e->frameCallbacks.clear();
  delete e->root.data();
  // The popups went with the view; what awaited them resumes now rather than at a turn of the event loop
  // that, once the host ends, never comes (its coroutine would be lost, never ended).
  QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
  if (e->session) {
    e->session->dispose();
    e->session.reset();
  }
  e->messenger.dropPending();
  if (Messenger::current() == &e->messenger) {
    Messenger::install(nullptr);
    OverlayChannel::reset();
    DesktopMode::reset();
  }
  panic::remove();
  delete e->view.data();
  delete e;
}

uintptr_t viewWindow(PondEngine* e) {
  return e && e->view ? static_cast<uintptr_t>(e->view->effectiveWinId()) : 0;
}

int32_t handleWindowMessage(PondEngine*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  return 0;  // no window messages to offer on this platform
}

void reloadFonts(PondEngine*) {}

void onNextFrame(PondEngine* e, PondCallback callback, void* user) {
  if (!e || !callback) return;
  e->frameCallbacks.emplace_back(callback, user);
  if (!e->frameWatch && e->view) e->frameWatch = std::make_unique<FrameWatch>(e->view, [e] { onFrame(e); });
  if (e->view) e->view->update();
}

void forceRedraw(PondEngine* e) {
  if (e && e->view) e->view->update();
}

void reopenOutput(PondEngine*) {}

void setChannelHandler(PondEngine* e, const char* channel, PondMessageHandler handler, void* user) {
  if (e && channel) e->messenger.setHostHandler(channel, handler, user);
}

void send(PondEngine* e, const char* channel, const uint8_t* message, size_t size, PondReplyHandler handler,
          void* user) {
  if (!e || !channel) {
    if (handler) handler(user, POND_REPLY_DROPPED, nullptr, 0);
    return;
  }
  e->messenger.deliver(channel, engine::Bytes(message, message + size), handler, user);
}

void reply(PondReply* r, const uint8_t* data, size_t size) {
  if (!r) return;
  if (r->call->done)
    std::exchange(r->call->done, {})({Messenger::Outcome::answered, engine::Bytes(data, data + size)});
  delete r;
}

void dropReply(PondReply* r) {
  if (!r) return;
  if (r->call->done) std::exchange(r->call->done, {})({Messenger::Outcome::dropped, {}});
  delete r;
}

const PondEngineApi kApi{
    POND_ENGINE_API_VERSION,
    sizeof(PondEngineApi),
    create,
    destroy,
    viewWindow,
    handleWindowMessage,
    reloadFonts,
    onNextFrame,
    forceRedraw,
    reopenOutput,
    setChannelHandler,
    send,
    reply,
    dropReply,
};

}  // namespace

const PondEngineApi* engine_app::api(uint32_t version, AppEnvironment env) {
  if (version != POND_ENGINE_API_VERSION) return nullptr;
  environment() = std::move(env);
  return &kApi;
}
