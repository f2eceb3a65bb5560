// Other people's text shown as written: a tooltip never reads it as markup, what is cut is cut at a
// character with "…" in place of the rest, and a name's direction marks never turn the words around it.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "app/scene/door.h"
#include "app/ui/chat_dialogs.h"
#include "app/ui/chat_list_rows.h"
#include "app/ui/history_rows.h"
#include "app/ui/plain_text.h"
#include "app/ui/room_picker.h"
#include "app/ui/status_ui.h"
#include "tests/support/reading_order.h"

namespace {

// Whether the rich text Qt would make of a tooltip holds a picture.
bool hasImage(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) return true;
  return false;
}

}  // namespace

TEST(PlainText, ATooltipShowsHostileNamesAsWritten) {
  const QString names[] = {
      QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">"),
      QStringLiteral("a &amp; b &lt;c&gt;"),
      QStringLiteral("\u202E하늘\u202C 님"),
      QStringLiteral("두 줄\n  사이 띄움"),
      QStringLiteral("<p style='white-space:normal'>안</p>"),
  };
  for (const QString& name : names) {
    const QString tip = plain_text::tip(name);
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "Qt reads it as the markup we wrote, not as the name's";
    EXPECT_FALSE(hasImage(tip)) << name.toStdString();
    EXPECT_EQ(plain_text::fromTip(tip), name) << name.toStdString();
  }
  EXPECT_EQ(plain_text::tip(QString()), QString()) << "no tooltip for no name";

  const QString huge(10'000, u'가');
  EXPECT_EQ(plain_text::fromTip(plain_text::tip(huge)),
            huge.left(plain_text::kTipChars) + QStringLiteral("…"));
}

TEST(PlainText, CutsAtACharacterAndKeepsOneLine) {
  const QString face = QString::fromUcs4(U"\U0001F600");  // two UTF-16 units
  const struct {
    QString text;
    qsizetype max;
    QString cut;
  } cases[] = {
      {QStringLiteral("안녕"), 2, QStringLiteral("안녕")},
      {QStringLiteral("안녕하세요"), 2, QStringLiteral("안녕…")},
      {QStringLiteral("a") + face + QStringLiteral("b"), 2, QStringLiteral("a…")},
      {QStringLiteral("ab"), 0, QStringLiteral("…")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plain_text::cut(c.text, c.max), c.cut) << c.text.toStdString() << " at " << c.max;

  EXPECT_EQ(plain_text::oneLine(QStringLiteral("가\n나\r\n다\u2028라\u2029마")),
            QStringLiteral("가 나  다 라 마"));
  EXPECT_EQ(plain_text::oneLine(QString(5'000, u'\n')).size(), plain_text::kLineChars + 1);
}

// Every sentence that sets another person's name or text among our words reads in order, whatever
// direction marks the name holds, and however long it is it takes no more than a name's bound in it.
TEST(PlainText, JoinedTextsReadInOrderWhateverTheNamesHold) {
  for (const QString& name : kTurningNames + kLongNames) {
    SCOPED_TRACE(name.left(20).toStdString());
    const auto nameOf = [&name](qint64) { return name; };
    StoredItem got;
    got.owner = 7;
    got.from = 8;
    got.to = 7;
    got.roomName = name;
    StoredItem sent = got;
    sent.from = 7;
    sent.to = 8;
    history_screen::ItemGroup group;
    group.incoming = true;
    group.people = {8, 9};
    group.roomName = name;
    User member;
    member.nickname = name;
    ChatMsg last;
    last.from = 8;
    last.text = QStringLiteral("exe.txt");

    const std::pair<QString, QStringList> joined[] = {
        {chat_screen::typingText({name, name}), {name, name}},
        {DndHint::text(name, 1, true), {name}},
        {history_screen::rowTitle(got, nameOf), {name}},
        {history_screen::rowTitle(sent, nameOf), {name}},
        {history_screen::feedCaption(got, nameOf, QDateTime::currentDateTime()), {name, name}},
        {history_screen::groupTitle(group, nameOf), {name, name, name}},
        {chat_list_screen::preview(last, true, 7, nameOf), {name, last.text}},
        {rooms_screen::membersLine({member, member}), {name, name}},
        {floor_scene::doorTipLine({name}), {name}},
        {floor_scene::doorTipLine({name, name, name, name}), {name, name}},
    };
    for (const auto& [text, others] : joined) {
      EXPECT_TRUE(readsInOrder(text, others)) << text.left(200).toStdString();
      EXPECT_LE(text.size(), others.size() * (bidi::kNameUnits + 8) + 200) << text.left(200).toStdString();
    }
  }
}
