// Emoji in bubbles as a reader meets them: a bubble of emoji never shown before shows at once, on guessed
// widths and without pictures, and comes in colour once the worker has made them, its row alone laid out
// again; each emoji is made once; what is kept stays within its bound; and a list that goes while emoji are
// being made leaves nothing behind.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/emoji_pictures.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/message_list.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/ui/ui_rig.h"

namespace {

using emoji_pictures::counts;

const QTimeZone kSeoul("Asia/Seoul");
constexpr qint64 kMe = 1, kPeer = 2;

ChatMsg msg(int n, qint64 from, const QString& text) {
  ChatMsg m;
  m.id = QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0'));
  m.from = from;
  m.ts = QDateTime(QDate(2027, 3, 1), QTime(9, 0), kSeoul).toMSecsSinceEpoch() + n * 60'000;
  m.text = text;
  return m;
}

// n emoji in a row from the code point first on, each a grapheme of its own.
QString distinct(char32_t first, int n, const QString& between = QStringLiteral(" ")) {
  QString out;
  for (char32_t c = first; c < first + char32_t(n); ++c)
    out += QString::fromUcs4(&c, 1) + between;
  return out;
}

// How many pixels of a part of a picture have a colour, not a grey: the ink and the papers are near grey or
// pale, an emoji's skin and hair are not.
int colourful(const QImage& img, const QRect& part) {
  int n = 0;
  for (int y = std::max(0, part.top()); y <= std::min(img.height() - 1, part.bottom()); ++y)
    for (int x = std::max(0, part.left()); x <= std::min(img.width() - 1, part.right()); ++x) {
      const QColor c = img.pixelColor(x, y);
      n += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90;
    }
  return n;
}

struct EmojiRig {
  UiRig ui;
  MessageList* list;
  QList<ChatMsg> msgs;

  EmojiRig() : ui(QSize(400, 600)) {
    auto* box = new QVBoxLayout(ui.page);
    box->setContentsMargins(0, 0, 0, 0);
    list = new MessageList(ui.page);
    list->model()->setZone(kSeoul);
    box->addWidget(list);
    UiRig::settle();
  }
  MessageModel* model() const { return list->model(); }
  // The rows taken and laid out; no event runs, so nothing made on the worker can land yet.
  void show() {
    QList<MessageRow> rows;
    for (const chat_screen::ChatRow& r : chat_screen::rows(msgs, {}, kSeoul)) {
      MessageRow row;
      row.row = r;
      row.mine = !r.isDay() && r.from() == kMe;
      row.name = QStringLiteral("다람쥐");
      rows.append(row);
    }
    list->setRows(rows);
  }
  QImage frame() const { return list->view()->viewport()->grab().toImage(); }
  // Frames until no row waits for emoji: a row told of some is painted again and may wait for the rest.
  bool emojiCame() const {
    return spinUntil([this] {
      (void)frame();
      return model()->waitingForEmoji() == 0;
    });
  }
  int rowOf(int n) const { return model()->indexOfId(msgs.at(n).id); }
  QRect rectOf(int n) const { return list->view()->visualRect(model()->index(rowOf(n))); }
  // Where row n's text is painted, in the viewport.
  QRect textOf(int n) const {
    const QRect rect = rectOf(n);
    const MessageGeometry g = MessageDelegate::geometry(model()->at(rowOf(n)), rect.width(), kSeoul);
    return g.text.translated(rect.topLeft()).toRect().intersected(list->view()->viewport()->rect());
  }
};

}  // namespace

