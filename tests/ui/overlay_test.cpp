// The overlay host: sheets, dialogs and menus awaited to their results, refused closes, Esc and taps
// beside a popup, the popup count, the confirm and text questions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "tests/support/capture.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

// A sheet body with two buttons that close it with their numbers.
QWidget* numbers(QPushButton** one, QPushButton** two) {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  *one = new QPushButton(QStringLiteral("1"), body);
  *two = new QPushButton(QStringLiteral("2"), body);
  // Each button's label doubles as its result: a click on "2" parses the text and finishes the
  // popup with the int 2.
  for (QPushButton* b : {*one, *two}) {
    col->addWidget(b);
    // The popup is looked up at the click, since the body has no popup yet while this function
    // builds it; the caller hands it to openSheet or openDialog afterwards.
    QObject::connect(b, &QPushButton::clicked, b, [b] { Popup::of(b)->finish(b->text().toInt()); });
  }
  return body;
}

// Turns the popup's std::any result into an int. A popup dismissed without one gives -1, which
// neither button can produce, so a test can tell a dismissal from a choice.
QCoro::Task<int> awaitNumber(Popup* p) {
  const std::any r = co_await p->result();
  co_return resultAs<int>(r).value_or(-1);
}

}  // namespace

TEST(OverlayHost, ASheetIsAwaitedToItsResult) {
  UiRig rig;
  QSignalSpy counts(rig.host, &OverlayHost::popupCountChanged);
  QPushButton *one, *two;
  Popup* sheet = rig.host->openSheet(numbers(&one, &two));
  // The wait starts before anything is clicked, so the result has to wake a coroutine that is
  // already suspended on the popup.
  Captured<int> result(awaitNumber(sheet));
  rig.advance(400);  // slid in
  EXPECT_EQ(rig.host->popupCount(), 1);
  // QRect::bottom() is top + height - 1, so in a host 600 high a sheet touching the edge has its
  // bottom at 599.
  EXPECT_EQ(sheet->frameRect().bottom(), rig.host->height() - 1) << "stands on the bottom edge";
  EXPECT_FALSE(result.done());

  rig.clickOn(two);
  ASSERT_TRUE(result.done());
  EXPECT_EQ(result.get(), 2);
  // Checked before the clock moves on: the count drops when the popup is finished, not when it has
  // slid out.
  EXPECT_EQ(rig.host->popupCount(), 0);
  // One signal for the opening, carrying 1, and one for the closing, carrying 0; a third would
  // mean the slide or the result had changed the count again.
  ASSERT_EQ(counts.size(), 2);
  EXPECT_EQ(counts[0][0].toInt(), 1);
  EXPECT_EQ(counts[1][0].toInt(), 0);
  // QPointer turns null when its object is destroyed, which is how the deletion is seen. It has to
  // be made while the sheet still exists, so it comes before the slide out is run.
  QPointer<Popup> gone(sheet);
  rig.advance(400);  // slid out
  EXPECT_FALSE(gone);
}

// Each way out gets a rig of its own, because the first dismissal uses up the sheet. Both must
// reach the waiter as an empty result, which awaitNumber turns into -1.
TEST(OverlayHost, EscAndATapBesideDismissWithNoResult) {
  for (const bool byEsc : {true, false}) {
    UiRig rig;
    QPushButton *one, *two;
    Popup* sheet = rig.host->openSheet(numbers(&one, &two));
    Captured<int> result(awaitNumber(sheet));
    rig.advance(400);
    if (byEsc)
      rig.key(Qt::Key_Escape);
    else
      rig.clickAt(QPoint(200, 20));  // on the dimmed page above the sheet
    ASSERT_TRUE(result.done()) << byEsc;
    EXPECT_EQ(result.get(), -1);
  }
}

