/*
 * Builds the page's four cards once, then only changes their texts, visibility and line order to
 * match what the session holds. A notice from the session leads either to _refresh(), which shows
 * everything again, or to _showStatuses(), which just repaints the lines. Requests, answers,
 * cancels and removals run through _act(), which keeps the shared _busy flag and the result note
 * and reloads the session's lists after a success. Blocking and reporting go through their own
 * dialogs instead. The page or the session may go away during a wait, so the coroutines reach them
 * through QPointers.
 */
#include "app/screens/friends_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/core/api.h"
#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/screens/friends_rows.h"
#include "app/state/session.h"
#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"
#include "app/ui/report_sheet.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

// The session's API for an action; gone with the session, the action fails as any other would.
Api& apiOf(const QPointer<Session>& s) {
  // Not an ApiError, so _act() makes no note of it: its catch-all frees the buttons and throws on.
  if (!s) throw std::runtime_error("signed out");
  return s->api();
}

QLabel* heading(const QString& text, QWidget* parent = nullptr) {
  return ui::plainLabel(text, ui::roundFont(textstyle::section), pal::ink, parent);
}

// A line that wraps anywhere within the page's width, however long the text without a blank: a label
// would stretch the page to the text's longest word.
WrapLabel* wrapLine(const textstyle::FontToken& font, QRgb colour) {
  return new WrapLabel({}, font, colour);
}

// The widget is made without a parent, for the caller to put in a card; its layout comes back
// through `col`.
QWidget* cardColumn(QVBoxLayout*& col, int spacing) {
  auto* w = new QWidget;
  col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(spacing);
  return w;
}

}  // namespace

// All the cards must exist before the first _refresh(), which writes to their widgets without a
// null check. The page first shows what the session already holds; the load is launched after
// that, with the subscriptions in place.
FriendsScreen::FriendsScreen(const ScreenContext& ctx, QWidget* parent)
    : PaperPage(QStringLiteral("친구"), parent), _ctx(ctx) {
  QPointer<Session> s(&ctx.session);
  setOnRefresh([s]() -> QCoro::Task<> {
    if (s) co_await s->refreshFriends(false, 3'000);
  });
  addChild(new PaperCard(_addCard()));
  _incomingCard = new PaperCard(_incomingCardBody());
  _incomingCard->setColor(pal::warm);
  addChild(_incomingCard);
  addChild(new PaperCard(_friendsCardBody()));
  _outgoingCard = new PaperCard(_outgoingCardBody());
  addChild(_outgoingCard);

  // A changed user or friend list can alter counts, order and which cards show, hence the full
  // _refresh(). A changed status alters only painted lines, so it takes the cheaper path below.
  anyOf({_ctx.accountChanges({AccountPart::user}), _ctx.roomChanges({RoomPart::friends})})(
      this, [this] { _refresh(); });
  _ctx.presenceChanges({PresencePart::statuses})(this, [this] { _showStatuses(); });
  _refresh();
  launch(ctx.session.refreshFriends(), QStringLiteral("[app] 친구 목록"));
}

// ---- the cards ----

QWidget* FriendsScreen::_addCard() {
  QVBoxLayout* col;
  QWidget* body = cardColumn(col, 10);
  col->addWidget(heading(QStringLiteral("아이디로 친구 추가")));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  _idField = new TextField;
  _idField->setHint(QStringLiteral("친구 아이디"));
  _idField->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                        Qt::ImhPreferLowercase);
  row->addWidget(_idField, 1);
  _request = new PaperButton(QStringLiteral("요청"));
  _request->setPrimary(true);
  // As wide as with its spinner, so that the field beside it does not jump while a request runs.
  _request->setBusy(true);
  _request->setMinimumWidth(_request->sizeHint().width());
  _request->setBusy(false);
  QPointer<FriendsScreen> self(this);
  _request->setAction([self] {
    if (self) launch(self->_add(), QStringLiteral("[app] 친구 요청"));
  });
  row->addWidget(_request, 0, Qt::AlignVCenter);
  col->addLayout(row);
  // One request at a time: a second Enter while the first is answered would end its busy state early.
  connect(_idField->edit(), &QLineEdit::returnPressed, this, [self] {
    if (self && !self->_busy) launch(self->_add(), QStringLiteral("[app] 친구 요청"));
  });
  _noteLine = wrapLine(textstyle::bodyStrong, pal::good);
  _noteLine->hide();
  col->addWidget(_noteLine);
  _myId = wrapLine(textstyle::caption, pal::muted);
  col->addWidget(_myId);
  return body;
}

