/*
 * Shows the root page as a two-page stack: a spinner until a user is signed in, then a column of
 * header, banners, room bar, chip row and floor. _build wires each part's callbacks to a route or
 * to a launched coroutine, and _refresh reads the session afresh at every change notice and pushes
 * the result into the parts. Navigation requests all end in _onNav, whether published live or kept
 * from before the page listened. A coroutine may outlive the page while suspended, so each holds a
 * QPointer and awaits through alive() wherever it must stop once the page is gone.
 */
#include "app/screens/home_screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/resets.h"
#include "app/core/runtime.h"
#include "app/scene/floor_view.h"
#include "app/screens/desktop_switch.h"
#include "app/screens/home_floor.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"
#include "app/screens/home_session.h"
#include "app/screens/share_ui.h"
#include "app/screens/throw_sheet.h"
#include "app/ui/dialogs.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/overlay_host.h"
#include "app/ui/room_picker.h"
#include "app/ui/router.h"
#include "app/ui/status_ui.h"
#include "app/ui/widgets.h"

namespace {

// Empty: the throw sheet itself.
HomeScreen::ThrowSheet& throwSheet() {
  // A function-local static is built on first use, so it does not depend on the order in which
  // files run their static initialisers.
  static HomeScreen::ThrowSheet sheet;
  return sheet;
}

void resetThrowSheet() {
  throwSheet() = {};
}

// The constant exists only so that the registration runs during static initialisation; nothing
// reads it.
[[maybe_unused]] const bool kRegistered = resets::add(&resetThrowSheet);

// The result travels back through dialogs::show as a std::any, which _maybeAskNotif reads as a
// bool.
DialogAction action(const QString& label, bool result, bool filled = false) {
  DialogAction a;
  a.label = label;
  a.result = result;
  a.filled = filled;
  return a;
}

// The server's warnings and notice may be sentences of emoji: they are drawn from pictures made aside.
QLabel* dialogLine(const QString& text, const textstyle::FontToken& style, QRgb colour) {
  auto* l = new EmojiLabel(ui::roundFont(style), colour);
  l->setText(text);
  return l;
}

// As tall as what it holds at its width, up to `cap`, and scrolling past that.
class CappedScroll : public QScrollArea {
 public:
  explicit CappedScroll(int cap) : _cap(cap) {}
  bool hasHeightForWidth() const override { return true; }
  // Needs the content widget in place, so setWidget must come before a layout asks for a size.
  // With a cap of 300, content 180 tall gives a box of 180, and content 500 tall gives 300 and
  // scrolls.
  int heightForWidth(int width) const override { return std::min(_cap, widget()->heightForWidth(width)); }
  // The height is derived from the width the box has at the moment, because wrapped text grows
  // taller as it gets narrower.
  QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), heightForWidth(width())}; }

 private:
  int _cap;
};

}  // namespace

void HomeScreen::setThrowSheet(ThrowSheet sheet) {
  throwSheet() = std::move(sheet);
}

QCoro::Task<> HomeScreen::showThrowSheet(QWidget* from, ScreenContext ctx, qint64 target) {
  // A copy kept in the coroutine frame: replacing or resetting the shared function while the sheet
  // is open does not destroy the callable that is still running.
  const ThrowSheet sheet = throwSheet();
  if (sheet) {
    co_await sheet(from, target);
  } else {
    // Named: GCC 12 destroys a braced temporary inside a co_await operand twice.
    const ::ThrowSheet config{.target = target};
    co_await throw_sheet::showThrowSheet(from, ctx, config);
  }
}

