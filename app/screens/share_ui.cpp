/*
 * Runs a share from the tap to the viewer. A tap stops a running share, or walks through the
 * chooser and, for a live share, the source picker before it starts one; the viewers and the tile
 * layer read what the session holds of the shares and follow its signals. The flows are coroutines
 * that wait on popups and services, so widgets and the session may go away in between: long-lived
 * callbacks hold QPointers, and alive() ends a flow whose widget has gone.
 */
#include "app/screens/share_ui.h"

#include <QAbstractButton>
#include <memory>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/screens/share_picker.h"
#include "app/screens/share_viewer_panel.h"
#include "app/services/live_share.h"
#include "app/services/screen_share.h"
#include "app/state/session.h"
#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"

using namespace share_parts;

namespace {

constexpr int kViewerEdge = 14;
constexpr int kRegionViewerWidth = 960;
constexpr int kLiveViewerWidth = 1100;

// 0 stands for no user; tileEntries() then leaves the own share out.
qint64 myId(const Session& s) {
  return s.user() ? s.user()->id : 0;
}

PickerSource pickerSource(const ShareSource& s) {
  return PickerSource{s.id, s.name, s.type == ShareSource::Type::window, s.thumbnail};
}

}  // namespace

LiveShare& share_ui::live(Session& session) {
  return session.liveShare();
}

ScreenShare& share_ui::region(Session& session) {
  return session.screenShare();
}

ShareStatus share_ui::status(Session& session) {
  const LiveShare& l = live(session);
  const ScreenShare& r = region(session);
  return ShareStatus{l.sharing(), l.sourceName(), l.viewerCount(), r.sending(), r.w(), r.h(), r.sent()};
}

Changes share_ui::shareChanges(Session& session) {
  // The returned function can be called after the session has gone, so a share that no longer
  // exists is skipped. Connections are tied to context and end with it.
  QPointer<LiveShare> l(&live(session));
  QPointer<ScreenShare> r(&region(session));
  return [l, r](QObject* context, std::function<void()> fn) {
    if (l) QObject::connect(l.data(), &LiveShare::changed, context, fn);
    if (r) QObject::connect(r.data(), &ScreenShare::changed, context, fn);
  };
}

// A feed without a renderer still gets an entry, with a null image, while an id that yields no
// feed is skipped.
QList<LiveTileEntry> share_ui::tileEntries(Session& session) {
  const LiveShare& l = live(session);
  QList<LiveTileEntry> out;
  if (l.sharing() && myId(session) != 0) {
    const VideoRenderer* r = l.localRenderer();
    out << LiveTileEntry{myId(session), r ? r->frame() : QImage(), r != nullptr, true};
  }
  for (qint64 uid : l.feedIds()) {
    const LiveFeed* f = l.feed(uid);
    if (!f) continue;
    const VideoRenderer* r = f->renderer.get();
    out << LiveTileEntry{uid, r ? r->frame() : QImage(), r != nullptr, f->hasVideo};
  }
  return out;
}

// ---- the button ----

ShareToggleButton::ShareToggleButton(const ScreenContext& ctx, bool compact, QWidget* parent)
    : ShareToggleButton(
          [s = QPointer<Session>(&ctx.session)] { return s ? share_ui::status(*s) : ShareStatus{}; },
          share_ui::shareChanges(ctx.session), {}, compact, parent) {
  // One tap at a time: a second tap while the chooser or a start runs is ignored.
  auto running = std::make_shared<bool>(false);
  // Set here and not passed to the delegated constructor, as the action needs this. The flag is
  // shared because the flow may outlive the button.
  setAction([this, ctx, running] {
    if (*running) return;
    *running = true;
    // Must capture nothing: parameters are copied into the coroutine's frame, whereas captures
    // would die with the lambda object while the coroutine still waits.
    auto tap = [](ScreenContext c, QPointer<QWidget> from, std::shared_ptr<bool> flag) -> QCoro::Task<> {
      // Resets the flag on every way out, an exception included; without it one failed start would
      // leave the button dead.
      struct Clear {
        std::shared_ptr<bool> flag;
        ~Clear() { *flag = false; }
      } clear{flag};
      co_await share_ui::shareButtonTap(c, from);
    };
    launch(tap(ctx, QPointer<QWidget>(this), running), QStringLiteral("[share]"));
  });
}

QCoro::Task<> share_ui::shareButtonTap(ScreenContext ctx, QPointer<QWidget> from) {
  QPointer<Session> s(&ctx.session);
  QPointer<LiveShare> l(&live(*s));
  QPointer<ScreenShare> r(&region(*s));
  if (l->sharing()) {
    co_await l->stop();
    co_return;
  }
  if (r->sending()) {
    co_await r->stop();
    co_return;
  }
  // Checked only now: stopping needs no widget, the dialogs below do.
  if (!from) co_return;
  DialogArgs args;
  args.title = QStringLiteral("화면 공유");
  args.body = share_picker::kindChoices();
  // Empty when the chooser is dismissed; the type has to match the one kindChoices() finishes
  // with.
  const std::optional<share_picker::ShareKind> kind =
      resultAs<share_picker::ShareKind>(co_await alive(from, dialogs::show(from, args)));
  if (!kind) co_return;
  if (*kind == share_picker::ShareKind::region) {
    co_await r->start();
    co_return;
  }
  const std::optional<ShareSource> source = co_await showSourcePicker(ctx, from);
  if (!source) co_return;
  const bool started = co_await alive(from, l->start(*source));
  if (!started) s->toast(QStringLiteral("라이브를 시작하지 못했어요"));
}

