// The settings page as a signed-in person uses it: what it shows, the notification switch, the name
// dialog, blocked people, signing out, and the problem report with and without a picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "app/screens/screen_pickers.h"
#include "app/screens/settings_report.h"
#include "app/screens/settings_screen.h"
#include "app/ui/dialogs.h"
#include "app/ui/painted_rows.h"
#include "app/ui/switch.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"
#include "tests/screens/signed_in_rig.h"

namespace {

// The user's choice in the file dialog, scripted: a file, a cancel, or a failure.
struct ScriptedPicker final : ImagePicker {
  // An empty path is the script for a cancelled dialog: pickImage then returns an empty optional
  // instead of throwing.
  std::optional<QString> path;
  bool fail = false;
  int asked = 0;
  // The count goes up before the failure is thrown, so a test can wait on asked whatever the
  // script says. The source argument is ignored. Because this is a coroutine, the exception is
  // kept in the task and comes out where the caller awaits it, not at the call.
  QCoro::Task<std::optional<QString>> pickImage(ImageSource) override {
    ++asked;
    if (fail) throw std::runtime_error("no picker");
    std::optional<QString> chosen = path;  // the script stays for the next pick
    co_return chosen;
  }
};

// Writes a small 120×80 picture of one colour into the test's temporary home. The format is named
// in the save call, so the bytes are JPEG whatever suffix the name carries.
QString writeJpeg(const QString& name) {
  QImage img(120, 80, QImage::Format_RGB32);
  img.fill(QColor(0x5B, 0xA1, 0x4A));
  const QString path = TempHome::current().path() + u'/' + name;
  img.save(path, "jpeg");
  return path;
}

// An empty nickname is a case of its own: the blocked list then shows the username, as the
// unblocking test expects for "haru".
Json userJson(qint64 id, const char* username, const char* nickname) {
  return {{"id", id}, {"username", username}, {"nickname", nickname}, {"charVersion", 0}};
}

class SettingsTest : public SignedInTest {
 protected:
  // The answers are set before startSignedIn runs, so the first requests of the session and of the
  // page already find them. A test that needs another answer calls server.on again for the same
  // route.
  SettingsTest() {
    // The handler reads the blocks member at each request rather than copying it now, so a test
    // can fill the list before opening the page or change it between two loads.
    server.on("GET", "/api/blocks", [this](const FakeRequest&) {
      return FakeResponse::json({{"blocks", blocks}});
    });
    server.on("GET", "/api/friends",
              FakeResponse::json(
                  {{"friends", Json::array()}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    server.on("POST", "/api/desk/shot", FakeResponse::json({{"ok", true}}));
    // The fixture keeps its own shared pointer to the picker it installs, so a test can rewrite
    // the script while the page is already open.
    picker = std::make_shared<ScriptedPicker>();
    screen_pickers::setImages(picker);
    // The home page under settings asked about notifications on an earlier run.
    await(Prefs::setNotifAsked());
  }

  // Signs in, opens the page and waits until it is at rest. Whatever the session reads at sign-in,
  // such as meJson, blocks or the picker's script, should be set before this call. The asserts
  // leave only this helper, so after a fatal failure the test body still runs on.
  void openSettings(QSize size = QSize(480, 816)) {
    startSignedIn();
    openRouter(QStringLiteral("/settings"), size);
    page = top<SettingsScreen>();
    ASSERT_NE(page, nullptr);
    // The blocked list and the notification permission arrive separately, and either may be last.
    // Without waiting for both, a test could read the count or the notification card before its
    // answer is in.
    ASSERT_TRUE(until([&] { return !page->blocksLoading() && page->permission().has_value(); }));
    settleUi();
  }
  // Scrolls the page until w is in sight, then taps it.
  void tap(QWidget* w) {
    // Like the other asserts in helpers, this one returns from tap alone: a null widget is
    // reported and no click is made.
    ASSERT_NE(w, nullptr);
    page->scrollArea()->ensureWidgetVisible(w, 10, 10);
    // The scroll moves the widget, so the layout has to settle before the click position is worked
    // out.
    settleUi();
    clickOn(w);
  }
  // Opens the report dialog and gives it 300 ms to appear. Tests call form() only after this,
  // since the form lives inside the dialog.
  void startReport() {
    tap(page->reportCard()->button());
    advance(300);
    ASSERT_NE(popupContent<DialogBox>(), nullptr);
  }
  // Looks the form up afresh at each call and returns null when the popup's content is not a
  // DialogBox. The dialog owns the form, so a pointer from here must not be used once that dialog
  // has closed.
  ReportForm* form() const {
    DialogBox* box = popupContent<DialogBox>();
    return box ? box->findChild<ReportForm*>() : nullptr;
  }

  Json blocks = Json::array();
  std::shared_ptr<ScriptedPicker> picker;
  // Null until openSettings or the test itself sets it. The router's page is not owned here, and
  // the pointer must not be used after the router has gone elsewhere.
  SettingsScreen* page = nullptr;
};

}  // namespace

TEST_F(SettingsTest, ShowsTheAccountTheAppAndTheCounts) {
  openSettings();
  EXPECT_EQ(page->shownName(), QStringLiteral("미나"));
  EXPECT_EQ(page->userLine(), QStringLiteral("@mina"));
  EXPECT_EQ(page->connText(), QStringLiteral("서버와 연결됨"));
  EXPECT_EQ(page->statusName(), models::statusName(Status::online));
  EXPECT_FALSE(page->invisibleBarShown());
  EXPECT_EQ(page->versionText(), QStringLiteral("버전 1.2.3 베타 (45)"));
  EXPECT_EQ(page->updateButton()->label(), QStringLiteral("업데이트 확인"));
  // The info text is three lines in a fixed order: device, server, then the two counts. The assert
  // on the size guards the indexing that follows.
  const QStringList info = page->infoText().split(u'\n');
  ASSERT_EQ(info.size(), 3);
  EXPECT_TRUE(info[0].startsWith(QStringLiteral("기기 and-"))) << info[0].toStdString();
  EXPECT_TRUE(info[0].endsWith(QStringLiteral(" · ") + s->os()));
  EXPECT_EQ(info[1], QStringLiteral("서버 ") + server.baseUrl());
  EXPECT_EQ(info[2], QStringLiteral("보관함 0개 · 보낼 함 0개"));
  EXPECT_EQ(page->blockedTitle(), QStringLiteral("차단한 사람 0명"));
  EXPECT_FALSE(page->blockedEmptyText().isEmpty());
  saveScreen(window, QStringLiteral("settings"));
  // The page is taller than the window, so the second picture is taken from the very end of the
  // scroll range.
  page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
  settleUi();
  saveScreen(window, QStringLiteral("settings_bottom"));
}

TEST_F(SettingsTest, TheUpdateCheckFindsNothingNewerHere) {
  openSettings();
  // The check is made twice to show that a fruitless one leaves the button ready for the next:
  // each gives its own toast, hence a list of two equal texts.
  for (int i = 0; i < 2; ++i)
    tap(page->updateButton());
  EXPECT_EQ(toastTexts(), QStringList(2, QStringLiteral("최신 버전이에요")));
  EXPECT_EQ(page->updateButton()->label(), QStringLiteral("업데이트 확인"));
}

TEST_F(SettingsTest, ACheckThatFindsAnUpdateOffersItUntilACheckFindsNone) {
  openSettings();
  const Json offer{{"version", "1.3.0"}, {"build", 46}};
  storeUpdate->answer = offer;
  // The delayed answer keeps the check running long enough to look at the busy button and to tap
  // it a second time. The delay stays set for the second check below, which therefore needs its
  // own advance.
  storeUpdate->delayMs = 2'000;
  tap(page->updateButton());
  EXPECT_TRUE(page->updateButton()->busy());
  tap(page->updateButton());
  EXPECT_EQ(storeUpdate->checks, 1) << "a tap while the check runs is ignored";
  saveScreen(window, QStringLiteral("settings_update_checking"));

  advance(2'000);
  ASSERT_TRUE(until([&] { return !page->updateButton()->busy(); }));
  settleUi();
  EXPECT_EQ(page->updateButton()->label(), QStringLiteral("새 버전 받기"));
  EXPECT_TRUE(page->updateButton()->primary());
  // A found update has to land in two places: the session's updateInfo, which outlives the page,
  // and one prompt with this page and the same offer. No toast is given, as the prompt already
  // tells the user.
  EXPECT_EQ(s->updateInfo(), offer);
  ASSERT_EQ(storeUpdate->prompts.size(), 1);
  EXPECT_EQ(storeUpdate->prompts[0].first, page);
  EXPECT_EQ(storeUpdate->prompts[0].second, offer);
  EXPECT_TRUE(toasts.isEmpty());
  saveScreen(window, QStringLiteral("settings_update_offer"));

  // The offer taken again asks anew; this time nothing newer is found and the offer goes.
  storeUpdate->answer.reset();
  tap(page->updateButton());
  advance(2'000);
  ASSERT_TRUE(until([&] { return !page->updateButton()->busy(); }));
  settleUi();
  // The count of 2 proves that tapping the offer button runs a new check instead of reusing the
  // stored offer. The prompt count below stays at 1 because that check found nothing.
  EXPECT_EQ(storeUpdate->checks, 2);
  EXPECT_EQ(page->updateButton()->label(), QStringLiteral("업데이트 확인"));
  EXPECT_FALSE(page->updateButton()->primary());
  EXPECT_EQ(s->updateInfo(), std::nullopt);
  EXPECT_EQ(storeUpdate->prompts.size(), 1);
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("최신 버전이에요")});
}

TEST_F(SettingsTest, LeavingWhileTheUpdateCheckRunsDropsItsAnswer) {
  openSettings();
  storeUpdate->answer = Json{{"version", "1.3.0"}};
  storeUpdate->delayMs = 2'000;
  tap(page->updateButton());
  // The page goes while its check is still waiting. Advancing by the full delay afterwards lets
  // the answer arrive with no page to take it.
  router->go(QStringLiteral("/"));
  settleUi();
  advance(2'000);
  settleUi();
  // One check shows that the tap really started it. Otherwise the empty updateInfo and prompts
  // below would prove nothing.
  EXPECT_EQ(storeUpdate->checks, 1);
  EXPECT_EQ(s->updateInfo(), std::nullopt);
  EXPECT_TRUE(storeUpdate->prompts.isEmpty());
}

TEST_F(SettingsTest, TheNotificationCardFollowsThePermissionAndTheSwitch) {
  const QString off = QStringLiteral("맥 시스템 설정에서 폰드라크 알림이 꺼져 있어요");
  const QString on = QStringLiteral("앱이 뒤에 있을 때 채팅·던진 것 알림 (대화마다 하나로 모아요)");
  // The subtitle follows the permission alone, while the settings button needs both facts: it
  // shows only when the system refuses and the switch is on. Of the four combinations, only the
  // first has the button.
  const struct {
    bool permission;
    bool notify;
    QString subtitle;
    bool settingsButton;
  } cases[] = {
      {false, true, off, true},
      {false, false, off, false},
      {true, true, on, false},
      {true, false, on, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "permission " << c.permission << ", notify " << c.notify);
    // The permission and the preference are set before the page opens or hears of the foreground,
    // because those are the moments at which it reads them.
    notify->enabledAnswer = c.permission;
    await(Prefs::setNotify(c.notify));
    // Only the first case opens the page, as s is still null then. The later cases reuse that page
    // and so test that it follows changes while open.
    if (!s) openSettings();
    // A return to the foreground reads the permission again.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settleUi();
    // permission() is an optional, and an empty one equals neither true nor false, so this also
    // waits while nothing has been read yet.
    ASSERT_TRUE(until([&] { return page->permission() == c.permission; }));
    s->onAppLifecycle(Lifecycle::resumed);  // what the app's own return to the foreground tells
    settleUi();
    EXPECT_EQ(page->notifySwitch()->isChecked(), c.notify);
    EXPECT_EQ(page->notifySubtitle(), c.subtitle);
    EXPECT_EQ(!page->notifySettingsButton()->isHidden(), c.settingsButton);
  }
}

TEST_F(SettingsTest, SwitchingNotificationsOffWithdrawsThemAndOnAsksAgain) {
  notify->enabledAnswer = false;
  openSettings();
  ASSERT_TRUE(page->notifySwitch()->isChecked());
  ASSERT_FALSE(page->notifySettingsButton()->isHidden());
  // The session is told that the app is in the background, so that the chats pushed next are
  // posted as notifications.
  s->onAppLifecycle(Lifecycle::paused);
  auto chat = [&](const char* id) {
    server.push({{"t", "chat"}, {"id", id}, {"conv", {{"dm", kMe}}}, {"text", "자니?"}, {"from", 8}});
  };
  chat("c-00000000000000000000000000000001");
  chat("c-00000000000000000000000000000002");
  ASSERT_TRUE(until([&] { return notify->posts.size() == 2; }));
  // Both messages belong to one conversation, so the second post carries a count of 2. That is the
  // state which switching off has to clear.
  ASSERT_EQ(notify->posts.last().count, 2);
  tap(page->notifySwitch());
  ASSERT_TRUE(until([&] { return notify->cancelAlls == 1; }));
  settleUi();
  EXPECT_FALSE(Prefs::notify());
  EXPECT_FALSE(page->notifySwitch()->isChecked());
  EXPECT_TRUE(page->notifySettingsButton()->isHidden()) << "switching notifications off hides the button";

  // This changes only what a later reading of the permission returns. Switching on takes the
  // answer of the permission request instead, which is why the page still holds false below.
  notify->enabledAnswer = true;  // what the system answers from now on
  tap(page->notifySwitch());
  ASSERT_TRUE(until([&] { return Prefs::notify(); }));
  settleUi();
  EXPECT_TRUE(page->notifySwitch()->isChecked());
  EXPECT_EQ(page->permission(), std::optional<bool>(false)) << "the request's own answer is kept";

  // A third message shows whether the count was reset: had the two earlier messages still been
  // counted, this post would say 3 instead of 1.
  chat("c-00000000000000000000000000000003");
  ASSERT_TRUE(until([&] { return notify->posts.size() == 3; }));
  EXPECT_EQ(notify->posts.last().count, 1) << "switching off emptied the notification book";
}

// The button opens the system's notification settings; where there are none to open, a toast says so.
TEST_F(SettingsTest, TheNotificationSettingsButtonSaysWhenNothingOpened) {
  notify->enabledAnswer = false;
  openSettings();
  // The counter settingsOpened is never reset between the rounds, so the wait expects 1 after the
  // first tap and 2 after the second. The toasts are cleared for each round, since success has to
  // leave none at all.
  for (const bool opened : {true, false}) {
    SCOPED_TRACE(opened);
    toasts.clear();
    notify->settingsAnswer = opened;
    tap(page->notifySettingsButton());
    ASSERT_TRUE(until([&] { return notify->settingsOpened == (opened ? 1 : 2); }));
    settleUi();
    EXPECT_EQ(toastTexts(),
              opened ? QStringList() : QStringList{QStringLiteral("알림 설정을 열지 못했어요")});
  }
}

TEST_F(SettingsTest, TheNameDialogSavesATrimmedNameThatEveryScreenSees) {
  Json answered = meJson;
  // The fake server stores the name it is sent and answers with the whole account. The handler
  // holds answered by reference, so one PUT builds on the last, and a name sent with its blanks
  // would come back with them.
  server.on("PUT", "/api/me", [&answered](const FakeRequest& r) {
    answered["nickname"] = r.json().value("nickname", "");
    return FakeResponse::json(answered);
  });
  openSettings();
  int notices = 0;
  // Declared after notices and therefore destroyed before it: the connection ends with scope, and
  // the lambda can never write to a counter that is gone.
  QObject scope;  // the count is heard only during this test
  QObject::connect(s.get(), &Session::changed, &scope, [&notices] { ++notices; });

  // Only blanks: nothing is sent.
  tap(page->nameButton());
  advance(300);
  auto* field = host->top()->findChild<TextField*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QStringLiteral("미나"));
  field->setText(QStringLiteral("   "));
  clickOn(popupButton(QStringLiteral("저장")));
  advance(300);
  // Other requests to this path, such as a GET, are allowed. Only a PUT would mean that the blank
  // name was sent.
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/api/me")).isEmpty() ||
              server.requestsTo(QStringLiteral("/api/me")).last().method != "PUT");

  // The name as it was, blanks around it or not: nothing is sent and nothing claims a change.
  for (const QString& same : {QStringLiteral("미나"), QStringLiteral(" 미나  ")}) {
    // The toasts are compared with a copy from before the dialog, not with an empty list, so the
    // check does not depend on what earlier steps in this test have shown.
    const QStringList before = toastTexts();
    tap(page->nameButton());
    advance(300);
    host->top()->findChild<TextField*>()->setText(same);
    clickOn(popupButton(QStringLiteral("저장")));
    advance(300);
    settleUi();
    EXPECT_FALSE(host->top()) << "the dialog closed";
    for (const FakeRequest& r : server.requestsTo(QStringLiteral("/api/me")))
      EXPECT_NE(r.method, "PUT");
    EXPECT_EQ(toastTexts(), before);
  }

  tap(page->nameButton());
  advance(300);
  // The field has to be looked up again, because the earlier pointer belongs to a dialog that has
  // closed.
  field = host->top()->findChild<TextField*>();
  field->setText(QStringLiteral("  달  "));
  clickOn(popupButton(QStringLiteral("저장")));
  // The wait is for the trimmed text: "  달  " goes into the field, and since the server echoes
  // what it gets, "달" here means the blanks were removed before sending.
  ASSERT_TRUE(until([&] { return s->user() && s->user()->nickname == QStringLiteral("달"); }));
  settleUi();
  EXPECT_GT(notices, 0) << "the session told every screen";
  EXPECT_EQ(page->shownName(), QStringLiteral("달"));
  EXPECT_EQ(toastTexts().last(), QStringLiteral("이름을 바꿨어요"));
}

// Names without blanks, 20 characters typed in the name dialog or 64 graphemes from the server, mine and a
// blocked person's, at the app's smallest window: the page keeps the window's width, each name wraps or
// ends with "…" within its card, and the button beside it stays whole.
TEST_F(SettingsTest, LongNamesWithoutBlanksKeepThePageInTheWindow) {
  // Each repeat is a W with a combining accent: two UTF-16 units but one grapheme. The name is
  // thus 64 graphemes long and 128 units, without a blank to wrap at.
  const QString sent = QStringLiteral("W\u0301").repeated(64);
  const QString typed = QString(20, u'W');
  // The account is changed before openSettings, because signing in is what brings the name to the
  // page.
  meJson["nickname"] = QStringLiteral("뷁").repeated(64).toStdString();
  blocks = Json::array(
      {{{"id", 21}, {"username", QString(20, u'w').toStdString()}, {"nickname", sent.toStdString()}},
       userJson(22, "haru", "하루")});
  Json answered = meJson;
  server.on("PUT", "/api/me", [&answered](const FakeRequest& r) {
    answered["nickname"] = r.json().value("nickname", "");
    return FakeResponse::json(answered);
  });
  openSettings(QSize(480, 640));
  QScrollArea* area = page->scrollArea();
  // Looks at the horizontal direction only, as the page may scroll vertically. QRect::right() is
  // the last pixel inside, so a widget of width 480 at 0 has right 479 and just fits a viewport of
  // 480.
  const auto inSight = [&](QWidget* w) {
    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return r.left() >= 0 && r.right() < area->viewport()->width();
  };
  // Run once for the long name from the server and once for the typed one. It settles the layout
  // first, so every measurement below is of the final geometry.
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    settleUi();
    EXPECT_LE(area->widget()->width(), area->viewport()->width()) << "the page is no wider than the window";
    // My own name beside its button.
    QLabel* label = page->nameLabel();
    PaperButton* button = page->nameButton();
    EXPECT_TRUE(inSight(label));
    EXPECT_TRUE(inSight(button));
    EXPECT_GE(button->width(), button->sizeHint().width()) << "the button is whole";
    // The label's right edge is mapped into the button's parent, because the two positions can
    // only be compared in the same coordinates.
    EXPECT_LT(label->mapTo(button->parentWidget(), QPoint(label->width(), 0)).x(), button->geometry().left())
        << "the name stops before its button";
    // shownLines and shownText belong to WrapLabel, so the plain label pointer is cast first. A
    // label of another kind fails here instead of crashing below.
    const auto* wrap = qobject_cast<WrapLabel*>(label);
    ASSERT_NE(wrap, nullptr);
    EXPECT_LE(wrap->shownLines(), 2);
    EXPECT_TRUE(wrap->shownText() == wrap->text() || wrap->shownText().endsWith(u'…'));
    // The blocked people's rows: the list in the card, each unblock button whole at its row's end, the long
    // name cut on one line, the short one whole.
    PaintedRows* list = page->blockedList();
    EXPECT_TRUE(inSight(list));
    ASSERT_EQ(page->blockedNames().size(), 2);
    // Builds the same look as the button in the row, so that its natural size can be asked for. A
    // painted button squeezed by a long name would differ from that size.
    paper::ButtonLook unblock;
    unblock.label = QStringLiteral("차단 풀기");
    unblock.small = true;
    for (int i = 0; i < 2; ++i) {
      const QRect b = page->unblockRect(i);
      EXPECT_TRUE(list->rect().contains(b)) << i;
      EXPECT_EQ(b.size(), paper::buttonSize(unblock)) << i;
    }
    EXPECT_TRUE(page->blockedShownName(0).endsWith(u'…'));
    // Guards against a name cut down to almost nothing. More than 10 units means at least 11: five
    // accented letters of two units each, and the "…".
    EXPECT_GT(page->blockedShownName(0).size(), 10);
    EXPECT_EQ(page->blockedShownName(1), QStringLiteral("하루"));
  };
  check("64 graphemes from the server");
  saveScreen(window, QStringLiteral("settings_long_names"));
  area->ensureWidgetVisible(page->blockedList(), 10, 10);
  settleUi();
  saveScreen(window, QStringLiteral("settings_long_blocked"));

