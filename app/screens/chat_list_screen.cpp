/*
 * Shows the conversation list and the sheet that picks a friend for a new direct chat. Notices
 * from the session lead to one of three updates: _refresh rebuilds keys and order, _remake renews
 * the rows in their present order, and _changed moves, adds or removes a single row. All three
 * hand the model keys, and _item builds a row's content from the session on demand. _times holds
 * the sort time of each listed key and must stay in step with the model, since _changed searches
 * by it. _newDm waits for the sheet's result and opens the chosen conversation by its key.
 */
#include "app/screens/chat_list_screen.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/launch.h"
#include "app/state/chat_entries.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/face_shelf.h"
#include "app/ui/overlay_host.h"
#include "app/ui/painted_rows.h"
#include "app/ui/paper_page.h"
#include "app/ui/plain_text.h"
#include "app/ui/router.h"
#include "app/ui/status_ui.h"
#include "app/ui/time_text.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr int kFriendRow = 58;
constexpr double kFriendFace = 40;

// One friend in the sheet: face, name and "@" user name; the whole row takes the tap. Painted, so a long
// friend list opens the sheet at once.
void paintFriend(QPainter& p, const User& u, Status status, const QImage& face, const QRect& rect,
                 const PaintedRows::State& st) {
  // A pressed row gets the stronger tint even while hovered.
  if (st.hovered || st.downCell) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, st.downCell ? 0.08 : 0.04));
    p.drawRoundedRect(QRectF(rect), 10, 10);
  }
  // Face and text are placed by the rectangle's size alone, so the painter's origin has to be the
  // row's top left corner. A row of 58 puts the 40 px face at y = 9.
  const QRectF box(6, (rect.height() - kFriendFace) / 2, kFriendFace, kFriendFace);
  CharAvatar::paintFitted(p, face, box);
  if (status != Status::online)
    StatusMark::paint(p, QRectF(box.left() + kFriendFace - 10, box.top() + kFriendFace - 10, 12, 12), status);
  // The face ends at 46, so the text starts at 58 and keeps 6 px free on the right. The lower
  // bound stops a very narrow row from giving a negative width.
  const double x = box.right() + 12, w = std::max(0.0, rect.width() - x - 6);
  const QFont nameFont = ui::roundFont(textstyle::rowStrong), atFont = ui::roundFont(textstyle::caption);
  const QFontMetricsF nm(nameFont), am(atFont);
  // Centres the two lines and the 1 px between them as one block.
  const double top = (rect.height() - nm.height() - 1 - am.height()) / 2;
  p.setFont(nameFont);
  p.setPen(pal::c(pal::ink));
  p.drawText(QRectF(x, top, w, nm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             nm.elidedText(plain_text::oneLine(u.displayName()), Qt::ElideRight, w));
  p.setFont(atFont);
  p.setPen(pal::c(pal::muted));
  p.drawText(QRectF(x, top + nm.height() + 1, w, am.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             am.elidedText(plain_text::oneLine(QStringLiteral("@") + u.username), Qt::ElideRight, w));
}

}  // namespace

FriendPickList::FriendPickList(QList<User> friends, QList<Status> statuses, QWidget* parent)
    : PaintedRows(Qt::Vertical, parent),
      _friends(std::move(friends)),
      _statuses(std::move(statuses)),
      _faces(new FaceShelf(kFriendFace, this)) {
  setCell(kFriendRow, 4);
  Hooks h;
  h.key = [this](int i) {
    const User& u = _friends.at(i);
    // The key covers what can change a row's look: the person, the status and whether the face has
    // arrived. When it arrives the last letter goes from d to F. A friend without an entry in
    // _statuses counts as online.
    return QString::number(u.id) + u'|' + kinds::wire(_statuses.value(i, Status::online)) +
           (_faces->has(u.id, u.charVersion) ? u'F' : u'd');
  };
  h.paint = [this](QPainter& p, int i, const QRect& r, const State& st) {
    const User& u = _friends.at(i);
    paintFriend(p, u, _statuses.value(i, Status::online), _faces->face(u.id, u.charVersion), r, st);
  };
  h.hits = [](int, const QSize&) { return QList<Hit>{Hit{}}; };
  h.tapped = [this](int i, const QString&) {
    // Hands out the user's id, not the row number, so the receiver doesn't depend on the sorting.
    if (onPick) onPick(_friends.at(i).id);
  };
  setHooks(std::move(h));
  setCount(int(_friends.size()));
  // An arriving face repaints the list, and the paint hook then fetches it from the shelf.
  connect(_faces, &FaceShelf::arrived, this, [this] { update(); });
}

