/*
 * Builds and runs two modal dialogs, one that creates a room and one that invites people into an
 * existing one. Both share a base that lays out a column for their own widgets over an error line
 * and two buttons, keeps the set of ticked friends, and starts the subclass's run() coroutine when
 * the action is pressed. run() checks the input, marks the dialog busy, calls the server through
 * the session, refreshes the session's lists, then closes the popup and shows a toast. A dialog
 * can be destroyed while run() is suspended, so the session and the dialog are checked again after
 * each wait.
 */
#include "app/screens/room_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/dialogs.h"
#include "app/ui/face_shelf.h"
#include "app/ui/overlay_host.h"
#include "app/ui/painted_rows.h"
#include "app/ui/plain_text.h"
#include "app/ui/status_ui.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

constexpr int kWidth = 340;
// kFace is both the size handed to the FaceShelf and the size paintTick draws at, so the two stay
// equal.
constexpr double kFace = 30, kBox = 22;

QLabel* grey(const QString& text) {
  QLabel* l = ui::plainLabel(text, ui::roundFont(textstyle::note), pal::muted);
  l->setWordWrap(true);
  return l;
}

QString quoted(const QString& name) {
  return QStringLiteral("\"") + bidi::name(name) + QStringLiteral("\"");
}

// Completes when the popup gives its result. If no popup opens, body has no owner yet, so it is
// deleted here and the wait ends at once.
QCoro::Task<> openAndWait(QWidget* from, QString title, RoomDialogBase* body) {
  DialogArgs args;
  args.title = title;
  args.body = body;
  Popup* popup = dialogs::open(from, args);
  if (!popup) {
    delete body;
    co_return;
  }
  co_await popup->result();
}

}  // namespace

// ---- texts ----

QStringList rooms_screen::inviteNames(const QString& field) {
  // A run of separators counts as one split, but a leading or trailing one still yields an empty
  // piece, which the loop drops. " Mina, JUN ,mina" gives "mina", "jun", "mina": duplicates stay,
  // in the order typed. An empty field gives an empty list.
  static const QRegularExpression split(QStringLiteral("[,\\s]+"));
  QStringList out;
  for (const QString& piece : field.split(split)) {
    const QString name = piece.trimmed().toLower();
    if (!name.isEmpty()) out.append(name);
  }
  return out;
}

QString rooms_screen::inviteMessage(qsizetype membersBefore, const InviteResult& result) {
  QString msg;
  // Arrivals are the growth of the member list: 3 before and 5 in the result reads as 2 who came
  // in. A count that is unchanged or lower, as when others left meanwhile, adds no such line.
  const qsizetype came = result.room.members.size() - membersBefore;
  if (came > 0) msg = QString::number(came) + QStringLiteral("명이 방에 들어왔어요");
  if (!result.pending.isEmpty()) {
    QStringList names;
    for (const User& u : result.pending)
      names << bidi::name(u.displayName());
    if (!msg.isEmpty()) msg += u'\n';
    msg += names.join(QStringLiteral(", ")) +
           QStringLiteral(" 님에게 친구 요청을 보냈어요 — 수락하면 방에 들어와요");
  }
  // Reached when nobody was added and no request is pending, so the toast is never blank.
  if (msg.isEmpty()) msg = QStringLiteral("초대했어요");
  return msg;
}

// ---- the ticks ----