  tap(page->nameButton());
  advance(300);
  auto* field = host->top()->findChild<TextField*>();
  ASSERT_NE(field, nullptr);
  field->setText(QString());
  // The name goes in key by key, through the edit's own input handling, which setText would not
  // exercise. That all 20 characters are there afterwards shows that a name of this length is
  // accepted whole.
  QTest::keyClicks(field->edit(), typed);
  EXPECT_EQ(field->text(), typed);
  clickOn(popupButton(QStringLiteral("저장")));
  ASSERT_TRUE(until([&] { return page->shownName() == typed; }));
  advance(300);
  check("20 characters typed");
  area->ensureWidgetVisible(page->nameButton(), 10, 10);
  settleUi();
  saveScreen(window, QStringLiteral("settings_long_typed"));
}

TEST_F(SettingsTest, ARefusedNameIsToldByTheServersSentence) {
  // The error carries both a code and a sentence. The toast has to show the sentence, and the
  // session has to keep the old name.
  server.on("PUT", "/api/me",
            FakeResponse::error(400, QStringLiteral("bad_name"), QStringLiteral("쓸 수 없는 이름이에요")));
  openSettings();
  tap(page->nameButton());
  advance(300);
  host->top()->findChild<TextField*>()->setText(QStringLiteral("나쁜"));
  clickOn(popupButton(QStringLiteral("저장")));
  ASSERT_TRUE(until([&] { return !toasts.isEmpty(); }));
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("쓸 수 없는 이름이에요")});
  EXPECT_EQ(s->user()->nickname, QStringLiteral("미나"));
}

