// Reporting and blocking as a person does it: choose a reason, write a note, keep or clear the block box,
// send; and the question before a block.
#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QLabel>
#include <QPromise>
#include <memory>

#include "app/core/launch.h"
#include "app/ui/dialogs.h"
#include "app/ui/report_sheet.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

// Works the report sheet and the block question with clicks and keys, then checks what reached the
// hooks, which toast was shown and what the awaited call gave back. The rig's hooks note their
// call first and then return or throw as the chosen Outcome says, so a test sets the outcomes
// before it sends. The sheet runs in a launched coroutine, and its answer lands in the rig's
// result once it closes. Time has to be advanced after opening and after answering, or the popup
// and the answer may not be there yet.
enum class Outcome { ok, tooMany, refused, broken };

// Throwing in a coroutine does not reach the caller at the call: the error comes out where the
// task is awaited, which carries it through the hook into the sheet or the dialog.
QCoro::Task<> outcome(Outcome o) {
  switch (o) {
    case Outcome::ok:
      co_return;
    case Outcome::tooMany:
      throw ApiError(429, QStringLiteral("too_many"), QStringLiteral("요청이 너무 많아요"));
    case Outcome::refused:
      throw ApiError(403, QStringLiteral("forbidden"), QStringLiteral("할 수 없는 일이에요"));
    case Outcome::broken:
      // Not an ApiError, so there are no server words to show and the screens fall back on a
      // sentence of their own.
      throw std::runtime_error("socket gone");
  }
}

User person(qint64 id, QString nickname, QString username = QStringLiteral("squirrel")) {
  User u;
  u.id = id;
  u.nickname = std::move(nickname);
  u.username = std::move(username);
  return u;
}

// The hooks and the launched coroutines hold a pointer to this rig, so it must not move and must
// outlive them.
struct SheetRig {
  UiRig ui;
  QList<ReportArgs> reports;
  QList<qint64> blocks;
  int refreshes = 0;
  QStringList toasts;
  Outcome reportOutcome = Outcome::ok;
  Outcome blockOutcome = Outcome::ok;
  // Empty while the sheet is open, true once a report was sent, false when it was dismissed.
  std::optional<bool> result;
  std::shared_ptr<QPromise<void>> gate;  // holds the report's answer while set

  ReportHooks hooks() {
    ReportHooks h;
    h.report = [this](ReportArgs a) -> QCoro::Task<> {
      // Noted before the wait and before any failure, so reports still pending or refused are
      // counted too.
      reports.append(a);
      // The local copy keeps the promise alive through the wait, even if the member is changed
      // meanwhile.
      if (auto g = gate) co_await g->future();
      co_await outcome(reportOutcome);
    };
    h.block = [this](qint64 id) -> QCoro::Task<> {
      blocks.append(id);
      co_await outcome(blockOutcome);
    };
    h.refreshFriends = [this]() -> QCoro::Task<> {
      ++refreshes;
      co_return;
    };
    h.toast = [this](const QString& t) { toasts.append(t); };
    return h;
  }
  ReportSheet* open(QString conv = {}, QString kind = QStringLiteral("user"),
                    User who = person(7, QStringLiteral("다람쥐"))) {
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would be gone with the temporary lambda at the end of this
    // statement, with the sheet still open.
    launch([](SheetRig* self, ReportHooks h, QString c, QString k, User u) -> QCoro::Task<> {
      self->result = co_await report_sheet::showReportSheet(self->ui.page, h, u, c, k);
    }(this, hooks(), std::move(conv), std::move(kind), std::move(who)));
    ui.advance(400);
    // Null when no popup came up or it holds something else, so callers assert on it first.
    return ui.host->top() ? qobject_cast<ReportSheet*>(ui.host->top()->content()) : nullptr;
  }
};

}  // namespace

