// The history page over the fake server, as a person uses it: the feed and its captions, opening a
// received photo (one open receipt reaches the server), the grouped view and its filters, deleting with
// confirmation, and opening what lies on the floor from the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QTimeZone>
#include <ostream>

#include "app/core/bidi.h"
#include "app/core/item_store.h"
#include "app/core/relay.h"
#include "app/screens/history_screen.h"
#include "app/ui/grouped_view.h"
#include "app/ui/item_detail.h"
#include "app/ui/item_timeline_body.h"
#include "app/ui/memory_feed.h"
#include "app/ui/paper_page.h"
#include "app/ui/router.h"
#include "app/ui/widgets.h"
#include "tests/screens/screen_rig.h"
#include "tests/support/reading_order.h"
#include "tests/support/screens.h"

// Readable failures: texts as UTF-8.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Every date in these tests is read in this one zone, so the captions' hours and the month
// headings come out the same on a machine set to another zone.
const QTimeZone kSeoul("Asia/Seoul");
constexpr qint64 kMinji = 8, kSeojun = 9, kHarin = 10;

// Pads the number with zeros to 32 hex digits: 3 gives "i-", 31 zeros and "3". A test can so name
// an item again from its small number alone.
QString itemId(int n) {
  return QStringLiteral("i-%1").arg(n, 32, 16, QChar(u'0'));
}

// Gives seconds, while the rig's wall clock takes milliseconds, so SetUp multiplies by 1000.
qint64 at(int d, int h, int m = 0) {
  return QDateTime(QDate(2026, 3, d), QTime(h, m), kSeoul).toSecsSinceEpoch();
}