TEST_F(SettingsTest, UnblockingTellsAndLoadsTheListAgain) {
  blocks = Json::array({userJson(21, "sora", "소라"), userJson(22, "haru", "")});
  // The server's list shrinks only when the DELETE arrives, so the next load of the blocks returns
  // haru alone.
  server.on("DELETE", "/api/blocks/21", [this](const FakeRequest&) {
    blocks = Json::array({userJson(22, "haru", "")});
    return FakeResponse::json({{"ok", true}});
  });
  openSettings();
  EXPECT_EQ(page->blockedTitle(), QStringLiteral("차단한 사람 2명"));
  EXPECT_EQ(page->blockedNames(), (QStringList{QStringLiteral("소라"), QStringLiteral("haru")}));
  EXPECT_TRUE(page->blockedEmptyText().isEmpty());
  // Friends may already have been loaded while the page was opening, so the test counts from here
  // and expects exactly one more.
  const int friendLoads = requests(QStringLiteral("/api/friends"));
  // The unblock buttons are painted by the list and are not widgets, so the click goes to a
  // rectangle inside the list. unblockRect gives it in the list's own coordinates.
  clickIn(page->blockedList(), page->unblockRect(0));
  ASSERT_TRUE(until([&] { return page->blockedNames() == QStringList{QStringLiteral("haru")}; }));
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("소라 님 차단을 풀었어요")});
  EXPECT_EQ(requests(QStringLiteral("/api/friends")), friendLoads + 1)
      << "the friends are loaded again, forced";
  EXPECT_EQ(page->blockedTitle(), QStringLiteral("차단한 사람 1명"));
}