namespace {

constexpr int kTickRow = 44;

// Face, box and text are placed from rect's size alone, so the painter's origin has to be the
// row's own top left corner. In a row 340 wide and 44 high the face sits at (4, 7), the box at
// (312, 11), and the name gets the 258 from x 46 to 304, cut with an ellipsis when longer.
void paintTick(QPainter& p, const User& user, const QImage& face, bool ticked, const QRect& rect,
               const PaintedRows::State& st) {
  if (st.hovered || st.downCell) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, st.downCell ? 0.08 : 0.04));
    p.drawRoundedRect(QRectF(rect), 10, 10);
  }
  CharAvatar::paintFitted(p, face, QRectF(4, (rect.height() - int(kFace)) / 2, kFace, kFace));
  const QRectF box(rect.width() - kBox - 6, (rect.height() - kBox) / 2, kBox, kBox);
  const double textX = 4 + kFace + 12;
  const QFont font = ui::roundFont(textstyle::rowSemibold);
  p.setFont(font);
  p.setPen(pal::c(pal::ink));
  const QRectF textRect(textX, 0, box.left() - 8 - textX, rect.height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetricsF(font).elidedText(plain_text::oneLine(user.displayName()), Qt::ElideRight,
                                            textRect.width()));
  p.setPen(QPen(pal::c(pal::ink), metrics::outline));
  p.setBrush(pal::c(ticked ? pal::accent : pal::white));
  p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
  if (ticked) icons::paint(p, Icon::check, box.adjusted(3, 3, -3, -3), pal::c(pal::white));
}

}  // namespace

// ---- RoomDialogBase ----

RoomDialogBase::RoomDialogBase(Session& session, const QString& action, QWidget* parent)
    : QWidget(parent), owner(session), _faces(new FaceShelf(kFace, this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(10);
  // Subclasses add their widgets to this inner layout from their constructors, after this one has
  // run; being nested first, it keeps them above the error line and the buttons.
  column = new QVBoxLayout;
  column->setSpacing(6);
  outer->addLayout(column);
  // The server's refusal may quote a name without blanks.
  _error = new WrapLabel(QString(), textstyle::bodyStrong, pal::danger);
  _error->hide();
  outer->addWidget(_error);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(metrics::inset.topGapLarge);
  row->setSpacing(6);
  row->addStretch(1);
  _cancel = new TextButton(QStringLiteral("취소"));
  _action = new PaperButton(action);
  _action->setPrimary(true);
  _action->setSmall(true);
  QPointer<RoomDialogBase> self(this);
  _cancel->setAction([self] {
    if (self) self->finish();
  });
  _action->setAction([self] {
    // A press during a running request is dropped here, so one dialog has at most one run() under
    // way from its button.
    if (self && !self->_busy) launch(self->run(), QStringLiteral("[app] 방"));
  });
  row->addWidget(_cancel, 0, Qt::AlignVCenter);
  row->addWidget(_action, 0, Qt::AlignVCenter);
  outer->addLayout(row);
  setMinimumWidth(260);
}

// The list goes in at the column's current end, so a subclass calls this between the widgets meant
// to stand above and below it. With no friends no list is made and _tickList stays null, which
// tickRect allows for. A limit of 0 or less means any number may be ticked.
void RoomDialogBase::addTicks(const QList<User>& friends, int limit) {
  _limit = limit;
  _ticks = friends;
  if (_ticks.isEmpty()) return;
  _tickList = new PaintedRows(Qt::Vertical, this);
  _tickList->setCell(kTickRow, int(column->spacing()));
  _tickList->setHintBreadth(kWidth);
  PaintedRows::Hooks h;
  // The key holds everything paint draws from the row's data, so a change to any of it gives a
  // different key. User 12 with version 3 and name "A", ticked and with the face loaded, gives
  // "12|3|A|1F"; before the face arrives it ends in "d".
  h.key = [this](int i) {
    const User& u = _ticks.at(i);
    return QString::number(u.id) + u'|' + QString::number(u.charVersion) + u'|' + u.displayName() + u'|' +
           QString::number(int(ticked(i))) + (_faces->has(u.id, u.charVersion) ? u'F' : u'd');
  };
  h.paint = [this](QPainter& p, int i, const QRect& r, const PaintedRows::State& st) {
    const User& u = _ticks.at(i);
    paintTick(p, u, _faces->face(u.id, u.charVersion), ticked(i), r, st);
  };
  h.hits = [](int, const QSize&) { return QList<PaintedRows::Hit>{PaintedRows::Hit{}}; };
  h.tapped = [this](int i, const QString&) { _tick(i); };
  _tickList->setHooks(std::move(h));
  _tickList->setCount(int(_ticks.size()));
  connect(_faces, &FaceShelf::arrived, _tickList, [this] { _tickList->update(); });
  column->addWidget(_tickList);
}

QRect RoomDialogBase::tickRect(int i) const {
  return _tickList ? _tickList->cellRect(i) : QRect();
}

bool RoomDialogBase::ticked(int i) const {
  return i >= 0 && i < _ticks.size() && _picked.contains(_ticks.at(i).id);
}

void RoomDialogBase::_tick(int i) {
  if (i < 0 || i >= _ticks.size()) return;
  const qint64 id = _ticks.at(i).id;
  // A ticked friend can be unticked even at the limit. With a limit of 7, ticking an eighth
  // changes nothing until one of the seven is taken off. Removing and ticking again moves the id
  // to the end of the picked order.
  if (_picked.contains(id)) {
    _picked.removeAll(id);
  } else if (_limit <= 0 || _picked.size() < _limit) {
    _picked.append(id);
  }
  _tickList->update(_tickList->cellRect(i));
}

QString RoomDialogBase::error() const {
  return _error->text();
}

void RoomDialogBase::setError(const QString& error) {
  _error->setText(error);
  _error->setVisible(!error.isEmpty());
}

void RoomDialogBase::setBusy(bool busy) {
  _busy = busy;
  _action->setBusy(busy);
}

void RoomDialogBase::finish() {
  // Does nothing when the widget stands in no popup.
  if (Popup* p = Popup::of(this)) p->finish();
}

void RoomDialogBase::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The numeric keypad's Enter carries KeypadModifier, so that one is let through; Enter with
  // Shift, Ctrl or another modifier goes to the default handling.
  if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Accepted before the checks below, so an auto-repeated Enter, or one on a disabled button, is
  // swallowed rather than passed on to a parent.
  event->accept();
  auto* press = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  // Focus in a text field, or on a button outside this dialog, falls back to the main action; with
  // focus on the cancel button, Enter cancels.
  if (!press || !isAncestorOf(press)) press = _action;
  // A busy action is disabled: Enter, like a tap, waits for it.
  if (press->isEnabled() && !event->isAutoRepeat()) press->click();
}