// Encodes a real picture in memory, because the detail has to decode it before showsPicture() can
// hold.
QByteArray png(QColor colour) {
  QImage img(QSize(160, 120), QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

Json friendJson(qint64 id, const char* name) {
  return Json{{"id", id}, {"username", std::string("u") + std::to_string(id)}, {"nickname", name}};
}

}  // namespace

// Fixture for the history page. A test puts its items in the session's own store, calls
// openHistory, and from then on reaches the page through the router and the popups through the
// overlay host, the way a person's clicks would.
class HistoryScreenTest : public ScreenRig {
 protected:
  // The answers are set here, ahead of SetUp, so they are in place before the session starts and
  // asks for friends and rooms.
  HistoryScreenTest() {
    server.on(
        "GET", "/api/friends",
        FakeResponse::json({{"friends", Json::array({friendJson(kMinji, "민지"), friendJson(kSeojun, "서준"),
                                                     friendJson(kHarin, "하린")})}}));
    server.on("GET", "/api/rooms", FakeResponse::json(Json::array()));
  }

  void SetUp() override {
    // Six in the evening of the 14th, later than any time the tests give an item, so nothing shown
    // lies in the future.
    rt.clock.setWallMs(at(14, 18) * 1000);
    tokenStored();
    startIdle();
    // Minji's name can only come from the friends answer, so waiting for it shows that the list
    // has loaded as well as the socket being up.
    ASSERT_TRUE(until(
        [&] { return session->connected() && server.lastPeer() && session->nameOf(kMinji) == "민지"; }));
  }

  // Leaves openedAt, the room and the names unset: an item is unopened and in no room until the
  // test says otherwise. One sent by kMe goes to Minji, one from somebody else comes to kMe.
  StoredItem item(int n, ItemKind kind, qint64 from, qint64 createdAt) {
    StoredItem it;
    it.id = itemId(n);
    it.owner = kMe;
    it.kind = kind;
    it.from = from;
    it.to = from == kMe ? kMinji : kMe;
    it.createdAt = createdAt;
    it.paper = QStringLiteral("#fff4c2");
    return it;
  }
  void put(const StoredItem& it, std::optional<QByteArray> bytes = std::nullopt,
           std::optional<QString> ext = std::nullopt) {
    // The coroutine captures nothing and takes its inputs by value, so they live in its own frame
    // for as long as the write is suspended.
    await([](std::shared_ptr<ItemStore> store, StoredItem it, std::optional<QByteArray> b,
             std::optional<QString> e) -> QCoro::Task<> {
      co_await store->put(it, b, e);
    }(session->relay().store(), it, std::move(bytes), ext));
  }
  // A note to one friend, a note to three, a received unopened photo with its picture and a voice item.
  void seed() {
    // Only the photo is left as a received item not yet opened; the voice item gets an openedAt.
    // The voice bytes need not decode, since no test plays them.
    StoredItem one = item(1, ItemKind::note, kMe, at(14, 9, 30));
    one.text = QStringLiteral("오늘 점심 같이 먹자!");
    one.toName = QStringLiteral("민지");
    put(one);
    StoredItem three = item(2, ItemKind::note, kMe, at(13, 21, 5));
    three.tos = {kMinji, kSeojun, kHarin};
    three.text = QStringLiteral("다들 주말 잘 보내요");
    put(three);
    StoredItem photo = item(3, ItemKind::photo, kMinji, at(14, 12, 10));
    photo.text = QStringLiteral("바다 보고 왔어");
    photo.fromName = QStringLiteral("민지");
    put(photo, png(QColor(0x4a, 0x90, 0xc8)));
    StoredItem voice = item(4, ItemKind::voice, kSeojun, at(14, 17, 40));
    voice.fromName = QStringLiteral("서준");
    voice.dur = 4200;
    voice.openedAt = at(14, 17, 45);
    put(voice, QByteArray("not really a clip"), QStringLiteral(".m4a"));
  }

  // The user's calendar is Seoul's, whatever the machine's zone.
  ScreenContext seoul() {
    ScreenContext c = ctx();
    c.zone = kSeoul;
    return c;
  }
  QStringList chipLabels() const {
    QStringList out;
    for (HistoryChip* c : page()->body()->chips())
      out << c->text();
    return out;
  }

  Router* router = nullptr;
  // Looked up afresh on each call and null before openHistory or once the router shows another
  // page, so a test must not call through it after leaving the history.
  HistoryScreen* page() const { return router ? qobject_cast<HistoryScreen*>(router->top()) : nullptr; }
  // The history sits beneath a bare root page, which gives the page somewhere to leave to. The
  // grab paints the window at once, and the second settle lets whatever that painting set off
  // finish before a test reads positions.
  void openHistory() {
    router = new Router({Route{QStringLiteral("/"),
                               [](const RouteMatch&) { return new QWidget; },
                               {Route{QStringLiteral("history"),
                                      [this](const RouteMatch&) { return new HistoryScreen(seoul()); },
                                      {}}}}});
    show(router);
    router->go(QStringLiteral("/history"));
    settle();
    window.grab();
    settle();
  }
  ItemDetail* detail() const {
    Popup* top = host->top();
    return top ? top->findChild<ItemDetail*>() : nullptr;
  }
  // Searches the top popup only and gives null if none carries the label; tap then reports the
  // null as a failure.
  QAbstractButton* button(const QString& label) const {
    Popup* top = host->top();
    for (auto* b : top ? top->findChildren<QAbstractButton*>() : QList<QAbstractButton*>{})
      if (b->text() == label) return b;
    return nullptr;
  }
  // Scrolls first, since a card outside the viewport cannot be hit. The click goes to the window
  // rather than to the feed, so it lands on whatever really lies at that point.
  void tapCard(MemoryFeed* feed, int row) {
    feed->scrollTo(feed->model()->index(row, 0));
    settle();
    QTest::mouseClick(
        window.windowHandle(), Qt::LeftButton, {},
        feed->viewport()->mapTo(&window, feed->cardOutline(row).boundingRect().center().toPoint()));
    settle();
    rt.clock.advance(300);
    settle();
  }
  void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    clickOn(w);
    rt.clock.advance(300);
    settle();
  }
  // Sums over every connection the server has had, so an opening sent twice is counted even if the
  // second went out after a reconnect.
  int opens() const {
    int n = 0;
    for (FakeWsPeer* p : server.peers())
      for (const Json& f : p->received())
        if (f.value("t", "") == "open") ++n;
    return n;
  }
};