TEST_F(SettingsTest, AFailedBlockedListShowsAnEmptyOneAndIsLogged) {
  // Replaces the fixture's answer before the page opens. openSettings waits for blocksLoading to
  // end, so this also shows that a failed load does not stay pending.
  server.on("GET", "/api/blocks", FakeResponse::error(500, QStringLiteral("oops")));
  openSettings();
  EXPECT_EQ(page->blockedTitle(), QStringLiteral("차단한 사람 0명"));
  EXPECT_EQ(page->blockedEmptyText(),
            QStringLiteral("차단한 사람이 없어요. 친구 목록이나 대화 화면의 ⋮ 에서 차단·신고할 수 있어요."));
  EXPECT_TRUE(logHas(QStringLiteral("차단 목록 실패")));
}

TEST_F(SettingsTest, LogoutAsksFirstAndEndsOnTheLoginPage) {
  openSettings();
  tap(page->logoutButton());
  advance(300);
  // The refusal comes first: user and page must be untouched by it, or the second round would not
  // start from a signed-in state.
  clickOn(popupButton(QStringLiteral("아니요")));
  advance(300);
  EXPECT_TRUE(s->user().has_value());
  EXPECT_EQ(router->location(), QStringLiteral("/settings"));

  tap(page->logoutButton());
  advance(300);
  saveScreen(window, QStringLiteral("settings_logout"));
  clickOn(popupButton(QStringLiteral("로그아웃")));
  // The session loses its user first. The route is read only after the UI has settled, since the
  // move to the login page follows from that.
  ASSERT_TRUE(until([&] { return !s->user(); }));
  settleUi();
  EXPECT_EQ(router->location(), QStringLiteral("/login"));
}

