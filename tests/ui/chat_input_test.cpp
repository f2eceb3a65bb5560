// The message field as a person types into it: Enter sends, Shift+Enter breaks the line, a Korean syllable
// still being composed is sent with the rest, the limits hold, and a bar that may not send rests.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/ui/chat_input.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

struct BarRig {
  UiRig ui{QSize(400, 200)};
  ChatInputBar* bar;
  QStringList sent;
  QStringList changes;
  int toggles = 0;

  BarRig() {
    auto* box = new QVBoxLayout(ui.page);
    box->setContentsMargins(0, 0, 0, 0);
    box->addStretch(1);
    bar = new ChatInputBar(ui.rt.clock, ui.page);
    box->addWidget(bar);
    // As the screen does: what went is cleared from the field.
    bar->onSend = [this] {
      sent.append(bar->text());
      bar->clear();
    };
    bar->onChanged = [this](const QString& t) { changes.append(t); };
    bar->onToggleQuick = [this] { ++toggles; };
    bar->edit()->setFocus();
    UiRig::settle();
  }
  ChatEdit* edit() const { return bar->edit(); }
  // Korean arrives as the input method's commits, one syllable at a time; the rest as key presses.
  void type(const QString& text) {
    for (QChar c : text) {
      if (c.unicode() < 0x80)
        QTest::keyClick(edit(), c.toLatin1());
      else
        commit(edit(), QString(c));
    }
    UiRig::settle();
  }
  void press(Qt::Key key, Qt::KeyboardModifiers mods = {}, bool repeat = false) {
    QKeyEvent down(QEvent::KeyPress, key, mods, QString(), repeat);
    QApplication::sendEvent(edit(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, QString(), repeat);
    QApplication::sendEvent(edit(), &up);
    UiRig::settle();
  }
};

}  // namespace

TEST(ChatInput, EnterRules) {
  struct Case {
    const char* what;
    const char* typed;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool repeat;
    int sends;
    const char* left;  // the field afterwards
  };
  const Case cases[] = {
      {"Enter on nothing", "", Qt::Key_Return, {}, false, 0, ""},
      {"Enter on blanks: no send, no line break", "   ", Qt::Key_Return, {}, false, 0, "   "},
      {"Enter sends", "안녕", Qt::Key_Return, {}, false, 1, ""},
      {"the keypad's Enter sends", "안녕", Qt::Key_Enter, Qt::KeypadModifier, false, 1, ""},
      {"Shift+Enter breaks the line", "안녕", Qt::Key_Return, Qt::ShiftModifier, false, 0, "안녕\n"},
      {"an auto-repeat sends nothing", "안녕", Qt::Key_Return, {}, true, 0, "안녕"},
  };
  for (const Case& c : cases) {
    BarRig rig;
    rig.type(QString::fromUtf8(c.typed));
    rig.press(c.key, c.mods, c.repeat);
    EXPECT_EQ(rig.sent.size(), c.sends) << c.what;
    EXPECT_EQ(rig.bar->text(), QString::fromUtf8(c.left)) << c.what;
  }
  // Control+Enter is the field's own: it sends nothing.
  BarRig rig;
  rig.type(QStringLiteral("안녕"));
  rig.press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(rig.sent.isEmpty());
}

TEST(ChatInput, EnterWhileComposingSendsTheWholeTextOnceTheSyllableIsCommitted) {
  BarRig rig;
  rig.type(QStringLiteral("안녕하"));
  compose(rig.edit(), QStringLiteral("세"));
  EXPECT_TRUE(rig.edit()->composing());
  rig.press(Qt::Key_Return);
  EXPECT_TRUE(rig.sent.isEmpty()) << "nothing goes before the commit";
  rig.ui.advance(50);
  commit(rig.edit(), QStringLiteral("세"));
  UiRig::settle();
  EXPECT_EQ(rig.sent, QStringList{QStringLiteral("안녕하세")});
  EXPECT_TRUE(rig.bar->text().isEmpty());
  rig.ui.advance(1000);
  commit(rig.edit(), QString());
  EXPECT_EQ(rig.sent.size(), 1) << "sent once";
}

TEST(ChatInput, ACommitLongAfterTheEnterOnlyForgetsIt) {
  BarRig rig;
  rig.type(QStringLiteral("안녕하"));
  compose(rig.edit(), QStringLiteral("세"));
  rig.press(Qt::Key_Return);
  rig.ui.advance(ChatEdit::kCommitWindowMs + 100);
  commit(rig.edit(), QStringLiteral("세"));
  UiRig::settle();
  EXPECT_TRUE(rig.sent.isEmpty());
  EXPECT_EQ(rig.bar->text(), QStringLiteral("안녕하세"));
  rig.press(Qt::Key_Return);
  EXPECT_EQ(rig.sent, QStringList{QStringLiteral("안녕하세")});
}

