// The strip's chat pane: the "채팅" tab with the conversation list or one conversation, and the "받은 것"
// tab with the compact history of received items.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/core/runtime.h"
#include "app/overlay/desk_strip.h"
#include "app/overlay/desktop_mode.h"
#include "app/screens/chat_screen.h"
#include "app/screens/history_screen.h"
#include "app/ui/char_avatar.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/item_timeline_body.h"
#include "app/ui/time_text.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

const QString kNoRoomOnFloor = QStringLiteral("바닥에 띄운 방이 없어요 — 왼쪽 방 이름을 눌러 골라 주세요");

// A key that does not parse to a conversation counts as no room, so the room chip then stays
// unfilled.
bool roomKey(const QString& key) {
  const std::optional<Conv> c = Conv::fromKey(key);
  return c && c->room > 0;
}

bool directKey(const QString& key) {
  const std::optional<Conv> c = Conv::fromKey(key);
  return c && c->dm > 0;
}

// A member's face: the avatar on a paper square with 2 px of margin.
class Face : public QWidget {
 public:
  // The avatar is 4 px smaller than the square and sits at (2, 2), so a 24 px face holds a 20 px
  // avatar. The avatar is a child of the face and goes with it.
  Face(const User& user, double size, bool ring, QWidget* parent)
      : QWidget(parent), _size(size), _ring(ring) {
    setFixedSize(int(size), int(size));
    auto* avatar = new CharAvatar(user.id, user.charVersion, size - 4, std::nullopt, this);
    avatar->setGeometry(2, 2, int(size - 4), int(size - 4));
    // The row underneath is the button, so presses on a face have to reach it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The corner grows with the face: about 8.2 px at size 24 and 12.2 px at size 36.
    const double r = 0.34 * _size;
    if (_ring) {
      p.setPen(QPen(pal::c(pal::card), 1.5));
    } else {
      p.setPen(Qt::NoPen);
    }
    p.setBrush(pal::c(pal::page));
    // The inset of 0.75 is half the 1.5 px ring, which keeps the whole stroke inside the widget
    // instead of clipped at its edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), r, r);
  }

 private:
  double _size;
  bool _ring;
};

// The faces of a conversation in a 36 × 36 box.
class Faces : public QWidget {
 public:
  // A one-to-one conversation shows its first member at the full 36 px. A room shows at most two:
  // one of 24 px at the top left and one of 22 px from (14, 14), so they overlap by 10 px. The
  // second is created later and therefore lies on top, with the ring to set it apart. Further
  // members are not drawn.
  Faces(const ChatEntry& e, QWidget* parent) : QWidget(parent), _empty(e.members.isEmpty()) {
    constexpr int box = DeskPaneRow::kFaces;
    setFixedSize(box, box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!(e.conv.room > 0) && !e.members.isEmpty()) {
      new Face(e.members.first(), box, false, this);
    } else if (!e.members.isEmpty()) {
      new Face(e.members.first(), 24, false, this);
      if (e.members.size() >= 2) (new Face(e.members.at(1), 22, true, this))->move(box - 22, box - 22);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // With members the child faces do the drawing; the door tile stands in only for an entry that
    // has none.
    if (!_empty) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::highlight));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    icons::paint(p, Icon::door, QRectF(rect()).adjusted(9, 9, -9, -9), pal::c(pal::muted));
  }

 private:
  bool _empty;
};

}  // namespace

// ---- a row ----

DeskPaneRow::DeskPaneRow(const ChatEntry& e, QString preview, bool lightPreview, QString time,
                         QWidget* parent)
    : QAbstractButton(parent),
      _key(e.key),
      _title(e.title),
      _count((e.conv.room > 0) && e.count > 0 ? QString::number(e.count) : QString()),
      _preview(std::move(preview)),
      _time(std::move(time)),
      _pill(widgets::badgeText(e.unread, 99)),
      _bold(e.unread > 0),
      _light(lightPreview) {
  setCursor(Qt::PointingHandCursor);
  // paintEvent draws _title itself; the button's text carries the same title for whatever asks the
  // button, such as accessibility tools.
  setText(_title);
  (new Faces(e, this))->move(12, 9);
}