// `people` is a pointer to member that picks one list of FriendsData, so the same code serves all
// three. `kind` comes as an int because the header only forward declares PeopleList and cannot
// name its nested enum.
PeopleList* FriendsScreen::_list(int kind, QList<User> FriendsData::*people) {
  const Session* s = &_ctx.session;
  // The written return type matters: without it the lambda would return a copy of the list, and
  // PeopleList would be left with a reference to a temporary. The session is held by plain
  // pointer, so it must outlive the list.
  auto* list = new PeopleList(
      PeopleList::Kind(kind), [s, people]() -> const QList<User>& { return s->friends().*people; },
      [s](qint64 id) { return s->statusOf(id); });
  // Holds no page of its own: the list passes the page it answers to.
  QPointer<FriendsScreen> self(this);
  list->onButton = [self](const User& user, const QString& label) {
    if (self) self->_onButton(user, label);
  };
  return list;
}

// The title stays blank here; _refresh() writes it with the count and hides the whole card while
// there are no requests.
QWidget* FriendsScreen::_incomingCardBody() {
  QVBoxLayout* col;
  QWidget* body = cardColumn(col, 4);
  _incomingTitle = new SectionTitle;
  col->addWidget(_incomingTitle);
  _incoming = _list(int(PeopleList::Kind::incoming), &FriendsData::incoming);
  col->addWidget(_incoming);
  return body;
}

// Spinner, error row and empty note share one column with the list; _showLoad() decides which of
// them is seen.
QWidget* FriendsScreen::_friendsCardBody() {
  QVBoxLayout* col;
  QWidget* body = cardColumn(col, 4);
  _onlineCount = ui::plainLabel(QString(), ui::roundFont(textstyle::caption), pal::muted);
  _friendsTitle = new SectionTitle(QString(), _onlineCount);
  col->addWidget(_friendsTitle);
  _spinner = new Spinner(22, 2.5);
  col->addWidget(_spinner, 0, Qt::AlignHCenter);
  _errorRow = new QWidget;
  auto* er = new QHBoxLayout(_errorRow);
  er->setContentsMargins(0, 0, 0, 0);
  _errorText = wrapLine(textstyle::body, pal::danger);
  er->addWidget(_errorText, 1);
  _retry = new TextButton(QStringLiteral("다시 시도"));
  QPointer<FriendsScreen> self(this);
  _retry->setAction([self] {
    if (self) launch(self->_retryLoad(), QStringLiteral("[app] 친구 목록"));
  });
  // Kept at the top, so the retry stays level with the first line when the error text wraps.
  er->addWidget(_retry, 0, Qt::AlignTop);
  col->addWidget(_errorRow);
  _empty = new EmptyNote(QStringLiteral("아직 친구가 없어요. 위에서 아이디로 요청해 보세요"));
  col->addWidget(_empty);
  _friends = _list(int(PeopleList::Kind::friends), &FriendsData::friends);
  col->addWidget(_friends);
  return body;
}

QWidget* FriendsScreen::_outgoingCardBody() {
  QVBoxLayout* col;
  QWidget* body = cardColumn(col, 4);
  col->addWidget(new SectionTitle(QStringLiteral("보낸 요청 (수락 기다리는 중)")));
  _outgoing = _list(int(PeopleList::Kind::outgoing), &FriendsData::outgoing);
  col->addWidget(_outgoing);
  return body;
}

// ---- showing the session ----

QString FriendsScreen::friendsHeading() const {
  return _friendsTitle->titleLabel()->text();
}

QString FriendsScreen::onlineText() const {
  return _onlineCount->text();
}

// Safe to call again at any time, as it reads everything from the session and keeps only the
// counter of its own. The load state is shown apart, in _showLoad(), because a retry changes it
// without a session notice.
void FriendsScreen::_refresh() {
  ++_refreshes;
  const Session& s = _ctx.session;
  // Isolated so that a name written right to left cannot reorder the words around it; without a
  // user the name is empty.
  _myId->setText(QStringLiteral("내 아이디: ") + bidi::isolate(s.user() ? s.user()->username : QString()) +
                 QStringLiteral(" — 친구에게 알려 주세요"));
  const FriendsData& f = s.friends();
  _incomingCard->setVisible(!f.incoming.isEmpty());
  _incomingTitle->setTitle(QStringLiteral("받은 친구 요청 ") + QString::number(f.incoming.size()));
  _friendsTitle->setTitle(QStringLiteral("친구 ") + QString::number(f.friends.size()) + QStringLiteral("명"));
  _showLoad();
  _outgoingCard->setVisible(!f.outgoing.isEmpty());
  _showLists();
  _syncBusy();
  _showNote();
}

