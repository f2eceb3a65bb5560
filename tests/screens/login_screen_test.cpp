// The login form as a person uses it: what each typed combination shows or sends, Enter through the form,
// the server's refusals, the starting values from the preferences, and pictures of both modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResource>
#include <QScrollArea>
#include <QScrollBar>

#include "app/config/brand.h"
#include "app/screens/login_screen.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/overlay_host.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "tests/screens/screen_rig.h"
#include "tests/support/drawn_text.h"
#include "tests/support/screens.h"

namespace {

// These texts are compared whole with what the form's error() returns, so a change of wording in
// the screen has to be made here too.
const QString kBadId = QStringLiteral("아이디는 영문 소문자·숫자·_ 3~20자예요");
const QString kBadPassword = QStringLiteral("비밀번호는 6자 이상이에요");
const QString kNoName = QStringLiteral("친구에게 보일 이름을 적어 주세요");
const QString kBadEmail = QStringLiteral("이메일 형식을 확인해 주세요 (안 적어도 가입은 돼요)");
const QString kNoConsent = QStringLiteral("이용약관과 개인정보 처리방침에 동의해 주세요");

// An empty text counts as ascii, so type() sends it down the keyboard path, where there is nothing
// to type. Emoji fail the test as well as Korean, since both halves of a surrogate pair lie far
// above 0x7e.
bool ascii(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0x7e) return false;
  return true;
}

}  // namespace

// Drives the form through its own widgets and judges it by two things: what the form says of
// itself (error, busy, mode) and which requests reached the fake server.
class LoginScreenTest : public ScreenRig {
 protected:
  // The session is started by the first call and kept by later ones, so a second form in one test
  // meets the same session, preferences and server answers. A test that needs another kind of
  // start, such as a running automatic login, must start the session before it shows the form.
  LoginScreen* open() {
    if (!session) startIdle();
    return show(new LoginScreen(ctx()));
  }
  // Korean and other letters beyond the keyboard's come through the input method, committed at once.
  void type(TextField* field, const QString& text) {
    // The text is not split: "미나abc" goes through the input method as a whole, its Latin letters
    // included.
    if (ascii(text)) {
      typeInto(field->edit(), text);
      return;
    }
    field->edit()->setFocus();
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(field->edit(), &e);
    settle();
  }
  // The id is cleared first because a form can start with a remembered name, and type() adds to
  // what a field holds. The password is not cleared, so this expects a form whose password field
  // is still empty.
  void fill(LoginScreen* s, const QString& id, const QString& password) {
    s->idField()->edit()->clear();
    type(s->idField(), id);
    type(s->passwordField(), password);
  }
  // Counts arrivals, not answers: a request the server is holding is counted too. The count runs
  // from the last clearRequests().
  int sent(const char* path) const { return int(server.requestsTo(QString::fromLatin1(path)).size()); }
};