TEST_F(HistoryScreenTest, BrowseOpenFilterAndDeleteOverTheServer) {
  seed();
  openHistory();
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->bar()->title(), QStringLiteral("주고받은 것"));
  EXPECT_FALSE(page()->openAllBar()->isVisible());  // a single unopened item gets no bar
  MemoryFeed* feed = page()->body()->feed();
  QStringList shown;
  for (int i = 0; i < feed->rows(); ++i)
    shown << (feed->row(i).kind == history_screen::FeedRow::Kind::month ? "# " + feed->row(i).label
                                                                        : feed->caption(i));
  // Newest first: 17:40, 12:10 and 9:30 on the 14th, then 21:05 on the 13th. The captions carry no
  // day, which is why an evening hour follows a morning one.
  EXPECT_EQ(shown.mid(0, 5),
            QStringList({"# 3월", "서준가 던진 음성 쪽지 · 오후 5:40", "민지가 던진 사진 · 오후 12:10",
                         "내가 민지에게 던진 쪽지 · 오전 9:30", "내가 3명에게 던진 쪽지 · 오후 9:05"}));
  saveScreen(window, QStringLiteral("history-screen"));

  // The photo: its detail shows, and the server hears of the opening once.
  const int photo = feed->rowOf(itemId(3));
  EXPECT_EQ(feed->item(photo).openedAt, 0);
  tapCard(feed, photo);
  // The picture is read from disk and decoded on a worker before the detail shows.
  ASSERT_TRUE(until([&] { return detail() != nullptr; }));
  rt.clock.advance(300);
  settle();
  EXPECT_TRUE(detail()->showsPicture());
  saveScreen(window, QStringLiteral("history-screen-photo"));
  EXPECT_TRUE(until([&] { return opens() == 1; }));
  tap(button(QStringLiteral("닫기")));
  EXPECT_GT(feed->item(feed->rowOf(itemId(3))).openedAt, 0);  // the dot is gone
  // The row is looked up again by id. The item now has its openedAt, so this second look must send
  // no further receipt.
  tapCard(feed, feed->rowOf(itemId(3)));
  ASSERT_TRUE(until([&] { return detail() != nullptr; }));
  tap(button(QStringLiteral("닫기")));
  settle();
  EXPECT_EQ(opens(), 1);

  // By conversation, the sent ones, one person.
  ItemTimelineBody* body = page()->body();
  tap(body->chip(QStringLiteral("대화별")));
  tap(body->chip(QStringLiteral("보낸 것")));
  // The counts cover sent items alone: Minji has the note to her and the note to three, Seojun and
  // Harin only the latter. The photo and the voice item received do not count.
  EXPECT_EQ(chipLabels(),
            QStringList({"추억", "대화별", "받은 것", "보낸 것", "모두", "민지 2", "서준 1", "하린 1"}));
  tap(body->chip(QStringLiteral("서준 1")));
  GroupedView* grouped = body->grouped();
  // The note to three is found under Seojun although its single "to" field names Minji, so the
  // filter has to go by the whole list of receivers.
  EXPECT_GE(grouped->rowOf(itemId(2)), 0);
  EXPECT_EQ(grouped->rowOf(itemId(1)), -1);
  saveScreen(window, QStringLiteral("history-screen-grouped"));

  // Delete the note to three from its detail.
  const int row = grouped->rowOf(itemId(2));
  QTest::mouseClick(
      window.windowHandle(), Qt::LeftButton, {},
      grouped->viewport()->mapTo(&window, grouped->visualRect(grouped->model()->index(row, 0)).center()));
  settle();
  ASSERT_TRUE(until([&] { return detail() != nullptr; }));
  rt.clock.advance(300);
  settle();
  tap(detail()->deleteButton());
  tap(button(QStringLiteral("지우기")));
  // The store is asked first, then both views: the note must be gone from the grouped rows and
  // from the feed, while the other note stays.
  ASSERT_TRUE(until([&] { return !session->relay().store()->get(kMe, itemId(2)); }));
  EXPECT_EQ(detail(), nullptr);
  EXPECT_EQ(grouped->rowOf(itemId(2)), -1);
  tap(body->chip(QStringLiteral("추억")));
  EXPECT_EQ(body->feed()->rowOf(itemId(2)), -1);
  EXPECT_GE(body->feed()->rowOf(itemId(1)), 0);
}

