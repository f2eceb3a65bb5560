// The conversation page's questions: whom to report or block, whether to resend, who is typing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "app/ui/chat_dialogs.h"
#include "app/ui/dialogs.h"
#include "tests/support/capture.h"
#include "tests/ui/ui_rig.h"

namespace {

// Puts the conversation page's questions on a fresh UiRig and answers them as a user would. A
// question is opened through chat_screen and its answer held by capture; advancing the rig lets
// the sheet or box open, and a second advance after the tap or maybeClose lets the answer arrive.
// The answer is read only once done() holds. The typing line needs no rig and is compared as plain
// text.
User person(qint64 id, const char* nick) {
  User u;
  u.id = id;
  u.nickname = QString::fromUtf8(nick);
  u.username = QStringLiteral("u%1").arg(id);
  return u;
}

}  // namespace

TEST(ChatDialogs, PickMember) {
  constexpr qint64 kMe = 1;
  struct Case {
    const char* what;
    QList<User> members;
    int tap;  // the sheet's entry to tap, -1 to close it, -2 when no sheet may open
    std::optional<qint64> want;
    bool toast;
  };
  const Case cases[] = {
      {"only me: a toast, nobody", {person(kMe, "나")}, -2, std::nullopt, true},
      {"one other: taken without asking", {person(kMe, "나"), person(5, "별")}, -2, 5, false},
      {"three others: the sheet's pick",
       {person(kMe, "나"), person(5, "별"), person(6, "달"), person(7, "해")},
       1,
       6,
       false},
      {"the sheet closed: nobody", {person(5, "별"), person(6, "달")}, -1, std::nullopt, false},
  };
  for (const Case& c : cases) {
    UiRig rig;
    QStringList toasts;
    auto picked =
        capture(chat_screen::pickMember(rig.page, c.members, kMe, [&](const QString& t) { toasts << t; }));
    rig.advance(400);
    // With no sheet to tap, the answer has to be there after the first advance alone.
    if (c.tap == -2) {
      EXPECT_EQ(rig.host->popupCount(), 0) << c.what;
    } else {
      ASSERT_EQ(rig.host->popupCount(), 1) << c.what;
      QList<QAbstractButton*> entries = rig.host->top()->content()->findChildren<QAbstractButton*>();
      // The room of four includes kMe, who gets no entry, so 3 are left. The closing case has two
      // members, neither of them kMe, so 3 - 1 = 2.
      ASSERT_EQ(entries.size(), 3 - (c.members.size() == 2 ? 1 : 0)) << c.what;
      if (c.tap >= 0)
        rig.clickOn(entries.at(c.tap));
      else
        rig.host->top()->maybeClose();
      rig.advance(400);
    }
    ASSERT_TRUE(picked.done()) << c.what;
    const std::optional<User> got = picked.get();
    EXPECT_EQ(got ? std::optional<qint64>(got->id) : std::nullopt, c.want) << c.what;
    EXPECT_EQ(toasts, c.toast ? QStringList{QStringLiteral("이 방에는 다른 사람이 없어요")} : QStringList())
        << c.what;
  }
}

// Members named without a blank, as long as the server may send: each entry cuts its name, and the sheet
// keeps the window's width.
TEST(ChatDialogs, PickMemberCutsLongNamesWithinTheWindow) {
  UiRig rig(QSize(480, 640));
  User wide = person(5, "");
  wide.nickname = QString(64, u'W');
  wide.username = QString(20, u'w');
  // Two members besides user 1 are enough to open the sheet, so the empty toast callback is not
  // needed here.
  auto picked = capture(chat_screen::pickMember(rig.page, {person(1, "나"), wide, person(6, "달")}, 1, {}));
  rig.advance(400);
  ASSERT_EQ(rig.host->popupCount(), 1);
  QWidget* content = rig.host->top()->content();
  EXPECT_LE(content->width(), rig.window.width());
  // The content's width alone would not show an entry sticking out of it, so each entry's
  // rectangle is mapped to window coordinates and checked whole.
  for (QAbstractButton* entry : content->findChildren<QAbstractButton*>())
    EXPECT_TRUE(rig.window.rect().contains(QRect(entry->mapTo(&rig.window, QPoint(0, 0)), entry->size())))
        << entry->text().toStdString();
  rig.host->top()->maybeClose();
  rig.advance(400);
  ASSERT_TRUE(picked.done());
}

TEST(ChatDialogs, ResendOnlyThroughItsButton) {
  for (int how : {0, 1, -1}) {  // 닫기, 다시 보내기, dismissed
    UiRig rig;
    ChatMsg m;
    // Only the first round carries an error, and the box then has to show that text; the other two
    // rounds leave it empty and expect the plain question.
    m.err = how == 0 ? QStringLiteral("차단된 사람이에요") : QString();
    auto again = capture(chat_screen::askResend(rig.page, m));
    rig.advance(400);
    auto* box = qobject_cast<DialogBox*>(rig.host->top()->content());
    ASSERT_TRUE(box);
    QStringList texts;
    for (QLabel* l : box->findChildren<QLabel*>())
      texts << l->text();
    EXPECT_TRUE(texts.contains(how == 0 ? m.err : QStringLiteral("다시 보낼까요?")));
    if (how >= 0)
      rig.clickOn(box->action(how));
    else
      rig.host->top()->maybeClose();
    rig.advance(400);
    ASSERT_TRUE(again.done());
    // Only action 1 may answer true: both action 0 and closing the box count as a no.
    EXPECT_EQ(again.get(), how == 1);
  }
}

TEST(ChatDialogs, TypingLine) {
  EXPECT_EQ(chat_screen::typingText({}), QString());
  EXPECT_EQ(chat_screen::typingText({QStringLiteral("하늘")}), QStringLiteral("하늘 입력 중…"));
  EXPECT_EQ(chat_screen::typingText({QStringLiteral("하늘"), QStringLiteral("달")}),
            QStringLiteral("하늘, 달 입력 중…"));
}
