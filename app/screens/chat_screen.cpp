#include "app/screens/chat_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/core/bidi.h"
#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/core/runtime.h"
#include "app/screens/history_screen.h"
#include "app/screens/throw_sheet.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/chat_dialogs.h"
#include "app/ui/chat_input.h"
#include "app/ui/dialogs.h"
#include "app/ui/message_list.h"
#include "app/ui/message_rows.h"
#include "app/ui/name_label.h"
#include "app/ui/overlay_host.h"
#include "app/ui/paper_page.h"
#include "app/ui/report_sheet.h"
#include "app/ui/room_picker.h"
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

const QString kAlone = QStringLiteral("이 방에는 다른 사람이 없어요");

// The pane head's round face: the peer's character, or a door for a room.
class PaneFace : public QWidget {
 public:
  explicit PaneFace(QWidget* parent) : QWidget(parent) {
    setFixedSize(PaneHead::kFace, PaneHead::kFace);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setDoor(bool door) {
    _door = door;
    update();
  }
  bool door() const { return _door; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(pal::c(pal::faint), 1));
    p.setBrush(pal::c(_door ? pal::highlight : pal::card));
    p.drawEllipse(disc);
    if (_door) icons::paint(p, Icon::door, disc.adjusted(7, 7, -7, -7), pal::c(pal::muted));
  }

 private:
  bool _door = false;
};

}  // namespace

// ---- PaneHead ----

PaneHead::PaneHead(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(metrics::inset.paneHead);
  row->setSpacing(8);
  auto* face = new PaneFace(this);
  _face = face;
  const int inset = (kFace - kAvatar) / 2;
  _avatar = new CharAvatar(0, 0, kAvatar, std::nullopt, _face);
  _avatar->move(inset, inset);
  row->addWidget(_face, 0, Qt::AlignVCenter);

  auto* col = new QVBoxLayout;
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  _title = new NameLabel(ui::roundFont(textstyle::paragraphHeavy), pal::ink, this);
  top->addWidget(_title);
  _kind = new KindTag(RoomKind::character, this);
  top->addWidget(_kind, 0, Qt::AlignVCenter);
  top->addStretch(1);
  col->addLayout(top);
  auto* sub = new QHBoxLayout;
  sub->setSpacing(0);
  _status = new StatusTag(Status::online, textstyle::smallRegular.px, this);
  // The tag's lead-in is for standing after a title; here it starts its own line.
  _status->layout()->setContentsMargins(0, 0, 0, 0);
  sub->addWidget(_status);
  _count = ui::plainLabel(QString(), ui::roundFont(textstyle::smallRegular), pal::muted, this);
  sub->addWidget(_count);
  sub->addStretch(1);
  col->addLayout(sub);
  row->addLayout(col, 1);

  _menu = new RoundIconButton(Icon::moreVert, QString(), this);
  row->addWidget(_menu, 0, Qt::AlignVCenter);
}

void PaneHead::setDirect(const QString& title, qint64 peer, qint64 charVersion, Status status) {
  _title->setText(title);
  static_cast<PaneFace*>(_face)->setDoor(false);
  _avatar->set(peer, charVersion);
  _avatar->show();
  _kind->hide();
  _count->hide();
  _status->setStatus(status);  // shows itself unless online
}

void PaneHead::setRoom(const QString& title, RoomKind kind, int members) {
  _title->setText(title);
  static_cast<PaneFace*>(_face)->setDoor(true);
  _avatar->hide();
  _kind->setKind(kind);
  _kind->show();
  _status->hide();
  _count->setText(QString::number(members) + QStringLiteral("명"));
  _count->show();
}

bool PaneHead::showsDoor() const {
  return static_cast<PaneFace*>(_face)->door();
}

void PaneHead::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(pal::c(pal::faint), 1));
  p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ---- ChatScreen ----

struct ChatScreen::Shown {
  struct Face {
    QString name;
    qint64 version = 0;
    bool operator==(const Face&) const = default;
  };
  chat_screen::Timeline timeline;
  QString basis;                   // who I am and the kind of conversation: every row shows them
  QHash<qint64, Face> faces;       // each sender's, as the rows show it
  QList<qint64> others;            // the members my messages' unread numbers count, in order
  std::map<qint64, qint64> reads;  // their read marks as the rows show them
  QSet<QString> marked;            // my messages shown with a send or failed mark
};

