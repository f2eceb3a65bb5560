// The friends page driven as a person would over the fake server: a request by id, answering a request
// received, the friend list with its counts, the menu's removal, block and report, the line of one
// person in a table of presence and status cases, and the server's long or unruly words on the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <memory>

#include "app/core/bidi.h"
#include "app/screens/friends_rows.h"
#include "app/screens/friends_screen.h"
#include "app/state/session_stores.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/overlay_host.h"
#include "app/ui/report_sheet.h"
#include "app/ui/status_ui.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"
#include "tests/screens/screen_rig.h"
#include "tests/support/drawn_text.h"
#include "tests/support/screens.h"

namespace {

Json user(qint64 id, const char* name, const char* nick, std::optional<bool> online = std::nullopt,
          const char* status = "online") {
  Json u{{"id", id}, {"username", name}, {"nickname", nick}, {"charVersion", 0}, {"status", status}};
  if (online) u["online"] = *online;
  return u;
}

QAbstractButton* buttonWithText(QWidget* in, const QString& text) {
  for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

// Counts the times a widget was hidden: a line that went away and came back between two looks.
class HideCount : public QObject {
 public:
  explicit HideCount(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) ++count;
    return false;
  }
};

}  // namespace

class FriendsScreenTest : public ScreenRig {
 protected:
  void SetUp() override {
    server.on("GET", "/api/rooms", FakeResponse::json(Json::array()));
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      if (friendsFault) return *friendsFault;
      return FakeResponse::json({{"friends", friends}, {"incoming", incoming}, {"outgoing", outgoing}});
    });
    server.on("POST", "/api/friends/request", [this](const FakeRequest& r) {
      const std::string name = r.json().value("username", "");
      if (name == "nobody") return FakeResponse::error(404, QStringLiteral("no_user"), refusal);
      outgoing.push_back(user(30, name.c_str(), ""));
      return FakeResponse::json({{"ok", true}});
    });
    server.otherwise([this](const FakeRequest& r) {
      static const QRegularExpression accept(QStringLiteral("^/api/friends/(\\d+)/accept$"));
      if (const auto m = accept.match(r.path); m.hasMatch() && r.method == "POST") {
        const qint64 id = m.captured(1).toLongLong();
        for (auto it = incoming.begin(); it != incoming.end(); ++it)
          if ((*it)["id"] == id) {
            Json u = *it;
            u["online"] = true;
            friends.push_back(u);
            incoming.erase(it);
            break;
          }
        return FakeResponse::json({{"ok", true}});
      }
      return FakeResponse::error(404, QStringLiteral("not_found"));
    });
    tokenStored();
    startIdle();
    ASSERT_TRUE(until([&] { return session->friendsLoaded() || !session->friendsError().isEmpty(); }));
  }

  FriendsScreen* page() {
    if (!_page) _page = show(new FriendsScreen(ctx()));
    return _page;
  }
  void pickFromMenu(qint64 friendId, const QString& entry) {
    PeopleList* list = page()->friendsList();
    const QRect more = list->buttonRect(friendId, QStringLiteral("더 보기"));
    ASSERT_FALSE(more.isEmpty());
    clickIn(list, more);
    rt.clock.advance(300);
    settle();
    ASSERT_TRUE(host->top()) << "the menu of " << friendId;
    QAbstractButton* b = buttonWithText(host->top(), entry);
    ASSERT_TRUE(b) << entry.toStdString();
    clickOn(b);
    rt.clock.advance(400);
    settle();
  }
  QStringList friendNames() {
    QStringList out;
    for (const friends_screen::PersonLine& l : page()->friendsList()->lines())
      out << l.name();
    return out;
  }
  void answer(PeopleList* list, qint64 userId, const QString& label) {
    const QRect r = list->buttonRect(userId, label);
    ASSERT_FALSE(r.isEmpty()) << label.toStdString();
    clickIn(list, r);
  }

  Json friends = Json::array({user(8, "sky", "하늘", false), user(9, "wind", "바람", false)});
  Json incoming = Json::array({user(12, "cloud", "구름")});
  Json outgoing = Json::array();
  std::optional<FakeResponse> friendsFault;                      // how /friends fails, while it does
  QString refusal = QStringLiteral("그런 아이디가 없어요 <b>");  // the answer to a request for "nobody"

 private:
  FriendsScreen* _page = nullptr;
};