TEST(OverlayHost, ARefusedCloseKeepsThePopupOpen) {
  UiRig rig;
  bool allow = false;
  QPushButton *one, *two;
  Popup* dialog = rig.host->openDialog(numbers(&one, &two));
  // The guard holds allow by reference, so setting it further down changes the answer of this same
  // guard without installing another.
  dialog->setCloseGuard([&] { return allow; });
  Captured<int> result(awaitNumber(dialog));
  rig.advance(200);

  rig.key(Qt::Key_Escape);
  rig.clickAt(QPoint(10, 10));
  // A close asked for by code, with a result in hand, goes through the guard as well: it reports
  // false and the 7 does not reach the waiter.
  EXPECT_FALSE(dialog->maybeClose(7));
  EXPECT_FALSE(result.done());
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_EQ(rig.host->popupCount(), 1);

  allow = true;
  rig.key(Qt::Key_Escape);
  ASSERT_TRUE(result.done());
  // An answer of -1 and not 7 shows that the result offered in the refused close was not kept for
  // the later one.
  EXPECT_EQ(result.get(), -1);
}

TEST(OverlayHost, AnUndismissibleDialogClosesOnlyThroughItsActions) {
  UiRig rig;
  DialogArgs args;
  args.title = QStringLiteral("운영자 경고");
  DialogAction ok;
  ok.label = QStringLiteral("확인했어요");
  ok.filled = true;
  ok.result = QStringLiteral("ok");
  args.actions = {ok};
  args.dismissible = false;
  Captured<std::any> result(dialogs::show(rig.page, args));
  rig.advance(200);
  rig.key(Qt::Key_Escape);
  rig.clickAt(QPoint(5, 5));
  EXPECT_FALSE(result.done());
  // The dialog has a single action and it is filled, which makes it a PaperButton; the plain
  // actions in the other tests are looked up as TextButton.
  auto* box = rig.host->top()->content()->findChild<PaperButton*>();
  ASSERT_TRUE(box);
  rig.clickOn(box);
  ASSERT_TRUE(result.done());
  EXPECT_EQ(resultAs<QString>(result.get()), QStringLiteral("ok"));
}

TEST(OverlayHost, PopupsStackAndTheCountFollowsThem) {
  UiRig rig;
  QPushButton *a1, *a2, *b1, *b2;
  Popup* sheet = rig.host->openSheet(numbers(&a1, &a2));
  Popup* dialog = rig.host->openDialog(numbers(&b1, &b2));
  // The menu hangs from a button of the sheet, the lowest popup, yet it must still come out on top
  // of the dialog opened after that sheet.
  Popup* menu = rig.host->openMenu(a1, {MenuEntry{QStringLiteral("신고하기"), QStringLiteral("report")}});
  EXPECT_EQ(rig.host->popupCount(), 3);
  EXPECT_EQ(rig.host->top(), menu);
  rig.advance(300);
  rig.key(Qt::Key_Escape);  // the top one only
  EXPECT_EQ(rig.host->popupCount(), 2);
  EXPECT_TRUE(dialog->isOpen() && sheet->isOpen());
  // Finishing the dialog takes only the dialog away: the count goes from 2 to 1 and the sheet
  // beneath stays open.
  rig.clickOn(b1);
  EXPECT_EQ(rig.host->popupCount(), 1);
  EXPECT_TRUE(sheet->isOpen());
}

TEST(OverlayHost, AMenuAnswersTheChosenValue) {
  UiRig rig;
  auto* anchor = new QPushButton(QStringLiteral("⋮"), rig.page);
  anchor->setGeometry(340, 10, 40, 40);
  Popup* menu =
      rig.host->openMenu(anchor, {MenuEntry{QStringLiteral("신고하기"), QStringLiteral("report")},
                                  MenuEntry{QStringLiteral("차단하기"), QStringLiteral("block"), true}});
  // The menu is passed as a parameter, not captured. A coroutine keeps its parameters in its own
  // frame, while captures live in the lambda object, a temporary that is gone at the end of this
  // statement, before the menu is answered.
  Captured<std::any> result([](Popup* p) -> QCoro::Task<std::any> { co_return co_await p->result(); }(menu));
  rig.advance(200);
  EXPECT_LE(menu->frameRect().right(), rig.host->width()) << "kept inside the window";
  // The anchor starts at y 10 and is 40 high, so it covers rows 10 to 49 and 50 is the first row
  // below it.
  EXPECT_GE(menu->frameRect().top(), 50) << "under its anchor";
  const auto rows = menu->content()->findChildren<QAbstractButton*>();
  ASSERT_EQ(rows.size(), 2);
  rig.clickOn(rows[1]);
  ASSERT_TRUE(result.done());
  EXPECT_EQ(resultAs<QString>(result.get()), QStringLiteral("block"));
}