QSize DeskPaneRow::sizeHint() const {
  // The height of 54 leaves 9 px above and below the 36 px faces, which the constructor puts at y
  // = 9. The painting follows the real width, so 300 is only a wish.
  return QSize(300, 54);
}

void DeskPaneRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown() || underMouse()) p.fillRect(rect(), pal::a(pal::faint, 0.35));
  // Text starts at 12 + 36 + 10 = 58, which is also where the separator begins.
  const int left = 12 + kFaces + 10;
  const int right = width() - 12;
  // The right column: the time and the pill.
  p.setFont(ui::roundFont(11));
  // An entry without a last message has no time, so the right column then takes its width from the
  // pill alone, or has none.
  const int timeW = _time.isEmpty() ? 0 : p.fontMetrics().horizontalAdvance(_time);
  p.setPen(pal::c(pal::lighter));
  p.drawText(QRect(right - timeW, 8, timeW, 16), Qt::AlignRight | Qt::AlignVCenter, _time);
  int colW = timeW;
  if (!_pill.isEmpty()) {
    p.setFont(ui::roundFont(10, 800));
    // The minimum width equals the height of 18, so a single digit gives a circle with the radius
    // of 9.
    const int pw = std::max(18, p.fontMetrics().horizontalAdvance(_pill) + 10);
    const QRectF pill(right - pw, 28, pw, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::danger));
    p.drawRoundedRect(pill, 9, 9);
    p.setPen(pal::c(pal::white));
    p.drawText(pill, Qt::AlignCenter, _pill);
    colW = std::max(colW, pw);
  }
  // Title and preview share this limit, set by the wider of time and pill. With a row 300 wide, a
  // time of 30 and a pill of 24, the text ends at 288 - 30 - 8 = 250 and has 192 px.
  const int textRight = right - colW - 8;
  // The title, with a room's member count after it.
  p.setFont(ui::roundFont(13.5, _bold ? 800 : 600));
  // The count has its own smaller font, so it is measured apart from the painter, which holds the
  // title's font here. The 6 is the gap between title and count.
  const int countW = _count.isEmpty() ? 0 : QFontMetrics(ui::roundFont(12)).horizontalAdvance(_count) + 6;
  const QString title =
      p.fontMetrics().elidedText(_title, Qt::ElideRight, std::max(10, textRight - left - countW));
  p.setPen(pal::c(pal::ink));
  p.drawText(QRect(left, 7, textRight - left, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
  if (!_count.isEmpty()) {
    // This has to be measured before the font changes below, since it gives the end of the title
    // as drawn, after any shortening.
    const int tw = p.fontMetrics().horizontalAdvance(title);
    p.setFont(ui::roundFont(12));
    p.setPen(pal::c(pal::muted));
    p.drawText(QRect(left + tw + 6, 7, countW, 20), Qt::AlignLeft | Qt::AlignVCenter, _count);
  }
  p.setFont(ui::roundFont(12));
  p.setPen(pal::c(_light ? pal::lighter : pal::muted));
  p.drawText(QRect(left, 28, textRight - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(_preview, Qt::ElideRight, textRight - left));
  // The line between rows starts past the faces.
  p.setPen(QPen(pal::c(pal::faint), 1));
  // Half a pixel up from the bottom edge is the middle of the last pixel row, which keeps the 1 px
  // line sharp under antialiasing.
  p.drawLine(QPointF(left, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ---- the lists ----

QList<ChatEntry> DeskStrip::dmEntries(const Session& session, const QList<ChatEntry>& chats) {
  // The result has one entry per friend, in which an existing conversation is reused with its last
  // message and unread count. Conversations with people outside the friend list, and rooms, are
  // looked up by no one here and so drop out.
  QHash<QString, ChatEntry> byKey;
  for (const ChatEntry& e : chats)
    byKey.insert(e.key, e);
  QList<ChatEntry> out;
  for (const User& f : session.friends().friends) {
    // Friend 42 gives "d42". Below, the parsed key is used without a test, so this form must stay
    // one that Conv::fromKey accepts.
    const QString key = QStringLiteral("d") + QString::number(f.id);
    if (const auto it = byKey.constFind(key); it != byKey.cend()) {
      out << *it;
      continue;
    }
    ChatEntry e;
    e.key = key;
    e.conv = *Conv::fromKey(key);
    e.title = f.displayName();
    e.members = {f};
    e.count = 0;
    out << e;
  }
  // Newest first; entries with equal times keep the order of the friend list.
  std::stable_sort(out.begin(), out.end(),
                   [](const ChatEntry& a, const ChatEntry& b) { return a.time > b.time; });
  return out;
}

QString DeskStrip::previewOf(const ChatEntry& e, qint64 me, const std::function<QString(qint64)>& nameOf,
                             bool* light) {
  // Light marks a prompt shown in place of a real message. The pointer may be null when the caller
  // does not need it.
  if (light) *light = !e.last.has_value();
  if (!e.last)
    return e.conv.room > 0 ? QStringLiteral("대화를 시작해 보세요") : QStringLiteral("눌러서 1:1 시작");
  return chat_list_screen::preview(e.last, e.conv.room > 0, me, nameOf);
}

QString DeskStrip::when(qint64 ms, const LocalClock& local) {
  const QDateTime t = local.at(ms);
  const QDate today = local.now().date();
  // Both dates come from the same local clock, so "today" is the user's day. Other days show month
  // and day without padding or year: 5 March becomes "3/5".
  if (t.date() == today) return chat_list_screen::hm(t);
  return QStringLiteral("%1/%2").arg(t.date().month()).arg(t.date().day());
}

// ---- the pane ----

void DeskStrip::_buildPane() {
  // The pane stacks a tab row over _paneStack, which switches between the chat page and the
  // received items; the chat page has its own stack for list and conversation. Only the empty
  // holders are made here. The buttons set _inboxTab, _openKey or _personal and call _syncPane,
  // which derives everything visible from those fields.
  _pane = new QWidget(this);
  _pane->setFixedSize(kPaneWidth - 16, kPaneHeight);
  auto* col = new QVBoxLayout(_pane);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);

  auto* tabs = new QWidget(_pane);
  auto* tr = new QHBoxLayout(tabs);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->setSpacing(0);
  _chatTab = new StripButton(Icon::chat, QStringLiteral("채팅"), tabs);
  _chatTab->setAction([this] {
    _inboxTab = false;
    _syncPane();
  });
  _inboxTabBtn = new StripButton(Icon::mail, QStringLiteral("받은 것"), tabs);
  // _openKey is left alone, so going back to the chat tab finds the same conversation.
  _inboxTabBtn->setAction([this] {
    _inboxTab = true;
    _syncPane();
  });
  tr->addWidget(_chatTab, 1);
  tr->addWidget(_inboxTabBtn, 1);
  col->addWidget(tabs);

  _paneStack = new QStackedWidget(_pane);
  col->addWidget(_paneStack, 1);

  _chatPage = new QWidget;
  auto* cp = new QVBoxLayout(_chatPage);
  cp->setContentsMargins(0, 0, 0, 0);
  cp->setSpacing(4);
  auto* sw = new QWidget(_chatPage);
  auto* sr = new QHBoxLayout(sw);
  sr->setContentsMargins(0, 0, 0, 0);
  sr->setSpacing(4);
  _back = new StripButton(Icon::back, QString(), sw);
  _back->setToolTip(QStringLiteral("전체 대화 목록"));
  // Clearing both fields leads to the full list, even from a conversation that was picked in the
  // personal list.
  _back->setAction([this] {
    _openKey.clear();
    _personal = false;
    _syncPane();
  });
  _roomChip = new StripButton(Icon::none, QStringLiteral("방 채팅"), sw);
  _roomChip->setAction([this] { openRoomChat(); });
  _personalChip = new StripButton(Icon::none, QStringLiteral("개인 채팅"), sw);
  // The open conversation has to be cleared too, because _syncPane shows the list only while
  // _openKey is empty.
  _personalChip->setAction([this] {
    _openKey.clear();
    _personal = true;
    _syncPane();
  });
  sr->addWidget(_back);
  sr->addWidget(_roomChip, 1);
  sr->addWidget(_personalChip);
  cp->addWidget(sw);

  _chatStack = new QStackedWidget(_chatPage);
  _listScroll = new QScrollArea;
  _listScroll->setFrameShape(QFrame::NoFrame);
  _listScroll->setWidgetResizable(true);
  _listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _listBox = new QWidget;
  auto* lb = new QVBoxLayout(_listBox);
  lb->setContentsMargins(0, 0, 0, 0);
  lb->setSpacing(0);
  _listEmpty = ui::plainLabel(QString(), ui::roundFont(13), pal::muted, _listBox);
  _listEmpty->setAlignment(Qt::AlignCenter);
  _listEmpty->setWordWrap(true);
  lb->addWidget(_listEmpty, 1);
  // The label and this stretch stay the last two items of the layout; _refreshPane counts on that
  // when it inserts rows.
  lb->addStretch(1);
  _listScroll->setWidget(_listBox);
  _chatStack->addWidget(_listScroll);
  _chatHolder = new QWidget;
  auto* ch = new QVBoxLayout(_chatHolder);
  ch->setContentsMargins(0, 0, 0, 0);
  _chatStack->addWidget(_chatHolder);
  cp->addWidget(_chatStack, 1);
  _paneStack->addWidget(_chatPage);

  _inboxHolder = new QWidget;
  auto* ih = new QVBoxLayout(_inboxHolder);
  ih->setContentsMargins(0, 0, 0, 0);
  _paneStack->addWidget(_inboxHolder);
  _col->addWidget(_pane);
}

// The page is still answered while the received items cover it, since changing tabs does not
// delete it.
ChatScreen* DeskStrip::paneChat() const {
  return qobject_cast<ChatScreen*>(_chat.data());
}

QString DeskStrip::paneEmptyText() const {
  // isHidden reads the label's own flag rather than what is on screen, so the text is reported
  // even while the pane is closed.
  return _listEmpty->isHidden() ? QString() : _listEmpty->text();
}

QCoro::Task<> DeskStrip::toggleChat(std::optional<QString> key) {
  // A closed pane opens with or without a key. An open one stays open only for a different key: on
  // "r5", a call with "d7" switches to it, and a second call with "d7" closes the pane.
  const bool open = _chatOpen ? (key && *key != _openKey) : true;
  _chatOpen = open;
  _roomsOpen = false;
  // Opening without a key keeps the earlier _openKey, so the pane returns to where it was.
  if (open && key) {
    _openKey = *key;
    _personal = false;
  }
  _refresh();
  // The same flag asks for the keyboard on opening and gives it up on closing.
  co_await DesktopMode::setFocusable(open);
}

void DeskStrip::openRoomChat() {
  Session& s = _ctx.session;
  // Both the id and the room itself are required; otherwise the toast appears and the pane keeps
  // what it shows.
  if (s.roomId() > 0 && s.room()) {
    _openKey = QStringLiteral("r") + QString::number(s.roomId());
    _personal = false;
    _syncPane();
  } else {
    s.toast(kNoRoomOnFloor);
  }
}

void DeskStrip::_refreshPane() {
  Session& s = _ctx.session;
  _inboxTabBtn->setBadge(s.relay().unreadCount() > 0 ? QString::number(s.relay().unreadCount()) : QString());
  const std::optional<Room> room = s.room();
  _roomChip->setLabel(room ? QStringLiteral("방 채팅 · ") + bidi::name(room->name)
                           : QStringLiteral("방 채팅"));
  // The badge and the room chip above are updated even while the pane is closed; the list waits
  // until it is open.
  if (!_chatOpen) return;

  const QList<ChatEntry> entries = _personal ? dmEntries(s, _chats) : _chats;
  const qint64 me = s.user() ? s.user()->id : 0;
  const LocalClock local = _ctx.localClock();
  // The name lookup holds a guarded pointer, so it answers an empty name once the session is gone.
  QPointer<Session> sp(&s);
  const auto nameOf = [sp](qint64 id) { return sp ? sp->nameOf(id) : QString(); };
  struct Shown {
    ChatEntry entry;
    QString preview, time;
    bool light;
  };
  QList<Shown> shown;
  // The signature gathers what the rows show, and an unchanged one keeps the existing widgets. The
  // leading letter matters for empty lists: without it, both lists would look alike and the empty
  // text would not change.
  QString sig = _personal ? QStringLiteral("p") : QStringLiteral("a");
  for (const ChatEntry& e : entries) {
    Shown x{e, {}, {}, false};
    x.preview = previewOf(e, me, nameOf, &x.light);
    x.time = e.last ? when(e.last->ts, local) : QString();
    // The avatar version is included so that a changed face rebuilds the rows even when ids and
    // texts are equal.
    QString faces;
    for (const User& u : e.members)
      faces += QString::number(u.id) + u'.' + QString::number(u.charVersion) + u',';
    sig += u'|' + e.key + u'|' + e.title + u'|' + QString::number(e.count) + u'|' + x.preview + u'|' +
           x.time + u'|' + QString::number(e.unread) + u'|' + faces;
    shown << x;
  }
  if (sig == _listSig) return;
  _listSig = sig;
  // Deleting a row also removes it from the layout, which is then back to its two fixed items.
  qDeleteAll(_rows);
  _rows.clear();
  auto* box = static_cast<QVBoxLayout*>(_listBox->layout());
  for (const Shown& x : shown) {
    auto* row = new DeskPaneRow(x.entry, x.preview, x.light, x.time, _listBox);
    const QString key = x.entry.key;
    connect(row, &QAbstractButton::clicked, this, [this, key] {
      _openKey = key;
      _personal = false;
      _syncPane();
    });
    // Two before the end is ahead of the label and the stretch, so rows keep the order of the
    // entries.
    box->insertWidget(box->count() - 2, row);
    _rows << row;
  }
  _listEmpty->setText(_personal ? QStringLiteral("친구가 없어요 — 창 모드에서 친구를 추가해 주세요")
                                : QStringLiteral("아직 대화가 없어요"));
  _listEmpty->setVisible(shown.isEmpty());
}

void DeskStrip::_syncPane() {
  _pane->setVisible(_chatOpen);
  // A closed pane is only hidden: an existing conversation page stays and no new one is built.
  if (!_chatOpen) return;
  _chatTab->setHighlight(!_inboxTab);
  _inboxTabBtn->setHighlight(_inboxTab);
  _back->setEnabled(!_openKey.isEmpty() || _personal);
  _back->setVisible(!_openKey.isEmpty() || _personal);
  _roomChip->setFilled(roomKey(_openKey));
  // Picking a row clears _personal, so an open direct conversation is recognised by its key
  // instead.
  _personalChip->setFilled(_personal || directKey(_openKey));
  if (_inboxTab) {
    // Built on the first visit and kept for later ones.
    if (!_inbox) {
      _inbox = new ItemTimelineBody(history_screen::sourceOf(_ctx), true, _inboxHolder);
      _inboxHolder->layout()->addWidget(_inbox);
    }
    _paneStack->setCurrentWidget(_inboxHolder);
    return;
  }
  _paneStack->setCurrentWidget(_chatPage);
  // A page let go before it is deleted: what its closing tells may bring the strip back here.
  const auto dropChat = [this] {
    if (QWidget* old = _chat.data()) {
      // Cleared before the delete, so a nested _syncPane finds no page here and cannot delete the
      // same one twice.
      _chat = nullptr;
      _chatKey.clear();
      delete old;
    }
  };
  if (_openKey.isEmpty()) {
    dropChat();
    // The rows are brought up to date before the list comes to the front.
    _refreshPane();
    _chatStack->setCurrentWidget(_listScroll);
    return;
  }
  // Another conversation builds a new page: the old one's state ends with it.
  if (_chatKey != _openKey) dropChat();
  // With the key unchanged the page is reused, so a visit to the other tab keeps its state. Going
  // from "r5" to "d7" has dropped the old page above and builds one here.
  if (!_chat) {
    _chatKey = _openKey;
    _chat = new ChatScreen(_ctx, _openKey, _chatHolder, true);
    _chat->setObjectName(QStringLiteral("deskchat-") + _openKey);
    _chatHolder->layout()->addWidget(_chat);
  }
  _chatStack->setCurrentWidget(_chatHolder);
}