TEST(ReportSheet, SendWaitsForAReasonAndSendsTheFormAsFilled) {
  SheetRig rig;
  ReportSheet* sheet = rig.open(QStringLiteral("r12"), QStringLiteral("chat"));
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->blockBox()->isChecked()) << "blocking is proposed";
  sheet->note()->edit()->setFocus();
  // Blanks go in before and after the words, and the note that is sent must have lost both.
  QTest::keyClicks(sheet->note()->edit(), QStringLiteral("  "));
  commit(sheet->note()->edit(), QStringLiteral("욕을 했어요"));
  QTest::keyClicks(sheet->note()->edit(), QStringLiteral(" "));
  EXPECT_FALSE(sheet->sendButton()->isEnabled()) << "no reason, no send, whatever the note";
  rig.ui.clickOn(sheet->chips().at(3));
  rig.ui.clickOn(sheet->chips().at(3));
  EXPECT_EQ(sheet->reason(), QStringLiteral("spam")) << "a second tap keeps the reason";
  // The box starts checked, so one click clears it and the report must go out without a block.
  rig.ui.clickOn(sheet->blockBox());
  EXPECT_FALSE(sheet->block());
  rig.ui.clickOn(sheet->sendButton());
  rig.ui.advance(400);
  ASSERT_EQ(rig.reports.size(), 1);
  const ReportArgs& a = rig.reports.at(0);
  EXPECT_EQ(a.userId, 7);
  EXPECT_EQ(a.reason, QStringLiteral("spam"));
  EXPECT_EQ(a.kind, QStringLiteral("chat"));
  EXPECT_EQ(a.conv, QStringLiteral("r12"));
  EXPECT_EQ(a.note, QStringLiteral("욕을 했어요"));
  EXPECT_TRUE(rig.blocks.isEmpty());
  EXPECT_EQ(rig.result, std::optional<bool>(true));
  // The whole list is compared, so a second toast would fail here too.
  EXPECT_EQ(rig.toasts, QStringList{QStringLiteral("신고했어요. 확인 뒤 조치할게요")});
}

TEST(ReportSheet, Outcomes) {
  struct Case {
    const char* what;
    Outcome report, block;
    bool closed;
    const char* toast;
    int blocks, refreshes;
  };
  // The order of the steps shows in the counts. A report that fails stops everything: no block, no
  // refresh, and the sheet stays. A block that fails comes after the report went through, so the
  // sheet still closes with true, but the friends are not refreshed.
  const Case cases[] = {
      {"sent and blocked", Outcome::ok, Outcome::ok, true, "신고했고, 이 사람을 차단했어요", 1, 1},
      {"sent, the block refused: never said to be blocked", Outcome::ok, Outcome::refused, true,
       "신고했어요. 차단은 하지 못했어요", 1, 0},
      {"too many reports", Outcome::tooMany, Outcome::ok, false, "신고가 너무 잦아요. 잠시 뒤 다시 해 주세요",
       0, 0},
      {"another refusal: the server's words", Outcome::refused, Outcome::ok, false, "할 수 없는 일이에요", 0,
       0},
      {"no answer at all", Outcome::broken, Outcome::ok, false, "신고를 보내지 못했어요", 0, 0},
  };
  for (const Case& c : cases) {
    SheetRig rig;
    rig.reportOutcome = c.report;
    rig.blockOutcome = c.block;
    ReportSheet* sheet = rig.open();
    ASSERT_TRUE(sheet) << c.what;
    // Three blanks are sent as an empty note, yet after a failure the field must still hold them
    // as typed.
    QTest::keyClicks(sheet->note()->edit(), QStringLiteral("   "));
    rig.ui.clickOn(sheet->chips().at(0));
    rig.ui.clickOn(sheet->sendButton());
    rig.ui.advance(400);
    EXPECT_EQ(rig.toasts, QStringList{QString::fromUtf8(c.toast)}) << c.what;
    EXPECT_EQ(rig.blocks.size(), c.blocks) << c.what;
    EXPECT_EQ(rig.refreshes, c.refreshes) << c.what;
    ASSERT_EQ(rig.reports.size(), 1) << c.what;
    EXPECT_TRUE(rig.reports.at(0).note.isEmpty()) << "a note of blanks is no note";
    EXPECT_EQ(rig.reports.at(0).kind, QStringLiteral("user"));
    EXPECT_TRUE(rig.reports.at(0).conv.isEmpty());
    if (c.closed) {
      EXPECT_EQ(rig.result, std::optional<bool>(true)) << c.what;
    } else {
      // The awaited call has not returned, so result was never set; the checks below see that the
      // form kept its reason, note and block box.
      EXPECT_FALSE(rig.result.has_value()) << c.what << ": the sheet stays";
      EXPECT_FALSE(sheet->busy());
      EXPECT_EQ(sheet->reason(), QStringLiteral("abuse"));
      EXPECT_EQ(sheet->note()->text(), QStringLiteral("   "));
      EXPECT_TRUE(sheet->block());
      EXPECT_TRUE(sheet->sendButton()->isEnabled()) << "ready for another try";
    }
  }
}