ChatScreen::ChatScreen(const ScreenContext& ctx, const QString& key, QWidget* parent, bool pane)
    : QWidget(parent),
      _ctx(ctx),
      _key(key),
      _pane(pane),
      _conv(Conv::fromKey(key)),
      _shown(std::make_unique<Shown>()) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, pal::c(pal::page));
  setPalette(p);
  _ctx.session.chatOpened(_key);
  if (!_conv) {
    _buildMissing();
    return;
  }
  _build();
  _changes()(this, [this] { _refresh(); });
  _refresh();
}

ChatScreen::~ChatScreen() {
  _ctx.session.chatClosed(_key);
}

Changes ChatScreen::_changes() const {
  // Its own conversation and who types in it, its room's items, who is in it (names, faces, kinds,
  // friendship) and their statuses, and who I am: a message in another conversation passes it by.
  return anyOf({_ctx.chatChanges(_key, {ChatPart::messages, ChatPart::typing}),
                _conv->room > 0 ? _ctx.itemChanges(_conv->room, {ItemPart::items}) : Changes(),
                _ctx.accountChanges({AccountPart::user}),
                _ctx.roomChanges({RoomPart::rooms, RoomPart::friends}),
                _ctx.presenceChanges({PresencePart::statuses})});
}

qint64 ChatScreen::_me() const {
  return _ctx.session.user() ? _ctx.session.user()->id : 0;
}

QString ChatScreen::title() const {
  return _title ? _title->text() : QString();
}

QString ChatScreen::shownTitle() const {
  return _title ? static_cast<NameLabel*>(_title)->shown() : QString();
}

void ChatScreen::_buildMissing() {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(new AppBar(QString(), this));
  QLabel* note = ui::plainLabel(QStringLiteral("대화를 찾을 수 없어요"), ui::roundFont(textstyle::paragraph),
                                pal::muted, this);
  note->setAlignment(Qt::AlignCenter);
  col->addWidget(note, 1);
}

void ChatScreen::_build() {
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);

  if (_pane) {
    _paneHead = new PaneHead(this);
    _title = _paneHead->titleLabel();
    _menu = _paneHead->menuButton();
    _column->addWidget(_paneHead);
  } else {
    _bar = new AppBar(QString(), this);
    auto* head = new QWidget(_bar);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(6);
    _title = new NameLabel(ui::roundFont(textstyle::barTitle), pal::ink, head);
    // Shrinks below its text, never below the tags beside it.
    _title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    headRow->addWidget(_title);
    _count = ui::plainLabel(QString(), ui::roundFont(textstyle::body), pal::muted, head);
    headRow->addWidget(_count);
    _kind = new KindTag(RoomKind::character, head);
    headRow->addWidget(_kind, 0, Qt::AlignVCenter);
    _status = new StatusTag(Status::online, textstyle::note.px, head);
    headRow->addWidget(_status);
    headRow->addStretch(1);  // the count, chip and status hug the title
    _bar->setTitleWidget(head);
    _menu = new RoundIconButton(Icon::moreVert, QString(), _bar);
    _bar->addAction(_menu);
    _column->addWidget(_bar);
  }
  _menu->setAction([this] { launch(_menuAction(), QStringLiteral("[chat] menu")); });

  _dnd = new DndHint(QString(), 0, true, this);
  _dnd->hide();
  _column->addWidget(_dnd);

  _list = new MessageList(this);
  _list->model()->setZone(_ctx.zone);
  MessageListHooks hooks;
  QPointer<Session> s(&_ctx.session);
  QPointer<ChatScreen> self(this);
  hooks.avatar = [s](qint64 uid, qint64 version) {
    return s ? s->charPng(uid, version) : QFuture<QByteArray>();
  };
  hooks.itemImage = [s](QString id) -> QCoro::Task<std::optional<QByteArray>> {
    if (!s || !s->user()) co_return std::nullopt;
    const qint64 owner = s->user()->id;
    co_return co_await s->store().image(owner, id);
  };
  hooks.voice = _ctx.voiceHooks();
  hooks.retry = [self](const ChatMsg& m) {
    if (self) launch(self->_retry(m), QStringLiteral("[chat] retry"));
  };
  hooks.openItem = [self](const StoredItem& item) {
    if (self) self->_openItem(item);
  };
  _list->setHooks(hooks);
  _column->addWidget(_list, 1);

  // Who is typing may be many names of emoji: one line, their emoji drawn from pictures.
  _typing = new NameLabel(this);
  QFont italic = ui::roundFont(textstyle::caption);
  italic.setItalic(true);
  _typing->setFont(italic);
  _typing->setTextFormat(Qt::PlainText);
  _typing->setContentsMargins(metrics::inset.typingLine);
  QPalette tp = _typing->palette();
  tp.setColor(QPalette::WindowText, pal::c(pal::muted));
  _typing->setPalette(tp);
  _typing->hide();
  _column->addWidget(_typing);

  _input = new ChatInputBar(_ctx.runtime.clock, this);
  _input->onSend = [this] { _send(); };
  _input->onChanged = [this](const QString& text) {
    if (!text.trimmed().isEmpty()) _ctx.session.chatTyping(*_conv);
  };
  _input->onToggleQuick = [this] { _toggleQuick(); };
  _column->addWidget(_input);
  setFocusProxy(_input);
}