// ---- CreateRoomDialog ----

CreateRoomDialog::CreateRoomDialog(Session& session, QWidget* parent)
    : RoomDialogBase(session, QStringLiteral("만들기"), parent) {
  _name = new TextField(QStringLiteral("방 이름"));
  _name->setHint(QStringLiteral("예: 우리 팀"));
  _name->setLimit(rooms_screen::kMaxRoomName, true);
  column->addWidget(_name);
  column->addSpacing(4);
  column->addWidget(grey(QStringLiteral("같이 있을 친구 (최대 7명)")));
  const QList<User> friends = session.friends().friends;
  if (friends.isEmpty()) {
    // As an empty list's note, but no taller than its lines: the dialog fits a small window.
    auto* note = new WrapLabel(QStringLiteral("친구가 없어도 방을 만들고 나중에 아이디로 초대할 수 있어요"),
                               textstyle::body, pal::muted);
    note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    note->setContentsMargins(6, 14, 6, 14);
    column->addWidget(note);
  }
  // The line above the list states the limit of 7 in words, so it has to change together with
  // kMaxPicked.
  addTicks(friends, rooms_screen::kMaxPicked);
}

QCoro::Task<> CreateRoomDialog::run() {
  const QString name = _name->text().trimmed();
  if (name.isEmpty()) {
    setError(QStringLiteral("방 이름을 적어 주세요"));
    co_return;
  }
  if (busy()) co_return;
  // Checked by hand, not by alive(): a made room is joined and told of even when the dialog closed.
  QPointer<CreateRoomDialog> self(this);
  QPointer<Session> s(&owner);
  // Name and picks are copied into the coroutine before the first wait, because the dialog's
  // fields may be gone when it resumes.
  const QList<qint64> ids = picked();
  if (!s) co_return;
  setBusy(true);
  try {
    const Room room = co_await s->api().createRoom(name, ids);
    if (s) co_await s->refreshRooms(true);
    // A messenger room is only announced; any other kind is joined first, and the dialog stays
    // open and busy until the join is done.
    if (s && room.messenger()) {
      if (self) finish();
      s->toast(quoted(room.name) + QStringLiteral(" 💬 메신저 방을 만들었어요 — 채팅 탭에서 이야기해요"));
    } else if (s) {
      co_await s->joinRoom(room.id);
      if (self) finish();
      if (s) {
        QString text = quoted(room.name) + QStringLiteral(" 방을 만들었어요");
        // The note depends on the user's own status and is considered only when friends were
        // picked.
        if (!ids.isEmpty()) text = status_ui::withInvisibleNote(text, s->myStatus());
        s->toast(text);
      }
    }
  } catch (const ApiError& e) {
    if (self) setError(e.text());
  }
  // Reached after success and after an ApiError alike. After an error the dialog is still open
  // with its ticks and text, and this lets the user try again.
  if (self) setBusy(false);
}

