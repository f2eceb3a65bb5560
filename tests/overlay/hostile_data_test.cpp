// What other people send, at its worst, over the fake server: names made of markup, entities, a
// right-to-left override or ten thousand characters; a chat of two megabytes; ten thousand friends and a
// room of thousands. Each shows on the home screen, the friends and rooms pages, the chat pages, the
// desktop strip and in a notification as written (whole, or cut with "…" where the page cuts), costs what
// is in sight, and leaves the UI thread answering.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolTip>

#include "app/core/bidi.h"
#include "app/core/bounds.h"
#include "app/overlay/desk_strip.h"
#include "app/overlay/desktop_mode.h"
#include "app/overlay/desktop_overlay_screen.h"
#include "app/screens/chat_list_screen.h"
#include "app/screens/chat_screen.h"
#include "app/screens/friends_rows.h"
#include "app/screens/friends_screen.h"
#include "app/screens/home_room_bar.h"
#include "app/screens/home_screen.h"
#include "app/screens/room_card.h"
#include "app/screens/room_dialogs.h"
#include "app/screens/rooms_screen.h"
#include "app/services/notifier_io.h"
#include "app/services/overlay_channel.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/message_list.h"
#include "app/ui/painted_rows.h"
#include "app/ui/plain_text.h"
#include "tests/overlay/fake_host.h"
#include "tests/screens/signed_in_rig.h"