// Each row fills the form and presses the button: either the first failing check shows and nothing is sent,
// or the body reaches the server (which refuses it without a message, so the form shows the code).
TEST_F(LoginScreenTest, ChecksRunInOrderAndOnlyValidInputIsSent) {
  // The two codes differ so that the error line also tells which of the two addresses answered.
  server.on("POST", "/api/auth/login", FakeResponse::error(400, QStringLiteral("bad_login")));
  server.on("POST", "/api/auth/signup", FakeResponse::error(409, QStringLiteral("taken")));
  struct Row {
    // The name, e-mail and consent are used in sign-up rows only. A row that expects an error can
    // leave out sentId and sentEmail, as nothing is compared with them when nothing is sent.
    bool signUp;
    QString id, password, name, email;
    bool consent;
    QString error;  // "" when the form is sent
    QString sentId = {};
    QString sentEmail = {};
  };
  const QString refusedIn = QStringLiteral("로그인하지 못했어요 (bad_login)");
  const QString refusedUp = QStringLiteral("로그인하지 못했어요 (taken)");
  // The rows sit on the edges of the rules. "ab" is one letter short of 3 and
  // "a23456789012345678901" has 21, one too many; "12345" is one short of 6, while six blanks
  // pass, as a password is neither trimmed nor judged by content. "  MiNa_01 " goes out as
  // "mina_01", trimmed and in lower case. "ab" with "123" breaks two rules and shows the id's
  // message, so the id is checked before the password. A name of blanks counts as none, and "a@b"
  // fails for want of a dot in the domain.
  const QList<Row> rows{
      {false,
       QStringLiteral("  MiNa_01 "),
       QStringLiteral("secret1"),
       {},
       {},
       false,
       {},
       QStringLiteral("mina_01")},
      {false, QStringLiteral("ab"), QStringLiteral("secret1"), {}, {}, false, kBadId},
      {false, QStringLiteral("미나abc"), QStringLiteral("secret1"), {}, {}, false, kBadId},
      {false, QStringLiteral("mi-na"), QStringLiteral("secret1"), {}, {}, false, kBadId},
      {false, QStringLiteral("a23456789012345678901"), QStringLiteral("secret1"), {}, {}, false, kBadId},
      {false, QStringLiteral("mina"), QStringLiteral("12345"), {}, {}, false, kBadPassword},
      {false, QStringLiteral("mina"), QStringLiteral("      "), {}, {}, false, {}, QStringLiteral("mina")},
      {false, QStringLiteral("ab"), QStringLiteral("123"), {}, {}, false, kBadId},
      {true, QStringLiteral("mina"), QStringLiteral("secret1"), QStringLiteral("   "), {}, true, kNoName},
      {true, QStringLiteral("mina"), QStringLiteral("secret1"), QStringLiteral("미나"), QStringLiteral("a@b"),
       true, kBadEmail},
      {true, QStringLiteral("mina"), QStringLiteral("secret1"), QStringLiteral("미나"),
       QStringLiteral("a b@c.d"), true, kBadEmail},
      {true,
       QStringLiteral("mina"),
       QStringLiteral("secret1"),
       QStringLiteral("미나"),
       {},
       false,
       kNoConsent},
      {true,
       QStringLiteral("mina"),
       QStringLiteral("secret1"),
       QStringLiteral("미나"),
       {},
       true,
       {},
       QStringLiteral("mina"),
       QString()},
      {true,
       QStringLiteral("Mina"),
       QStringLiteral("secret1"),
       QStringLiteral("미나"),
       QStringLiteral(" Mina@Example.COM"),
       true,
       {},
       QStringLiteral("mina"),
       QStringLiteral(" Mina@Example.COM")},
  };
  startIdle();
  for (const Row& row : rows) {
    SCOPED_TRACE((row.signUp ? "sign-up " : "sign-in ") + row.id.toStdString() + " / " +
                 row.password.toStdString() + " / " + row.email.toStdString());
    // Without this the requests of earlier rows would be counted against this one.
    server.clearRequests();
    LoginScreen* s = open();
    if (row.signUp) clickOn(s->modeButton());
    // Each new form is expected to begin in sign-in mode, so one tap on the mode button gives
    // sign-up.
    ASSERT_EQ(s->signUp(), row.signUp);
    fill(s, row.id, row.password);
    if (row.signUp) {
      type(s->nameField(), row.name);
      type(s->emailField(), row.email);
      if (row.consent) clickOn(s->consentBox());
    }
    clickOn(s->submitButton());
    const char* path = row.signUp ? "/api/auth/signup" : "/api/auth/login";
    if (!row.error.isEmpty()) {
      // Read straight after the click, with no wait: the form's own checks have to answer within
      // the click itself.
      EXPECT_EQ(s->error(), row.error);
      EXPECT_TRUE(s->errorLine()->isVisible());
      EXPECT_FALSE(s->busy());
      // Gives a request sent by mistake the time to arrive before the count. Both addresses are
      // added up, so one sent to the wrong address is noticed too.
      settle();
      EXPECT_EQ(sent("/api/auth/login") + sent("/api/auth/signup"), 0);
      continue;
    }
    // This relies on the click having made the form busy already; if that came later, the wait
    // would end at once and the error would be read before the answer.
    ASSERT_TRUE(until([&] { return !s->busy(); }));
    EXPECT_EQ(s->error(), row.signUp ? refusedUp : refusedIn);
    // An assertion that ends the test, because first() below must not be called on an empty list.
    ASSERT_EQ(sent(path), 1);
    const Json body = server.requestsTo(QString::fromLatin1(path)).first().json();
    EXPECT_EQ(QString::fromStdString(body.value("username", "")), row.sentId);
    EXPECT_EQ(QString::fromStdString(body.value("password", "")), row.password);  // as typed, blanks too
    if (row.signUp && !row.sentEmail.trimmed().isEmpty()) {
      EXPECT_EQ(QString::fromStdString(body.value("email", "")), row.sentEmail.trimmed());
    }
    // What was typed stays in the fields.
    EXPECT_EQ(s->passwordField()->text(), row.password);
  }
}

