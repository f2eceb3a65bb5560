// The label for names and titles: a word longer than its line breaks anywhere, so nothing that holds it
// is widened; after its last line it ends with "…" while its text stays whole.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "app/ui/wrap_label.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

TEST(WrapLabel, BreaksAnywhereWithinItsWidthAndEndsWithAnEllipsisAfterItsLines) {
  const struct {
    const char* what;
    QString text;
    int maxLines;
    int lines;  // shown at 150 px; 0: more than one
    bool cut;
  } cases[] = {
      {"a short name", QStringLiteral("미나"), 0, 1, false},
      {"60 letters without a blank", QString(60, u'W'), 0, 0, false},
      {"the same cut after two lines", QString(60, u'W'), 2, 2, true},
      {"one line asked", QString(60, u'W'), 1, 1, true},
      {"Korean with blanks", QStringLiteral("친구가 없어도 방을 만들고 나중에 아이디로 초대할 수 있어요"), 0,
       0, false},
  };
  UiRig rig(QSize(300, 400));
  auto* box = new QVBoxLayout(rig.page);
  auto* holder = new QWidget;
  holder->setFixedWidth(150);
  auto* col = new QVBoxLayout(holder);
  col->setContentsMargins(0, 0, 0, 0);
  auto* label = new WrapLabel(QString(), textstyle::title, pal::ink);
  col->addWidget(label);
  box->addWidget(holder, 0, Qt::AlignLeft | Qt::AlignTop);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    label->setText(c.text);
    label->setMaxLines(c.maxLines);
    UiRig::settle();
    EXPECT_EQ(holder->width(), 150) << "what holds it keeps its width";
    EXPECT_EQ(label->width(), 150);
    EXPECT_EQ(label->text(), c.text) << "the text stays whole";
    if (c.lines > 0) {
      EXPECT_EQ(label->shownLines(), c.lines);
    } else {
      EXPECT_GT(label->shownLines(), 1);
    }
    EXPECT_EQ(label->shownText().endsWith(u'…'), c.cut);
    EXPECT_EQ(label->shownText() == c.text, !c.cut);
    EXPECT_EQ(label->height(), label->heightForWidth(150)) << "as high as its lines";
    EXPECT_LE(label->minimumSizeHint().width(), 24);
  }
  label->setText(QString(60, u'W'));
  label->setMaxLines(2);
  UiRig::settle();
  (void)saveScreen(rig.window, QStringLiteral("wrap_label"));
}

// Over the floor it paints from a cached picture: every change of what it shows must still reach the screen,
// and the same words drawn again are the same picture.
TEST(WrapLabel, EveryChangeOfWhatIsShownIsDrawnAgain) {
  UiRig rig;
  TextStyle style;
  style.size = 14;
  style.height = 1.6;
  style.colour = Qt::black;
  auto* label = new WrapLabel(QStringLiteral("하나"), style, rig.page);
  label->resize(200, 80);
  label->show();
  const QImage one = label->grab().toImage();
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"text",
       [&] { label->setText(QStringLiteral("하나 둘 셋 넷 다섯 여섯 일곱 여덟 아홉 열 열하나 열둘")); }},
      {"colour", [&] { label->setColour(Qt::red); }},
      {"lines", [&] { label->setMaxLines(1); }},
      {"alignment", [&] { label->setAlignment(Qt::AlignRight | Qt::AlignTop); }},
      {"margins", [&] { label->setContentsMargins(0, 12, 0, 0); }},
      {"width", [&] { label->resize(150, 80); }},
  };
  for (const auto& c : changes) {
    const QImage before = label->grab().toImage();
    EXPECT_EQ(label->grab().toImage(), before) << "drawn alike while nothing changes";
    c.change();
    rig.settle();
    EXPECT_NE(label->grab().toImage(), before) << c.what;
  }
  label->setText(QStringLiteral("하나"));
  label->setColour(Qt::black);
  label->setMaxLines(0);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setContentsMargins(0, 0, 0, 0);
  label->resize(200, 80);
  rig.settle();
  EXPECT_EQ(label->grab().toImage(), one);

  // The style's line height holds for every line.
  label->setText(QStringLiteral("하나\n둘\n셋"));
  EXPECT_EQ(label->heightForWidth(200), int(std::ceil(3 * 14 * 1.6)));
}