TEST(ChatInput, TheSendButtonCommitsTheSyllableFirst) {
  BarRig rig;
  rig.type(QStringLiteral("안녕하"));
  compose(rig.edit(), QStringLiteral("세요"));
  rig.ui.clickOn(rig.bar->sendButton());
  EXPECT_EQ(rig.sent, QStringList{QStringLiteral("안녕하세요")});
  EXPECT_FALSE(rig.edit()->composing());
}

TEST(ChatInput, LimitsAndLines) {
  BarRig rig;
  rig.edit()->setPlainText(QString(ChatEdit::kMaxChars, u'가'));
  rig.type(QStringLiteral("나"));
  EXPECT_EQ(rig.bar->text().size(), ChatEdit::kMaxChars) << "the 2001st character cannot be typed";

  BarRig lines;
  int fiveLines = 0;
  for (int i = 1; i <= 7; ++i) {
    lines.type(QStringLiteral("줄 %1").arg(i));
    if (i < 7) lines.press(Qt::Key_Return, Qt::ShiftModifier);
    if (i == 5) fiveLines = lines.edit()->height();
  }
  EXPECT_EQ(lines.edit()->shownLines(), ChatEdit::kMaxLines);
  EXPECT_EQ(lines.edit()->height(), fiveLines) << "past five lines the field scrolls";
  EXPECT_GT(lines.edit()->verticalScrollBar()->maximum(), 0);
}

// The field is as high as its text, one to five lines, and scrolls only beyond: whether the text was
// pasted as one long paragraph or typed line by line, nothing is scrolled out of view while the field
// still has room below.
TEST(ChatInput, TheFieldGrowsWithItsLinesUpToFive) {
  struct Case {
    const char* what;
    int paragraphLines;  // a pasted paragraph this many field widths long; 0 for typed lines
    int typedLines;
    int high;       // lines the field is high
    int firstLine;  // the first line in view; -1: scrolled to the end, the last line at the bottom
  };
  const Case cases[] = {
      {"a pasted paragraph wraps into three lines", 3, 0, 3, 0},
      {"three typed lines", 0, 3, 3, 0},
      {"five typed lines", 0, 5, 5, 0},
      {"six typed lines scroll by one", 0, 6, 5, 1},
      {"a pasted paragraph of seven lines scrolls to its end", 7, 0, 5, -1},
  };
  for (const Case& c : cases) {
    BarRig rig;
    const int oneLine = rig.edit()->height();
    // A line as laid out: the font's height rounded up, a little more than the font's line spacing.
    const double spacing = rig.edit()->document()->firstBlock().layout()->lineAt(0).height();
    if (c.paragraphLines > 0) {
      // Words of one width, enough for half a line short of the lines wanted.
      const QFontMetricsF fm(rig.edit()->font());
      const double wrapAt = rig.edit()->viewport()->width() - 2 * rig.edit()->document()->documentMargin();
      QString text;
      while (fm.horizontalAdvance(text) < (c.paragraphLines - 0.5) * wrapAt)
        text += QStringLiteral("가나다라 ");
      QGuiApplication::clipboard()->setText(text.trimmed());
      rig.press(Qt::Key_V, Qt::ControlModifier);
      ASSERT_EQ(rig.bar->text(), text.trimmed()) << c.what;
    }
    for (int i = 1; i <= c.typedLines; ++i) {
      if (i > 1) rig.press(Qt::Key_Return, Qt::ShiftModifier);
      rig.type(QStringLiteral("line %1").arg(i));
    }
    UiRig::settle();
    EXPECT_NEAR(rig.edit()->height(), oneLine + (c.high - 1) * spacing, 1.5) << c.what;
    const QScrollBar* bar = rig.edit()->verticalScrollBar();
    if (c.firstLine >= 0) {
      EXPECT_EQ(bar->value(), c.firstLine) << c.what;
    } else {
      EXPECT_GT(bar->value(), 0) << c.what;
      EXPECT_EQ(bar->value(), bar->maximum()) << c.what;
    }
    // The line with the cursor is in view.
    const QRect cursor = rig.edit()->cursorRect();
    EXPECT_GE(cursor.top(), 0) << c.what;
    EXPECT_LE(cursor.bottom(), rig.edit()->viewport()->height()) << c.what;
  }
}