TEST(ReportSheet, ASecondTapWhileSendingSendsNothingMore) {
  SheetRig rig;
  // The report hook waits on this promise, which holds the sheet between the tap and the answer
  // for as long as the test needs.
  rig.gate = std::make_shared<QPromise<void>>();
  rig.gate->start();
  ReportSheet* sheet = rig.open();
  ASSERT_TRUE(sheet);
  rig.ui.clickOn(sheet->chips().at(1));
  rig.ui.clickOn(sheet->sendButton());
  EXPECT_TRUE(sheet->busy());
  EXPECT_FALSE(sheet->sendButton()->isEnabled());
  rig.ui.clickOn(sheet->sendButton());
  EXPECT_EQ(rig.reports.size(), 1);
  (void)saveScreen(rig.ui.window, QStringLiteral("report_sheet_busy"));
  // Lets the waiting hook run on with the outcome ok; the sheet then gets time to finish.
  rig.gate->finish();
  rig.ui.advance(400);
  // Counted again after the answer, in case the second tap was merely put off and not dropped.
  EXPECT_EQ(rig.reports.size(), 1);
  EXPECT_EQ(rig.result, std::optional<bool>(true));
}

TEST(ReportSheet, DismissingGivesFalse) {
  SheetRig rig;
  ReportSheet* sheet = rig.open();
  ASSERT_TRUE(sheet);
  // With a reason chosen the sheet is ready to send, so the empty report list below shows that
  // dismissing sends nothing.
  rig.ui.clickOn(sheet->chips().at(0));
  (void)saveScreen(rig.ui.window, QStringLiteral("report_sheet"));
  rig.ui.host->top()->maybeClose();
  rig.ui.advance(400);
  EXPECT_EQ(rig.result, std::optional<bool>(false));
  EXPECT_TRUE(rig.reports.isEmpty());
}

// The note is optional, as its field says: nothing on the sheet asks for it, and a report goes without it.
TEST(ReportSheet, TheNoteIsOptionalAndTheSheetSaysNothingElse) {
  SheetRig rig;
  ReportSheet* sheet = rig.open();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->note()->edit()->placeholderText().endsWith(QStringLiteral("(선택)")));
  for (const QLabel* b : sheet->findChildren<QLabel*>())
    EXPECT_FALSE(b->text().contains(QStringLiteral("꼭"))) << b->text().toStdString();
  rig.ui.clickOn(sheet->chips().at(0));
  rig.ui.clickOn(sheet->sendButton());
  rig.ui.advance(400);
  ASSERT_EQ(rig.reports.size(), 1);
  // A null and an empty QString compare equal, so either passes.
  EXPECT_EQ(rig.reports.at(0).note, QString());
  EXPECT_EQ(rig.result, std::optional<bool>(true));
}