// Emoji none has shown before: the bubble is there at the first frame, laid out on the emoji font's usual
// advance with empty places, nothing unpacked on the UI thread. The worker's widths lay its text out again
// (pairs of women are twice as wide, so the bubble grows past the screen, the reader staying at the newest)
// and its pictures fill the places in colour; the row beside it is not touched.
TEST(MessageEmoji, NeverSeenEmojiShowAtOnceAndComeInColourFromTheWorker) {
  EmojiRig rig;
  const QString animals = distinct(0x1F400, 40);
  const QString pairs = QStringLiteral("👩‍👩 ").repeated(250);
  rig.msgs = {msg(1, kPeer, QStringLiteral("이모지 보내 볼게")), msg(2, kMe, pairs + animals)};
  const emoji_pictures::Counts before = counts();
  const int layoutsBefore = MessageDelegate::textWork().layouts;

  rig.show();
  const QImage first = rig.frame();
  EXPECT_EQ(counts().arrived, before.arrived) << "a picture was made before the frame";
  EXPECT_EQ(counts().madeOnUi, 0);
  EXPECT_EQ(rig.model()->waitingForEmoji(), 1) << "the emoji row waits, and it alone";
  const QRect guessed = rig.rectOf(1);
  ASSERT_GT(guessed.height(), 0);
  ASSERT_EQ(rig.list->view()->verticalScrollBar()->maximum(), 0) << "the guessed bubble is to fit the screen";
  ASSERT_FALSE(rig.textOf(1).isEmpty());
  EXPECT_EQ(colourful(first, rig.textOf(1)), 0) << "something stands where no picture is yet";
  saveScreen(rig.ui.window, QStringLiteral("message_emoji_waiting"));

  QSignalSpy changed(rig.model(), &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(rig.emojiCame()) << "the emoji's pictures never came";
  const QImage shot = rig.frame();
  EXPECT_EQ(counts().arrived - before.arrived, 41) << "one picture for each emoji, however often it shows";
  EXPECT_EQ(counts().madeOnUi, 0);
  EXPECT_GE(counts().jobs - before.jobs, 1);
  ASSERT_FALSE(changed.isEmpty());
  for (const QList<QVariant>& c : changed) {
    EXPECT_EQ(c.at(0).toModelIndex().row(), rig.rowOf(1));
    EXPECT_EQ(c.at(1).toModelIndex().row(), rig.rowOf(1));
  }

  const QRect laid = rig.rectOf(1);
  EXPECT_GT(laid.height(), guessed.height()) << "not laid out again on the emoji's own widths";
  EXPECT_GT(rig.list->view()->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(rig.list->fromBottom(), 0) << "the reader at the newest message is left above it";
  EXPECT_EQ(laid.height(),
            MessageDelegate::geometry(rig.model()->at(rig.rowOf(1)), laid.width(), kSeoul).height);
  EXPECT_EQ(MessageDelegate::textWork().layouts - layoutsBefore, 3)
      << "each text once, and the one of new emoji once more on their widths";
  const QRect text = rig.textOf(1);
  EXPECT_GT(colourful(shot, text), text.width() * text.height() / 20) << "the emoji are in colour";
  EXPECT_EQ(colourful(shot, rig.textOf(0)), 0) << "letters stay ink on paper";
  saveScreen(rig.ui.window, QStringLiteral("message_emoji"));
}

// Known emoji cost nothing more: the row painted again (a read mark changed) and another bubble of the same
// emoji reuse the layouts and pictures kept, and wait for nothing.
TEST(MessageEmoji, KnownEmojiAreDrawnFromWhatIsKept) {
  EmojiRig rig;
  const QString emoji = QStringLiteral("👩‍👩 ").repeated(300) + QStringLiteral("😀");
  rig.msgs = {msg(1, kPeer, QStringLiteral("이모지 보내 볼게")), msg(2, kMe, emoji)};
  rig.show();
  ASSERT_TRUE(rig.emojiCame());
  const MessageDelegate::TextWork drawn = MessageDelegate::textWork();
  const emoji_pictures::Counts made = counts();
  EXPECT_EQ(made.arrived, 2);

  rig.msgs.append(msg(3, kPeer, QStringLiteral("😀 👩‍👩")));
  rig.show();
  (void)rig.frame();
  EXPECT_EQ(rig.model()->waitingForEmoji(), 0);
  EXPECT_EQ(MessageDelegate::textWork().layouts - drawn.layouts, 1) << "only the new bubble's text";
  EXPECT_EQ(counts().arrived, made.arrived);
  EXPECT_EQ(counts().jobs, made.jobs) << "known emoji were asked for again";
  const QRect text = rig.textOf(2);
  EXPECT_GT(colourful(rig.frame(), text), 0) << "known emoji show in colour at the first frame";
}

// The kept entries go least recently used first, by count and by bytes; one too large alone is not kept.
// And five bubbles of 1,000 different graphemes each keep no more pictures than the bound.
TEST(MessageEmoji, WhatIsKeptStaysWithinItsBound) {
  {
    emoji_pictures::Keep<int> keep(3, 1 << 20);
    for (const char* k : {"a", "b", "c"})
      keep.insert(QString::fromLatin1(k), 0, 10);
    ASSERT_NE(keep.find(QStringLiteral("a")), nullptr);  // used: b is now the oldest
    keep.insert(QStringLiteral("d"), 0, 10);
    EXPECT_EQ(keep.count(), 3);
    EXPECT_FALSE(keep.contains(QStringLiteral("b")));
    EXPECT_TRUE(keep.contains(QStringLiteral("a")));
    keep.insert(QStringLiteral("d"), 1, 10);  // again: replaced, not counted twice
    EXPECT_EQ(keep.count(), 3);
    EXPECT_EQ(keep.bytes(), 3 * (10 + 2));
  }
  {
    emoji_pictures::Keep<int> keep(100, 1000);
    keep.insert(QStringLiteral("a"), 0, 400);
    keep.insert(QStringLiteral("b"), 0, 400);
    keep.insert(QStringLiteral("c"), 0, 400);
    EXPECT_FALSE(keep.contains(QStringLiteral("a")));
    EXPECT_LE(keep.bytes(), 1000);
    keep.insert(QStringLiteral("huge"), 0, 5000);
    EXPECT_FALSE(keep.contains(QStringLiteral("huge")));
    EXPECT_EQ(keep.count(), 2) << "what was kept stays when one too large comes";
  }

  // Letters with an emoji's variation mark count as emoji: as many different ones as wanted, cheap to draw.
  EmojiRig rig;
  for (int m = 0; m < 5; ++m) {
    QString text;
    for (int i = 0; i < 1000; ++i)
      text += QString(QChar(0xAC00 + m * 1000 + i)) + QChar(0xFE0F);
    rig.msgs.append(msg(m, kPeer, text));
  }
  rig.show();
  // Rows out of sight are measured too, so every grapheme is asked for.
  for (int n = 0; n < 5; ++n)
    (void)MessageDelegate::geometry(rig.model()->at(rig.rowOf(n)), rig.rectOf(n).width(), kSeoul);
  const std::shared_ptr<emoji_pictures::Maker> maker = emoji_pictures::Maker::shared();
  ASSERT_TRUE(spinUntil([&] { return maker->pending() == 0; })) << "the worker never finished";
  ASSERT_GT(5000, emoji_pictures::kMaxPictures);
  EXPECT_EQ(counts().widths, 5000);
  EXPECT_EQ(counts().pictures, emoji_pictures::kMaxPictures);
  EXPECT_LE(counts().pictureBytes, emoji_pictures::kMaxPictureBytes);
  // What shows still comes whole.
  ASSERT_TRUE(rig.emojiCame());
  EXPECT_LE(counts().pictures, emoji_pictures::kMaxPictures);
}

// A list that goes while its emoji are being made: the worker drops what was queued and ends what runs,
// what it handed back lands in no list, and a list opened again asks again and gets them.
TEST(MessageEmoji, AListThatGoesWhileEmojiAreMadeLeavesNothingBehind) {
  const QString many = distinct(0x1F680, 80) + distinct(0x1F300, 120);
  {
    EmojiRig rig;
    rig.msgs = {msg(1, kPeer, many)};
    rig.show();
    (void)rig.frame();
    EXPECT_GE(emoji_pictures::Maker::shared()->pending(), 200);
  }
  UiRig::settle();
  EmojiRig again;
  again.msgs = {msg(1, kPeer, many)};
  again.show();
  ASSERT_TRUE(again.emojiCame()) << "the emoji asked for by the list that went never came";
  const QRect text = again.textOf(0);
  EXPECT_GT(colourful(again.frame(), text), text.width() * text.height() / 20);
}

// A text of emoji wrapped to a number of lines, as a card shows one: cut on its last line with "…" only where
// more follows, each line as tall as asked.
TEST(EmojiText, WrappedLinesEndInAnEllipsisOnlyWhereTheTextGoesOn) {
  const QString many = distinct(0x1F400, 40);
  struct Case {
    const char* what;
    QString text;
    double width;
    int most;
    int lines;
    QString shown;  // empty: the text as given
  };
  const Case cases[] = {
      {"past its lines", many, 120, 3, 3, QStringLiteral("…")},
      {"no limit", many, 120, 0, -1, QString()},
      {"a paragraph after the last line", QStringLiteral("🐶 가나\n다라"), 1000, 1, 1,
       QStringLiteral("🐶 가나…")},
      {"within its lines", QStringLiteral("🐶 가나"), 1000, 1, 1, QString()},
  };
  QFont font(QStringLiteral("Round"));
  font.setPixelSize(14);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emoji_pictures::Text t(c.text, font, 0xFF000000);
    emoji_pictures::Text::Lines lines;
    lines.height = 20;
    lines.most = c.most;
    t.layOut(c.width, lines);
    if (c.lines > 0)
      EXPECT_EQ(t.lineCount(), c.lines);
    else
      EXPECT_GT(t.lineCount(), 3);
    EXPECT_DOUBLE_EQ(t.height(), 20.0 * t.lineCount());
    EXPECT_LE(t.width(), c.width);
    if (c.shown.isEmpty()) {
      EXPECT_EQ(t.shown(), c.text);
    } else if (c.shown == QStringLiteral("…")) {
      ASSERT_TRUE(t.shown().endsWith(u'…'));
      EXPECT_TRUE(c.text.startsWith(t.shown().chopped(1)));
    } else {
      EXPECT_EQ(t.shown(), c.shown);
    }
  }
}