TEST(OverlayHost, AWaiterHearsNothingWhenTheHostGoesAway) {
  auto rig = std::make_unique<UiRig>();
  QPushButton *one, *two;
  Captured<int> result(awaitNumber(rig->host->openSheet(numbers(&one, &two))));
  // Destroys the host with the sheet still open. The buttons and the sheet dangle from here on, so
  // only the captured result may be used.
  rig.reset();
  UiRig::settle();
  // The waiter is not left suspended for ever: it resumes with an empty result, the same -1 a
  // dismissal gives.
  ASSERT_TRUE(result.done());
  EXPECT_EQ(result.get(), -1);
}

TEST(Confirm, YesOnlyThroughTheYesButton) {
  enum How { yes, no, esc, beside };
  // Four rounds, each with a new dialog, and exactly one of the ifs below acts in each. Dismissal
  // by Esc or by a tap beside must come out as a plain false, just like the no button.
  for (How how : {yes, no, esc, beside}) {
    UiRig rig;
    Captured<bool> answer(
        dialogs::confirm(rig.page, {.title = QStringLiteral("민지 님을 친구에서 뺄까요?"),
                                    .text = QStringLiteral("같이 있는 방에서는 그대로예요."),
                                    .no = QStringLiteral("아니요"),
                                    .yes = QStringLiteral("빼기"),
                                    .destructive = true}));
    rig.advance(200);
    const auto buttons = rig.host->top()->content()->findChildren<TextButton*>();
    ASSERT_EQ(buttons.size(), 2);
    TextButton* noButton = buttons[0];
    TextButton* yesButton = buttons[1];
    EXPECT_EQ(yesButton->text(), QStringLiteral("빼기"));
    EXPECT_EQ(yesButton->colour(), pal::danger) << "a destructive yes is red";
    EXPECT_NE(noButton->colour(), pal::danger);
    // Both positions are mapped to the window, because a widget's own x counts from its parent and
    // the two would not be comparable if the parents differed.
    EXPECT_GT(yesButton->mapTo(&rig.window, QPoint()).x(), noButton->mapTo(&rig.window, QPoint()).x())
        << "yes stands after no";
    if (how == yes) rig.clickOn(yesButton);
    if (how == no) rig.clickOn(noButton);
    if (how == esc) rig.key(Qt::Key_Escape);
    if (how == beside) rig.clickAt(QPoint(3, 3));
    ASSERT_TRUE(answer.done()) << how;
    EXPECT_EQ(answer.get(), how == yes) << how;
  }
}

// Enter, from the main keys or the keypad, answers as the button in focus would, else as the dialog's
// default: yes for an ordinary question, no for a destructive one, whose yes only a click or the focus
// presses.
TEST(Confirm, EnterPressesTheFocusedButtonElseTheDefault) {
  // Where the focus is put before the key: none leaves it wherever the opened dialog has it.
  enum Focus { none, onNo, onYes };
  struct Case {
    const char* name;
    bool destructive;
    Focus focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool answer;
  };
  const Case cases[] = {
      {"ordinary, Enter", false, none, Qt::Key_Return, {}, true},
      {"ordinary, the keypad's Enter", false, none, Qt::Key_Enter, Qt::KeypadModifier, true},
      {"ordinary, no in focus", false, onNo, Qt::Key_Return, {}, false},
      {"ordinary, no in focus, the keypad's Enter", false, onNo, Qt::Key_Enter, Qt::KeypadModifier, false},
      {"destructive, Enter", true, none, Qt::Key_Return, {}, false},
      {"destructive, the keypad's Enter", true, none, Qt::Key_Enter, Qt::KeypadModifier, false},
      {"destructive, yes in focus", true, onYes, Qt::Key_Return, {}, true},
      {"destructive, yes in focus, the keypad's Enter", true, onYes, Qt::Key_Enter, Qt::KeypadModifier, true},
  };
  for (const Case& c : cases) {
    UiRig rig;
    dialogs::ConfirmArgs args;
    args.title = QStringLiteral("방에서 나갈까요?");
    args.no = QStringLiteral("아니요");
    args.yes = QStringLiteral("나가기");
    args.destructive = c.destructive;
    Captured<bool> answer(dialogs::confirm(rig.page, args));
    rig.advance(200);
    const auto buttons = rig.host->top()->content()->findChildren<TextButton*>();
    ASSERT_EQ(buttons.size(), 2);
    auto* box = qobject_cast<DialogBox*>(rig.host->top()->content());
    ASSERT_NE(box, nullptr);
    // The buttons come in the order no, yes. The default is checked apart from the key presses, so
    // a failure shows whether the choice of default or the handling of Enter is at fault.
    EXPECT_EQ(box->defaultButton(), c.destructive ? buttons[0] : buttons[1]) << c.name;
    if (c.focus == onNo) buttons[0]->setFocus();
    if (c.focus == onYes) buttons[1]->setFocus();
    // The key goes to the widget in focus, as a real one would, or to the window when nothing has
    // the focus, since keyClick needs a widget to send to.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &rig.window, c.key, c.modifiers);
    UiRig::settle();
    ASSERT_TRUE(answer.done()) << c.name;
    EXPECT_EQ(answer.get(), c.answer) << c.name;
  }
}