TEST_F(FriendsScreenTest, ARequestByIdAnAnswerAndTheFriendList) {
  FriendsScreen* p = page();
  EXPECT_EQ(p->myIdLine()->text(), QStringLiteral("내 아이디: mina — 친구에게 알려 주세요"));
  EXPECT_TRUE(p->incomingCard()->isVisible());
  EXPECT_FALSE(p->outgoingCard()->isVisible());
  EXPECT_EQ(p->friendsHeading(), QStringLiteral("친구 2명"));
  EXPECT_EQ(p->onlineText(), QStringLiteral("0명 접속"));

  // Blanks around and capitals: the request is for the lower-cased id; the field clears on success.
  typeInto(p->idField()->edit(), QStringLiteral("  Alice "));
  enterIn(p->idField()->edit());
  ASSERT_TRUE(until([&] { return !p->busy() && !p->note().isEmpty(); }));
  const QList<FakeRequest> sent = server.requestsTo(QStringLiteral("/api/friends/request"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].json(), Json({{"username", "alice"}}));
  EXPECT_EQ(p->note(),
            QStringLiteral("alice 님에게 친구 요청을 보냈어요 (이미 나에게 요청했으면 바로 친구가 돼요)"));
  EXPECT_FALSE(p->noteBad());
  EXPECT_EQ(p->idField()->text(), QString());
  ASSERT_TRUE(until([&] { return p->outgoingCard()->isVisible(); }));
  ASSERT_EQ(p->outgoingList()->count(), 1);
  EXPECT_EQ(p->outgoingList()->line(0).sub(), QStringLiteral("@alice"));

  // A blank field does nothing.
  typeInto(p->idField()->edit(), QStringLiteral("   "));
  enterIn(p->idField()->edit());
  clickOn(p->requestButton());
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/friends/request")).size(), 1);

  (void)saveScreen(window, QStringLiteral("friends_requests"));

  // Accepting the request received: the friend joins the list, online first, and the counts follow.
  ASSERT_EQ(p->incomingList()->count(), 1);
  answer(p->incomingList(), 12, QStringLiteral("수락"));
  ASSERT_TRUE(until([&] { return p->friendsList()->count() == 3; }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/friends/12/accept")).size(), 1);
  ASSERT_TRUE(until([&] { return !p->busy(); }));
  EXPECT_EQ(p->note(), QStringLiteral("구름 님과 친구가 됐어요"));
  EXPECT_FALSE(p->incomingCard()->isVisible());
  EXPECT_EQ(friendNames(),
            QStringList({QStringLiteral("구름"), QStringLiteral("하늘"), QStringLiteral("바람")}));
  EXPECT_EQ(p->friendsHeading(), QStringLiteral("친구 3명"));
  EXPECT_EQ(p->onlineText(), QStringLiteral("1명 접속"));
  (void)saveScreen(window, QStringLiteral("friends_page"));

  // Removing asks first; "아니요" calls nothing.
  pickFromMenu(8, QStringLiteral("친구 삭제"));
  ASSERT_TRUE(host->top());
  EXPECT_TRUE(buttonWithText(host->top(), QStringLiteral("빼기")));
  (void)saveScreen(window, QStringLiteral("friends_remove_question"));
  clickOn(buttonWithText(host->top(), QStringLiteral("아니요")));
  rt.clock.advance(400);
  settle();
  for (const FakeRequest& r : server.requests())
    EXPECT_NE(r.method, QByteArray("DELETE")) << r.path.toStdString();
  EXPECT_EQ(p->friendsList()->count(), 3);
}

// A list too long to order on the UI thread is ordered with the records it came with: the page shows it
// whole, those online first, each part in the list's own order, and counts them.
TEST_F(FriendsScreenTest, ALongListArrivesOrderedOnlineFirst) {
  const qsizetype n = kFriendsOrderedAside + 5;
  friends = Json::array();
  for (qsizetype i = 0; i < n; ++i)
    friends.push_back(user(1'000 + i, "f", QStringLiteral("친구%1").arg(i).toUtf8().constData(), i % 3 == 0));
  FriendsScreen* p = page();
  await(session->refreshFriends(true));
  ASSERT_TRUE(until([&] { return p->friendsList()->count() == n; }));
  const qsizetype online = (n + 2) / 3;
  EXPECT_EQ(p->friendsHeading(), QStringLiteral("친구 %1명").arg(n));
  EXPECT_EQ(p->onlineText(), QStringLiteral("%1명 접속").arg(online));
  const struct {
    int line;
    qint64 id;
  } cases[] = {{0, 1'000},
               {1, 1'003},
               {int(online) - 1, 1'000 + 3 * (online - 1)},
               {int(online), 1'001},
               {int(online) + 1, 1'002},
               {int(n) - 1, 1'000 + n - 1 - ((n - 1) % 3 == 0 ? 1 : 0)}};
  for (const auto& c : cases)
    EXPECT_EQ(p->friendsList()->line(c.line).user.id, c.id) << c.line;
}

TEST_F(FriendsScreenTest, ARefusalKeepsTheIdAndShowsTheServersWordsInRed) {
  FriendsScreen* p = page();
  typeInto(p->idField()->edit(), QStringLiteral("nobody"));
  clickOn(p->requestButton());
  ASSERT_TRUE(until([&] { return !p->busy() && !p->note().isEmpty(); }));
  EXPECT_TRUE(p->noteBad());
  EXPECT_EQ(p->note(), QStringLiteral("그런 아이디가 없어요 <b>"));
  EXPECT_EQ(p->idField()->text(), QStringLiteral("nobody"));
  EXPECT_EQ(p->noteLine()->text(), QStringLiteral("그런 아이디가 없어요 <b>"));
  for (QLabel* l : p->findChildren<QLabel*>())
    EXPECT_NE(l->textFormat(), Qt::RichText);
}

TEST_F(FriendsScreenTest, EnterWhileARequestIsAnsweredSendsNoSecond) {
  FriendsScreen* p = page();
  server.hold("POST", "/api/friends/request");
  typeInto(p->idField()->edit(), QStringLiteral("alice"));
  enterIn(p->idField()->edit());
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  EXPECT_TRUE(p->busy());
  EXPECT_TRUE(p->requestButton()->busy());
  EXPECT_FALSE(p->incomingList()->buttonEnabled(QStringLiteral("수락")));
  answer(p->incomingList(), 12, QStringLiteral("수락"));
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/friends/12/accept")).isEmpty());
  enterIn(p->idField()->edit());
  clickOn(p->requestButton());
  settle();
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/friends/request")).size(), 1);
  server.release("POST", "/api/friends/request");
  ASSERT_TRUE(until([&] { return !p->busy(); }));
  EXPECT_FALSE(p->requestButton()->busy());
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/friends/request")).size(), 1);
}

TEST_F(FriendsScreenTest, TheMenuBlocksAndReportsAFriend) {
  server.on("POST", "/api/blocks", [this](const FakeRequest& r) {
    const qint64 id = r.json().value("userId", 0);
    for (auto it = friends.begin(); it != friends.end(); ++it)
      if ((*it)["id"] == id) {
        friends.erase(it);
        break;
      }
    return FakeResponse::json({{"ok", true}});
  });
  server.on("POST", "/api/reports", FakeResponse::json({{"ok", true}}));
  FriendsScreen* p = page();

  pickFromMenu(9, QStringLiteral("신고하기"));
  auto* sheet = qobject_cast<ReportSheet*>(host->top()->content());
  ASSERT_TRUE(sheet);
  clickOn(sheet->chips().at(0));
  clickOn(sheet->blockBox());
  clickOn(sheet->sendButton());
  ASSERT_TRUE(until([&] { return server.requestsTo(QStringLiteral("/api/reports")).size() == 1; }));
  const Json report = server.requestsTo(QStringLiteral("/api/reports")).at(0).json();
  EXPECT_EQ(report.value("userId", 0), 9);
  EXPECT_EQ(report.value("kind", ""), "user");
  // The sheet closes once the answer is in; a tap before that would only dismiss it.
  ASSERT_TRUE(until([&] {
    rt.clock.advance(50);
    settle();
    return !host->top();
  }));

  pickFromMenu(8, QStringLiteral("차단하기"));
  ASSERT_TRUE(host->top());
  clickOn(buttonWithText(host->top(), QStringLiteral("차단")));
  ASSERT_TRUE(until([&] { return p->friendsList()->count() == 1; }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/blocks")).at(0).json().value("userId", 0), 8);
  EXPECT_EQ(friendNames(), QStringList({QStringLiteral("바람")}));
}

TEST_F(FriendsScreenTest, TheFriendCardWaitsForTheFirstLoadThenSaysWhenItIsEmpty) {
  friends = Json::array();
  incoming = Json::array();
  // A second account: nothing of the first one's load counts for it.
  ASSERT_NO_FATAL_FAILURE(await(session->logout()));
  server.hold("GET", "/api/friends");
  me = {{"id", 20}, {"username", "jun"}, {"nickname", "준"}, {"charVersion", 0}};
  ASSERT_NO_FATAL_FAILURE(await(session->login(QStringLiteral("jun"), QStringLiteral("pw"), false)));
  FriendsScreen* p = page();
  ASSERT_TRUE(until([&] { return server.heldRequests() >= 1; }));
  EXPECT_TRUE(p->friendsSpinner()->isVisible());
  EXPECT_FALSE(p->friendsEmpty()->isVisible());
  server.release("GET", "/api/friends");
  ASSERT_TRUE(until([&] { return session->friendsLoaded(); }));
  EXPECT_FALSE(p->friendsSpinner()->isVisible());
  EXPECT_TRUE(p->friendsEmpty()->isVisible());
  EXPECT_EQ(p->friendsHeading(), QStringLiteral("친구 0명"));
  EXPECT_EQ(p->myIdLine()->text(), QStringLiteral("내 아이디: jun — 친구에게 알려 주세요"));
}

TEST_F(FriendsScreenTest, ShowsItselfAgainOnAFriendsChangeButNotOnAChat) {
  FriendsScreen* p = page();
  ASSERT_TRUE(until([&] { return session->connected(); }));
  settle();

  // A chat arriving is none of this page's business.
  int before = p->refreshes();
  server.push({{"t", "chat"},
               {"id", "c-00000000000000000000000000000001"},
               {"conv", {{"dm", kMe}}},
               {"text", "안녕"},
               {"from", 8}});
  ASSERT_TRUE(until([&] { return session->chatUnread() == 1; }));
  settle();
  EXPECT_EQ(p->refreshes(), before);

  // A friend's new status and a new friend list are.
  server.push({{"t", "status"}, {"uid", 8}, {"v", "busy"}});
  ASSERT_TRUE(until([&] { return session->statusOf(8) == Status::busy; }));
  settle();
  EXPECT_GT(p->refreshes(), before);

  before = p->refreshes();
  friends.push_back(user(40, "rain", "비", true));
  await(session->refreshFriends(true));
  settle();
  EXPECT_GT(p->refreshes(), before);
  EXPECT_EQ(p->friendsHeading(), QStringLiteral("친구 3명"));
}

TEST_F(FriendsScreenTest, APersonWithoutAnyNameIsLeftOutOfEveryList) {
  friends.push_back(user(50, "", "", true));
  friends.push_back(Json{{"id", 51}, {"nickname", "달"}, {"online", true}});
  incoming.push_back(Json{{"id", 52}});
  outgoing.push_back(Json{{"id", 53}, {"username", nullptr}, {"nickname", ""}});
  await(session->refreshFriends(true));
  FriendsScreen* p = page();
  EXPECT_EQ(p->friendsHeading(), QStringLiteral("친구 3명"));
  EXPECT_EQ(p->onlineText(), QStringLiteral("1명 접속"));
  EXPECT_EQ(friendNames(),
            QStringList({QStringLiteral("달"), QStringLiteral("하늘"), QStringLiteral("바람")}));
  // A nickname without a user name: no "@" standing alone under it.
  EXPECT_EQ(p->friendsList()->line(0).sub(), QStringLiteral("접속 중"));
  EXPECT_EQ(p->incomingList()->count(), 1);
  EXPECT_FALSE(p->outgoingCard()->isVisible());
  // Nor does anything else that reads the lists hold them.
  EXPECT_FALSE(session->isFriend(50));
  EXPECT_TRUE(session->isFriend(51));
  for (const QList<User>* list : {&session->friends().incoming, &session->friends().outgoing})
    for (const User& u : *list)
      EXPECT_FALSE(u.nickname.isEmpty() && u.username.isEmpty()) << u.id;
}

// The server's words on the page, however long or unruly: set apart from the page's own sentence, wrapped
// within the page's width, never widening it past the window.
// Friends named in emoji joined by ZWJ, at the bound of a name: a line shapes and draws no emoji glyph
// itself (each name cost 30 ms so), the pictures come from the worker, and each name shows, whole where it
// fits and cut with "…" where the line ends.
TEST_F(FriendsScreenTest, NamesOfEmojiAreDrawnFromPicturesMadeAside) {
  const QString couple = QString::fromUcs4(U"\U0001F469\u200D\U0001F469");
  const QString longName = couple.repeated(64), shortName = QStringLiteral("바람 ") + couple;
  friends = Json::array({Json{{"id", 8}, {"username", "sky"}, {"nickname", longName.toStdString()}},
                         Json{{"id", 9}, {"username", "wind"}, {"nickname", shortName.toStdString()}}});
  await(session->refreshFriends(true));
  PeopleList* list = page()->friendsList();
  ASSERT_EQ(list->count(), 2);
  // A line under the pointer is painted as it stands, not from its picture.
  const auto drawnLine = [&](int i) {
    QMouseEvent move(QEvent::MouseMove, list->cellRect(i).center(),
                     list->mapToGlobal(list->cellRect(i).center()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list, &move);
    return std::make_unique<DrawnText>(*list);
  };
  int before[2];
  for (int i : {0, 1}) {
    const auto drawn = drawnLine(i);
    EXPECT_FALSE(drawn->drewEmoji()) << i;
    before[i] = drawn->pictures();
  }

  ASSERT_TRUE(until([&] {
    return emoji_pictures::counts().arrived > 0 && emoji_pictures::Maker::shared()->pending() == 0;
  })) << "the emoji's pictures from the worker";
  settle();
  const QString cut = list->shownName(list->indexOf(8));
  EXPECT_TRUE(cut.endsWith(u'…'));
  EXPECT_TRUE(longName.startsWith(cut.chopped(1)));
  EXPECT_GE(cut.count(couple), 3);
  EXPECT_EQ(list->shownName(list->indexOf(9)), shortName);
  for (int i : {0, 1}) {
    const auto drawn = drawnLine(i);
    EXPECT_FALSE(drawn->drewEmoji()) << i;
    EXPECT_GT(drawn->pictures(), before[i]) << i;
  }
  EXPECT_EQ(emoji_pictures::counts().madeOnUi, 0);
  saveScreen(*page(), QStringLiteral("friends_emoji_names"));
}

TEST_F(FriendsScreenTest, TheServersWordsWrapWithinThePageAndKeepToThemselves) {
  const QString words = QStringLiteral("서버가잠깐쉬고있어요나중에다시와주세요");
  QString hangul;
  while (hangul.size() < 300)
    hangul += words;
  hangul.truncate(300);  // as long as the server's words may come
  const struct {
    const char* what;
    QString message;
    bool turns;  // could turn the text around it
  } cases[] = {
      {"three hundred hangul without a blank", hangul, false},
      {"a right-to-left override inside", QStringLiteral("잠시 뒤 \u202E다시 해 주세요 ") + hangul.left(120),
       true},
  };
  FriendsScreen* p = page();
  QScrollArea* area = p->scrollArea();
  const auto withinWindow = [&](QWidget* w) {
    const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
    return r.left() >= 0 && r.right() < window.width();
  };
  // A layout that makes room for the scroll bar, or gives it back, takes a few turns of the loop.
  const auto settleLayout = [] {
    for (int turn = 0; turn < 3; ++turn)
      settle();
  };
  const auto wholeAndWithin = [&](WrapLabel* line) {
    settleLayout();
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(withinWindow(line));
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    EXPECT_EQ(window.width(), 420);
    EXPECT_EQ(p->width(), window.width());
    EXPECT_LE(area->widget()->width(), area->viewport()->width());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list fails to load with these words.
    friendsFault = FakeResponse::error(500, QStringLiteral("oops"), c.message);
    await(session->refreshFriends(true));
    WrapLabel* error = p->loadErrorLine();
    EXPECT_EQ(error->text(), QStringLiteral("친구 목록을 못 불러왔어요 — ") + bidi::isolate(c.message));
    if (c.turns) {
      EXPECT_NE(bidi::isolate(c.message), c.message) << "set apart from the page's sentence";
    }
    wholeAndWithin(error);
    area->ensureWidgetVisible(p->retryButton());
    settle();
    EXPECT_TRUE(p->retryButton()->isVisible());
    EXPECT_TRUE(withinWindow(p->retryButton()));
    (void)saveScreen(window, QStringLiteral("friends_long_error_") + QString::number(&c - cases));

    // A request refused with them.
    refusal = c.message;
    typeInto(p->idField()->edit(), QStringLiteral("nobody"));
    clickOn(p->requestButton());
    ASSERT_TRUE(until([&] { return !p->busy() && !p->note().isEmpty(); }));
    EXPECT_TRUE(p->noteBad());
    EXPECT_EQ(p->noteLine()->text(), bidi::isolate(c.message));
    wholeAndWithin(p->noteLine());
    EXPECT_TRUE(withinWindow(p->requestButton()));
    p->idField()->edit()->clear();
  }
  settleLayout();
  (void)saveScreen(window, QStringLiteral("friends_long_refusal"));
}

// One person's line: which badge the face carries, the status shown and the line under the name.
TEST(PersonLineTest, PresenceAndStatusRules) {
  using Badge = friends_screen::PersonLine::Badge;
  const struct {
    const char* what;
    std::optional<bool> online;
    const char* record;   // the friend record's status
    const char* session;  // Session::statusOf
    Badge badge;
    bool lit;
    const char* shown;
    const char* sub;
  } cases[] = {
      {"no online flag: no badge", std::nullopt, "online", "online", Badge::none, false, "online", "@sky"},
      {"online", true, "online", "online", Badge::dot, true, "online", "@sky · 접속 중"},
      {"offline", false, "online", "online", Badge::dot, false, "online", "@sky"},
      {"busy on the record", true, "busy", "online", Badge::mark, false, "busy", "@sky · 접속 중"},
      {"dnd from a shared room beats the record", true, "online", "dnd", Badge::mark, false, "dnd",
       "@sky · 접속 중"},
      {"no flag hides even a mark", std::nullopt, "online", "away", Badge::none, false, "away", "@sky"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    User u;
    u.id = 8;
    u.username = QStringLiteral("sky");
    u.nickname = QStringLiteral("하늘");
    u.online = c.online;
    u.status = kinds::status(QString::fromUtf8(c.record));
    const friends_screen::PersonLine row =
        friends_screen::personLine(u, kinds::status(QString::fromUtf8(c.session)));
    EXPECT_EQ(row.badge, c.badge);
    EXPECT_EQ(row.dotLit, c.lit);
    EXPECT_EQ(kinds::wire(row.status), QLatin1String(c.shown));
    EXPECT_EQ(row.tagText(), row.status == Status::online ? QString() : models::statusName(row.status));
    EXPECT_EQ(row.sub(), QString::fromUtf8(c.sub));
    EXPECT_EQ(row.name(), QStringLiteral("하늘"));
  }
}

// The friend lists fail to load, whatever the failure: the page says so with a retry rather than a
// spinner that never ends, and the retry with the server mended shows the friends.
struct FriendsFailure {
  const char* name;
  FakeResponse answer;
  QString message;
};

class FriendsLoadFailsTest : public FriendsScreenTest, public ::testing::WithParamInterface<FriendsFailure> {
 protected:
  FriendsLoadFailsTest() { friendsFault = GetParam().answer; }
};

TEST_P(FriendsLoadFailsTest, SaysSoAndOffersARetry) {
  FriendsScreen* p = page();
  settle();
  const auto errorLine = [p]() -> WrapLabel* {
    WrapLabel* l = p->loadErrorLine();
    return l->isVisible() && l->text().startsWith(QStringLiteral("친구 목록을 못 불러왔어요 — ")) ? l
                                                                                                  : nullptr;
  };
  ASSERT_TRUE(errorLine());
  EXPECT_EQ(errorLine()->text(), QStringLiteral("친구 목록을 못 불러왔어요 — ") + GetParam().message);
  EXPECT_FALSE(p->friendsSpinner()->isVisible());
  EXPECT_FALSE(p->friendsEmpty()->isVisible());
  QAbstractButton* retry = buttonWithText(p, QStringLiteral("다시 시도"));
  ASSERT_TRUE(retry);
  saveScreen(window, QStringLiteral("friends_load_failed_") + QString::fromLatin1(GetParam().name));

  // Tried again while it still fails: the line gives way to the spinner and is back once the retry has
  // ended, however many requests that took (a dropped connection may be sent again, a load under way
  // is joined).
  HideCount gone(p->loadErrorLine());
  clickOn(retry);
  ASSERT_TRUE(until([&] { return gone.count > 0 && errorLine() != nullptr; }));
  EXPECT_FALSE(p->friendsSpinner()->isVisible());

  friendsFault.reset();
  clickOn(buttonWithText(p, QStringLiteral("다시 시도")));
  ASSERT_TRUE(until([&] { return friendNames().size() == 2; }));
  settle();
  EXPECT_FALSE(errorLine());
  EXPECT_FALSE(buttonWithText(p, QStringLiteral("다시 시도")));
  EXPECT_FALSE(p->friendsSpinner()->isVisible());
  EXPECT_EQ(p->friendsHeading(), QStringLiteral("친구 2명"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FriendsLoadFailsTest,
    ::testing::Values(FriendsFailure{"server",
                                     FakeResponse::error(500, QStringLiteral("oops"),
                                                         QStringLiteral("잠시 뒤 다시 해 주세요")),
                                     QStringLiteral("잠시 뒤 다시 해 주세요")},
                      FriendsFailure{"network",
                                     [] {
                                       FakeResponse r;
                                       r.drop = true;
                                       return r;
                                     }(),
                                     QStringLiteral("서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요")}),
    [](const ::testing::TestParamInfo<FriendsFailure>& info) { return std::string(info.param.name); });