TEST_F(SettingsTest, TheDocumentDialogCopiesTheAddress) {
  openSettings();
  tap(page->termsButton());
  advance(300);
  ASSERT_NE(popupButton(QStringLiteral("주소 복사")), nullptr);
  clickOn(popupButton(QStringLiteral("주소 복사")));
  advance(300);
  // Only the end of the address is checked, so the test does not depend on which server the app is
  // set to. The copy also closes the dialog, hence the popup count of 0.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("/terms.html")));
  EXPECT_EQ(host->popupCount(), 0);
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("주소를 복사했어요")});
}

// ---- the problem report ----

TEST_F(SettingsTest, CancellingTheReportSendsNothing) {
  openSettings();
  // Logs may have been sent before the dialog opened, so the count is taken now and has to be the
  // same afterwards.
  const int logs = requests(QStringLiteral("/api/desk/log"));
  startReport();
  form()->note()->setText(QStringLiteral("앱이 멈췄어요"));
  clickOn(popupButton(QStringLiteral("취소")));
  advance(300);
  // Lets any request that was started reach the fake server. Without this, the unchanged count
  // could simply be read too early.
  settleHttp();
  EXPECT_EQ(requests(QStringLiteral("/api/desk/log")), logs);
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SettingsTest, TheReportSendsTheLogThenThePicture) {
  // The log decides the result. If it fails, no picture is sent and the toast reports the failure;
  // if it went, a picture that then fails still ends in thanks. The shots column counts requests
  // received, so the 500 case has 1.
  const struct {
    const char* what;
    bool attach;
    bool removeAgain;
    int logStatus;
    int shotStatus;
    int shots;  // pictures that reach the server
    const char* toast;
  } cases[] = {
      {"log and picture", true, false, 200, 200, 1, "보냈어요. 고마워요!"},
      {"the picture fails after the log went", true, false, 200, 500, 1, "보냈어요. 고마워요!"},
      {"the log fails: no picture is sent", true, false, 500, 200, 0,
       "보내지 못했어요. 인터넷 연결을 확인해 주세요"},
      {"the picture taken out again", true, true, 200, 200, 0, "보냈어요. 고마워요!"},
      {"an empty note without a picture", false, false, 200, 200, 0, "보냈어요. 고마워요!"},
  };
  picker->path = writeJpeg(QStringLiteral("shot.jpg"));
  openSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    toasts.clear();
    server.on("POST", "/api/desk/log", FakeResponse::json({{"ok", c.logStatus == 200}}, c.logStatus));
    server.on("POST", "/api/desk/shot", FakeResponse::json({{"ok", c.shotStatus == 200}}, c.shotStatus));
    // The record is emptied for each case, so that the single log and the number of pictures below
    // belong to this report alone.
    server.clearRequests();
    startReport();
    ReportForm* f = form();
    ASSERT_NE(f, nullptr);
    if (c.attach) {
      clickOn(f->attachButton());
      ASSERT_TRUE(until([&] { return f->shot().has_value(); }));
      settleUi();
      EXPECT_EQ(f->shotText(), QStringLiteral("스크린샷 1장 첨부됨"));
      EXPECT_TRUE(f->attachButton()->isHidden());
      // True only for the first case, so the picture of the dialog is saved once and not
      // overwritten by later rounds.
      if (c.shots && c.shotStatus == 200) saveScreen(window, QStringLiteral("report_dialog"));
      if (c.removeAgain) {
        clickOn(f->removeButton());
        EXPECT_FALSE(f->shot().has_value());
        EXPECT_FALSE(f->attachButton()->isHidden());
      }
    }
    // The blanks around the note are there to be trimmed: the log must carry the bare sentence.
    // Without an attachment the note stays empty and is sent as an empty string.
    if (c.attach) f->note()->setText(QStringLiteral("  사진이 안 보여요  "));
    clickOn(popupButton(QStringLiteral("보내기")));
    // The toast marks the end of the whole report. The picture's request is counted right after
    // it, so it must have reached the server by then.
    ASSERT_TRUE(until([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toastTexts(), QStringList{QString::fromUtf8(c.toast)});
    const QList<FakeRequest> logs = server.requestsTo(QStringLiteral("/api/desk/log"));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].json().value("reason", ""), "manual");
    EXPECT_EQ(logs[0].json().value("note", ""), c.attach ? "사진이 안 보여요" : "");
    const QList<FakeRequest> shots = server.requestsTo(QStringLiteral("/api/desk/shot"));
    ASSERT_EQ(int(shots.size()), c.shots);
    if (c.shots) {
      const QByteArray image =
          QByteArray::fromBase64(QByteArray::fromStdString(shots[0].json().value("image", "")));
      // FF D8 are the bytes a JPEG begins with. Finding them after decoding the base64 shows that
      // the file was not turned into another format on the way.
      EXPECT_TRUE(image.startsWith("\xFF\xD8")) << "the picker's JPEG goes as it is";
    }
  }
}