HomeScreen::HomeScreen(const ScreenContext& ctx, QWidget* parent) : QWidget(parent), _ctx(ctx) {
  QPalette pl = palette();
  pl.setColor(QPalette::Window, pal::c(pal::page));
  setPalette(pl);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  // The widgets must exist before the subscriptions below, since _onNav and _refresh use them
  // directly.
  _build();
  // From now on the session publishes its requests here instead of keeping them.
  _nav = _ctx.session.listenNav([this](const NavRequest& r) { _onNav(r); });
  _ctx.changes()(this, [this] { _refresh(); });
  // The notice only tells of later changes, so the first state is fetched by hand; this also makes
  // the refresh count start at 1.
  _refresh();
  const std::shared_ptr<UpdateService> updates = _ctx.session.services().storeUpdate;
  updates->cleanupDownloads();
  // The timer belongs to the runtime rather than to the page, so its callback checks that the page
  // still exists.
  QPointer<HomeScreen> self(this);
  _updateCheck = _ctx.runtime.timers.once(kUpdateCheckMs, [self] {
    if (self) launch(self->_checkUpdate(), QStringLiteral("[update]"));
  });
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::_build() {
  _stack = new QStackedLayout(this);
  _waiting = new QWidget;
  auto* waitBox = new QVBoxLayout(_waiting);
  waitBox->addWidget(new Spinner(28, 3, pal::accent), 0, Qt::AlignCenter);
  // The first widget added becomes the current one, so the spinner is what shows until _refresh
  // chooses.
  _stack->addWidget(_waiting);

  _home = new QWidget;
  auto* col = new QVBoxLayout(_home);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  QPointer<HomeScreen> self(this);
  _header = new HomeHeader;
  _header->setStatusAction([self] {
    if (self) launch(status_ui::showStatusSheet(self, self->_ctx.statusHooks()), QStringLiteral("[status]"));
  });
  _header->setAction(HomeHeader::history, [this] { _go(QStringLiteral("/history")); });
  _header->setAction(HomeHeader::friends, [this] { _go(QStringLiteral("/friends")); });
  _header->setAction(HomeHeader::rooms, [this] { _go(QStringLiteral("/rooms")); });
  _header->replaceButton(HomeHeader::share, new ShareToggleButton(_ctx, false));
  _header->setAction(HomeHeader::character, [this] { _go(QStringLiteral("/character")); });
  _header->setAction(HomeHeader::desktop, [this] {
    launch(desktop_switch::go(this, _ctx.session, true), QStringLiteral("[desktop] 바탕화면 모드"));
  });
  _header->setAction(HomeHeader::settings, [this] { _go(QStringLiteral("/settings")); });
  col->addWidget(_header);

  const StatusHooks hooks = _ctx.statusHooks();
  // One callback serves both banners, since leaving either state means going back to online. It
  // holds its own copy of the hooks and so needs nothing from the page.
  auto off = [hooks] { launch(status_ui::applyStatus(hooks, Status::online), QStringLiteral("[status]")); };
  _dnd = new DndBar(off);
  _invisible = new InvisibleBar(off);
  col->addWidget(_dnd);
  col->addWidget(_invisible);
  _conn = new ConnLine;
  col->addWidget(_conn);

  _roomBar = new RoomBar;
  _roomBar->setOnTap([self] {
    if (self) launch(self->_pickRoom(), QStringLiteral("[app] 방 고르기"));
  });
  _roomBar->setOnThrow([self](qint64 uid) {
    if (self) launch(self->openThrow(uid), QStringLiteral("[app] 던지기"));
  });
  col->addWidget(_roomBar);

  // The chip sits in a row widget of its own so that hiding the row also takes its margins out of
  // the column.
  _chipRow = new QWidget;
  auto* chipBox = new QHBoxLayout(_chipRow);
  chipBox->setContentsMargins(metrics::inset.chipRow);
  chipBox->addStretch(1);
  _openAll = new OpenAllChip;
  connect(_openAll, &QAbstractButton::clicked, this, [this] { _ctx.session.scene().openAll(); });
  chipBox->addWidget(_openAll);
  col->addWidget(_chipRow);

  _floor = new FloorArea(_ctx.session.scene(), _ctx.runtime);
  const Emote emotes[] = {Emote::wave, Emote::jump, Emote::heart};
  // Buttons and emotes are paired by position, and the loop stops at the shorter list: with two
  // buttons only wave and jump would be connected.
  for (int i = 0; i < _floor->emotes().size() && i < int(std::size(emotes)); ++i) {
    const Emote e = emotes[i];
    connect(_floor->emotes()[i], &QAbstractButton::clicked, this,
            [this, e] { home_session::emote(_ctx.session, e); });
  }
  _floor->chat()->setAction([this] { _go(QStringLiteral("/chats")); });
  _floor->throwButton()->setAction([self] {
    if (self) launch(self->openThrow(0), QStringLiteral("[app] 던지기"));
  });
  _floor->setVideoLayer(new LiveVideoLayer(_ctx));
  // Mouse presses on the view go to the view first, so the page has to filter them to catch the
  // back button; see eventFilter.
  _floor->view()->installEventFilter(this);
  // The only stretch in the column: the floor takes whatever height the other rows leave, and
  // gives it back when a banner appears.
  col->addWidget(_floor, 1);
  _stack->addWidget(_home);
}

bool HomeScreen::waiting() const {
  return _stack->currentWidget() == _waiting;
}

void HomeScreen::_refresh() {
  ++_refreshes;
  Session& s = _ctx.session;
  // Everything below is set even while the spinner shows, so the home page is already up to date
  // when the stack turns to it.
  _stack->setCurrentWidget(s.booting() || !s.user() ? _waiting : _home);
  _header->set(home_session::header(s));
  const Status mine = s.myStatus();
  _dnd->setVisible(mine == Status::dnd);
  _invisible->setVisible(mine == Status::invisible);
  // A lost connection without an error text shows no line, which would otherwise be an empty
  // strip.
  _conn->setVisible(!s.connected() && !s.connError().isEmpty());
  _conn->setText(s.connError());
  const RoomBarState bar = home_session::roomBar(s);
  _roomBar->set(bar);
  const int unopened = home_session::unopenedHere(s);
  _openAll->setCount(unopened);
  // A single unopened item gets no chip: the count is still set to 1, but the row appears only
  // from 2.
  _chipRow->setVisible(unopened > 1);
  _floor->setHint(home_texts::floorHint(bar));
  _floor->chat()->setUnread(home_session::chatUnread(s));
  // Without a room the button gets an empty action. openThrow checks the room again, because
  // requests from _onNav and the room bar do not pass through this button.
  if (bar.hasRoom)
    _floor->throwButton()->setAction([self = QPointer<HomeScreen>(this)] {
      if (self) launch(self->openThrow(0), QStringLiteral("[app] 던지기"));
    });
  else
    _floor->throwButton()->setAction({});
}

// ---- the throw sheet ----

QCoro::Task<> HomeScreen::openThrow(qint64 target) {
  // The flag stays set for as long as the sheet is awaited, so a second tap or request meanwhile
  // returns here. It is raised only after the checks below, so a refused attempt that ends in a
  // toast leaves it clear.
  if (_throwing) co_return;
  Session& s = _ctx.session;
  if (!home_session::hasRoom(s)) {
    s.toast(QStringLiteral("먼저 방을 만들거나 골라 주세요"));
    co_return;
  }
  if (!home_session::anyoneElse(s)) {
    s.toast(QStringLiteral("방에 친구를 먼저 초대해 주세요"));
    co_return;
  }
  QPointer<HomeScreen> self(this);
  _throwing = true;
  if (const ThrowSheet sheet = throwSheet()) {
    co_await alive(self, sheet(this, target));
  } else {
    const ::ThrowSheet config{.target = target};  // named, as above
    co_await alive(self, throw_sheet::showThrowSheet(this, _ctx, config));
  }
  // Reached only while the page lives: alive() ends the coroutine otherwise, so this never writes
  // to a deleted object.
  _throwing = false;
}

// ---- navigation requests ----

void HomeScreen::_onNav(const NavRequest& r) {
  // The uid means the recipient for a throw and the person whose share is watched for a share; the
  // key names a conversation and matters to chat alone.
  switch (r.kind) {
    case NavKind::status:
      launch(status_ui::showStatusSheet(this, _ctx.statusHooks()), QStringLiteral("[status]"));
      break;
    case NavKind::throw_:
      launch(openThrow(r.uid), QStringLiteral("[app] 던지기"));
      break;
    case NavKind::share:
      launch(share_ui::showShareViewer(_ctx, QPointer<QWidget>(this), r.uid), QStringLiteral("[share]"));
      break;
    case NavKind::home:
      _go(QStringLiteral("/"));
      break;
    case NavKind::chat:
      // With an empty key the path would be "/chats/" with no conversation in it, so such a
      // request is dropped.
      if (!r.key.isEmpty()) _go(QStringLiteral("/chats/") + r.key);
      break;
    case NavKind::chats:
      _go(QStringLiteral("/chats"));
      break;
    case NavKind::history:
      _go(QStringLiteral("/history"));
      break;
  }
}

void HomeScreen::_go(const QString& location) {
  // Outside a router the request does nothing.
  if (Router* r = Router::of(this)) r->go(location);
}

// ---- after the first frame ----

bool HomeScreen::event(QEvent* e) {
  // The paint event arrives here before anything is drawn, so the work waits for the next turn of
  // the event loop. The flag lets it run once per page, however many paints follow.
  if (e->type() == QEvent::Paint && !_framed) {
    _framed = true;
    QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });
  }
  return QWidget::event(e);
}

void HomeScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The page takes the keys (Esc) unless something in the window already holds the focus.
  QTimer::singleShot(0, this, [this] {
    // A focus widget that is no longer visible counts as none, so the page still takes the keys
    // from it.
    QWidget* focus = QApplication::focusWidget();
    if (isVisible() && (!focus || !focus->isVisible())) setFocus(Qt::OtherFocusReason);
  });
}

void HomeScreen::_afterFirstFrame() {
  // The kept request is acted on before the notices start, so it does not wait for their dialogs
  // to close.
  if (std::optional<NavRequest> r = _ctx.session.takePendingNav()) _onNav(*r);
  launch(_notices(), QStringLiteral("[notice]"));
}

QCoro::Task<> HomeScreen::_notices() {
  QPointer<HomeScreen> self(this);
  // One after the other: the question about notifications opens only once the notice dialogs have
  // closed.
  co_await alive(self, _maybeStoreNotice());
  co_await _maybeAskNotif();
}

QCoro::Task<> HomeScreen::_maybeStoreNotice() {
  QPointer<HomeScreen> self(this);
  QPointer<Session> s(&_ctx.session);
  if (!s->user()) co_return;
  co_await alive(self, home_session::loadNotices(*s));
  // A copy, because it is compared with the session's list at the end. If one warning was shown
  // and a second arrives under the dialog, the lists differ and neither is marked seen.
  const QList<ServerWarning> warnings = s->warnings();
  if (!s->storeNotice() && warnings.isEmpty()) co_return;

  if (!warnings.isEmpty()) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // The warnings scroll in a box of their own past a third of the window, so the button stays in it.
    auto* list = new QWidget;
    list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // wraps at the box's width
    auto* lines = new QVBoxLayout(list);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    for (const ServerWarning& w : warnings)
      lines->addWidget(dialogLine(w.text, textstyle::paragraphStrong, pal::ink));
    // A window 900 tall gives a cap of 300; one 300 tall would give 100, which is raised to 120.
    auto* scroll = new CappedScroll(std::max(120, height() / 3));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(list);
    // Must follow setWidget, which turns the content's background filling on.
    list->setAutoFillBackground(false);
    col->addWidget(scroll);
    col->addWidget(dialogLine(
        QStringLiteral("신고가 들어온 대화를 운영자가 확인했어요. 계속되면 계정이 멈출 수 있어요."),
        textstyle::note, pal::muted));
    DialogArgs args;
    args.title = QStringLiteral("운영자 경고");
    args.icon = Icon::gavel;
    args.iconColour = pal::accent;
    args.body = body;
    // The warning can only be left through its button, so it is not marked seen by a stray click
    // or key.
    args.dismissible = false;
    args.actions = {action(QStringLiteral("확인했어요"), true, true)};
    // Gone meanwhile: nothing is marked seen, so the notices show again next time.
    co_await alive(self, dialogs::show(this, args));
  }

  // Read after the warning dialog has closed, so it reflects the session as it is now. With both
  // kinds pending, two dialogs show in turn.
  const bool storage = s->storeNotice();
  if (storage) {
    // The server's text wins unless it is blank; one of spaces alone is trimmed to nothing and
    // gives way to the built-in sentence with the retention days filled in.
    const QString text = s->noticeText().trimmed();
    const QString first = !text.isEmpty()
                              ? text
                              : QStringLiteral("그림만 ") + QString::number(s->retentionDays()) +
                                    QStringLiteral("일 서버에 보관돼요 — 쪽지·사진·채팅은 기기에만 남아요");
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(dialogLine(first, textstyle::paragraphStrong, pal::ink));
    for (const QString& line :
         {QStringLiteral("· 쪽지·사진·채팅 글은 서버에 저장하지 않아요. 이 기기에만 남고, 기기를 바꾸면 "
                         "따라오지 않아요."),
          QStringLiteral("· 그림도 싫으면 설정 → 서버 보관 에서 끌 수 있어요."),
          QStringLiteral("· 관리자는 신고된 그림만 볼 수 있어요 — 열람 기록이 남아요.")})
      col->addWidget(dialogLine(line, textstyle::body, pal::ink));
    DialogArgs args;
    args.title = QStringLiteral("서버 보관이 바뀌었어요");
    args.body = body;
    args.actions = {action(QStringLiteral("알겠어요"), true, true)};
    co_await alive(self, dialogs::show(this, args));
  }
  // Warnings that came while the dialogs showed were not seen: they stay for next time.
  if (s->warnings() != warnings) co_return;
  // One call covers warnings and storage notice alike, made after the dialogs have closed.
  co_await home_session::noticesSeen(*s);
}

