#include "app/screens/chat_list_screen.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/launch.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/hover_row.h"
#include "app/ui/overlay_host.h"
#include "app/ui/paper_page.h"
#include "app/ui/router.h"
#include "app/ui/status_ui.h"
#include "app/ui/time_text.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

// One friend in the sheet: face, name and "@" user name; the whole row takes the tap.
class FriendEntry : public HoverRow {
 public:
  FriendEntry(const User& u, const QString& status, QWidget* parent) : HoverRow(parent) {
    setFixedHeight(58);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(12);
    auto* face = new CharAvatar(u.id, u.charVersion, 40, std::nullopt, this);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(face);
    if (UserStatus::norm(status) != QLatin1String("online")) {
      auto* mark = new StatusMark(status, 12, face);
      mark->move(40 - 10, 40 - 10);
    }
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    QLabel* name = ui::plainLabel(u.displayName(), ui::roundFont(14.5, 700), pal::ink, this);
    QLabel* at = ui::plainLabel(QStringLiteral("@") + u.username, ui::roundFont(12), pal::muted, this);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    at->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(name);
    col->addWidget(at);
    row->addLayout(col, 1);
  }
};

}  // namespace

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
  _ctx.changes()(this, [this] { _refresh(); });
  _refresh();
}

void ChatListScreen::_refresh() {
  Session& s = _ctx.session;
  const qint64 me = s.user ? s.user->id : 0;
  const LocalClock local = _ctx.localClock();
  QList<ChatListItem> items;
  for (const ChatEntry& e : s.chatList()) {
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
    it.time = e.last ? chat_list_screen::chatListTime(e.last->ts, local) : QString();
    it.unread = e.unread;
    items.append(it);
  }
  _list->chats()->setItems(items);
  _list->setVisible(!items.isEmpty());
  _empty->setVisible(items.isEmpty());
}

void ChatListScreen::_open(const QString& key) {
  if (Router* r = Router::of(this)) r->go(QStringLiteral("/chats/") + key);
}

QCoro::Task<> ChatListScreen::_newDm() {
  OverlayHost* host = OverlayHost::of(this);
  if (!host) co_return;
  QList<User> friends = _ctx.session.friends.friends;
  std::stable_sort(friends.begin(), friends.end(),
                   [](const User& a, const User& b) { return a.displayName() < b.displayName(); });
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 4, 16, 16);
  col->setSpacing(4);
  col->addWidget(
      ui::plainLabel(QStringLiteral("누구와 이야기할까요?"), ui::roundFont(16, 800), pal::ink, body));
  if (friends.isEmpty())
    col->addWidget(
        new EmptyNote(QStringLiteral("아직 친구가 없어요. 친구 화면에서 먼저 추가해 주세요"), body));
  QPointer<QWidget> guard(body);
  for (const User& f : friends) {
    auto* entry = new FriendEntry(f, _ctx.session.statusOf(f.id), body);
    const qint64 id = f.id;
    connect(entry, &QAbstractButton::clicked, body, [guard, id] {
      if (Popup* p = guard ? Popup::of(guard) : nullptr) p->finish(id);
    });
    col->addWidget(entry);
  }
  PopupOptions options;
  options.grabber = true;
  QPointer<ChatListScreen> self(this);
  const std::any picked = co_await host->openSheet(body, options)->result();
  const std::optional<qint64> id = resultAs<qint64>(picked);
  if (!id || !self) co_return;
  _open(QStringLiteral("d") + QString::number(*id));
}