void FriendsScreen::_showStatuses() {
  ++_refreshes;
  // A status shows only on the lines, read as they are painted; the order and counts go by the records.
  _incoming->statusesChanged();
  _friends->statusesChanged();
  _outgoing->statusesChanged();
}

// At most one of error row, spinner and empty note shows. With an error and no retry running,
// `failed` is true and rules out the other two. During a retry the old error is hidden and only
// the spinner shows. Once loaded without an error, the note shows if there are no friends.
void FriendsScreen::_showLoad() {
  const Session& s = _ctx.session;
  const bool failed = !s.friendsError().isEmpty() && !_retrying;
  _errorText->setText(QStringLiteral("친구 목록을 못 불러왔어요 — ") + bidi::isolate(s.friendsError()));
  _errorRow->setVisible(failed);
  _spinner->setVisible(_retrying || (!s.friendsLoaded() && !failed));
  _empty->setVisible(s.friendsLoaded() && !failed && !_retrying && s.friends().friends.isEmpty());
}

// _retrying is the page's own flag, so _showLoad() must be called by hand on both sides of the
// wait. A second tap during the wait returns at once.
QCoro::Task<> FriendsScreen::_retryLoad() {
  if (_retrying) co_return;
  QPointer<FriendsScreen> self(this);
  _retrying = true;
  _showLoad();
  co_await alive(self, _ctx.session.refreshFriends(true));
  _retrying = false;
  _showLoad();
}

void FriendsScreen::_showLists() {
  // Online friends first, each part in its own order: the store keeps that order with the list, made
  // where the list is read, so the page costs what its lines in sight cost.
  const RoomStore::FriendsOrder& order = _ctx.session.roomStore().friendsOrder();
  _incoming->showAll();
  // The count and the line order come from the same object, so the number matches the lines put
  // first.
  _onlineCount->setText(QString::number(order.online) + QStringLiteral("명 접속"));
  _friends->setOrder(order.shown);
  _outgoing->showAll();
}

// The label alone tells which button was tapped, so these strings must match those PeopleList
// gives its buttons. The menu comes before the busy check because it may open while an action
// runs.
void FriendsScreen::_onButton(const User& user, const QString& label) {
  QPointer<FriendsScreen> self(this);
  QPointer<Session> ps(&_ctx.session);
  const qint64 id = user.id;
  std::function<QCoro::Task<>()> action;
  QString success;
  if (label == QStringLiteral("더 보기")) {
    launch(_menu(user), QStringLiteral("[app] 친구 메뉴"));
    return;
  }
  if (_busy) return;
  if (label == QStringLiteral("수락")) {
    action = [ps, id]() -> QCoro::Task<> { co_await apiOf(ps).friendAccept(id); };
    success = bidi::name(user.displayName()) + QStringLiteral(" 님과 친구가 됐어요");
  } else if (label == QStringLiteral("거절")) {
    // Refusing a request, cancelling one and removing a friend are the same call; only the words
    // shown on success differ.
    action = [ps, id]() -> QCoro::Task<> { co_await apiOf(ps).friendDelete(id); };
    success = QStringLiteral("요청을 거절했어요");
  } else if (label == QStringLiteral("취소")) {
    action = [ps, id]() -> QCoro::Task<> { co_await apiOf(ps).friendDelete(id); };
    success = QStringLiteral("요청을 취소했어요");
  } else {
    return;
  }
  launch(_act(std::move(action), std::move(success)), QStringLiteral("[app] 친구"));
}

// The friends list is left out: its only button opens the menu, which stays usable while an action
// runs.
void FriendsScreen::_syncBusy() {
  _request->setBusy(_busy);
  _incoming->setBusy(_busy);
  _outgoing->setBusy(_busy);
}

void FriendsScreen::_showNote() {
  _noteLine->setText(_note);
  _noteLine->setColour(pal::c(_noteBad ? pal::danger : pal::good));
  _noteLine->setVisible(!_note.isEmpty());
}

// ---- actions ----

QCoro::Task<> FriendsScreen::_add() {
  // " Sora1 " is sent as "sora1"; a blank field ends here, with no request and no note.
  const QString id = _idField->text().trimmed().toLower();
  if (id.isEmpty()) co_return;
  QPointer<FriendsScreen> self(this);
  QPointer<Session> s(&_ctx.session);
  // Named before the wait: GCC mishandles temporaries inside a suspending expression.
  std::function<QCoro::Task<>()> action = [s, id]() -> QCoro::Task<> { co_await apiOf(s).friendRequest(id); };
  QString success = bidi::name(id) +
                    QStringLiteral(" 님에게 친구 요청을 보냈어요 (이미 나에게 요청했으면 바로 친구가 돼요)");
  const bool ok = co_await alive(self, _act(std::move(action), std::move(success)));
  // Cleared only on success, so that a refused id stays in the field to be corrected.
  if (ok) _idField->setText(QString());
}