int FriendPickList::indexOf(const QString& name) const {
  // Compares the whole display name; of several friends with the same name the first row is
  // returned.
  for (int i = 0; i < _friends.size(); ++i)
    if (_friends.at(i).displayName() == name) return i;
  return -1;
}

ChatListScreen::ChatListScreen(const ScreenContext& ctx, QWidget* parent)
    : QWidget(parent), _ctx(ctx), _bar(new AppBar(QStringLiteral("채팅"), this)) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, pal::c(pal::page));
  setPalette(p);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _new = new RoundIconButton(Icon::addChat, QStringLiteral("새 1:1 채팅"), _bar);
  _new->setAction([this] { launch(_newDm(), QStringLiteral("[chat] new dm")); });
  _bar->addAction(_new);
  col->addWidget(_bar);
  _list = new ChatListView(this);
  // The source is kept by the list, so it holds the session weakly and answers with an empty
  // future once the session is gone.
  _list->chats()->setAvatarSource([s = QPointer<Session>(&ctx.session)](qint64 uid, qint64 version) {
    return s ? s->charPng(uid, version) : QFuture<QByteArray>();
  });
  col->addWidget(_list, 1);
  _empty = new EmptyNote(QStringLiteral("아직 대화가 없어요.\n"
                                        "오른쪽 위 버튼으로 친구와 1:1 채팅을 시작하거나\n"
                                        "방을 만들면 단톡방이 생겨요"),
                         this);
  col->addWidget(_empty, 1);
  connect(_list, &ChatListView::opened, this, [this](const QString& key) { _open(key); });
  // The conversations (one at a time where the notice names one), their rooms' and people's names and
  // faces, and the statuses by the faces; nobody's typing nor who stands on the floor.
  _chatNotices = _ctx.session.chatStore().listen([this](const ChatChange& c) {
    if (c.part != ChatPart::messages) return;
    // An empty key names no single conversation, so the whole list is built again.
    if (c.key.isEmpty())
      _refresh();
    else
      _changed(c.key);
  });
  anyOf({_ctx.accountChanges({AccountPart::user}), _ctx.roomChanges({RoomPart::rooms, RoomPart::friends})})(
      this, [this] { _refresh(); });
  // A status moves no row, so the order and _times can stay and only the rows' content is renewed.
  _ctx.presenceChanges({PresencePart::statuses})(this, [this] { _remake(); });
  _refresh();
}

void ChatListScreen::_refresh() {
  ++_refreshes;
  const QList<chat_entries::Place> places = chat_entries::places(_ctx.session);
  // Cleared first, so conversations that are gone leave no time behind for _changed to find.
  _times.clear();
  _times.reserve(places.size());
  QStringList keys;
  keys.reserve(places.size());
  for (const chat_entries::Place& p : places) {
    keys << p.key;
    _times.insert(p.key, p.time);
  }
  _list->chats()->setKeys(std::move(keys), [this](const QString& key) { return _item(key); });
  _showEmpty();
}

void ChatListScreen::_remake() {
  ++_refreshes;
  ChatListModel* model = _list->chats();
  QStringList keys;
  keys.reserve(model->count());
  for (int i = 0; i < model->count(); ++i)
    keys << model->keyAt(i);
  // The model gets back its own keys in the same order; passing them again is what has the items
  // made anew.
  model->setKeys(std::move(keys), [this](const QString& key) { return _item(key); });
}