void ChatScreen::_refresh() {
  ++_refreshes;
  Session& s = _ctx.session;
  const Conv conv = *_conv;
  const qint64 me = _me();
  const bool direct = conv.room < 1;
  static const QList<ChatMsg> kNoMessages;
  // The store's own list, not a share of it: a share would make the store copy it at its next message.
  const QList<ChatMsg>& msgs = s.chat().store ? s.chat().store->messages(_key) : kNoMessages;
  const QList<User> members = s.convMembers(conv);
  const QString title = s.convTitle(conv);
  const bool messenger = !direct && s.isMessengerRoom(conv.room);
  const QList<StoredItem> items = messenger ? s.relay().itemsInRoom(conv.room) : QList<StoredItem>();
  const bool canSend =
      direct ? (s.isFriend(conv.dm) || !s.friendsLoaded()) : s.roomById(conv.room).has_value();

  // Header.
  if (_paneHead) {
    if (direct) {
      std::optional<User> peer;
      for (const User& m : members)
        if (m.id == conv.dm) peer = m;
      if (!peer) peer = s.userOf(conv.dm);
      _paneHead->setDirect(title, conv.dm, peer ? peer->charVersion : 0, s.statusOf(conv.dm));
    } else {
      _paneHead->setRoom(title, s.roomKindOf(conv.room), int(members.size()));
    }
  } else {
    _title->setText(title);
    _count->setVisible(!direct);
    _count->setText(direct ? QString() : QString::number(members.size()));
    _kind->setVisible(!direct);
    if (!direct) _kind->setKind(s.roomKindOf(conv.room));
    if (direct)
      _status->setStatus(s.statusOf(conv.dm));
    else
      _status->setVisible(false);
  }

  // Do-not-disturb hint.
  if (direct) {
    _dnd->set(s.nameOf(conv.dm), 0, true);
    _dnd->setVisible(s.isDnd(conv.dm));
  } else {
    QList<User> dnd;
    for (const User& m : members)
      if (m.id != me && s.isDnd(m.id)) dnd.append(m);
    _dnd->set(dnd.size() == 1 ? dnd.first().displayName() : QString(), int(dnd.size()), true);
    _dnd->setVisible(!dnd.isEmpty());
  }

  // Items alone are a conversation too: the invitation to talk shows only over an empty list.
  _list->setEmptyText(msgs.isEmpty() && items.isEmpty()
                          ? bidi::name(title) + (direct ? QStringLiteral(" 님과 이야기를 시작해 보세요")
                                                        : QStringLiteral(" 방 사람들과 이야기해 보세요"))
                          : QString());
  _showRows(msgs, items, members);

  // Typing line.
  QStringList typists;
  for (qint64 id : s.chat().typingIn(_key))
    typists << s.nameOf(id);
  _typing->setText(chat_screen::typingText(typists));
  // A mark that lapses is told as a typing change, which brings the screen back here.
  _typing->setVisible(!typists.isEmpty());

  // Quick row and bar.
  if (_quickMessenger != messenger) {
    delete _quick;
    _quick = new QuickRow(
        messenger, [this](ItemKind kind) { launch(_quickAction(kind), QStringLiteral("[chat] quick")); },
        this);
    _column->insertWidget(_column->indexOf(_input), _quick);
    _quickMessenger = messenger;
  }
  _quick->setVisible(_quickOpen);
  _input->setSendEnabled(canSend);
  _input->setQuickOpen(_quickOpen);

  // After the frame: follow the newest row, a message or an item, and mark the conversation read.
  QString newest;
  bool newestMine = false;
  const QList<MessageRow>& rows = _list->model()->rows();
  for (auto r = rows.crbegin(); r != rows.crend(); ++r)
    if (!r->row.isDay()) {
      newest = r->row.id();
      newestMine = r->mine;
      break;
    }
  const int count = int(msgs.size() + items.size());
  QPointer<ChatScreen> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, count, newest, newestMine] {
        if (self) self->_afterBuild(count, newest, newestMine);
      },
      Qt::QueuedConnection);
}