TEST_F(LoginScreenTest, EnterMovesThroughTheFormAndSubmitsFromTheModesLastField) {
  // Held requests get no answer, so a form that has sent one stays busy, and heldRequests() adds
  // up over both forms of this test.
  server.hold("POST", "/api/auth/login");
  server.hold("POST", "/api/auth/signup");
  LoginScreen* s = open();
  type(s->idField(), QStringLiteral("mina"));
  enterIn(s->idField()->edit());
  EXPECT_TRUE(s->passwordField()->edit()->hasFocus());
  type(s->passwordField(), QStringLiteral("secret1"));

  // Sign-up: Enter in the password and the name fields only moves on.
  clickOn(s->modeButton());
  // The same key in the same field submits in sign-in mode, as the second half shows; the mode
  // decides.
  enterIn(s->passwordField()->edit());
  EXPECT_TRUE(s->nameField()->edit()->hasFocus());
  type(s->nameField(), QStringLiteral("미나"));
  enterIn(s->nameField()->edit());
  EXPECT_TRUE(s->emailField()->edit()->hasFocus());
  settle();
  EXPECT_EQ(sent("/api/auth/signup"), 0);
  EXPECT_TRUE(s->error().isEmpty());
  // From the e-mail field it submits: here the missing consent stops it.
  enterIn(s->emailField()->edit());
  // The e-mail field is still empty here, and an empty address passes its check, so consent is the
  // first thing missing.
  EXPECT_EQ(s->error(), kNoConsent);
  clickOn(s->consentBox());
  enterIn(s->emailField()->edit());
  EXPECT_TRUE(until([&] { return server.heldRequests() == 1; }));
  EXPECT_TRUE(s->busy());

  // Sign-in: Enter in the password field submits; the e-mail field is gone.
  LoginScreen* in = open();
  type(in->idField(), QStringLiteral("mina"));
  type(in->passwordField(), QStringLiteral("secret1"));
  enterIn(in->passwordField()->edit());
  // Two, because the sign-up request of the first form is still held; the new one is the login.
  EXPECT_TRUE(until([&] { return server.heldRequests() == 2; }));
  EXPECT_EQ(sent("/api/auth/login"), 1);
  // A busy form ignores more taps and more Enters.
  clickOn(in->submitButton());
  enterIn(in->passwordField()->edit());
  settle();
  EXPECT_EQ(server.heldRequests(), 2);
}

TEST_F(LoginScreenTest, TheServersRefusalShowsOnTheFormAndTheFormStaysUsable) {
  // This answer carries a message besides its code, and the message is shown in place of the code.
  server.on(
      "POST", "/api/auth/login",
      FakeResponse::error(401, QStringLiteral("bad_login"), QStringLiteral("아이디나 비밀번호가 달라요")));
  LoginScreen* s = open();
  type(s->idField(), QStringLiteral("mina"));
  type(s->passwordField(), QStringLiteral("secret1"));
  clickOn(s->submitButton());
  ASSERT_TRUE(until([&] { return !s->busy() && !s->error().isEmpty(); }));
  EXPECT_EQ(s->error(), QStringLiteral("아이디나 비밀번호가 달라요"));
  EXPECT_TRUE(s->errorLine()->isVisible());
  EXPECT_FALSE(session->user().has_value());
  EXPECT_EQ(s->idField()->text(), QStringLiteral("mina"));

  // The server's text is shown as it stands, never as markup.
  server.on("POST", "/api/auth/login",
            FakeResponse::error(403, QStringLiteral("x"), QStringLiteral("<b>정지</b> <img src=x>")));
  clickOn(s->submitButton());
  // Waiting for the "<" keeps the text of the earlier refusal from ending the wait.
  ASSERT_TRUE(until([&] { return !s->busy() && s->error().startsWith(u'<'); }));
  // With QLabel's default, Qt::AutoText, a text like this would be taken for rich text and its
  // tags would vanish from the line.
  EXPECT_EQ(s->errorLine()->textFormat(), Qt::PlainText);
  EXPECT_EQ(s->errorLine()->text(), QStringLiteral("<b>정지</b> <img src=x>"));
}