TEST(BlockDialog, AsksThenBlocks) {
  struct Case {
    const char* what;
    User user;
    int answer;  // the action's index: 0 "아니요", 1 "차단"; -1 dismissed, -2 a bare Enter
    Outcome block;
    bool result;
    const char* toast;  // "" for none
  };
  // Only answer 1 may reach the block hook. A refused or broken block has still been called once,
  // but gives false, just as a no does.
  const Case cases[] = {
      {"no", person(7, QStringLiteral("다람쥐")), 0, Outcome::ok, false, ""},
      {"dismissed", person(7, QStringLiteral("다람쥐")), -1, Outcome::ok, false, ""},
      {"a bare Enter answers no", person(7, QStringLiteral("다람쥐")), -2, Outcome::ok, false, ""},
      {"yes", person(7, QStringLiteral("다람쥐")), 1, Outcome::ok, true, "다람쥐 님을 차단했어요"},
      {"no nickname: the user name", person(7, QString(), QStringLiteral("squirrel")), 1, Outcome::ok, true,
       "squirrel 님을 차단했어요"},
      {"refused", person(7, QStringLiteral("다람쥐")), 1, Outcome::refused, false, "할 수 없는 일이에요"},
      {"broken", person(7, QStringLiteral("다람쥐")), 1, Outcome::broken, false, "차단하지 못했어요"},
  };
  for (const Case& c : cases) {
    SheetRig rig;
    rig.blockOutcome = c.block;
    // This call does not go through open, so it has its own answer, written through the pointer
    // handed to the coroutine.
    std::optional<bool> result;
    launch([](SheetRig* self, ReportHooks h, User u, std::optional<bool>* out) -> QCoro::Task<> {
      *out = co_await report_sheet::showBlockDialog(self->ui.page, h, u);
    }(&rig, rig.hooks(), c.user, &result));
    rig.ui.advance(400);
    auto* box = qobject_cast<DialogBox*>(rig.ui.host->top()->content());
    ASSERT_TRUE(box) << c.what;
    QStringList texts;
    for (QLabel* l : box->findChildren<QLabel*>())
      texts << l->text();
    // The question uses displayName(), so the person without a nickname is asked about as
    // "squirrel".
    EXPECT_TRUE(texts.contains(c.user.displayName() + QStringLiteral(" 님을 차단할까요?"))) << c.what;
    // Tested before the negative case, which would otherwise take -2 as a dismissal.
    if (c.answer == -2)
      rig.ui.key(Qt::Key_Return);
    else if (c.answer < 0)
      rig.ui.host->top()->maybeClose();
    else
      rig.ui.clickOn(box->action(c.answer));
    rig.ui.advance(400);
    EXPECT_EQ(result, std::optional<bool>(c.result)) << c.what;
    EXPECT_EQ(rig.blocks.size(), c.answer == 1 ? 1 : 0) << c.what;
    // Joined, no toast gives "" and matches the empty want, while two toasts would show a bar and
    // fail.
    EXPECT_EQ(rig.toasts.join(u'|'), QString::fromUtf8(c.toast)) << c.what;
  }
}

// A name without blanks, as long as the server may send: the sheet keeps the window's width with its
// title on wrapped lines, and the question before a block keeps its buttons in the window.
TEST(ReportSheet, ALongNameWithoutBlanksKeepsTheSheetAndTheQuestionInTheWindow) {
  // Sixty-four wide letters with no blank give word wrapping no place to break.
  const User longName = person(7, QString(64, u'W'), QString(20, u'w'));
  // Maps the widget's corner into the window and asks for the whole rectangle, so a button that
  // sticks out by one pixel fails.
  const auto inWindow = [](QWidget* w, QWidget* window) {
    return window->rect().contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
  };
  SheetRig rig;
  // Resized before the sheet opens, so it is laid out for this width from the start.
  rig.ui.window.resize(480, 640);
  ReportSheet* sheet = rig.open({}, QStringLiteral("user"), longName);
  ASSERT_TRUE(sheet);
  EXPECT_LE(sheet->width(), rig.ui.window.width());
  EXPECT_TRUE(inWindow(sheet->sendButton(), &rig.ui.window));
  (void)saveScreen(rig.ui.window, QStringLiteral("report_sheet_long_name"));
  // The sheet has to be gone before the question is opened, since the dialog is looked up as the
  // topmost popup.
  rig.ui.host->top()->maybeClose();
  rig.ui.advance(400);

  launch([](SheetRig* self, ReportHooks h, User u) -> QCoro::Task<> {
    // The answer is dropped: only the place of the buttons matters here.
    co_await report_sheet::showBlockDialog(self->ui.page, h, u);
  }(&rig, rig.hooks(), longName));
  rig.ui.advance(400);
  auto* box = qobject_cast<DialogBox*>(rig.ui.host->top()->content());
  ASSERT_TRUE(box);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(inWindow(box->action(i), &rig.ui.window)) << box->action(i)->text().toStdString();
  (void)saveScreen(rig.ui.window, QStringLiteral("block_dialog_long_name"));
}