// A dialog whose named default is a danger action has none: a bare Enter presses nothing, and does not
// reach the page beneath.
TEST(Dialogs, ADangerActionIsNeverPressedByABareEnter) {
  UiRig rig;
  int pageKeys = 0;
  // Counts the key presses that arrive at the watched object. Returning false lets each event
  // carry on, so watching does not alter what the page does with it.
  struct Count : QObject {
    int* n;
    explicit Count(int* n_) : n(n_) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++*n;
      return false;
    }
  } counter(&pageKeys);
  // Installed before the dialog opens, so a key that slipped through to the page at any point
  // would be counted.
  rig.page->installEventFilter(&counter);
  DialogArgs args;
  args.title = QStringLiteral("차단할까요?");
  DialogAction no, block;
  no.label = QStringLiteral("아니요");
  no.result = false;
  block.label = QStringLiteral("차단");
  block.result = true;
  block.danger = true;
  args.actions = {no, block};
  Captured<std::any> answer(dialogs::show(rig.page, args));
  rig.advance(200);
  EXPECT_EQ(static_cast<DialogBox*>(rig.host->top()->content())->defaultButton(), nullptr);
  rig.key(Qt::Key_Return);
  EXPECT_FALSE(answer.done());
  EXPECT_EQ(pageKeys, 0);
  (void)saveScreen(rig.window, QStringLiteral("dialog-danger-no-default"));
  // With no default, the danger action is still reachable by a click; index 1 is block, as the
  // buttons follow the order of args.actions.
  rig.clickOn(rig.host->top()->content()->findChildren<TextButton*>()[1]);
  ASSERT_TRUE(answer.done());
  EXPECT_EQ(resultAs<bool>(answer.get()), true);
}

TEST(Confirm, AnOrdinaryYesIsNotRed) {
  UiRig rig;
  dialogs::ConfirmArgs args;
  args.title = QStringLiteral("알림을 켜 둘까요?");
  args.no = QStringLiteral("나중에");
  args.yes = QStringLiteral("켜기");
  Captured<bool> answer(dialogs::confirm(rig.page, args));
  // The buttons are looked up without advancing the clock: they and their colours are there as
  // soon as the question opens. destructive is left unset, which must mean an ordinary yes.
  const auto buttons = rig.host->top()->content()->findChildren<TextButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_NE(buttons[1]->colour(), pal::danger);
}