namespace {

// A row's place in time, as the time line orders its rows.
qint64 rowMs(const MessageRow& r) {
  if (r.row.msg) return r.row.msg->ts;
  if (r.row.item) return bounds::msOfSec(r.row.item->createdAt);
  return r.row.date ? r.row.date->toMSecsSinceEpoch() : 0;
}

}  // namespace

void ChatScreen::_showRows(const QList<ChatMsg>& msgs, const QList<StoredItem>& items,
                           const QList<User>& members) {
  Session& s = _ctx.session;
  Shown& shown = *_shown;
  const qint64 me = _me();
  const bool direct = _conv->room < 1;
  QHash<qint64, User> byId;
  QList<qint64> others;
  for (const User& m : members) {
    byId.insert(m.id, m);
    if (m.id != me) others.append(m.id);
  }
  std::sort(others.begin(), others.end());
  const ChatStore* store = s.chat().store.get();
  const ConvMeta* meta = store ? store->index.find(_key) : nullptr;
  const std::map<qint64, qint64> reads = meta ? meta->reads : std::map<qint64, qint64>();
  const auto faceOf = [&](qint64 id) {
    const std::optional<User> u = byId.contains(id) ? std::optional<User>(byId.value(id)) : s.userOf(id);
    return Shown::Face{s.nameOf(id), u ? u->charVersion : 0};
  };
  const chat_screen::Dress dress = [&](MessageRow& row) {
    ++_rowsMade;
    const chat_screen::ChatRow& r = row.row;
    if (r.isDay()) return;
    const qint64 from = r.from();
    auto f = shown.faces.constFind(from);
    if (f == shown.faces.constEnd()) f = shown.faces.insert(from, faceOf(from));
    row.mine = from == me;
    row.charVersion = f->version;
    row.name = f->name;
    row.inRoom = !direct;
    if (r.msg) {
      row.unread = s.chat().unreadMarker(_key, *r.msg);
      row.status = s.chat().status(*r.msg);
      if (row.status != MsgStatus::none) shown.marked.insert(r.msg->id);
    }
  };

  const QString basis = QString::number(me) + (direct ? u'd' : u'r');
  if (!shown.timeline.started() || shown.basis != basis || shown.timeline.zone() != _ctx.zone) {
    shown.faces.clear();
    shown.marked.clear();
    for (const ChatMsg& m : msgs)
      if (!shown.faces.contains(m.from)) shown.faces.insert(m.from, faceOf(m.from));
    for (const StoredItem& it : items)
      if (!shown.faces.contains(it.from)) shown.faces.insert(it.from, faceOf(it.from));
    _showAll(msgs, items, basis, dress);
  } else {
    _list->change([&](MessageModel& model) {
      shown.timeline.follow(model, msgs, items, dress);
      // A sender renamed or with another face: that sender's rows.
      QSet<qint64> renamed;
      for (auto it = shown.faces.begin(); it != shown.faces.end(); ++it) {
        const Shown::Face f = faceOf(it.key());
        if (f == *it) continue;
        *it = f;
        renamed.insert(it.key());
      }
      if (!renamed.isEmpty())
        for (int i = 0; i < model.rowCount(); ++i) {
          const MessageRow& r = model.at(i);
          if (r.row.isDay() || !renamed.contains(r.row.from())) continue;
          MessageRow now = r;
          now.name = shown.faces.value(r.row.from()).name;
          now.charVersion = shown.faces.value(r.row.from()).version;
          model.setRow(i, std::move(now));
        }
      // My messages' unread numbers: all of them when the members changed, else those between a
      // member's old read mark and the new one.
      const auto recount = [&](int i) {
        const MessageRow& r = model.at(i);
        if (!r.mine || !r.row.msg) return;
        const int unread = s.chat().unreadMarker(_key, *r.row.msg);
        if (unread == r.unread) return;
        MessageRow now = r;
        now.unread = unread;
        model.setRow(i, std::move(now));
      };
      const QList<MessageRow>& rows = model.rows();
      if (others != shown.others) {
        for (int i = 0; i < model.rowCount(); ++i)
          recount(i);
      } else if (reads != shown.reads) {
        std::map<qint64, std::pair<qint64, qint64>> moved;  // member → old and new mark
        for (const auto& [uid, mark] : shown.reads)
          moved[uid].first = mark;
        for (const auto& [uid, mark] : reads)
          moved[uid].second = mark;
        for (const auto& [uid, marks] : moved) {
          if (marks.first == marks.second) continue;
          const qint64 lo = std::min(marks.first, marks.second), hi = std::max(marks.first, marks.second);
          auto i = std::partition_point(rows.begin(), rows.end(),
                                        [lo](const MessageRow& r) { return rowMs(r) <= lo; });
          for (int k = int(i - rows.begin()); k < model.rowCount() && rowMs(model.at(k)) <= hi; ++k)
            recount(k);
        }
      }
      // Send marks: those shown and those of messages still on their way.
      QSet<QString> marks = shown.marked;
      if (store)
        for (const auto& [id, out] : store->chats)
          if (!out.acked && out.conv == *_conv) marks.insert(id);
      for (const QString& id : std::as_const(marks)) {
        const int i = model.indexOfId(id);
        if (i < 0 || !model.at(i).row.msg) {
          shown.marked.remove(id);
          continue;
        }
        const MessageRow& r = model.at(i);
        const MsgStatus status = s.chat().status(*r.row.msg);
        if (status == MsgStatus::none)
          shown.marked.remove(id);
        else
          shown.marked.insert(id);
        if (status == r.status) continue;
        MessageRow now = r;
        now.status = status;
        model.setRow(i, std::move(now));
      }
    });
  }
  shown.others = others;
  shown.reads = reads;
}