// A refusal whose words are emoji joined by ZWJ: the line shapes and draws no emoji glyph itself (each
// would be unpacked on the UI thread, a quarter of a second for a sentence of them); their pictures come
// from the worker, and the whole sentence shows, wrapped within the form.
TEST_F(LoginScreenTest, ARefusalInEmojiIsDrawnFromPicturesMadeAside) {
  // Two code points with a joiner between them, meant to show as one emoji; so the count of
  // pictures below is kEmoji and not twice that.
  const QString couple = QString::fromUcs4(U"\U0001F469\u200D\U0001F469");
  QString message = QStringLiteral("로그인 막힘 ");
  constexpr int kEmoji = 120;
  // A space follows every sixth emoji, which makes 20 groups of six and gives the line places to
  // wrap.
  for (int i = 0; i < kEmoji; ++i)
    message += couple + (i % 6 == 5 ? QStringLiteral(" ") : QString());
  server.on("POST", "/api/auth/login", FakeResponse::error(403, QStringLiteral("x"), message));
  LoginScreen* s = open();
  type(s->idField(), QStringLiteral("mina"));
  type(s->passwordField(), QStringLiteral("secret1"));
  clickOn(s->submitButton());
  ASSERT_TRUE(until([&] { return !s->busy() && !s->error().isEmpty(); }));
  EmojiLabel* line = s->errorLine();
  EXPECT_EQ(line->text(), message);
  {
    // Drawn before the wait for the worker: even with pictures still to come, the line must not
    // fall back on the font's emoji. text() keeps the message whole, while the string that is laid
    // out no longer holds the joined emoji.
    const DrawnText drawn(*line);
    EXPECT_FALSE(drawn.drewEmoji()) << drawn.texts().join(u'|').left(80).toStdString();
    EXPECT_FALSE(line->laidOut().contains(couple));
  }

  // Nothing pending is also true before any picture was asked for, so at least one arrival is
  // required as well.
  ASSERT_TRUE(until([&] {
    return emoji_pictures::counts().arrived > 0 && emoji_pictures::Maker::shared()->pending() == 0;
  })) << "the emoji's pictures from the worker";
  settle();
  const DrawnText drawn(*line);
  EXPECT_FALSE(drawn.drewEmoji());
  EXPECT_EQ(drawn.pictures(), kEmoji);
  EXPECT_EQ(emoji_pictures::counts().madeOnUi, 0);
  // Wrapped on lines of the form's width, all of it in sight.
  EXPECT_GT(line->height(), 3 * line->fontMetrics().height());
  // A height below what this width needs would cut off the last lines.
  EXPECT_EQ(line->height(), line->heightForWidth(line->width()));
  EXPECT_LE(line->width(), s->submitButton()->width() + 1);
  saveScreen(*s, QStringLiteral("login_refusal_emoji"));
}

TEST_F(LoginScreenTest, SwitchingModesClearsTheErrorButKeepsTextsAndConsent) {
  LoginScreen* s = open();
  clickOn(s->modeButton());
  type(s->idField(), QStringLiteral("mina"));
  type(s->passwordField(), QStringLiteral("secret1"));
  type(s->nameField(), QStringLiteral("미나"));
  type(s->emailField(), QStringLiteral("bad"));
  clickOn(s->consentBox());
  // There has to be an error before the switch, or its clearing would prove nothing. The address
  // "bad" supplies it, with all the other fields and the consent in order.
  clickOn(s->submitButton());
  EXPECT_EQ(s->error(), kBadEmail);

  clickOn(s->modeButton());
  EXPECT_FALSE(s->signUp());
  EXPECT_TRUE(s->error().isEmpty());
  EXPECT_FALSE(s->errorLine()->isVisible());
  EXPECT_FALSE(s->nameField()->isVisible());
  clickOn(s->modeButton());
  // The sign-up fields are hidden in sign-in mode but keep their texts, so going there and back
  // costs the person nothing.
  EXPECT_EQ(s->idField()->text(), QStringLiteral("mina"));
  EXPECT_EQ(s->nameField()->text(), QStringLiteral("미나"));
  EXPECT_EQ(s->emailField()->text(), QStringLiteral("bad"));
  EXPECT_TRUE(s->consentBox()->isChecked());
}