// A sender's name far past any bound, a room whose name turns the text after it around, and a note of
// 10,000 line breaks: the feed, the view by conversation and the detail show each within its bound and
// in order.
TEST_F(HistoryScreenTest, ALongNameATurningRoomAndALongNoteShowWithinBoundsAndInOrder) {
  const QString name = QString(100'000, QChar(0x05D0));  // right-to-left letters
  // The override is never closed, so unless the name is set apart it would turn around the words
  // that follow it.
  const QString room = QStringLiteral("\u202E방이름");
  StoredItem note = item(7, ItemKind::note, kMinji, at(14, 11));
  note.fromName = name;
  note.roomName = room;
  note.text = QString(10'000, u'\n') + QStringLiteral("끝");
  put(note);
  openHistory();
  MemoryFeed* feed = page()->body()->feed();
  const int row = feed->rowOf(itemId(7));
  // Room for two names at their bound with 8 units more for each, and 100 units for the rest of
  // the line.
  const qsizetype most = 2 * (bidi::kNameUnits + 8) + 100;
  EXPECT_TRUE(readsInOrder(feed->caption(row), {name, room}));
  EXPECT_LE(feed->caption(row).size(), most);
  saveScreen(window, QStringLiteral("history-screen-long-name"));

  tapCard(feed, row);
  ASSERT_TRUE(until([&] { return detail() != nullptr; }));
  rt.clock.advance(300);
  settle();
  // 499 line breaks and the "…" make 500 units; the word at the note's end lies far past the cut.
  EXPECT_EQ(detail()->texts(), QStringList{QString(499, u'\n') + QStringLiteral("…")});
  saveScreen(window, QStringLiteral("history-screen-long-note"));
  tap(button(QStringLiteral("닫기")));

  ItemTimelineBody* body = page()->body();
  tap(body->chip(QStringLiteral("대화별")));
  GroupedView* grouped = body->grouped();
  const int shownAt = grouped->rowOf(itemId(7));
  // At least 1, because the heading of the conversation is read from the row just above.
  ASSERT_GE(shownAt, 1);
  const QStringList head = grouped->texts(shownAt - 1), shown = grouped->texts(shownAt);
  EXPECT_TRUE(readsInOrder(head[0], {room}));
  EXPECT_TRUE(readsInOrder(shown[0], {name}));
  EXPECT_TRUE(readsInOrder(shown[3], {room}));
  for (const QString& text : head + shown)
    EXPECT_LE(text.size(), most);
  saveScreen(window, QStringLiteral("history-screen-long-name-grouped"));
}

TEST_F(HistoryScreenTest, TwoUnopenedItemsOnTheFloorAreOpenedFromThePage) {
  StoredItem a = item(5, ItemKind::note, kMinji, at(14, 10));
  StoredItem b = item(6, ItemKind::note, kHarin, at(14, 11));
  // Being in the session's own room and unopened is what puts the two on the floor; with both, the
  // bar counts 2.
  a.room = b.room = session->roomId();
  put(a);
  put(b);
  openHistory();
  OpenAllBar* bar = page()->openAllBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->text(), QStringLiteral("바닥에 안 편 것이 2통 쌓여 있어요"));
  saveScreen(window, QStringLiteral("history-screen-open-all"));
  tap(bar->button());
  // Opening them all happens away from the history, so the tap must lead back to the root page.
  EXPECT_EQ(router->location(), QStringLiteral("/"));
}