// Scrolled to its end, a field of six lines or more shows its last five: the last line on the field's last
// visible line, no empty one under it.
TEST(ChatInput, ScrolledToItsEndTheFieldShowsTheLastFiveLines) {
  struct Case {
    const char* what;
    int lines;
    bool pasted;  // one paragraph wrapping into about that many lines
  };
  const Case cases[] = {
      {"six typed lines", 6, false},
      {"nine typed lines", 9, false},
      {"a pasted paragraph of seven lines", 7, true},
  };
  for (const Case& c : cases) {
    BarRig rig;
    if (c.pasted) {
      const QFontMetricsF fm(rig.edit()->font());
      const double wrapAt = rig.edit()->viewport()->width() - 2 * rig.edit()->document()->documentMargin();
      QString text;
      while (fm.horizontalAdvance(text) < (c.lines - 0.5) * wrapAt)
        text += QStringLiteral("가나다라 ");
      QGuiApplication::clipboard()->setText(text.trimmed());
      rig.press(Qt::Key_V, Qt::ControlModifier);
    } else {
      for (int i = 1; i <= c.lines; ++i) {
        if (i > 1) rig.press(Qt::Key_Return, Qt::ShiftModifier);
        rig.type(QStringLiteral("line %1").arg(i));
      }
    }
    UiRig::settle();
    const int lines = rig.edit()->textLines();
    ASSERT_GT(lines, ChatEdit::kMaxLines) << c.what;
    QScrollBar* bar = rig.edit()->verticalScrollBar();
    bar->setValue(bar->maximum());
    UiRig::settle();
    EXPECT_EQ(bar->value(), lines - ChatEdit::kMaxLines) << c.what << ": the first line in view";
    // The cursor stands at the end of the last line.
    const QRect cursor = rig.edit()->cursorRect();
    const int below = rig.edit()->viewport()->height() - 1 - cursor.bottom();
    EXPECT_GE(below, 0) << c.what;
    EXPECT_LT(below, cursor.height()) << c.what << ": no empty line under the last";
  }
}

TEST(ChatInput, EveryEditIsATypingNoticeAndTheSendButtonFollowsTheText) {
  BarRig rig;
  EXPECT_FALSE(rig.bar->canSend());
  rig.type(QStringLiteral("하이"));
  EXPECT_EQ(rig.changes.size(), 2);
  EXPECT_EQ(rig.changes.last(), QStringLiteral("하이"));
  EXPECT_TRUE(rig.bar->canSend());
  rig.ui.clickOn(rig.bar->sendButton());
  EXPECT_EQ(rig.sent, QStringList{QStringLiteral("하이")});
  EXPECT_FALSE(rig.bar->canSend());
  rig.ui.clickOn(rig.bar->sendButton());
  EXPECT_EQ(rig.sent.size(), 1) << "an idle send button sends nothing";
}

TEST(ChatInput, ABarThatMayNotSendRests) {
  BarRig rig;
  rig.type(QStringLiteral("안녕"));
  rig.bar->setSendEnabled(false);
  UiRig::settle();
  EXPECT_FALSE(rig.edit()->isEnabled());
  EXPECT_EQ(rig.edit()->placeholderText(), QStringLiteral("친구가 아니라 보낼 수 없어요"));
  rig.ui.clickOn(rig.bar->quickButton());
  rig.ui.clickOn(rig.bar->sendButton());
  rig.press(Qt::Key_Return);
  EXPECT_TRUE(rig.sent.isEmpty());
  EXPECT_EQ(rig.toggles, 0);
  rig.bar->setSendEnabled(true);
  rig.ui.clickOn(rig.bar->quickButton());
  EXPECT_EQ(rig.toggles, 1);
}

TEST(ChatInput, QuickRowChips) {
  for (bool messenger : {false, true}) {
    UiRig ui;
    QList<ItemKind> picked;
    auto* row = new QuickRow(
        messenger, [&](ItemKind kind) { picked.append(kind); }, ui.page);
    row->resize(400, 80);
    row->show();
    UiRig::settle();
    ASSERT_EQ(row->chips().size(), messenger ? 3 : 4);
    for (QAbstractButton* chip : row->chips())
      ui.clickOn(chip);
    QList<ItemKind> want = {ItemKind::photo, ItemKind::drawing, ItemKind::voice};
    if (!messenger) want << ItemKind::note;
    EXPECT_EQ(picked, want);
  }
}

TEST(ChatInput, Screenshot) {
  UiRig ui(QSize(400, 260));
  auto* box = new QVBoxLayout(ui.page);
  box->setContentsMargins(0, 0, 0, 0);
  box->addStretch(1);
  box->addWidget(new QuickRow(false, {}, ui.page));
  auto* bar = new ChatInputBar(ui.rt.clock, ui.page);
  box->addWidget(bar);
  bar->setQuickOpen(true);
  bar->edit()->setFocus();
  commit(bar->edit(), QStringLiteral("내일 몇 시에 만날까?"));
  ui.advance(300);
  (void)saveScreen(ui.window, QStringLiteral("chat_input_bar"));
  auto* blocked = new ChatInputBar(ui.rt.clock, ui.page);
  box->addWidget(blocked);
  blocked->setSendEnabled(false);
  ui.advance(300);
  (void)saveScreen(ui.window, QStringLiteral("chat_input_bar_blocked"));
}