TEST_F(LoginScreenTest, StartsFromThePreferences) {
  startIdle();
  LoginScreen* fresh = open();
  EXPECT_TRUE(fresh->autoLoginBox()->isChecked());  // absent means on
  EXPECT_TRUE(fresh->idField()->text().isEmpty());

  // Awaited so that the values are stored before the next form is made. The last argument is what
  // the automatic login box then shows.
  await(Prefs::saveCredentials(QStringLiteral("mina"), QString(), false));
  LoginScreen* again = open();
  EXPECT_EQ(again->idField()->text(), QStringLiteral("mina"));
  EXPECT_FALSE(again->autoLoginBox()->isChecked());
  // With the name there, the password is what is left to type.
  EXPECT_TRUE(again->passwordField()->edit()->hasFocus());
}

TEST_F(LoginScreenTest, OnlyTheSpinnerShowsWhileTheAutomaticLoginRuns) {
  // The token and the hold come before start(): the token is what gives the automatic login
  // something to try, and the hold keeps it unanswered while the form is looked at.
  tokenStored();
  server.hold("GET", "/api/me");
  start();
  ASSERT_TRUE(session->booting());
  LoginScreen* s = show(new LoginScreen(ctx()));
  EXPECT_FALSE(s->formShown());
  EXPECT_FALSE(s->idField()->isVisible());

  // The refusal is set before the release, so that the held request gets it as its answer. A
  // refused token ends the automatic login and brings the form back.
  server.on("GET", "/api/me", FakeResponse::error(401, QStringLiteral("unauthorized")));
  server.release("GET", "/api/me");
  ASSERT_TRUE(until([&] { return !session->booting(); }));
  settle();
  EXPECT_TRUE(s->formShown());
  EXPECT_TRUE(s->idField()->isVisible());
}

TEST_F(LoginScreenTest, ADocumentLinkShowsTheAddressToCopy) {
  LoginScreen* s = open();
  clickOn(s->modeButton());
  clickOn(s->termsLink());
  ASSERT_EQ(host->popupCount(), 1);
  const QString address = brand::sitePage(QStringLiteral("terms.html"));
  bool shown = false;
  for (QLabel* l : host->findChildren<QLabel*>())
    shown = shown || (l->text() == address && l->isVisible());
  EXPECT_TRUE(shown);
  saveScreen(window, QStringLiteral("login-terms"));
  QAbstractButton* copy = nullptr;
  // The button is found by its caption; if the caption changes, copy stays null and the assertion
  // stops the test before the click.
  for (QAbstractButton* b : host->findChildren<QAbstractButton*>())
    if (b->text() == QStringLiteral("주소 복사")) copy = b;
  ASSERT_NE(copy, nullptr);
  clickOn(copy);
  // The popup closes on the test's clock, so time has to be moved on before the popups are
  // counted.
  rt.clock.advance(1000);
  settle();
  EXPECT_EQ(QApplication::clipboard()->text(), address);
  EXPECT_EQ(host->popupCount(), 0);
}

TEST_F(LoginScreenTest, PicturesOfBothModes) {
  LoginScreen* s = open();
  EXPECT_TRUE(s->serverLine()->text().startsWith(QStringLiteral("서버 ")));
  EXPECT_FALSE(s->serverLine()->text().contains(QStringLiteral("https://")));
  saveScreen(window, QStringLiteral("login-sign-in"));
  clickOn(s->modeButton());
  type(s->nameField(), QStringLiteral("냥이"));
  // The id is still empty, so the tap fails a check and the picture includes an error line.
  clickOn(s->submitButton());
  saveScreen(window, QStringLiteral("login-sign-up"));
  // A scroll bar limits the value to its maximum, so this reaches the end however tall the form
  // is.
  s->findChild<QScrollArea*>()->verticalScrollBar()->setValue(10000);
  settle();
  saveScreen(window, QStringLiteral("login-sign-up-end"));
}

// The icon is shown from pixels made at build time; they must be there and be the PNG's own.
TEST_F(LoginScreenTest, TheIconShowsThePackagedPicturesOwnPixels) {
  ASSERT_TRUE(QResource(QStringLiteral(":/pondlark/icon/app-256.argb")).isValid());
  LoginScreen* s = open();
  QImage shown;
  // Takes the last label that has a picture, so the icon is expected to be the only one. If no
  // label has one, shown stays null and differs from the png.
  for (QLabel* label : s->findChildren<QLabel*>())
    if (!label->pixmap().isNull()) shown = label->pixmap().toImage();
  // Comparing two QImages also compares their formats, so the png is brought to the premultiplied
  // one before it is held against the shown pixels.
  const QImage png = QImage(QStringLiteral(":/pondlark/icon/app-256.png"))
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(shown, png);
}