QCoro::Task<> HomeScreen::_maybeAskNotif() {
  QPointer<HomeScreen> self(this);
  QPointer<Session> s(&_ctx.session);
  if (!s->askNotif()) co_return;
  // The session is told before the dialog opens, so this does not hang on the person ever
  // answering.
  co_await alive(self, s->notifAsked());
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(dialogLine(QStringLiteral("친구가 채팅을 보내거나 쪽지·그림·사진을 던지면 알려 드려요."),
                            textstyle::paragraph, pal::ink));
  col->addWidget(
      dialogLine(QStringLiteral("대화마다 알림 하나로 모아서 보여 줘요."), textstyle::paragraph, pal::ink));
  DialogArgs args;
  args.title = QStringLiteral("알림을 켜 둘까요?");
  args.body = body;
  args.actions = {action(QStringLiteral("나중에"), false), action(QStringLiteral("켜기"), true, true)};
  // Past this await the page may be gone, so the rest uses only the session pointer and locals.
  // Anything but a true answer ends here.
  const std::any answer = co_await dialogs::show(this, args);
  // Checked by hand, not by alive(): the permission the person agreed to is asked for though the page went.
  if (resultAs<bool>(answer) != true || !s) co_return;
  const auto notify = s->services().notify;
  const bool granted = co_await notify->requestPermission();
  AppLog::i(QStringLiteral("[notify] 권한 요청 → ") +
            (granted ? QStringLiteral("true") : QStringLiteral("false")));
}