// Runs one action and returns whether it succeeded. An ApiError becomes the note and gives false;
// any other exception frees the buttons and goes on to the caller, leaving the note as it was. The
// buttons stay busy through the reload too, so a line that is already answered cannot be tapped
// again before the lists are new.
QCoro::Task<bool> FriendsScreen::_act(std::function<QCoro::Task<>()> action, QString success) {
  // Checked by hand, not by alive(): the lists are reloaded after a change even when the page closed.
  QPointer<FriendsScreen> self(this);
  QPointer<Session> s(&_ctx.session);
  _busy = true;
  _syncBusy();
  bool ok = false;
  std::optional<QString> refused;
  try {
    co_await action();
    ok = true;
  } catch (const ApiError& e) {
    // The text is carried out of the handler, since `e` ends with it and co_await is not allowed
    // inside.
    refused = e.text();
  } catch (...) {
    if (self) {
      _busy = false;
      _syncBusy();
    }
    throw;
  }
  if (self) {
    // The server's words stand alone on the line, but within the page's reading order.
    _note = ok ? success : bidi::isolate(refused.value_or(QString()));
    _noteBad = !ok;
    _showNote();
  }
  // The session is checked again between the two reloads, as it may go during the first.
  if (ok && s) {
    co_await s->refreshFriends(true);
    if (s) co_await s->refreshRooms(true);
  }
  // The page may have closed during the reload, so the earlier check no longer counts.
  if (self) {
    _busy = false;
    _syncBusy();
    _showNote();
  }
  co_return ok;
}

// `user` is taken by value: the coroutine keeps its own copy, which stays valid through the waits
// even when the lists are reloaded.
QCoro::Task<> FriendsScreen::_menu(User user) {
  OverlayHost* host = OverlayHost::of(this);
  const QRect at = _friends->buttonRect(user.id, QStringLiteral("더 보기"));
  // Without an overlay host, or with an empty rectangle for the button, there is no place to open
  // the menu.
  if (!host || at.isEmpty()) co_return;
  QPointer<FriendsScreen> self(this);
  enum class Action { remove, block, report };
  QList<MenuEntry> entries;
  entries.append(MenuEntry{QStringLiteral("친구 삭제"), Action::remove});
  entries.append(MenuEntry{QStringLiteral("차단하기"), Action::block});
  entries.append(MenuEntry{QStringLiteral("신고하기"), Action::report});
  // The menu opens under the painted button: a stand-in of its place, for as long as the menu opens.
  auto* anchor = new QWidget(_friends);
  // buttonRect() answers in the list's own coordinates, so the anchor has to be a child of that
  // list.
  anchor->setGeometry(at);
  Popup* menu = host->openMenu(anchor, entries);
  delete anchor;
  const std::optional<Action> what = resultAs<Action>(co_await alive(self, menu->result()));
  if (!what) co_return;
  Session& s = _ctx.session;
  if (*what == Action::remove) {
    dialogs::ConfirmArgs ask;
    ask.title = bidi::name(user.displayName()) + QStringLiteral(" 님을 친구에서 뺄까요?");
    ask.text = QStringLiteral("같이 있는 방에서는 그대로예요.");
    ask.no = QStringLiteral("아니요");
    ask.yes = QStringLiteral("빼기");
    ask.destructive = true;
    const bool yes = co_await alive(self, dialogs::confirm(this, ask));
    if (!yes) co_return;
    QPointer<Session> ps(&s);
    const qint64 id = user.id;
    std::function<QCoro::Task<>()> action = [ps, id]() -> QCoro::Task<> {
      co_await apiOf(ps).friendDelete(id);
    };
    QString success = QStringLiteral("친구에서 뺐어요");
    // Not wrapped in alive(): _act() checks the page itself and must go on to the reload if the
    // page closes.
    co_await _act(std::move(action), std::move(success));
    co_return;
  }
  // These two bypass _act(), so they set neither the busy state nor the note; the page is
  // refreshed here when the dialog reports that it was done.
  ReportHooks hooks = _ctx.reportHooks();
  bool done = false;
  if (*what == Action::block)
    done = co_await alive(self, report_sheet::showBlockDialog(this, std::move(hooks), user));
  else
    done = co_await alive(self, report_sheet::showReportSheet(this, std::move(hooks), user));
  // The lines are painted again only where the reloaded lists differ.
  if (done) _refresh();
}