QCoro::Task<std::optional<ShareSource>> share_ui::showSourcePicker(ScreenContext ctx,
                                                                   QPointer<QWidget> from) {
  QPointer<Session> s(&ctx.session);
  QPointer<LiveShare> l(&live(*s));
  const QList<ShareSource> all = co_await alive(from, l->sources());
  if (all.isEmpty()) {
    s->toast(QStringLiteral("잡을 화면이 없어요"));
    co_return std::nullopt;
  }
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return std::nullopt;
  // Built in the order of all, so that the index the panel answers with also fits all.
  QList<PickerSource> shown;
  for (const ShareSource& src : all)
    shown << pickerSource(src);
  auto* panel = new SourcePickerPanel(shown);
  PopupOptions options;
  options.bareWidth = panel->sizeHint().width();
  options.bareEdge = kViewerEdge;
  Popup* popup = host->openDialog(panel, options);
  const std::optional<int> index = resultAs<int>(co_await alive(from, popup->result()));
  // A dismissed dialog gives no index; the range check guards the lookup below.
  if (!index || *index < 0 || *index >= all.size()) co_return std::nullopt;
  co_return all[*index];
}

// ---- the viewers ----

namespace {

ShareViewerPanel::RegionState regionState(Session& s, qint64 uid) {
  ShareViewerPanel::RegionState st;
  const ShareFeed* feed = s.shareFeed(uid);
  st.hasFeed = feed != nullptr;
  st.title = regionTitle(s.nameOf(uid), st.hasFeed);
  if (feed) {
    st.w = feed->w;
    st.h = feed->h;
    // Until picture data has come the picture stays null and the panel shows its text.
    if (!feed->jpeg.isEmpty()) st.picture = feed->image;
  }
  return st;
}

// The live viewer follows the share and the frames of whichever renderer it shows now.
void followLive(ShareViewerPanel* panel, Session& session, qint64 uid) {
  QPointer<Session> s(&session);
  // Shared by the copies of build: the one connected to changed and the one called below must see
  // the same connection.
  auto frames = std::make_shared<QMetaObject::Connection>();
  auto build = [panel, s, uid, frames] {
    if (!s) return;
    LiveShare& l = share_ui::live(*s);
    // The own share is not looked up among the feeds; its frames come from the local renderer.
    // Once sharing stops, the next build takes the feed path.
    const bool own = l.sharing() && uid == myId(*s);
    const LiveFeed* feed = own ? nullptr : l.feed(uid);
    VideoRenderer* renderer = own ? l.localRenderer() : feed ? feed->renderer.get() : nullptr;
    const bool isLive = own ? renderer != nullptr : feed && feed->hasVideo;
    ShareViewerPanel::LiveState st;
    st.title = liveTitle(own, s->nameOf(uid), renderer != nullptr, isLive);
    st.live = isLive;
    st.hasRenderer = renderer != nullptr;
    st.frame = renderer ? renderer->frame() : QImage();
    panel->setLive(st);
    // Dropped before a new one is made. Otherwise three changed signals would leave three
    // connections, and one frame would be set three times.
    QObject::disconnect(*frames);
    if (renderer)
      *frames = QObject::connect(renderer, &VideoRenderer::frameArrived, panel,
                                 [panel, renderer] { panel->video()->setFrame(renderer->frame(), true); });
  };
  // With panel as context the connection ends when the panel is destroyed, so build may hold it as
  // a plain pointer.
  QObject::connect(&share_ui::live(session), &LiveShare::changed, panel, build);
  build();
}

void followRegion(ShareViewerPanel* panel, Session& session, qint64 uid) {
  QPointer<Session> s(&session);
  auto build = [panel, s, uid] {
    if (s) panel->setRegion(regionState(*s, uid));
  };
  QObject::connect(&session, &Session::shareRevChanged, panel, build);
  build();
}

}  // namespace

QCoro::Task<> share_ui::showShareViewer(ScreenContext ctx, QPointer<QWidget> from, qint64 uid) {
  if (!from) co_return;
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return;
  Session& s = ctx.session;
  const LiveShare& l = live(s);
  // Chosen once: the panel keeps its kind while open, even if the user's share changes from live
  // to region.
  const Viewer which = chooseViewer(l.feed(uid) != nullptr, l.sharing(), uid == myId(s));
  const bool isLive = which != Viewer::region;
  auto* panel = new ShareViewerPanel(isLive ? ShareViewerPanel::Kind::live : ShareViewerPanel::Kind::region);
  if (isLive)
    followLive(panel, s, uid);
  else
    followRegion(panel, s, uid);
  QObject::connect(panel->closeButton(), &QAbstractButton::clicked, panel, [panel] {
    if (Popup* p = Popup::of(panel)) p->finish();
  });
  PopupOptions options;
  options.bareWidth = isLive ? kLiveViewerWidth : kRegionViewerWidth;
  options.bareEdge = kViewerEdge;
  Popup* popup = host->openDialog(panel, options);
  co_await popup->result();
}

// ---- the live video layer ----

LiveVideoLayer::LiveVideoLayer(const ScreenContext& ctx, QWidget* parent)
    : LiveVideoLayer(ctx.session.scene(), ctx.runtime,
                     Feed{[s = QPointer<Session>(&ctx.session)] {
                            return s ? share_ui::tileEntries(*s) : QList<LiveTileEntry>{};
                          },
                          share_ui::shareChanges(ctx.session),
                          [ctx](QWidget* layer, qint64 uid) {
                            // showShareViewer() checks the layer pointer itself and ends without a
                            // dialog when the layer has gone.
                            launch(share_ui::showShareViewer(ctx, QPointer<QWidget>(layer), uid),
                                   QStringLiteral("[share]"));
                          }},
                     parent) {}