// ---- the room picker ----

QCoro::Task<> HomeScreen::_pickRoom() {
  QPointer<Session> s(&_ctx.session);
  QPointer<HomeScreen> self(this);
  RoomPickerHooks hooks;
  // The picker may call these hooks after a wait, so each checks its pointer and falls back to an
  // empty list, 0 or the room's own answer.
  hooks.rooms = [s] { return s ? s->rooms() : QList<Room>{}; };
  hooks.current = [s]() -> qint64 { return s ? s->roomId() : 0; };
  hooks.messenger = [s](const Room& r) { return s ? home_session::messenger(*s, r) : r.messenger(); };
  hooks.join = [s](qint64 room) {
    if (s) home_session::join(*s, room);
  };
  hooks.manage = [self] {
    if (self) self->_go(QStringLiteral("/rooms"));
  };
  co_await rooms_screen::showRoomPicker(this, std::move(hooks));
}

// ---- the update offer ----

QCoro::Task<> HomeScreen::_checkUpdate() {
  QPointer<HomeScreen> self(this);
  QPointer<Session> s(&_ctx.session);
  // The shared pointer in the frame keeps the service alive through the check.
  const std::shared_ptr<UpdateService> updates = s->services().storeUpdate;
  const std::optional<Json> info = co_await alive(self, updates->check());
  // Nothing on offer leaves an offer the settings page found as it is.
  if (!info) co_return;
  // Stored before the prompt opens, so the header's update mark, which reads the same value, does
  // not depend on what the person answers.
  s->setUpdateInfo(info);
  updates->prompt(this, *info);
}

// ---- back ----

bool HomeScreen::_back() {
  FloorScene& scene = _ctx.session.scene();
  // False tells the caller that the press was not used, so it can be passed on.
  if (!scene.hasOpenItem()) return false;
  scene.closeOpenItem();
  return true;
}

void HomeScreen::keyPressEvent(QKeyEvent* e) {
  // With no item open, Esc goes to the base class, which leaves it unaccepted so that a parent can
  // take it.
  if (e->key() == Qt::Key_Escape && _back()) return;
  QWidget::keyPressEvent(e);
}

void HomeScreen::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::BackButton && _back()) return;
  QWidget::mousePressEvent(e);
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* e) {
  // The floor takes every press as a pointer; the back button is the page's.
  if (watched == _floor->view() && e->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(e)->button() == Qt::BackButton) {
    // The result is not needed: the press is swallowed even with nothing open, so the floor never
    // takes it for a pointer press.
    _back();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}