// ---- InviteDialog ----

InviteDialog::InviteDialog(Session& session, Room room, QWidget* parent)
    : RoomDialogBase(session, QStringLiteral("초대"), parent), _room(std::move(room)) {
  QList<User> outside;
  // Reads _room, not the parameter, which was moved from in the initializer list.
  for (const User& f : session.friends().friends)
    if (!_room.member(f.id)) outside.append(f);
  if (!outside.isEmpty()) {
    _friendsLine = grey(QStringLiteral("친구 중에서"));
    column->addWidget(_friendsLine);
  }
  // 0 lifts the limit: any number of friends can be invited at once.
  addTicks(outside, 0);
  column->addSpacing(4);
  _names = new TextField(QStringLiteral("아이디로 초대"));
  _names->setHint(QStringLiteral("여러 명은 쉼표로"));
  _names->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  column->addWidget(_names);
  column->addWidget(grey(QStringLiteral("친구가 아니면 친구 요청을 보내고, 수락하는 순간 방에 들어와요")));
}

QCoro::Task<> InviteDialog::run() {
  const QStringList names = rooms_screen::inviteNames(_names->text());
  const QList<qint64> ids = picked();
  if (ids.isEmpty() && names.isEmpty()) {
    setError(QStringLiteral("초대할 친구를 고르거나 아이디를 적어 주세요"));
    co_return;
  }
  if (busy()) co_return;
  // Checked by hand, not by alive(): the invitations sent are told of even when the dialog closed.
  QPointer<InviteDialog> self(this);
  QPointer<Session> s(&owner);
  // A copy, since the dialog may be gone after a wait. It also keeps the member count from before
  // the invitation, which inviteMessage compares with the result.
  const Room room = _room;
  if (!s) co_return;
  setBusy(true);
  try {
    const InviteResult result = co_await s->api().invite(room.id, ids, names);
    if (s) co_await s->refreshRooms(true);
    if (s) co_await s->refreshFriends(true);
    if (s) {
      // The text is built before finish(), and from locals and the session only, so it doesn't
      // matter whether the dialog outlives the closing.
      const QString text = status_ui::withInvisibleNote(
          rooms_screen::inviteMessage(room.members.size(), result), s->myStatus());
      if (self) finish();
      s->toast(text);
    }
  } catch (const ApiError& e) {
    if (self) setError(e.text());
  }
  if (self) setBusy(false);
}

// ---- opening them ----

QCoro::Task<> rooms_screen::showCreateRoom(QWidget* from, Session& session) {
  QString title = QStringLiteral("새 방");
  co_await openAndWait(from, std::move(title), new CreateRoomDialog(session));
}

QCoro::Task<> rooms_screen::showInvite(QWidget* from, Session& session, Room room) {
  // The title is made first because the next line moves room into the dialog.
  QString title = quoted(room.name) + QStringLiteral(" 에 초대");
  auto* dialog = new InviteDialog(session, std::move(room));
  co_await openAndWait(from, std::move(title), dialog);
}