void ChatScreen::_showAll(const QList<ChatMsg>& msgs, const QList<StoredItem>& items, const QString& basis,
                          const chat_screen::Dress& dress) {
  Session& s = _ctx.session;
  Shown& shown = *_shown;
  // Rows: built again only when something they show changed, as a long conversation has many.
  QList<qint64> senders = shown.faces.keys();
  std::sort(senders.begin(), senders.end());
  chat_screen::RowsSource source{_key, msgs, items, _ctx.zone, basis};
  for (qint64 id : senders) {
    const Shown::Face& f = shown.faces[id];
    source.looks += QStringLiteral("|f%1:%2:%3:").arg(id).arg(f.version).arg(f.name.size()) + f.name;
  }
  // My messages' unread numbers follow the members and their read marks, and their send marks the outbox.
  for (const User& m : s.convMembers(*_conv))
    source.looks += QStringLiteral("|m%1").arg(m.id);
  if (const ChatStore* store = s.chat().store.get()) {
    if (const ConvMeta* meta = store->index.find(_key))
      for (const auto& [uid, mark] : meta->reads)
        source.looks += QStringLiteral("|r%1:%2").arg(uid).arg(mark);
    for (const auto& [id, out] : store->chats)
      if (!out.acked && out.conv == *_conv) source.looks += QStringLiteral("|s") + id;
  }
  const QList<MessageRow> rows =
      chat_screen::builtRows(source, [&] { return chat_screen::dressedRows(msgs, items, _ctx.zone, dress); });
  // Kept rows were dressed at an earlier show: their marks are noted here.
  for (const MessageRow& r : rows)
    if (r.row.msg && r.status != MsgStatus::none) shown.marked.insert(r.row.msg->id);
  _list->setRows(rows);
  shown.timeline.reset(msgs, items, _ctx.zone);
  shown.basis = basis;
}

void ChatScreen::_afterBuild(int count, QString newestId, bool newestMine) {
  _list->afterUpdate(count, newestId, newestMine);
  _ctx.session.markChatRead(_key);
}