TEST(AskText, KoreanThroughTheInputMethodWithinTheLimit) {
  UiRig rig;
  dialogs::AskTextArgs args;
  args.title = QStringLiteral("친구에게 보일 이름");
  args.initial = QStringLiteral("냥");
  args.maxChars = 4;
  args.ok = QStringLiteral("저장");
  Captured<std::optional<QString>> answer(dialogs::askText(rig.page, args));
  rig.advance(200);
  auto* field = rig.host->top()->content()->findChild<TextField*>();
  ASSERT_TRUE(field);
  QLineEdit* edit = field->edit();
  EXPECT_TRUE(edit->hasFocus()) << "the field takes the focus at once";
  // The cursor is put after the initial 냥, so that what is committed follows it and the expected
  // text does not depend on where the focus left the cursor.
  edit->setCursorPosition(int(edit->text().size()));
  // Each compose call replaces the syllable in progress, ㅇ and then 이, as an input method does;
  // nothing enters the text until commit.
  compose(edit, QStringLiteral("ㅇ"));
  compose(edit, QStringLiteral("이"));
  EXPECT_EQ(field->counterText(), QStringLiteral("1/4")) << "a syllable being composed is not counted yet";
  commit(edit, QStringLiteral("이"));
  // Two characters in one commit fill the limit exactly: 냥, 이, 가 and 좋 make 4 of 4.
  commit(edit, QStringLiteral("가좋"));
  EXPECT_EQ(field->text(), QStringLiteral("냥이가좋"));
  EXPECT_EQ(field->counterText(), QStringLiteral("4/4"));
  commit(edit, QStringLiteral("아"));
  EXPECT_EQ(field->text(), QStringLiteral("냥이가좋")) << "the fifth character cannot be typed";
  rig.key(Qt::Key_Return);
  ASSERT_TRUE(answer.done());
  EXPECT_EQ(answer.get(), std::optional<QString>(QStringLiteral("냥이가좋")));
}

// The field starts with text in it, so an empty optional shows that leaving the dialog drops the
// text and does not hand back the initial name.
TEST(AskText, CancelAndDismissalGiveNothing) {
  for (const bool cancel : {true, false}) {
    UiRig rig;
    dialogs::AskTextArgs args;
    args.title = QStringLiteral("레이어 이름");
    args.initial = QStringLiteral("레이어 1");
    Captured<std::optional<QString>> answer(dialogs::askText(rig.page, args));
    rig.advance(200);
    if (cancel)
      rig.clickOn(rig.host->top()->content()->findChildren<TextButton*>()[0]);
    else
      rig.key(Qt::Key_Escape);
    ASSERT_TRUE(answer.done());
    EXPECT_FALSE(answer.get().has_value());
  }
}

TEST(Dialogs, OtherPeoplesTextStaysPlain) {
  UiRig rig;
  DialogArgs args;
  args.title = QStringLiteral("<img src=x> 님을 차단할까요?");
  args.text = QStringLiteral("<b>굵게</b>");
  dialogs::open(rig.page, args);
  const auto labels = rig.host->top()->content()->findChildren<QLabel*>();
  QStringList texts;
  for (QLabel* l : labels) {
    // A QLabel left at its default, Qt::AutoText, would render these strings as rich text, since
    // both look like markup; PlainText shows the tags as typed.
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    texts << l->text();
  }
  EXPECT_TRUE(texts.contains(args.title));
  EXPECT_TRUE(texts.contains(args.text));
}

TEST(Dialogs, ABusyActionWorksInsideTheDialogAndShowsARefusalThere) {
  UiRig rig;
  DialogArgs args;
  args.title = QStringLiteral("방 만들기");
  DialogAction make;
  make.label = QStringLiteral("만들기");
  make.filled = true;
  int taps = 0;
  // The dialog is not open yet when this is written, so the handler finds the box through the host
  // at the tap. It sets the error but finishes nothing, which is why the popup must still be open
  // afterwards.
  make.onTap = [&] {
    ++taps;
    auto* box = static_cast<DialogBox*>(rig.host->top()->content());
    static_cast<PaperButton*>(box->action(0))->setBusy(true);
    box->setError(QStringLiteral("이미 있는 이름이에요"));
  };
  args.actions = {make};
  Popup* p = dialogs::open(rig.page, args);
  rig.advance(200);
  auto* box = static_cast<DialogBox*>(p->content());
  rig.clickOn(box->action(0));
  // The first click made the action busy, so this one must not run the handler again and taps
  // stays at 1.
  rig.clickOn(box->action(0));
  EXPECT_EQ(taps, 1) << "a busy action ignores taps";
  EXPECT_TRUE(p->isOpen());
  EXPECT_EQ(box->error(), QStringLiteral("이미 있는 이름이에요"));
}