TEST_F(SettingsTest, PickingThatFailsOrIsCancelledLeavesTheDialogAsItWas) {
  openSettings();
  startReport();
  ReportForm* f = form();
  picker->path.reset();  // the user cancels
  clickOn(f->attachButton());
  // A cancel leaves no visible trace to wait for, so the picker's own count tells when the dialog
  // has been asked.
  ASSERT_TRUE(until([&] { return picker->asked == 1; }));
  settleUi();
  EXPECT_FALSE(f->shot().has_value());
  EXPECT_FALSE(f->attachButton()->isHidden());
  EXPECT_TRUE(toasts.isEmpty());

  // The failure is thrown before the path is looked at, so this second pick fails whatever path
  // holds.
  picker->fail = true;
  clickOn(f->attachButton());
  ASSERT_TRUE(until([&] { return !toasts.isEmpty(); }));
  EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("스크린샷을 불러오지 못했어요")});
  EXPECT_EQ(host->popupCount(), 1) << "the dialog stays open";
  EXPECT_FALSE(f->attachButton()->isHidden());
}

TEST_F(SettingsTest, TheNoteTakesAtMostTwoHundredCharacters) {
  openSettings();
  startReport();
  TextArea* note = form()->note();
  note->edit()->setFocus();
  // The text arrives as input method commits, the way Hangul is entered, and not as key presses.
  // 150 and 55 make 205, five over the limit, so the second commit must be cut to 50; refusing it
  // whole would leave 150.
  for (int n : {150, 55}) {
    QInputMethodEvent e;
    e.setCommitString(QString(n, u'가'));
    QApplication::sendEvent(note->edit(), &e);
  }
  EXPECT_EQ(text_limit::count(note->text()), 200);
  EXPECT_EQ(note->counterText(), QStringLiteral("200/200"));
}

TEST_F(SettingsTest, LeavingWhileItsServerCallsAndDialogsArePendingTouchesNothing) {
  // The answer is held before the page opens, which keeps the blocked list loading. openSettings
  // cannot be used here, as it waits for that very load to finish.
  server.hold("GET", "/api/blocks");
  startSignedIn();
  openRouter(QStringLiteral("/settings"));
  page = top<SettingsScreen>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->blocksLoading());
  tap(page->nameButton());
  advance(300);
  ASSERT_EQ(host->popupCount(), 1);
  router->go(QStringLiteral("/"));
  settleUi();
  // The held answer is let go only now, after the page has left, so it arrives with no list to
  // fill.
  server.release("GET", "/api/blocks");
  settleHttp();
  settleUi();
  // The name dialog, still open over the home page, is answered after its page went.
  host->top()->findChild<TextField*>()->setText(QStringLiteral("새 이름"));
  clickOn(popupButton(QStringLiteral("저장")));
  advance(300);
  // Any request the late answer might cause gets time to finish before the name is checked. The
  // name has to be the old one.
  settleHttp();
  EXPECT_EQ(s->user()->nickname, QStringLiteral("미나"));
}