void ChatListScreen::_changed(const QString& key) {
  ++_refreshes;
  ChatListModel* model = _list->chats();
  const std::optional<ChatEntry> entry = chat_entries::entryOf(_ctx.session, key);
  const auto old = _times.constFind(key);
  // The conversation no longer belongs in the list. Its row and its time go together, and a key
  // that was never listed changes nothing.
  if (!entry) {
    if (old != _times.constEnd()) {
      _times.erase(old);
      model->remove(key);
    }
    _showEmpty();
    return;
  }
  const int from = model->indexOf(key);
  // With an unchanged time the row keeps its index, and place() below only renews it.
  int to = from;
  if (from < 0 || old == _times.constEnd() || *old != entry->time) {
    // Where a fresh list would have it, among the rows without this one.
    const auto keyAt = [&](int i) -> const QString& {
      // Steps over the row being moved: with from = 2, index 2 reads row 3. A new key has from =
      // -1 and skips nothing.
      return model->keyAt(from >= 0 && i >= from ? i + 1 : i);
    };
    int lo = 0, hi = model->count() - (from >= 0 ? 1 : 0);
    // Binary search for the first row that doesn't come before this one; it relies on the rows
    // being sorted by chat_entries::before. With 5 rows and the last one now newest, hi starts at
    // 4 and mid runs 2, 1, 0, so the row goes to 0.
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      const QString& other = keyAt(mid);
      if (chat_entries::before(_times.value(other), other, entry->time, key))
        lo = mid + 1;
      else
        hi = mid;
    }
    to = lo;
  }
  // Stored only after the search, which needed the old time to see whether the row moves. The
  // iterator `old` must not be used past this point, as an insert may invalidate it.
  _times.insert(key, entry->time);
  model->place(key, to);
  _showEmpty();
}

ChatListItem ChatListScreen::_item(const QString& key) const {
  // Made as the row shows, from the session as it stands.
  const std::optional<ChatEntry> entry = chat_entries::entryOf(_ctx.session, key);
  // A conversation that vanished since its key was listed gives an empty item.
  if (!entry) return {};
  const ChatEntry& e = *entry;
  const Session& s = _ctx.session;
  // Without a signed-in user the id is 0.
  const qint64 me = s.user() ? s.user()->id : 0;
  ChatListItem it;
  it.key = e.key;
  it.room = e.conv.room > 0;
  it.title = e.title;
  it.members = e.members;
  for (const User& m : e.members)
    it.statuses << s.statusOf(m.id);
  it.count = e.count;
  it.preview = chat_list_screen::preview(e.last, it.room, me, [&s](qint64 id) { return s.nameOf(id); });
  it.hasLast = e.last.has_value();
  it.time = e.last ? chat_list_screen::chatListTime(e.last->ts, _ctx.localClock()) : QString();
  it.unread = e.unread;
  return it;
}

void ChatListScreen::_showEmpty() {
  // Reads the model's count, so callers run this after changing the model. Either the list or the
  // note is visible, never both.
  const bool empty = _list->chats()->count() == 0;
  _list->setVisible(!empty);
  _empty->setVisible(empty);
}

void ChatListScreen::_open(const QString& key) {
  if (Router* r = Router::of(this)) r->go(QStringLiteral("/chats/") + key);
}

QCoro::Task<> ChatListScreen::_newDm() {
  OverlayHost* host = OverlayHost::of(this);
  if (!host) co_return;
  QList<User> friends = _ctx.session.friends().friends;
  // Sorts a copy, so the session's own list keeps its order; friends with equal names stay in the
  // order they had there.
  std::stable_sort(friends.begin(), friends.end(),
                   [](const User& a, const User& b) { return a.displayName() < b.displayName(); });
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(metrics::inset.listPage);
  col->setSpacing(4);
  col->addWidget(ui::plainLabel(QStringLiteral("누구와 이야기할까요?"), ui::roundFont(textstyle::heading),
                                pal::ink, body));
  if (friends.isEmpty())
    col->addWidget(
        new EmptyNote(QStringLiteral("아직 친구가 없어요. 친구 화면에서 먼저 추가해 주세요"), body));
  if (!friends.isEmpty()) {
    QList<Status> statuses;
    for (const User& f : friends)
      statuses << _ctx.session.statusOf(f.id);
    auto* list = new FriendPickList(friends, statuses, body);
    QPointer<QWidget> guard(body);
    list->onPick = [guard](qint64 id) {
      // The popup is looked up at the tap, since the body is put into a sheet only further down.
      // finish() passes the id on as the result awaited below.
      if (Popup* p = guard ? Popup::of(guard) : nullptr) p->finish(id);
    };
    col->addWidget(list);
  }
  PopupOptions options;
  options.grabber = true;
  QPointer<ChatListScreen> self(this);
  const std::any picked = co_await alive(self, host->openSheet(body, options)->result());
  const std::optional<qint64> id = resultAs<qint64>(picked);
  // No id means that the sheet ended without a pick, and nothing is opened.
  if (!id) co_return;
  // Builds the key of a direct conversation: friend 12 gives "d12", which _open turns into
  // "/chats/d12".
  _open(QStringLiteral("d") + QString::number(*id));
}
