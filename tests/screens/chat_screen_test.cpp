// Two people chatting, driven as a person would over the fake server: the list of conversations, a new
// direct conversation, Korean typed through the input method, the pill, a refused send and its resend,
// read and typing marks, a conversation opened again after changes, reporting from the ⋮ menu, a room's kind
// chip, the items of a messenger room opening their detail, its quick throw, and questions answered after
// their conversation went; with pictures of the pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <functional>

#include "app/core/bidi.h"
#include "app/core/chat_relay.h"
#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/core/text_bound.h"
#include "app/screens/chat_list_screen.h"
#include "app/screens/chat_screen.h"
#include "app/screens/home_screen.h"
#include "app/screens/throw_sheet_state.h"
#include "app/ui/chat_input.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/dialogs.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/item_detail.h"
#include "app/ui/message_list.h"
#include "app/ui/overlay_host.h"
#include "app/ui/report_sheet.h"
#include "app/ui/room_picker.h"
#include "app/ui/router.h"
#include "app/ui/widgets.h"
#include "tests/screens/screen_rig.h"
#include "tests/support/capture.h"
#include "tests/support/drawn_text.h"
#include "tests/support/screens.h"
#include "tests/ui/note_ink.h"

namespace {

constexpr qint64 kSky = 8;    // a friend
constexpr qint64 kStar = 10;  // the other member of a room of two

Json user(qint64 id, const char* nick, qint64 version = 0) {
  return {{"id", id},
          {"username", QStringLiteral("u%1").arg(id).toStdString()},
          {"nickname", nick},
          {"charVersion", version}};
}

Json room(qint64 id, const char* name, Json members, const char* kind = "character") {
  return {{"id", id},     {"name", name},       {"ownerId", 7},
          {"kind", kind}, {"members", members}, {"createdAt", 1'700'000'000}};
}

std::string chatId(int n) {
  return QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0')).toStdString();
}

std::string jpegBase64(QColor sky, QColor grass) {
  QImage img(320, 220, QImage::Format_RGB32);
  img.fill(sky);
  for (int y = 140; y < 220; ++y)
    for (int x = 0; x < 320; ++x)
      img.setPixelColor(x, y, grass);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG");
  return out.toBase64().toStdString();
}

QAbstractButton* buttonWithText(QWidget* in, const QString& text) {
  for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

}  // namespace

class ChatScreensTest : public ScreenRig {
 protected:
  void SetUp() override {
    rooms =
        Json::array({room(4, "숲", Json::array({me, user(kStar, "별")})),
                     room(6, "수다방", Json::array({me, user(kSky, "하늘"), user(11, "달")}), "messenger")});
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    friends = Json::array({user(kSky, "하늘"), user(12, "구름")});
    server.on("GET", "/api/friends", [this](const FakeRequest&) {
      return FakeResponse::json(
          {{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
    });
    server.on("POST", "/api/reports", FakeResponse::json({{"ok", true}}));
    server.on("POST", "/api/blocks", FakeResponse::json({{"ok", true}}));
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    // The server takes every chat, unless told to refuse the next one.
    server.onWsMessage = [this](FakeWsPeer& peer, const Json& frame) {
      if (frame.value("t", "") != "chat") return;
      const std::string id = frame.value("id", "");
      if (refuseNext) {
        refuseNext = false;
        peer.send(
            {{"t", "chat_err"}, {"id", id}, {"error", "blocked"}, {"message", "지금은 보낼 수 없어요"}});
        return;
      }
      peer.send({{"t", "chatack"}, {"id", id}, {"pending", Json::array({kSky})}});
    };
    tokenStored();
    startIdle();
    ASSERT_TRUE(until([&] {
      return session->connected() && session->friendsLoaded() && !session->rooms().isEmpty() &&
             session->chat().store;
    }));
  }

  // The app's start page and the chat pages under a router, at "/", as the app's table has them.
  Router* app() {
    if (!router) {
      const ScreenContext c = ctx();
      Route chat{
          QStringLiteral(":key"),
          [c](const RouteMatch& m) -> QWidget* { return new ChatScreen(c, m.param(QStringLiteral("key"))); },
          {}};
      Route chats{QStringLiteral("chats"),
                  [c](const RouteMatch&) -> QWidget* { return new ChatListScreen(c); },
                  {chat}};
      Route home{
          QStringLiteral("/"), [c](const RouteMatch&) -> QWidget* { return new HomeScreen(c); }, {chats}};
      router = new Router({home});
      router->go(QStringLiteral("/"));
      show(router);
      // A first start asks about notifications once the home is drawn; the person says later.
      QAbstractButton* later = nullptr;
      EXPECT_TRUE(until([&] {
        later = host->top() ? buttonWithText(host->top(), QStringLiteral("나중에")) : nullptr;
        return later != nullptr;
      })) << "the notification question";
      rt.clock.advance(300);
      settle();
      if (later) clickOn(later);
      rt.clock.advance(300);
      settle();
      EXPECT_EQ(host->popupCount(), 0);
    }
    return router;
  }
  template <class Page>
  Page* top() {
    settle();
    return qobject_cast<Page*>(router->top());
  }
  QList<Json> chatsSent() const {
    QList<Json> out;
    for (FakeWsPeer* p : server.peers())
      for (const Json& f : p->received())
        if (f.value("t", "") == "chat") out.append(f);
    return out;
  }
  // A chat from someone else, as the server relays it; waits until the session stored it.
  void fromPeer(int n, qint64 from, const char* text, Json conv, const QString& key, qint64 ts = 0) {
    const QString id = QString::fromStdString(chatId(n));
    server.push({{"t", "chat"},
                 {"id", chatId(n)},
                 {"conv", conv},
                 {"text", text},
                 {"ts", ts ? ts : rt.clock.nowMs()},
                 {"from", from}});
    ASSERT_TRUE(
        until([&] { return session->chat().store && session->chat().store->find(key, id).has_value(); }));
    settle();
    // A list at the bottom glides to the new message; the reader watches it land.
    rt.clock.advance(MessageList::kToBottomMs + 50);
    settle();
  }
  void commitText(QWidget* w, const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
    settle();
  }
  void preedit(QWidget* w, const QString& text) {
    QInputMethodEvent e(text, {});
    QApplication::sendEvent(w, &e);
    settle();
  }

  QList<Json> sentOfType(const char* type) const {
    QList<Json> out;
    for (FakeWsPeer* p : server.peers())
      for (const Json& f : p->received())
        if (f.value("t", "") == type) out.append(f);
    return out;
  }
  // A person's tap on the middle of an item's frame in the conversation.
  void tapItem(ChatScreen* chat, const QString& id) {
    MessageList* list = chat->messages();
    const int row = list->model()->indexOfId(id);
    ASSERT_GE(row, 0) << id.toStdString();
    list->view()->scrollTo(list->model()->index(row));
    settle();
    const QRect r = list->view()->visualRect(list->model()->index(row));
    const MessageGeometry g = MessageDelegate::geometry(list->model()->at(row), r.width(), ctx().zone);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      list->view()->viewport()->mapTo(&window, r.topLeft() + g.bubble.center().toPoint()));
    settle();
  }
  // Types the text whole and presses Enter.
  void typeAndSend(ChatEdit* edit, const QString& text) {
    commitText(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Types and sends text that the server refuses; answers whether the message came to show as failed.
  bool sendRefused(ChatEdit* edit, const QString& text, const char* key) {
    refuseNext = true;
    typeAndSend(edit, text);
    settle();
    const bool failed = until([&] {
      return session->chat().status(session->chat().store->messages(key).last()) == MsgStatus::failed;
    });
    settle();
    return failed;
  }
  // Opens the conversation's ⋮ menu; answers its entry of that label.
  QAbstractButton* menuEntry(ChatScreen* chat, const QString& label) {
    clickOn(chat->menuButton());
    rt.clock.advance(300);
    settle();
    return host->top() ? buttonWithText(host->top(), label) : nullptr;
  }
  // A person's tap on a message's send mark; answers the question it opens.
  DialogBox* tapMark(MessageList* messages, int row) {
    const QRect r = messages->view()->visualRect(messages->model()->index(row));
    const MessageGeometry g = MessageDelegate::geometry(messages->model()->at(row), r.width(), ctx().zone);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      messages->view()->viewport()->mapTo(&window, r.topLeft() + g.mark.center().toPoint()));
    rt.clock.advance(400);
    settle();
    return host->top() ? qobject_cast<DialogBox*>(host->top()->content()) : nullptr;
  }
  ItemDetail* shownDetail() {
    ItemDetail* d = nullptr;
    spinUntilOr("the item's detail to open", [&] {
      d = host->top() ? qobject_cast<ItemDetail*>(host->top()->content()) : nullptr;
      return d != nullptr;
    });
    rt.clock.advance(300);  // the dialog fades in
    settle();
    return d;
  }
  void closeDetail(ItemDetail* d) {
    clickOn(d->closeButton());
    rt.clock.advance(300);
    settle();
    EXPECT_TRUE(until([&] { return host->popupCount() == 0; }));
  }

  Json rooms;
  Json friends;
  Router* router = nullptr;
  bool refuseNext = false;
};

TEST_F(ChatScreensTest, TwoPeopleChat) {
  app();
  // "/" → 채팅.
  QAbstractButton* chats = buttonWithText(router, QStringLiteral("채팅"));
  ASSERT_TRUE(chats);
  clickOn(chats);
  auto* list = top<ChatListScreen>();
  ASSERT_TRUE(list);
  EXPECT_EQ(router->location(), QStringLiteral("/chats"));

  // The new 1:1 action, then a friend.
  clickOn(list->newButton());
  rt.clock.advance(400);
  settle();
  auto* friendsToPick = host->top()->content()->findChild<FriendPickList*>();
  ASSERT_TRUE(friendsToPick);
  const int sky = friendsToPick->indexOf(QStringLiteral("하늘"));
  ASSERT_GE(sky, 0);
  clickIn(friendsToPick, friendsToPick->cellRect(sky));
  rt.clock.advance(400);
  settle();
  EXPECT_EQ(router->location(), QStringLiteral("/chats/d8"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  EXPECT_EQ(session->openConvKey(), QStringLiteral("d8"));
  EXPECT_EQ(chat->kindTag(), nullptr) << "a direct conversation has no room kind";

  // Korean with a syllable still composed when Enter comes.
  ChatEdit* edit = chat->inputBar()->edit();
  edit->setFocus();
  commitText(edit, QStringLiteral("안녕하"));
  preedit(edit, QStringLiteral("세"));
  QTest::keyClick(edit, Qt::Key_Return);
  settle();
  commitText(edit, QStringLiteral("세"));
  ASSERT_TRUE(until([&] { return chatsSent().size() == 1; }));
  EXPECT_EQ(chatsSent().at(0).value("text", ""), "안녕하세");
  EXPECT_TRUE(chat->inputBar()->text().isEmpty());
  ASSERT_TRUE(until([&] {
    return session->chat().status(session->chat().store->messages("d8").last()) == MsgStatus::none;
  }));

  // The list glides to my message; a person lets it land before scrolling.
  rt.clock.advance(MessageList::kToBottomMs + 50);
  settle();

  // Many messages from the friend, then the reader goes 200 px up: a new one raises the pill.
  for (int i = 1; i <= 30; ++i)
    fromPeer(i, kSky, "조금 긴 메시지를 여러 개 보내 볼게요", {{"dm", kMe}}, QStringLiteral("d8"));
  MessageList* messages = chat->messages();
  QScrollBar* bar = messages->view()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 200);
  EXPECT_EQ(messages->fromBottom(), 0);
  bar->setValue(bar->maximum() - 200);
  settle();
  fromPeer(31, kSky, "새 소식!", {{"dm", kMe}}, QStringLiteral("d8"));
  ASSERT_TRUE(until([&] { return messages->pillShown(); }));
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                    messages->mapTo(&window, messages->pillRect().center()));
  settle();
  rt.clock.advance(MessageList::kToBottomMs + 50);
  settle();
  EXPECT_EQ(messages->fromBottom(), 0);
  EXPECT_FALSE(messages->pillShown());

  // The server refuses the next send: the "!" shows, and "다시 보내기" sends it again.
  ASSERT_TRUE(sendRefused(edit, QStringLiteral("거절될 말"), "d8"));
  const ChatMsg failed = session->chat().store->messages("d8").last();
  const int row = messages->model()->indexOfId(failed.id);
  ASSERT_GE(row, 0);
  EXPECT_EQ(messages->model()->at(row).status, MsgStatus::failed);
  (void)saveScreen(window, QStringLiteral("chat_failed"));
  DialogBox* box = tapMark(messages, row);
  ASSERT_TRUE(box);
  clickOn(box->action(1));
  rt.clock.advance(400);  // the question fades out
  settle();
  ASSERT_TRUE(until([&] { return chatsSent().size() == 3; }));
  EXPECT_EQ(chatsSent().last().value("text", ""), "거절될 말");
  ASSERT_TRUE(until([&] {
    return session->chat().status(session->chat().store->messages("d8").last()) == MsgStatus::none;
  }));

  // The friend reads: my last message's read mark goes.
  const ChatMsg mine = session->chat().store->messages("d8").last();
  settle();
  EXPECT_EQ(messages->model()->at(messages->model()->indexOfId(mine.id)).unread, 1);
  server.push({{"t", "chatread"}, {"by", kSky}, {"upTo", mine.ts}, {"conv", {{"dm", kMe}}}});
  ASSERT_TRUE(
      until([&] { return messages->model()->at(messages->model()->indexOfId(mine.id)).unread == 0; }));

  // The friend types: the line shows, and goes 4 s of fake time after the last notice, as the mark
  // lapses. One timer waits for that while the line shows, and none is left after it.
  const auto ticks = [&] { return rt.clock.armed(); };
  const int atRest = ticks();
  server.push({{"t", "typing"}, {"from", kSky}, {"conv", {{"dm", kMe}}}});
  ASSERT_TRUE(until([&] { return chat->typingLine()->isVisible(); }));
  EXPECT_EQ(chat->typingLine()->text(), QStringLiteral("하늘 입력 중…"));
  EXPECT_EQ(ticks(), atRest + 1);
  (void)saveScreen(window, QStringLiteral("chat_conversation"));
  rt.clock.advance(2000);
  // The socket hands frames on from its own thread: the second notice is waited for, not assumed.
  int notices = 0;
  const auto heard = session->chat().listen([&](const ChatEvent& e) {
    if (e.type == ChatEventType::typing && e.from == kSky) ++notices;
  });
  server.push({{"t", "typing"}, {"from", kSky}, {"conv", {{"dm", kMe}}}});
  ASSERT_TRUE(until([&] { return notices > 0; }));
  settle();
  const int withLine = ticks();
  rt.clock.advance(ChatRelay::typingShown + 1);
  settle();
  EXPECT_FALSE(chat->typingLine()->isVisible());
  EXPECT_EQ(ticks(), withLine - 1) << "the tick ends with the line";
}

// A conversation's rows are kept between opens: what changed while it was closed still shows when it opens
// again, whether a message came, the friend read mine, or the friend took another name.
TEST_F(ChatScreensTest, AConversationOpenedAgainShowsWhatChangedWhileItWasClosed) {
  app();
  fromPeer(1, kSky, "안녕!", {{"dm", kMe}}, QStringLiteral("d8"));
  router->go(QStringLiteral("/chats/d8"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  ChatEdit* edit = chat->inputBar()->edit();
  edit->setFocus();
  typeAndSend(edit, QStringLiteral("반가워"));
  ASSERT_TRUE(until([&] {
    const QList<ChatMsg>& msgs = session->chat().store->messages("d8");
    return msgs.size() == 2 && session->chat().status(msgs.last()) == MsgStatus::none;
  }));
  settle();
  const ChatMsg mine = session->chat().store->messages("d8").last();
  const auto rowOf = [&](ChatScreen* c, const QString& id) -> const MessageRow* {
    const int i = c->messages()->model()->indexOfId(id);
    return i < 0 ? nullptr : &c->messages()->model()->at(i);
  };
  ASSERT_TRUE(rowOf(chat, mine.id));
  EXPECT_EQ(rowOf(chat, mine.id)->unread, 1);

  // Each change alone, made while the conversation is closed, shows when it opens again.
  const struct {
    const char* what;
    std::function<void()> change;
    std::function<bool(ChatScreen*)> shown;
  } steps[] = {
      {"nothing changed", [] {},
       [&](ChatScreen* c) { return rowOf(c, mine.id) && rowOf(c, mine.id)->unread == 1; }},
      {"the friend read my message",
       [&] {
         server.push({{"t", "chatread"}, {"by", kSky}, {"upTo", mine.ts}, {"conv", {{"dm", kMe}}}});
         ASSERT_TRUE(until([&] { return session->chat().unreadMarker(QStringLiteral("d8"), mine) == 0; }));
       },
       [&](ChatScreen* c) { return rowOf(c, mine.id) && rowOf(c, mine.id)->unread == 0; }},
      {"the friend took another name",
       [&] {
         friends[0]["nickname"] = "파란하늘";
         rooms[1]["members"][1]["nickname"] = "파란하늘";
         launch(session->refreshFriends(true));
         launch(session->refreshRooms(true));
         ASSERT_TRUE(until([&] { return session->nameOf(kSky) == QStringLiteral("파란하늘"); }));
       },
       [&](ChatScreen* c) {
         const MessageRow* first = rowOf(c, QString::fromStdString(chatId(1)));
         return first && first->name == QStringLiteral("파란하늘");
       }},
      {"a message came",
       [&] {
         fromPeer(2, kSky, "또 왔어", {{"dm", kMe}}, QStringLiteral("d8"));
       },
       [&](ChatScreen* c) { return rowOf(c, QString::fromStdString(chatId(2))) != nullptr; }},
  };
  for (const auto& step : steps) {
    router->go(QStringLiteral("/chats"));
    ASSERT_TRUE(top<ChatListScreen>());
    step.change();
    router->go(QStringLiteral("/chats/d8"));
    chat = top<ChatScreen>();
    ASSERT_TRUE(chat);
    EXPECT_TRUE(step.shown(chat)) << step.what;
  }
}

// A long conversation open on screen: a new message makes its own row (and at most touches the one above),
// an acknowledgement, a refusal and a read mark each touch the row they concern, and the rest of the rows
// are neither made again nor repainted. The reader at the bottom stays there; one further up keeps place.
TEST_F(ChatScreensTest, EachChangeInALongConversationReachesOnlyItsRows) {
  const Conv conv{0, kSky};
  const qint64 start = rt.clock.nowMs() - 400 * 60'000;
  QList<std::pair<Conv, ChatMsg>> earlier;
  for (int i = 0; i < 400; ++i) {
    ChatMsg m;
    m.id = QString::fromStdString(chatId(1000 + i));
    m.from = i % 4 == 0 ? kMe : kSky;
    m.ts = m.at = start + i * 60'000;
    m.text = QStringLiteral("예전 메시지 %1").arg(i);
    earlier.append({conv, m});
  }
  ChatStore& store = *session->chat().store;
  store.addAll(earlier);
  store.meta(conv).reads[kSky] = start + 400 * 60'000;  // the friend read them all
  app();
  router->go(QStringLiteral("/chats/d8"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  rt.clock.advance(MessageList::kToBottomMs + 50);
  settle();
  MessageList* list = chat->messages();
  MessageModel* model = list->model();
  ASSERT_GT(model->rowCount(), 400);
  EXPECT_EQ(list->fromBottom(), 0);

  // What the model told the view during a step, and how many rows the page made.
  struct Step {
    QSignalSpy inserted, removed, changed, reset;
    int made;
    Step(MessageModel* m, ChatScreen* c)
        : inserted(m, &QAbstractItemModel::rowsInserted),
          removed(m, &QAbstractItemModel::rowsRemoved),
          changed(m, &QAbstractItemModel::dataChanged),
          reset(m, &QAbstractItemModel::modelReset),
          made(c->rowsMade()) {}
    QSet<int> changedRows() const {
      QSet<int> out;
      for (const QList<QVariant>& s : changed)
        for (int r = s.at(0).value<QModelIndex>().row(); r <= s.at(1).value<QModelIndex>().row(); ++r)
          out.insert(r);
      return out;
    }
  };
  const auto rowOf = [&](const QString& id) { return model->indexOfId(id); };
  const auto expectOnly = [&](const Step& step, const QSet<int>& rows, const char* what) {
    EXPECT_EQ(step.removed.count() + step.reset.count(), 0) << what;
    const QSet<int> changed = step.changedRows();
    EXPECT_TRUE((changed - rows).isEmpty()) << what << ": " << changed.size() << " rows repainted";
    // Each change makes its row and the one on either side at most: a handful, never the conversation.
    EXPECT_LE(chat->rowsMade() - step.made, 6) << what << ": rows made again";
  };

  {
    Step step(model, chat);
    fromPeer(1, kSky, "새 소식!", {{"dm", kMe}}, QStringLiteral("d8"));
    const int row = rowOf(QString::fromStdString(chatId(1)));
    ASSERT_EQ(row, model->rowCount() - 1);
    ASSERT_EQ(step.inserted.count(), 1);
    EXPECT_EQ(step.inserted.at(0).at(2).toInt(), row) << "the new row, and a day line at most, at the end";
    EXPECT_GE(step.inserted.at(0).at(1).toInt(), row - 1);
    expectOnly(step, {row - 1}, "a new message");
    EXPECT_EQ(list->fromBottom(), 0) << "the reader at the bottom sees it";
  }

  ChatEdit* edit = chat->inputBar()->edit();
  edit->setFocus();
  QString acked;
  {
    Step step(model, chat);
    typeAndSend(edit, QStringLiteral("나도 할 말 있어"));
    ASSERT_TRUE(until([&] {
      const ChatMsg last = session->chat().store->messages("d8").last();
      return last.from == kMe && session->chat().status(last) == MsgStatus::none;
    }));
    settle();
    acked = session->chat().store->messages("d8").last().id;
    const int row = rowOf(acked);
    EXPECT_EQ(model->at(row).status, MsgStatus::none);
    EXPECT_EQ(model->at(row).unread, 1);
    expectOnly(step, {row - 1, row}, "my message sent and acknowledged");
    EXPECT_TRUE(chat->inputBar()->edit()->hasFocus()) << "the field keeps the focus";
  }
  rt.clock.advance(2000);  // typing the next line
  {
    Step step(model, chat);
    ASSERT_TRUE(sendRefused(edit, QStringLiteral("거절될 말"), "d8"));
    const int row = rowOf(session->chat().store->messages("d8").last().id);
    ASSERT_EQ(row, model->rowCount() - 1);
    EXPECT_EQ(model->at(row).status, MsgStatus::failed);
    expectOnly(step, {row - 1, row}, "a refusal");
  }
  {
    Step step(model, chat);
    const qint64 upTo = session->chat().store->find("d8", acked)->ts;
    server.push({{"t", "chatread"}, {"by", kSky}, {"upTo", upTo}, {"conv", {{"dm", kMe}}}});
    ASSERT_TRUE(until([&] { return model->at(rowOf(acked)).unread == 0; }));
    settle();
    expectOnly(step, {rowOf(acked)}, "a read mark");
    EXPECT_EQ(step.inserted.count(), 0);
    EXPECT_EQ(chat->rowsMade(), step.made) << "a read mark makes no row";
  }

  // Further up, the rows in sight stay where they are as a message comes below.
  rt.clock.advance(MessageList::kToBottomMs + 50);
  settle();
  QScrollBar* bar = list->view()->verticalScrollBar();
  bar->setValue(bar->maximum() - 300);
  settle();
  const QModelIndex top = list->view()->indexAt(QPoint(10, 5));
  ASSERT_TRUE(top.isValid());
  const QString inSight = model->at(top.row()).row.id();
  const int y = list->view()->visualRect(top).top();
  fromPeer(2, kSky, "또 왔어", {{"dm", kMe}}, QStringLiteral("d8"));
  EXPECT_EQ(list->view()->visualRect(model->index(rowOf(inSight))).top(), y);
  EXPECT_TRUE(list->pillShown());
  (void)saveScreen(window, QStringLiteral("chat_long_conversation"));
}

TEST_F(ChatScreensTest, ReportFromTheMenuInARoomOfTwo) {
  const QPointer<Session> watch(session.get());
  app();
  router->go(QStringLiteral("/chats/r4"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  QAbstractButton* report = menuEntry(chat, QStringLiteral("신고하기"));
  ASSERT_TRUE(report);
  clickOn(report);
  rt.clock.advance(400);
  settle();
  auto* sheet = qobject_cast<ReportSheet*>(host->top()->content());
  ASSERT_TRUE(sheet) << "a room of two: the other member at once";
  clickOn(sheet->chips().at(0));
  rt.clock.advance(300);
  settle();
  // Blocking comes ticked; ticked off, the report goes alone.
  EXPECT_TRUE(sheet->block());
  clickOn(sheet->blockBox());
  EXPECT_FALSE(sheet->block());
  (void)saveScreen(window, QStringLiteral("chat_report_sheet"));
  clickOn(sheet->sendButton());
  ASSERT_TRUE(until([&] { return server.requestsTo(QStringLiteral("/api/reports")).size() == 1; }));
  const Json body = server.requestsTo(QStringLiteral("/api/reports")).at(0).json();
  EXPECT_EQ(body.value("userId", 0), kStar);
  EXPECT_EQ(body.value("kind", ""), "chat");
  EXPECT_EQ(body.value("conv", ""), "r4");
  EXPECT_EQ(body.value("reason", ""), "abuse");
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/blocks")).isEmpty());

  // The pages go, then the session: a pointer held since the start sees it go, so the menu let go of no
  // reference to the session that it had not taken.
  delete host;
  host = nullptr;
  router = nullptr;
  settle();
  session->dispose();
  session.reset();
  settle();
  EXPECT_TRUE(watch.isNull());
}

// ＋ in a messenger room: a chip opens the throw sheet for the room's other members, and it closes cleanly.
TEST_F(ChatScreensTest, AQuickThrowInAMessengerRoomOpensTheSheetForItsMembers) {
  app();
  router->go(QStringLiteral("/chats/r6"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  clickOn(chat->inputBar()->quickButton());
  ASSERT_FALSE(chat->quickRow()->chips().isEmpty());
  clickOn(chat->quickRow()->chips().front());
  ThrowSheetState* sheet = nullptr;
  ASSERT_TRUE(until([&] {
    sheet = host->top() ? qobject_cast<ThrowSheetState*>(host->top()->content()) : nullptr;
    return sheet != nullptr;
  }));
  rt.clock.advance(400);
  settle();
  EXPECT_TRUE(sheet->msgRoom());
  EXPECT_EQ(sheet->titleText(), QStringLiteral("💬 수다방"));
  clickOn(sheet->closeButton());
  rt.clock.advance(400);
  settle();
  EXPECT_TRUE(until([&] { return host->popupCount() == 0; }));
}

// The conversation goes while a question of its own is still up (a pane closed, a page left): a confirmed
// resend still goes, and a report picked from its menu opens nothing over the page that followed.
TEST_F(ChatScreensTest, AnswersGivenAfterTheConversationWentKeepOnlyTheSend) {
  app();
  router->go(QStringLiteral("/chats/r4"));
  QPointer<ChatScreen> chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  ChatEdit* edit = chat->inputBar()->edit();
  edit->setFocus();
  ASSERT_TRUE(sendRefused(edit, QStringLiteral("다시 갈 말"), "r4"));
  MessageList* messages = chat->messages();
  const int row = messages->model()->indexOfId(session->chat().store->messages("r4").last().id);
  ASSERT_GE(row, 0);
  DialogBox* box = tapMark(messages, row);
  ASSERT_TRUE(box);

  router->go(QStringLiteral("/chats"));
  ASSERT_TRUE(until([&] { return chat.isNull(); }));
  clickOn(box->action(1));
  rt.clock.advance(400);
  settle();
  ASSERT_TRUE(until([&] { return chatsSent().size() == 2; })) << "the confirmed resend was dropped";
  EXPECT_EQ(chatsSent().last().value("text", ""), "다시 갈 말");

  router->go(QStringLiteral("/chats/r4"));
  chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  QAbstractButton* report = menuEntry(chat, QStringLiteral("신고하기"));
  ASSERT_TRUE(report);
  router->go(QStringLiteral("/chats"));
  ASSERT_TRUE(until([&] { return chat.isNull(); }));
  clickOn(report);
  rt.clock.advance(400);
  settle();
  EXPECT_EQ(host->popupCount(), 0) << "no report sheet over the list";
  EXPECT_TRUE(top<ChatListScreen>());
}

TEST_F(ChatScreensTest, TheListShowsEveryConversation) {
  fromPeer(1, kSky, "안녕! 오늘 공원 갈래?", {{"dm", kMe}}, QStringLiteral("d8"));
  fromPeer(2, 11, "사진 올려 줘", {{"room", 6}}, QStringLiteral("r6"));
  app();
  router->go(QStringLiteral("/chats"));
  auto* list = top<ChatListScreen>();
  ASSERT_TRUE(list);
  ChatListModel* model = list->list()->chats();
  ASSERT_EQ(model->rowCount(), 3);
  QStringList keys;
  for (const ChatListItem& it : model->items())
    keys << it.key;
  EXPECT_EQ(keys, QStringList({QStringLiteral("r6"), QStringLiteral("d8"), QStringLiteral("r4")}));
  EXPECT_EQ(model->at(0).preview, QStringLiteral("달: 사진 올려 줘"));
  EXPECT_EQ(model->at(0).unread, 1);
  EXPECT_EQ(model->at(2).preview, QStringLiteral("대화를 시작해 보세요"));
  (void)saveScreen(window, QStringLiteral("chat_list"));
  // A tap opens the conversation, which reads it.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                    list->list()->viewport()->mapTo(&window, list->list()->rowRect(1).center()));
  settle();
  EXPECT_EQ(router->location(), QStringLiteral("/chats/d8"));
}

// The invitation to talk over an empty room conversation names the room whole, however long the name
// (30 characters at most) and whether or not it has blanks to wrap at.
TEST_F(ChatScreensTest, TheInvitationToTalkShowsALongRoomNameWhole) {
  app();
  for (const QString& name : {QString(30, u'W'), QString(30, u'가'), QStringLiteral("W가").repeated(15)}) {
    SCOPED_TRACE(name.toStdString());
    rooms[0]["name"] = name.toStdString();
    launch(session->refreshRooms(true));
    ASSERT_TRUE(until([&] {
      const std::optional<Room> r = session->roomById(4);
      return r && r->name == name;
    }));
    router->go(QStringLiteral("/chats/r4"));
    rt.clock.advance(400);
    ChatScreen* chat = top<ChatScreen>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->messages()->emptyText(),
              bidi::name(name) + QStringLiteral(" 방 사람들과 이야기해 보세요"));
    auto* note = chat->messages()->findChild<EmptyNote*>();
    ASSERT_NE(note, nullptr);
    EXPECT_GT(shownInkShare(note), 0.97);
    if (name == QString(30, u'W')) saveScreen(window, QStringLiteral("chat-invitation-long-name"));
    router->pop();
    rt.clock.advance(400);
    settle();
  }
}

// However a friend is called (by nothing at all, by a name at its bound, by one letter under a hundred
// thousand marks), the conversation's title names them within the page and leaves ⋮ in sight.
TEST_F(ChatScreensTest, AFriendsConversationIsTitledWithinThePageWhateverTheName) {
  const QString marks = QStringLiteral("a") + QString(100'000, QChar(0x0301));
  const QString marksHeld =
      QStringLiteral("a") + QString(text_bound::kGraphemeCodePoints - 1, QChar(0x0301)) + QStringLiteral("…");
  const QString wide = QString(text_bound::kNameGraphemes, u'W');
  const struct {
    const char* what;
    Json nickname;
    Json username;
    QString title;
    const char* shot;
  } cases[] = {
      {"no nickname and no user name", "", "", QStringLiteral("친구"), "chat-nameless-friend"},
      {"no name fields at all", nullptr, nullptr, QStringLiteral("친구"), nullptr},
      {"a name at its bound", wide.toStdString(), "u12", wide, "chat-name-at-bound"},
      {"one grapheme of marks", marks.toStdString(), "u12", marksHeld, "chat-name-of-marks"},
  };
  app();
  const QSize size = window.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    friends[1]["nickname"] = c.nickname;
    friends[1]["username"] = c.username;
    launch(session->refreshFriends(true));
    ASSERT_TRUE(until([&] { return session->nameOf(12) == c.title; }));
    router->go(QStringLiteral("/chats/d12"));
    rt.clock.advance(400);
    ChatScreen* chat = top<ChatScreen>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->title(), c.title);
    EXPECT_EQ(window.size(), size);
    const QRect menu(chat->menuButton()->mapTo(chat, QPoint(0, 0)), chat->menuButton()->size());
    EXPECT_TRUE(chat->rect().contains(menu)) << "⋮ stays on the page";
    EXPECT_LE(chat->titleLabel()->mapTo(chat, QPoint(chat->titleLabel()->width(), 0)).x(), menu.left());
    if (c.shot) saveScreen(window, QString::fromUtf8(c.shot));
    router->pop();
    rt.clock.advance(400);
    settle();
  }
}

// Members named in emoji joined by ZWJ typing at once: the typing line shapes and draws no emoji glyph
// itself (each name would cost it 30 ms), and it names them on one line that ends in "…".
TEST_F(ChatScreensTest, TypistsNamedInEmojiAreDrawnFromPicturesMadeAside) {
  const QString couple = QString::fromUcs4(U"\U0001F469\u200D\U0001F469");
  const std::string name = couple.repeated(40).toStdString();
  Json members = Json::array({me});
  for (qint64 id = 20; id < 26; ++id)
    members.push_back(user(id, name.c_str()));
  rooms[1]["members"] = members;
  launch(session->refreshRooms(true));
  ASSERT_TRUE(until([&] { return session->nameOf(25) == QString::fromStdString(name); }));
  app();
  router->go(QStringLiteral("/chats/r6"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  for (qint64 id = 20; id < 26; ++id)
    server.push({{"t", "typing"}, {"from", id}, {"conv", {{"room", 6}}}});
  ASSERT_TRUE(until([&] { return chat->typingLine()->text().count(couple) > 6 * 30; }));
  settle();
  EXPECT_FALSE(DrawnText(*chat->typingLine()).drewEmoji());
  ASSERT_TRUE(until([&] { return emoji_pictures::Maker::shared()->pending() == 0; }));
  const DrawnText drawn(*chat->typingLine());
  EXPECT_FALSE(drawn.drewEmoji());
  EXPECT_GT(drawn.pictures(), 0);
  EXPECT_EQ(emoji_pictures::counts().madeOnUi, 0);
}

TEST_F(ChatScreensTest, ARoomConversationOverTwoDays) {
  // A long room name: the header ends it in "…" and keeps the count and ⋮ in sight.
  const char* longName = "주말마다 한강 공원에서 만나 산책하고 사진 찍는 동네 친구들 모임";
  rooms[1]["name"] = longName;
  launch(session->refreshRooms(true));
  ASSERT_TRUE(until([&] {
    const std::optional<Room> r = session->roomById(6);
    return r && r->name == QString::fromUtf8(longName);
  }));
  const qint64 yesterday = rt.clock.nowMs() - 86'400'000;
  fromPeer(1, kSky, "내일 아침에 공원 갈 사람?", {{"room", 6}}, QStringLiteral("r6"), yesterday);
  fromPeer(2, 11, "나! 날씨 좋대", {{"room", 6}}, QStringLiteral("r6"), yesterday + 60'000);
  fromPeer(3, 11, "돗자리 챙겨 갈게", {{"room", 6}}, QStringLiteral("r6"), yesterday + 90'000);
  // A photo thrown to the room this morning.
  const std::string photo = "i-" + std::string(32, 'b');
  server.push({{"t", "item"},
               {"item",
                {{"id", photo},
                 {"room", 6},
                 {"kind", "photo"},
                 {"from", kSky},
                 {"to", kMe},
                 {"text", "벌써 도착했어"},
                 {"image", jpegBase64(QColor(150, 200, 240), QColor(90, 160, 90))},
                 {"createdAt", (rt.clock.nowMs() - 120'000) / 1000}}}});
  ASSERT_TRUE(until([&] { return session->store().get(kMe, QString::fromStdString(photo)).has_value(); }));
  fromPeer(4, kSky, "사진 봤어? 여기야!", {{"room", 6}}, QStringLiteral("r6"), rt.clock.nowMs() - 60'000);

  app();
  router->go(QStringLiteral("/chats/r6"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  ChatEdit* edit = chat->inputBar()->edit();
  edit->setFocus();
  typeAndSend(edit, QStringLiteral("금방 갈게!"));
  ASSERT_TRUE(until([&] {
    return session->chat().status(session->chat().store->messages("r6").last()) == MsgStatus::none;
  }));
  rt.clock.advance(3000);  // typing the next line
  refuseNext = true;
  typeAndSend(edit, QStringLiteral("조금 늦을 것 같아"));
  ASSERT_TRUE(until([&] {
    return session->chat().status(session->chat().store->messages("r6").last()) == MsgStatus::failed;
  }));
  server.push({{"t", "typing"}, {"from", 11}, {"conv", {{"room", 6}}}});
  ASSERT_TRUE(until([&] { return chat->typingLine()->isVisible(); }));
  rt.clock.advance(MessageList::kToBottomMs + 50);
  settle();

  EXPECT_EQ(chat->title(), QString::fromUtf8(longName));
  EXPECT_TRUE(chat->shownTitle().endsWith(QChar(0x2026))) << chat->shownTitle().toStdString();
  const QRect menu(chat->menuButton()->mapTo(chat, QPoint(0, 0)), chat->menuButton()->size());
  EXPECT_TRUE(chat->rect().contains(menu)) << "⋮ stays on the page";
  EXPECT_LE(chat->titleLabel()->mapTo(chat, QPoint(chat->titleLabel()->width(), 0)).x(), menu.left());
  // The room's kind chip stands whole between the title and ⋮.
  KindTag* kind = chat->kindTag();
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->text(), QStringLiteral("💬 메신저"));
  const QRect chip(kind->mapTo(chat, QPoint(0, 0)), kind->size());
  EXPECT_EQ(kind->size(), kind->sizeHint());
  EXPECT_GE(chip.left(), chat->titleLabel()->mapTo(chat, QPoint(chat->titleLabel()->width(), 0)).x());
  EXPECT_LE(chip.right(), menu.left());

  // Two day lines, the photo between the days' messages, the failed one last.
  MessageModel* model = chat->messages()->model();
  int days = 0, items = 0;
  for (int i = 0; i < model->rowCount(); ++i) {
    days += model->at(i).row.isDay();
    items += model->at(i).row.item.has_value();
  }
  EXPECT_EQ(days, 2);
  EXPECT_EQ(items, 1);
  EXPECT_EQ(model->at(model->rowCount() - 1).status, MsgStatus::failed);
  (void)saveScreen(window, QStringLiteral("chat_room_two_days"));
}

TEST_F(ChatScreensTest, AnItemBubbleOpensItsDetailAndOnlyAReceivedItemIsOpened) {
  fromPeer(1, kSky, "다들 사진 올려 줘", {{"room", 6}}, QStringLiteral("r6"), rt.clock.nowMs() - 300'000);
  // A friend's photo, and one of mine to that friend.
  const QString theirs = QString::fromStdString("i-" + std::string(32, 'c'));
  server.push({{"t", "item"},
               {"item",
                {{"id", theirs.toStdString()},
                 {"room", 6},
                 {"kind", "photo"},
                 {"from", kSky},
                 {"to", kMe},
                 {"text", "바다 보러 왔어"},
                 {"image", jpegBase64(QColor(120, 180, 230), QColor(230, 210, 160))},
                 {"createdAt", (rt.clock.nowMs() - 240'000) / 1000}}}});
  ASSERT_TRUE(until([&] { return session->store().get(kMe, theirs).has_value(); }));
  ThrowArgs args;
  args.kind = ItemKind::photo;
  args.image = QByteArray::fromBase64(QByteArray::fromStdString(jpegBase64(QColor(240, 170, 120), Qt::gray)));
  args.text = QStringLiteral("나도 가고 싶다");
  args.room = 6;
  args.to = kSky;
  auto thrown = capture(session->throwItem(args));
  ASSERT_TRUE(thrown.wait());
  const QString mine = thrown.get().id;
  const QString mineLabel = session->relay().view(*session->store().get(kMe, mine)).statusLabel();
  ASSERT_EQ(mineLabel, QStringLiteral("전달 대기"));

  app();
  router->go(QStringLiteral("/chats/r6"));
  auto* chat = top<ChatScreen>();
  ASSERT_TRUE(chat);
  rt.clock.advance(MessageList::kToBottomMs + 50);
  settle();

  // My own photo: its detail, and nobody has read it.
  tapItem(chat, mine);
  ItemDetail* detail = shownDetail();
  ASSERT_TRUE(detail) << "the tap shows the item's detail";
  EXPECT_EQ(detail->item().id, mine);
  closeDetail(detail);
  EXPECT_EQ(session->store().get(kMe, mine)->openedAt, 0);
  EXPECT_EQ(session->relay().view(*session->store().get(kMe, mine)).statusLabel(), mineLabel);

  // The friend's photo: its detail opens it, and the friend hears of it once, however often it is looked at.
  tapItem(chat, theirs);
  detail = shownDetail();
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->item().id, theirs);
  EXPECT_TRUE(detail->showsPicture());
  (void)saveScreen(window, QStringLiteral("chat_item_detail"));
  closeDetail(detail);
  ASSERT_TRUE(until([&] { return sentOfType("open").size() == 1; }));
  EXPECT_EQ(sentOfType("open").at(0).value("id", ""), theirs.toStdString());
  EXPECT_NE(session->store().get(kMe, theirs)->openedAt, 0);
  tapItem(chat, theirs);
  detail = shownDetail();
  ASSERT_TRUE(detail);
  closeDetail(detail);
  settle();
  EXPECT_EQ(sentOfType("open").size(), 1);
}