namespace {

// Feeds awkward names, oversized texts and full lists through a fake server, then opens the app's
// pages one after another in the same session and checks what each displays. The server handlers
// return the fixture's rooms and friends arrays, so a test fills those before signIn. Chats are
// pushed afterwards by chatFrom, which waits until the store holds them, so a page opened next can
// show them. Checks compare the displayed text with the original, bound its length or count
// widgets, and answers() follows to show that the event loop still turns.
const QString kMarkup = QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">");
const QString kEntity = QStringLiteral("a &amp; b &lt;i&gt;");
// U+202E forces the text after it to run right to left. Nothing here ends it, so text placed
// behind this name would be reversed as well unless the name is isolated.
const QString kOverride = QStringLiteral("\u202E하늘 님");
const QString kLong = QString(10'000, u'가');
// The tests derive ids from this order: friend 8 + i is called kNames[i], and so is room 5 + i.
// Reordering the list also changes which names the desktop strip checks expect.
const QList<QString> kNames{kMarkup, kEntity, kOverride, kLong};

Json user(qint64 id, const QString& nickname, bool online = true) {
  return {{"id", id},
          {"username", QStringLiteral("u%1").arg(id).toStdString()},
          {"nickname", nickname.toStdString()},
          {"charVersion", 0},
          {"status", "online"},
          {"online", online}};
}

Json room(qint64 id, const QString& name, const Json& members) {
  return {{"id", id},           {"name", name.toStdString()}, {"ownerId", 7}, {"kind", "character"},
          {"members", members}, {"createdAt", 1'700'000'000}};
}

std::string chatId(int n) {
  // Pads the decimal number with zeros to 32 digits, so each id has the same length: chatId(10) is
  // "c-", thirty zeros, then "10".
  return "c-" + QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0')).toStdString();
}

// Shown as written: the text itself, or a head of it with "…" where the page cuts.
testing::AssertionResult asWritten(const QString& shown, const QString& written) {
  if (shown == written) return testing::AssertionSuccess();
  // For "abcdef", a shown "abc…" passes because "abc" is its head. A lone "…" fails, since it
  // would show nothing of the text. How early the cut comes is not judged here, so limits need
  // their own check.
  if (shown.size() > 1 && shown.endsWith(u'…') && written.startsWith(shown.chopped(1)))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "shown \"" << shown.left(80).toStdString() << "\" for \""
                                     << written.left(80).toStdString() << "\"";
}

// A queued call runs: the UI thread is not stuck in a layout.
bool answers() {
  bool ran = false;
  QMetaObject::invokeMethod(
      qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
  // Stops as soon as the call has run; three passes without it count as stuck.
  for (int i = 0; i < 3 && !ran; ++i)
    QCoreApplication::processEvents();
  return ran;
}

// The tooltip a person sees over a point of a widget, as plain text.
QString tipAt(QWidget* w, const QPoint& at) {
  // The help event goes straight to the widget, with no hover delay or real pointer. sendEvent
  // returns only after it was handled, so the tooltip can be read on the next line.
  QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
  QCoreApplication::sendEvent(w, &help);
  const QString text = QToolTip::isVisible() ? plain_text::fromTip(QToolTip::text()) : QString();
  QToolTip::hideText();
  return text;
}

class HostileTest : public SignedInTest {
 protected:
  HostileTest() {
    // setConsole returns the sink that was there before; it is kept so that the destructor can put
    // it back for later tests.
    _console = OverlayChannel::setConsole([](const QString&) {});
    // The lambda reads the array at request time, so what a test adds after construction is still
    // served. The notices answer below is fixed instead.
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      return FakeResponse::json(
          {{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
    });
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
  }
  ~HostileTest() override { OverlayChannel::setConsole(std::move(_console)); }

  void signIn(qint64 room) {
    startSignedIn();
    // Rooms and friends come from separate requests, so both are awaited. The room argument is the
    // one the session is expected to land in; the tests pass 5, the first room in their list.
    ASSERT_TRUE(until([&] { return s->roomId() == room && s->friendsLoaded(); }));
  }
  void chatFrom(int n, qint64 from, Json conv, const QString& text) {
    server.push({{"t", "chat"},
                 {"id", chatId(n)},
                 {"conv", conv},
                 {"text", text.toStdString()},
                 {"ts", rt.clock.nowMs()},
                 {"from", from}});
    // A direct chat is addressed to the receiver but filed under the sender: {"dm": kMe} from 8 is
    // looked up as "d8". A room message from anyone is filed under the room, such as "r5".
    const QString key = conv.contains("dm") ? QStringLiteral("d%1").arg(from)
                                            : QStringLiteral("r%1").arg(conv.value("room", 0));
    const QString id = QString::fromStdString(chatId(n));
    // A text of megabytes takes a while through the sanitizers.
    ASSERT_TRUE(until([&] { return s->chat().store && s->chat().store->find(key, id).has_value(); }, 60'000));
    advance(20);
  }
  template <class Page>
  Page* open(Page* page, QSize size = QSize(480, 816)) {
    show(page, size);
    advance(50);
    return page;
  }
  DeskStrip* openDesktop() {
    // The mode can be set only once init has finished, and the strip is taken from a screen built
    // after both. Each step is awaited before the next starts.
    auto init = capture(DesktopMode::init(rt.runtime));
    EXPECT_TRUE(init.wait());
    auto mode = capture(DesktopMode::setMode(QStringLiteral("desktop")));
    EXPECT_TRUE(mode.wait());
    return open(new DesktopOverlayScreen(ctx()), QSize(1000, 700))->strip();
  }

  // As a member it is installed after the SignedInTest base has been built and removed before that
  // base is torn down.
  FakeHost fake;
  Json rooms = Json::array();
  Json friends = Json::array();

 private:
  OverlayChannel::Console _console;
};

}  // namespace

TEST_F(HostileTest, NamesOfMarkupAndOddCharactersShowAsWrittenOnEveryScreen) {
  Json members = Json::array({meJson});
  for (int i = 0; i < kNames.size(); ++i) {
    friends.push_back(user(8 + i, kNames[i]));
    members.push_back(user(8 + i, kNames[i]));
  }
  // Room 5 holds everyone, with the signed-in user first. The other rooms, 6 to 8, hold only that
  // user and friend 8.
  rooms.push_back(room(5, kNames[0], members));
  for (int i = 1; i < kNames.size(); ++i)
    rooms.push_back(room(5 + i, kNames[i], Json::array({meJson, user(8, kNames[0])})));
  signIn(5);
  // Friend 8 + i sends their own name as text, so a chat's title and its preview can both be
  // compared with kNames[i].
  for (int i = 0; i < kNames.size(); ++i)
    chatFrom(i + 1, 8 + i, {{"dm", kMe}}, kNames[i]);

  // Home: the room's name, its tooltip, and the members' tooltips.
  auto* home = open(new HomeScreen(ctx()));
  RoomBar* bar = home->roomBar();
  EXPECT_TRUE(asWritten(bar->titleShown(), kNames[0]));
  EXPECT_TRUE(asWritten(plain_text::fromTip(bar->titleTip()), kNames[0]));
  ASSERT_EQ(bar->avatars().size(), kNames.size() + 1);
  // Index 0 is the signed-in user, who was put first in the member list, so avatar i belongs to
  // kNames[i - 1].
  for (int i = 1; i <= kNames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(asWritten(tipAt(bar->avatarStrip(), bar->avatarRect(i).center()), kNames[i - 1]));
  }
  EXPECT_TRUE(answers());

  // Friends.
  auto* friendsPage = open(new FriendsScreen(ctx()));
  PeopleList* list = friendsPage->friendsList();
  ASSERT_EQ(list->lines().size(), kNames.size());
  // Rows are found by user id, so the check does not depend on how the page sorts its friends.
  for (int i = 0; i < kNames.size(); ++i)
    EXPECT_TRUE(asWritten(list->shownName(list->indexOf(8 + i)), kNames[i])) << i;
  EXPECT_TRUE(answers());

  // Rooms: names on the cards, members on the chips.
  auto* roomsPage = open(new RoomsScreen(ctx()));
  for (int i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(i);
    RoomCard* card = roomsPage->cardOf(5 + i);
    ASSERT_TRUE(card);
    EXPECT_TRUE(asWritten(card->nameShown(), kNames[i]));
  }
  MemberChips* chips = roomsPage->cardOf(5)->chipsView();
  ASSERT_EQ(chips->chips().size(), kNames.size() + 1);
  for (int i = 1; i <= kNames.size(); ++i)
    EXPECT_TRUE(asWritten(chips->shownName(i), kNames[i - 1])) << i;
  // A QLabel starts out as AutoText, which would render kMarkup as rich text. Every label on the
  // page therefore has to be set to plain text explicitly.
  for (QLabel* l : roomsPage->findChildren<QLabel*>())
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().left(40).toStdString();
  EXPECT_TRUE(answers());

  // The chat list and a conversation.
  auto* chatList = open(new ChatListScreen(ctx()));
  const ChatListModel* items = chatList->list()->chats();
  for (int i = 0; i < items->rowCount(); ++i) {
    const ChatListItem& it = items->at(i);
    if (!it.key.startsWith(u'd')) continue;
    // Turns the key back into an index: "d10" gives 10 - 8 = 2, so kNames[2]. The assertion below
    // keeps a lower id from indexing before the list.
    const int n = it.key.mid(1).toInt() - 8;
    ASSERT_GE(n, 0);
    EXPECT_TRUE(asWritten(it.title, kNames[n])) << it.key.toStdString();
    EXPECT_TRUE(asWritten(it.preview, kNames[n])) << it.key.toStdString();
  }
  for (int i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(i);
    auto* chat = open(new ChatScreen(ctx(), QStringLiteral("d%1").arg(8 + i)));
    EXPECT_EQ(chat->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(asWritten(chat->shownTitle(), kNames[i]));
    const MessageModel* model = chat->messages()->model();
    const int row = model->indexOfId(QString::fromStdString(chatId(i + 1)));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(asWritten(MessageDelegate::shownText(model->at(row).row.msg->text), kNames[i]));
    EXPECT_TRUE(answers());
  }

  // The desktop strip: the room chooser and the latest message, a name and a text in one line.
  chatFrom(10, 9, {{"room", 5}}, kNames[2]);
  DeskStrip* strip = openDesktop();
  EXPECT_TRUE(asWritten(strip->roomButton()->label(), kNames[0]));
  // The line starts with the room's name, not the sender's: friend 9 is kNames[1], while room 5 is
  // kNames[0]. The text holds the direction override, so it is expected inside an isolate that
  // keeps the override from reaching further.
  EXPECT_EQ(strip->latestText(), kNames[0] + QStringLiteral(": ") + bidi::isolate(kNames[2]));
  chatFrom(11, 8, {{"room", 8}}, kNames[1]);
  // Room 8 is 5 + 3, hence kNames[3] in front, although the sender, friend 8, is kNames[0].
  EXPECT_EQ(strip->latestText(), bidi::name(kNames[3]) + QStringLiteral(": ") + kNames[1]);
  EXPECT_TRUE(answers());

  // A notification while the app is away: titled with the sender, the text as its body.
  s->onAppLifecycle(Lifecycle::paused);
  for (int i = 0; i < kNames.size(); ++i) {
    SCOPED_TRACE(i);
    // The text is the next friend's name, wrapping from the last to the first, so title and body
    // differ and a swap of the two would fail. Ids from 20 up stay clear of those already used.
    chatFrom(20 + i, 8 + i, {{"dm", kMe}}, kNames[(i + 1) % kNames.size()]);
    ASSERT_FALSE(notify->posts.isEmpty());
    EXPECT_TRUE(asWritten(AppNotify::titleOf(notify->posts.last()), kNames[i]));
    EXPECT_TRUE(asWritten(AppNotify::bodyOf(notify->posts.last()), kNames[(i + 1) % kNames.size()]));
  }
}

TEST_F(HostileTest, AChatOfMegabytesShowsABoundedPrefixWhereverItShows) {
  friends.push_back(user(8, QStringLiteral("하늘")));
  rooms.push_back(room(5, QStringLiteral("숲"), Json::array({meJson, user(8, QStringLiteral("하늘"))})));
  signIn(5);
  const QString huge = QString(2'000'000, u'x');  // two megabytes without a place to break
  chatFrom(1, 8, {{"dm", kMe}}, huge);

  auto* chat = open(new ChatScreen(ctx(), QStringLiteral("d8")));
  const MessageModel* model = chat->messages()->model();
  const int row = model->indexOfId(QString::fromStdString(chatId(1)));
  ASSERT_GE(row, 0);
  // The size must equal the limit: a text longer than kTextMax is cut to it, not rejected.
  EXPECT_EQ(model->at(row).row.msg->text.size(), ChatMsg::kTextMax) << "stored bounded";
  // Passes the uncut text directly, so the delegate's own limit is tested apart from the store's.
  // The extra character allowed below is the "…".
  EXPECT_TRUE(asWritten(MessageDelegate::shownText(huge), huge));
  EXPECT_LE(MessageDelegate::shownText(huge).size(), MessageDelegate::kShownChars + 1);
  // The row's height has to follow the shortened text, not the stored one. The grab after it
  // renders the page, so painting is done before answers() is asked.
  EXPECT_LT(chat->messages()->view()->visualRect(model->index(row)).height(), 4'000);
  (void)chat->grab();
  EXPECT_TRUE(answers());

  auto* chatList = open(new ChatListScreen(ctx()));
  ASSERT_GT(chatList->list()->chats()->rowCount(), 0);
  for (const ChatListItem& it : chatList->list()->chats()->items())
    if (it.key == QLatin1String("d8")) {
      EXPECT_LE(it.preview.size(), plain_text::kLineChars + 1);
      EXPECT_TRUE(asWritten(it.preview, huge));
    }
  EXPECT_TRUE(answers());

  DeskStrip* strip = openDesktop();
  EXPECT_LE(strip->latestText().size(), plain_text::kLineChars + 1);
  EXPECT_TRUE(answers());

  s->onAppLifecycle(Lifecycle::paused);
  // A new id, sent after the pause, so this message is the one that has to raise the notification.
  chatFrom(2, 8, {{"dm", kMe}}, huge);
  ASSERT_FALSE(notify->posts.isEmpty());
  EXPECT_LE(AppNotify::bodyOf(notify->posts.last()).size(), AppNotify::kBodyChars + 1);
  EXPECT_TRUE(answers());
}

// As many friends and members as the lists hold.
TEST_F(HostileTest, FullListsOfFriendsAndMembersCostWhatShows) {
  // One less than the room limit, because the signed-in user takes the remaining place.
  constexpr int kFriends = int(bounds::kPeople), kMembers = int(bounds::kRoomMembers) - 1;
  Json members = Json::array({meJson});
  for (int i = 0; i < kFriends; ++i) {
    // Every third friend, starting with the first, is online, so the lists hold both states.
    const Json u = user(100 + i, QStringLiteral("친구%1").arg(i), i % 3 == 0);
    friends.push_back(u);
    if (i < kMembers) members.push_back(u);
  }
  rooms.push_back(room(5, QStringLiteral("광장"), members));
  signIn(5);

  auto* friendsPage = open(new FriendsScreen(ctx()));
  PeopleList* list = friendsPage->friendsList();
  EXPECT_EQ(list->lines().size(), kFriends);
  EXPECT_EQ(friendsPage->friendsHeading(), QStringLiteral("친구 %1명").arg(kFriends));
  EXPECT_LT(friendsPage->findChildren<QWidget*>().size(), 200) << "no widget per friend";
  (void)friendsPage->grab();
  // Read after the grab above, which makes the page paint; the count then tells how many lines
  // that took.
  EXPECT_LT(list->painted(), 40) << "only the lines in sight are painted";
  EXPECT_TRUE(answers());

  auto* roomsPage = open(new RoomsScreen(ctx()));
  ASSERT_TRUE(roomsPage->cardOf(5));
  EXPECT_EQ(roomsPage->cardOf(5)->chips().size(), bounds::kCardChips) << "a card's worth, then a count";
  EXPECT_LT(roomsPage->findChildren<QWidget*>().size(), 200) << "no widget per member";
  EXPECT_TRUE(answers());

  // The new-room dialog offers every friend to tick, painted.
  clickOn(roomsPage->newRoomAction());
  advance(400);
  ASSERT_TRUE(host->top());
  auto* create = host->top()->findChild<CreateRoomDialog*>();
  ASSERT_TRUE(create);
  EXPECT_EQ(create->ticks().size(), kFriends);
  // Far fewer widgets than friends, so the ticks counted above cannot be widgets of their own.
  EXPECT_LT(create->findChildren<QWidget*>().size(), 60);
  EXPECT_TRUE(answers());
  host->top()->finish();
  advance(400);

  auto* home = open(new HomeScreen(ctx()));
  // The bar knows about every member, the signed-in user included, yet the strip has no child
  // widgets: it has to draw the avatars itself.
  EXPECT_EQ(home->roomBar()->avatars().size(), kMembers + 1);
  EXPECT_TRUE(home->roomBar()->avatarStrip()->findChildren<QWidget*>().isEmpty());
  EXPECT_TRUE(answers());
}