void ChatScreen::_send() {
  if (!_conv) return;
  const QString text = _input->text();
  if (text.trimmed().isEmpty()) return;
  // A refusal has been shown by the session; the text stays for another try.
  if (!_ctx.session.sendChat(*_conv, text)) return;
  _input->clear();
  QPointer<ChatScreen> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->_list->toBottom();
      },
      Qt::QueuedConnection);
}

void ChatScreen::_toggleQuick() {
  _quickOpen = !_quickOpen;
  _quick->setVisible(_quickOpen);
  _input->setQuickOpen(_quickOpen);
}

QCoro::Task<> ChatScreen::_quickAction(ItemKind kind) {
  if (!_conv) co_return;
  const Conv conv = *_conv;
  _quickOpen = false;
  _quick->setVisible(false);
  _input->setQuickOpen(false);
  _input->edit()->clearFocus();
  QPointer<ChatScreen> self(this);
  QPointer<Session> s(&_ctx.session);
  if (conv.room > 0 && s->isMessengerRoom(conv.room)) {
    co_await alive(self, s->refreshRooms());
    QList<qint64> to;
    for (const User& m : s->convMembers(conv))
      if (m.id != _me()) to.append(m.id);
    if (to.isEmpty()) {
      s->toast(kAlone);
      co_return;
    }
    // Named: GCC 12 destroys a braced temporary inside a co_await operand twice, the member list with it.
    const ThrowSheet sheet{.kind = kind, .room = conv.room, .tos = to};
    co_await throw_sheet::showThrowSheet(this, _ctx, sheet);
    co_return;
  }
  const std::optional<qint64> target = co_await alive(self, s->prepareThrowFor(conv));
  if (!target) co_return;
  const ThrowSheet sheet{.target = *target, .kind = kind};
  co_await throw_sheet::showThrowSheet(this, _ctx, sheet);
}

QCoro::Task<> ChatScreen::_menuAction() {
  OverlayHost* host = OverlayHost::of(this);
  if (!host || !_conv) co_return;
  QPointer<ChatScreen> self(this);
  // Built before the wait: a braced list inside a suspending expression does not compile on GCC.
  enum class Action { report, block };
  QList<MenuEntry> entries;
  entries.append(MenuEntry{QStringLiteral("신고하기"), Action::report});
  entries.append(MenuEntry{QStringLiteral("차단하기"), Action::block});
  Popup* menu = host->openMenu(_menu, entries);
  const std::optional<Action> what = resultAs<Action>(co_await alive(self, menu->result()));
  if (!what) co_return;
  Session& s = _ctx.session;
  const QList<User> members = s.convMembers(*_conv);
  std::optional<User> person;
  if (_conv->dm > 0) {
    for (const User& m : members)
      if (m.id == _conv->dm) person = m;
  } else {
    QPointer<Session> ps(&s);
    // Named: GCC 12 destroys a lambda built inside a co_await operand twice, its copy of ps with it.
    std::function<void(const QString&)> toast = [ps](const QString& t) {
      if (ps) ps->toast(t);
    };
    person = co_await alive(self, chat_screen::pickMember(this, members, _me(), std::move(toast)));
  }
  if (!person) co_return;
  if (*what == Action::report)
    co_await alive(
        self, report_sheet::showReportSheet(this, _ctx.reportHooks(), *person, _key, QStringLiteral("chat")));
  else
    co_await alive(self, report_sheet::showBlockDialog(this, _ctx.reportHooks(), *person));
  _refresh();
}

void ChatScreen::_openItem(const StoredItem& item) {
  // The detail opens a received item once (its sender hears of it) and leaves the user's own as they are.
  launch(history_screen::showItemDetail(this, _ctx, item), QStringLiteral("[chat] 자세히 보기"));
}

KindTag* ChatScreen::kindTag() const {
  KindTag* tag = _paneHead ? _paneHead->kindTag() : _kind;
  return tag && !tag->isHidden() ? tag : nullptr;
}

QCoro::Task<> ChatScreen::_retry(ChatMsg msg) {
  // Checked by hand, not by alive(): a resend the person confirmed goes even when the conversation closed.
  QPointer<Session> s(&_ctx.session);
  const QString key = _key;
  const bool again = co_await chat_screen::askResend(this, msg);
  if (again && s) s->resendChat(key, msg.id);
}
