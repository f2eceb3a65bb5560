// The message list as a reader meets it: it opens at the newest message, keeps the reader's place while
// rows come above or below, raises the pill for news further down, repaints rows in place, resends from
// the failed mark, and keeps late pictures out of rows that now show something else.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoroFuture>
#include <QPainter>
#include <QPromise>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QVBoxLayout>
#include <limits>
#include <memory>
#include <stdexcept>

#include "app/ui/changes.h"
#include "app/ui/char_avatar.h"
#include "app/ui/message_list.h"
#include "app/ui/picture_worker.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/pictures.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/ui/ui_rig.h"

namespace {

const QTimeZone kSeoul("Asia/Seoul");
constexpr qint64 kMe = 1, kPeer = 2;

qint64 at(int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(2027, 3, d), QTime(h, mi, s), kSeoul).toMSecsSinceEpoch();
}

ChatMsg msg(int n, qint64 from, qint64 ts, QString text = {}) {
  ChatMsg m;
  m.id = QStringLiteral("c-%1").arg(n, 32, 10, QLatin1Char('0'));
  m.from = from;
  m.ts = ts;
  m.text = text.isEmpty() ? QStringLiteral("메시지 %1").arg(n) : text;
  return m;
}

struct Convo {
  QList<ChatMsg> msgs;
  QList<StoredItem> items;
  QHash<QString, MsgStatus> status;  // message id → its mark
  QHash<QString, int> unread;
};

QList<MessageRow> rowsOf(const Convo& c) {
  QList<MessageRow> out;
  for (const chat_screen::ChatRow& r : chat_screen::rows(c.msgs, c.items, kSeoul)) {
    MessageRow row;
    row.row = r;
    row.mine = !r.isDay() && r.from() == kMe;
    row.name = row.mine ? QStringLiteral("나") : QStringLiteral("다람쥐");
    row.inRoom = true;
    if (r.msg) {
      row.status = c.status.value(r.msg->id);
      row.unread = c.unread.value(r.msg->id);
    }
    out.append(row);
  }
  return out;
}

// A chat of n messages a minute apart, alternating senders in runs of three.
Convo chatOf(int n) {
  Convo c;
  for (int i = 0; i < n; ++i)
    c.msgs.append(msg(i, (i / 3) % 2 ? kPeer : kMe, at(1, 9, 0) + i * 60'000));
  return c;
}

struct ListRig {
  UiRig ui;
  MessageList* list;
  Convo convo;

  explicit ListRig(QSize size = QSize(400, 600)) : ui(size) {
    auto* box = new QVBoxLayout(ui.page);
    box->setContentsMargins(0, 0, 0, 0);
    list = new MessageList(ui.page);
    list->model()->setZone(kSeoul);
    box->addWidget(list);
    UiRig::settle();
  }
  // What the screen does at each build: new rows, then the step after the frame.
  void update() {
    list->setRows(rowsOf(convo));
    UiRig::settle();
    const QString newest = convo.msgs.isEmpty() ? QString() : convo.msgs.last().id;
    const bool mine = !convo.msgs.isEmpty() && convo.msgs.last().from == kMe;
    list->afterUpdate(int(convo.msgs.size()), newest, mine);
    UiRig::settle();
  }
  QScrollBar* bar() const { return list->view()->verticalScrollBar(); }
  // The top of a row in the viewport.
  int topOf(const QString& id) const {
    return list->view()->visualRect(list->model()->index(list->model()->indexOfId(id))).top();
  }
};

QByteArray png(QColor colour) {
  QImage img(240, 160, QImage::Format_RGB32);
  QPainter p(&img);
  p.fillRect(img.rect(), colour);
  p.fillRect(QRect(0, 100, 240, 60), QColor(80, 140, 90));
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out;
}

}  // namespace

TEST(MessageList, OpensAtTheNewestAndRaisesThePillForNewsBelow) {
  ListRig rig;
  rig.convo = chatOf(50);
  rig.update();
  EXPECT_GT(rig.bar()->maximum(), 0);
  EXPECT_EQ(rig.list->fromBottom(), 0) << "a fresh list opens at the newest message";
  EXPECT_FALSE(rig.list->pillShown()) << "the first build only notes the newest message";

  // The reader goes 200 px up; a message from the peer arrives.
  rig.bar()->setValue(rig.bar()->maximum() - 200);
  UiRig::settle();
  const QString inSight = rig.list->model()->at(rig.list->view()->indexAt(QPoint(10, 5)).row()).row.id();
  const int topBefore = rig.topOf(inSight);
  rig.convo.msgs.append(msg(50, kPeer, at(1, 9, 0) + 50 * 60'000));
  rig.update();
  EXPECT_TRUE(rig.list->pillShown());
  EXPECT_EQ(rig.topOf(inSight), topBefore) << "what the reader sees stays put";

  // Another one while the pill is up changes nothing more.
  rig.convo.msgs.append(msg(51, kPeer, at(1, 9, 0) + 51 * 60'000));
  rig.update();
  EXPECT_TRUE(rig.list->pillShown());
  EXPECT_EQ(rig.topOf(inSight), topBefore);

  // A click on the pill brings the list to the bottom and the pill goes.
  QSignalSpy pill(rig.list, &MessageList::pillChanged);
  rig.ui.clickAt(rig.list->mapTo(&rig.ui.window, rig.list->pillRect().center()));
  rig.ui.advance(MessageList::kToBottomMs + 50);
  EXPECT_EQ(rig.list->fromBottom(), 0);
  EXPECT_FALSE(rig.list->pillShown());
  EXPECT_EQ(pill.count(), 1);
}

TEST(MessageList, WhereTheReaderIsDecidesWhatNewsDoes) {
  struct Case {
    const char* what;
    int upBy;     // px above the bottom when it comes
    qint64 from;  // who sent it
    bool item;    // an item, not a message
    bool bottom;  // the list ends at the bottom
    bool pill;
  };
  const Case cases[] = {
      {"the peer's message, 30 px up: to the bottom", 30, kPeer, false, true, false},
      {"my own message, 300 px up: to the bottom", 300, kMe, false, true, false},
      {"the peer's message, 300 px up: the pill", 300, kPeer, false, false, true},
      {"an item, 300 px up: neither", 300, kPeer, true, false, false},
  };
  for (const Case& c : cases) {
    ListRig rig;
    rig.convo = chatOf(40);
    rig.update();
    rig.bar()->setValue(rig.bar()->maximum() - c.upBy);
    UiRig::settle();
    if (c.item) {
      StoredItem it;
      it.id = QStringLiteral("i-new");
      it.from = c.from;
      it.kind = ItemKind::note;
      it.text = QStringLiteral("쪽지");
      it.createdAt = (at(1, 9, 0) + 41 * 60'000) / 1000;
      rig.convo.items.append(it);
    } else {
      rig.convo.msgs.append(msg(40, c.from, at(1, 9, 0) + 40 * 60'000));
    }
    rig.update();
    rig.ui.advance(MessageList::kToBottomMs + 50);
    EXPECT_EQ(rig.list->fromBottom() == 0, c.bottom) << c.what;
    EXPECT_EQ(rig.list->pillShown(), c.pill) << c.what;
  }
}

TEST(MessageList, OlderRowsLoadedAboveLeaveTheReaderInPlace) {
  ListRig rig;
  Convo all = chatOf(120);
  rig.convo.msgs = all.msgs.mid(60);
  rig.update();
  rig.bar()->setValue(rig.bar()->maximum() / 2);
  UiRig::settle();
  const QString inSight = rig.list->model()->at(rig.list->view()->indexAt(QPoint(10, 5)).row()).row.id();
  const int topBefore = rig.topOf(inSight);
  rig.convo.msgs = all.msgs;
  rig.update();
  EXPECT_EQ(rig.topOf(inSight), topBefore);
  EXPECT_FALSE(rig.list->pillShown()) << "older messages are no news";
}

TEST(MessageList, ReadMarksAndDeliveryRepaintOnlyTheirRows) {
  ListRig rig;
  rig.convo = chatOf(30);
  const QString mine =
      rig.convo.msgs.at(29).from == kMe ? rig.convo.msgs.at(29).id : rig.convo.msgs.at(28).id;
  rig.convo.unread[mine] = 2;
  rig.update();
  MessageModel* model = rig.list->model();
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  const QString keyBefore = model->rowKey(model->indexOfId(mine));

  rig.convo.unread[mine] = 1;  // one member read it
  rig.update();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), model->indexOfId(mine));
  EXPECT_NE(model->rowKey(model->indexOfId(mine)), keyBefore) << "the painted row is made anew";
  EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);

  rig.convo.unread.remove(mine);
  rig.convo.status[mine] = MsgStatus::failed;
  rig.update();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);
}

TEST(MessageList, TheFailedMarkAsksToResendAndTheRestOfTheBubbleDoesNot) {
  ListRig rig;
  rig.convo = chatOf(3);  // three of mine
  rig.convo.status[rig.convo.msgs.at(2).id] = MsgStatus::failed;
  QList<ChatMsg> retried;
  MessageListHooks hooks;
  hooks.retry = [&](const ChatMsg& m) { retried.append(m); };
  rig.list->setHooks(hooks);
  rig.update();
  const int i = rig.list->model()->indexOfId(rig.convo.msgs.at(2).id);
  const QRect r = rig.list->view()->visualRect(rig.list->model()->index(i));
  const MessageGeometry g = MessageDelegate::geometry(rig.list->model()->at(i), r.width(), kSeoul);
  ASSERT_FALSE(g.mark.isEmpty());
  auto click = [&](QPointF inRow) {
    rig.ui.clickAt(rig.list->view()->viewport()->mapTo(&rig.ui.window, r.topLeft() + inRow.toPoint()));
  };
  click(g.bubble.center());
  EXPECT_TRUE(retried.isEmpty());
  click(g.mark.center());
  ASSERT_EQ(retried.size(), 1);
  EXPECT_EQ(retried.at(0).id, rig.convo.msgs.at(2).id);
}

TEST(MessageList, ALatePictureLandsOnlyInTheRowOfItsItem) {
  ListRig rig;
  QHash<QString, std::shared_ptr<QPromise<std::optional<QByteArray>>>> reads;
  MessageListHooks hooks;
  hooks.itemImage = [&reads](QString id) -> QCoro::Task<std::optional<QByteArray>> {
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    reads.insert(id, promise);
    QFuture<std::optional<QByteArray>> f = promise->future();
    co_return co_await f;
  };
  rig.list->setHooks(hooks);
  auto photo = [](const char* id) {
    StoredItem it;
    it.id = QString::fromLatin1(id);
    it.from = kPeer;
    it.kind = ItemKind::photo;
    it.image = it.id + QStringLiteral(".jpg");
    it.createdAt = at(1, 9, 0) / 1000;
    return it;
  };
  rig.convo.items = {photo("i-a")};
  rig.update();
  (void)rig.list->grab();  // painting asks for the picture
  ASSERT_TRUE(reads.contains(QStringLiteral("i-a")));

  // Before it comes, the row shows another item.
  rig.convo.items = {photo("i-b")};
  rig.update();
  const int row = rig.list->model()->indexOfId(QStringLiteral("i-b"));
  (void)rig.list->grab();
  const QString before = rig.list->model()->rowKey(row);
  reads[QStringLiteral("i-a")]->addResult(png(Qt::red));
  reads[QStringLiteral("i-a")]->finish();
  UiRig::settle();
  EXPECT_TRUE(chat_screen::chatItemImages().value(QStringLiteral("i-a")).has_value()) << "kept for later";
  EXPECT_EQ(rig.list->model()->rowKey(row), before) << "the other item's row is untouched";
  EXPECT_TRUE(rig.list->model()->decoded(QStringLiteral("i-b"), 200).isNull());

  // Its own picture does land: its bytes, then the picture read from them off the UI thread, each a
  // change of the row.
  reads[QStringLiteral("i-b")]->addResult(png(Qt::blue));
  reads[QStringLiteral("i-b")]->finish();
  UiRig::settle();
  const QString withBytes = rig.list->model()->rowKey(row);
  EXPECT_NE(withBytes, before);
  (void)rig.list->grab();  // painting asks for the picture at the width it is shown
  ASSERT_TRUE(spinUntil([&] { return rig.list->model()->rowKey(row) != withBytes; }));
  const QImage shown = rig.list->grab().toImage();
  const MessageGeometry g =
      MessageDelegate::geometry(rig.list->model()->at(row), rig.list->view()->viewport()->width(), kSeoul);
  const QPoint middle = rig.list->view()->viewport()->mapTo(
      rig.list,
      rig.list->view()->visualRect(rig.list->model()->index(row)).topLeft() + g.content.center().toPoint());
  EXPECT_EQ(shown.pixelColor(middle.x(), middle.y() - 20), QColor(Qt::blue)) << "the row shows the picture";
}

// A conversation's picture is read on the kit's worker at three times the width shown; one that claims more
// than the bound stays a placeholder, unread.
TEST(MessageList, PicturesAreReadForTheirWidthOffTheUiThreadWithinTheBound) {
  MessageModel model;
  MessageListHooks hooks;
  const QHash<QString, QByteArray> bytes{
      {QStringLiteral("i-wide"), pictures::jpeg(1600, 1200, qRgb(0, 0, 255))},
      {QStringLiteral("i-huge"), pictures::hugePng()}};
  hooks.itemImage = [&bytes](QString id) -> QCoro::Task<std::optional<QByteArray>> {
    co_return bytes.value(id);
  };
  model.setHooks(hooks);
  for (const QString& id : bytes.keys()) {
    (void)model.itemImage(id);
    ASSERT_TRUE(spinUntil([&] { return chat_screen::chatItemImages().contains(id); }));
  }
  AllocWatch watch(1 << 20);
  EXPECT_TRUE(model.decoded(QStringLiteral("i-wide"), 200).isNull()) << "asked for, not read on the spot";
  EXPECT_TRUE(model.decoded(QStringLiteral("i-huge"), 200).isNull());
  ASSERT_TRUE(spinUntil([&] { return !model.decoded(QStringLiteral("i-wide"), 200).isNull(); }));
  EXPECT_EQ(model.decoded(QStringLiteral("i-wide"), 200).size(), QSize(600, 450));
  bool drained = false;
  picture_worker::worker().post([&drained] { Worker::toUiThread([&drained] { drained = true; }); });
  ASSERT_TRUE(spinUntil([&] { return drained; }));
  UiRig::settle();
  EXPECT_TRUE(model.decoded(QStringLiteral("i-huge"), 200).isNull());
  if (watch.available()) {
    EXPECT_EQ(watch.bigHere(), 0);
    EXPECT_LT(watch.largest(), std::size_t(16) << 20);
  }
}

TEST(MessageList, ThePictureCacheIsEmptiedWhenItWouldPassItsBound) {
  auto& cache = chat_screen::chatItemImages();
  for (int i = 0; i <= chat_screen::kMaxImages; ++i)
    cache.insert(QStringLiteral("i-old%1").arg(i), std::nullopt);
  ASSERT_EQ(cache.size(), chat_screen::kMaxImages + 1);
  ListRig rig;
  MessageListHooks hooks;
  hooks.itemImage = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
  rig.list->setHooks(hooks);
  StoredItem it;
  it.id = QStringLiteral("i-new");
  it.kind = ItemKind::photo;
  it.image = QStringLiteral("i-new.jpg");
  it.from = kPeer;
  it.createdAt = at(1, 9, 0) / 1000;
  rig.convo.items = {it};
  rig.update();
  (void)rig.list->grab();
  UiRig::settle();
  EXPECT_EQ(cache.size(), 1);
  EXPECT_TRUE(cache.contains(QStringLiteral("i-new")));
  EXPECT_FALSE(cache.value(QStringLiteral("i-new")).has_value()) << "a missing picture is remembered as such";
}

TEST(MessageList, ALongConversationOpensByMeasuringOnlyWhatShows) {
  ListRig rig;
  rig.convo = chatOf(5000);
  rig.update();
  RowListView* view = rig.list->view();
  EXPECT_EQ(rig.list->fromBottom(), 0) << "it opens at the newest message";
  EXPECT_GT(view->measuredRows(), 0);
  EXPECT_LT(view->measuredRows(), 60) << "a screenful and a little around it, not five thousand rows";
  const int newest = rig.list->model()->indexOfId(rig.convo.msgs.last().id);
  EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(rig.list->model()->index(newest)).center()));

  // Scrolling up into rows that were only guessed: each step moves what shows by the step, no more.
  for (int step = 0; step < 80; ++step) {
    const QModelIndex top = view->indexAt(QPoint(10, 40));
    ASSERT_TRUE(top.isValid());
    const QString id = rig.list->model()->at(top.row()).row.id();
    const int before = rig.topOf(id);
    rig.bar()->setValue(rig.bar()->value() - 24);
    UiRig::settle();
    ASSERT_EQ(rig.topOf(id), before + 24) << "step " << step;
  }
  EXPECT_LT(view->measuredRows(), 200) << "only the rows that came into sight were measured";
}

// A long conversation's rows are kept between opens; any change to what they are made of builds them anew.
TEST(MessageList, KeptRowsAreBuiltAgainOnlyWhenWhatTheyShowChanged) {
  const Convo base = chatOf(30);
  const auto sourceOf = [](const QString& key, const Convo& c, const QString& looks = QStringLiteral("1d")) {
    return chat_screen::RowsSource{key, c.msgs, c.items, kSeoul, looks};
  };
  int builds = 0;
  const auto show = [&](const chat_screen::RowsSource& source, const Convo& c) {
    return chat_screen::builtRows(source, [&] {
      ++builds;
      return rowsOf(c);
    });
  };

  Convo apart = base;
  apart.msgs.detach();
  Convo added = base;
  added.msgs.append(msg(31, kPeer, base.msgs.last().ts + 1000));
  Convo edited = base;
  edited.msgs[4].text = QStringLiteral("고친 말");
  Convo removed = base;
  removed.msgs.removeAt(7);
  Convo withItem = base;
  StoredItem item;
  item.id = QStringLiteral("it-1");
  item.from = kPeer;
  item.createdAt = base.msgs.last().ts / 1000;
  withItem.items.append(item);
  const struct {
    const char* what;
    chat_screen::RowsSource source;
    const Convo& convo;
    bool built;
  } cases[] = {
      {"the same messages", sourceOf("d1", base), base, false},
      {"the same messages in a list of their own", sourceOf("d2", apart), apart, false},
      {"a message added", sourceOf("d3", added), added, true},
      {"a text edited", sourceOf("d4", edited), edited, true},
      {"a message removed", sourceOf("d5", removed), removed, true},
      {"an item sent to the room", sourceOf("d6", withItem), withItem, true},
      {"a read mark or a name", sourceOf("d7", base, QStringLiteral("1d|r2:5")), base, true},
      {"another zone",
       chat_screen::RowsSource{QStringLiteral("d8"), base.msgs, {}, QTimeZone(0), QStringLiteral("1d")}, base,
       true},
  };
  for (const auto& c : cases) {
    chat_screen::RowsSource first = c.source;
    first.messages = base.msgs;
    first.items = base.items;
    first.zone = kSeoul;
    first.looks = QStringLiteral("1d");
    (void)show(first, base);
    builds = 0;
    const QList<MessageRow> rows = show(c.source, c.convo);
    EXPECT_EQ(builds, c.built ? 1 : 0) << c.what;
    EXPECT_EQ(rows.size(), rowsOf(c.convo).size()) << c.what;
    builds = 0;
    (void)show(c.source, c.convo);
    EXPECT_EQ(builds, 0) << c.what << ": the new rows are kept in place of the old";
  }

  // Only the last few conversations are kept: the one shown longest ago is built again.
  for (int k = 0; k <= chat_screen::kKeptConversations; ++k)
    (void)show(sourceOf(QStringLiteral("r%1").arg(k), base), base);
  builds = 0;
  (void)show(sourceOf(QStringLiteral("r%1").arg(chat_screen::kKeptConversations), base), base);
  EXPECT_EQ(builds, 0);
  (void)show(sourceOf(QStringLiteral("r0"), base), base);
  EXPECT_EQ(builds, 1);
}

// A voice row as its clip plays: the row's picture at one playback position differs from the one at
// another, so a kept picture is never shown for a position it was not painted at.
TEST(MessageList, AVoiceRowIsPaintedAnewAtEachPlaybackPosition) {
  ListRig rig;
  Notifier player;
  VoicePlayback now;
  MessageListHooks hooks;
  hooks.voice.playback = [&now] { return now; };
  hooks.voice.changes = player.changes();
  rig.list->model()->setHooks(std::move(hooks));
  StoredItem voice;
  voice.id = QStringLiteral("i-0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  voice.kind = ItemKind::voice;
  voice.from = kPeer;
  voice.tos = {kMe};
  voice.dur = 60'000;
  voice.image = voice.id + QStringLiteral(".m4a");
  voice.createdAt = at(1, 9, 30) / 1000;
  rig.convo = chatOf(3);
  rig.convo.items.append(voice);
  rig.update();
  const auto rowPicture = [&] {
    const QModelIndex index = rig.list->model()->index(rig.list->model()->indexOfId(voice.id));
    const QRect rect = rig.list->view()->visualRect(index);
    EXPECT_TRUE(rig.list->view()->viewport()->rect().contains(rect));
    return rig.list->view()->viewport()->grab(rect).toImage();
  };
  const auto playAt = [&](qint64 positionMs) {
    now = {voice.id, positionMs, voice.dur};
    player.notify();
    UiRig::settle();
    return rowPicture();
  };
  const QImage resting = rowPicture();
  const QImage early = playAt(6'000);
  const QImage later = playAt(36'000);
  EXPECT_NE(early, resting);
  EXPECT_NE(later, early) << "the bars and the time moved on";
  EXPECT_EQ(playAt(6'000), early) << "back at the first position, the same picture";
}

// Texts built of graphemes up to a number of code points, for cuts that fall inside one.
QString repeatedTo(const QStringList& graphemes, qsizetype codePoints) {
  QString out;
  for (qsizetype n = 0, i = 0;; ++i) {
    const QString& g = graphemes.at(i % graphemes.size());
    const qsizetype add = g.toUcs4().size();
    if (n + add > codePoints) break;
    out += g;
    n += add;
  }
  while (out.toUcs4().size() < codePoints)
    out += u'a';
  return out;
}

// Every kind of line break, one character a line, up to a number of code points.
QString linesTo(qsizetype codePoints, int* lines) {
  const QStringList breaks{QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
                           QString(QChar::LineSeparator), QString(QChar::ParagraphSeparator)};
  QString out = QStringLiteral("가");
  *lines = 1;
  for (int i = 0;; ++i) {
    const QString& br = breaks.at(i % breaks.size());
    if (out.size() + br.size() + 1 > codePoints) break;
    out += br + QStringLiteral("가");
    ++*lines;
  }
  return out;
}

const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦");  // seven code points, one grapheme
const QStringList kMixed{kFamily,
                         QStringLiteral("👍🏽"),
                         QStringLiteral("🇰🇷"),
                         QStringLiteral("🏳️‍🌈"),
                         QStringLiteral("각"),  // three jamo
                         QStringLiteral("é"),
                         QStringLiteral("1️⃣"),
                         QStringLiteral("\r\n"),
                         QStringLiteral("말"),
                         QStringLiteral(" ")};

// A text of up to 2,000 code points is shown whole, however many lines or UTF-16 units it has, in the
// user's own bubbles and in others'; only a longer one is cut, at the edge of a grapheme. Each text is
// checked before the list lays it out, so a missing bound fails instead of laying out megabytes.
TEST(MessageList, ATextUpToTheRelaysLimitShowsWholeAndALongerOneIsCutAtAGrapheme) {
  const qsizetype limit = MessageDelegate::kShownChars;
  ASSERT_EQ(limit, 2000);
  int atLimitLines = 0;
  const QString atLimit = linesTo(limit, &atLimitLines);
  const QString overLimit = QStringLiteral("가\n").repeated(1999) + QStringLiteral("가");  // 2,000 lines
  const QString mixed = repeatedTo(kMixed, limit);
  const QString before = repeatedTo(kMixed, limit - 3);
  const QString wide(2'000'000, u'가');  // megabytes without a place to break
  const QString tall(2'000'000, u'\n');  // and with nothing but breaks
  struct Case {
    const char* what;
    QString text;
    QString shown;
    int lines;  // laid out, when it is known
  } cases[] = {
      {"1,500 emoji", QStringLiteral("😀").repeated(1500), QStringLiteral("😀").repeated(1500), 0},
      {"a line a character and every kind of break", atLimit, atLimit, atLimitLines},
      {"2,000 one-character lines", overLimit, overLimit.left(2000) + QStringLiteral("…"), 1001},
      {"a mixed ZWJ text at the limit", mixed, mixed, 0},
      {"the limit inside a ZWJ sequence", before + kFamily, before + QStringLiteral("…"), 0},
      {"the limit inside a flag", before + QStringLiteral("ab🇰🇷"), before + QStringLiteral("ab…"), 0},
      {"the limit inside a CR LF", before + QStringLiteral("ab\r\n"), before + QStringLiteral("ab…"), 0},
      {"2 MB of text", wide, wide.left(2000) + QStringLiteral("…"), 0},
      {"2 MB of line breaks", tall, tall.left(2000) + QStringLiteral("…"), 2001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString shown = MessageDelegate::shownText(c.text);
    ASSERT_EQ(shown.size(), c.shown.size());
    ASSERT_TRUE(shown == c.shown);
    ASSERT_LE(shown.toUcs4().size(), limit + 1);
    if (shown != c.text) {
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.text);
      graphemes.setPosition(shown.size() - 1);
      EXPECT_TRUE(graphemes.isAtBoundary()) << "cut inside a grapheme";
    }

    ListRig rig;
    rig.convo.msgs = {msg(1, kMe, at(1, 9, 0), c.text), msg(2, kPeer, at(1, 9, 5), c.text),
                      msg(3, kPeer, at(1, 9, 9), QStringLiteral("그 다음"))};
    rig.update();
    MessageModel* model = rig.list->model();
    for (int n : {1, 2}) {
      const int row = model->indexOfId(rig.convo.msgs.at(n - 1).id);
      ASSERT_GE(row, 0);
      EXPECT_EQ(model->at(row).row.msg->text.size(), c.text.size()) << "the text itself stays whole";
      const int width = rig.list->view()->viewport()->width();
      const MessageGeometry g = MessageDelegate::geometry(model->at(row), width, kSeoul);
      if (c.lines > 0) {
        EXPECT_EQ(qRound(g.text.height() / (14 * 1.4)), c.lines) << "every line laid out, each break once";
        EXPECT_EQ(MessageDelegate::estimate(model->at(row), width, kSeoul), g.height)
            << "the guess counts the breaks the layout makes";
      }
    }
    (void)rig.list->grab();
  }
}

// The end of a long message of many lines can be read, in the user's bubble and in the peer's.
TEST(MessageList, TheEndOfAMessageOfManyLinesCanBeRead) {
  ListRig rig(QSize(400, 700));
  QString lines;  // 1,390 code points
  for (int i = 1; i <= 300; ++i)
    lines += QString::number(i) + (i < 300 ? QStringLiteral("\r\n") : QString());
  rig.convo.msgs = {
      msg(1, kPeer, at(1, 9, 0), lines),
      msg(2, kMe, at(1, 9, 5), QStringLiteral("😀🎉👨‍👩‍👧‍👦").repeated(200))};
  rig.update();
  const int row = rig.list->model()->indexOfId(rig.convo.msgs.at(0).id);
  const QRect bubble = rig.list->view()->visualRect(rig.list->model()->index(row));
  EXPECT_GT(bubble.height(), 300 * 19);
  EXPECT_EQ(MessageDelegate::shownText(lines), lines);
  // The peer's last lines above the user's emoji, at the bottom of the list.
  rig.bar()->setValue(rig.bar()->value() - 500);
  UiRig::settle();
  saveScreen(rig.ui.window, QStringLiteral("message_list_whole"));
}

TEST(MessageList, Screenshot) {
  ListRig rig(QSize(420, 900));
  chat_screen::chatItemImages().insert(QStringLiteral("i-photo"), png(QColor(240, 200, 120)));
  Convo& c = rig.convo;
  c.msgs = {
      msg(1, kPeer, at(1, 21, 40, 5), QStringLiteral("오늘 저녁 뭐 먹었어?")),
      msg(2, kPeer, at(1, 21, 40, 30), QStringLiteral("나는 떡볶이 먹었는데 너무 매웠어")),
      msg(3, kMe, at(1, 21, 42), QStringLiteral("나는 김밥! 내일 같이 산책 갈래?")),
      msg(4, kMe, at(2, 8, 3, 10), QStringLiteral("좋은 아침 ☀️")),
      msg(5, kMe, at(2, 8, 3, 40), QStringLiteral("어제 말한 공원 사진 보낼게")),
      msg(6, kPeer, at(2, 8, 9),
          QStringLiteral("오늘 날씨가 정말 좋아서 한강까지 걸어갔는데 사람이 너무 많았어. 그래도 바람이 "
                         "시원해서 기분 좋았어!")),
      msg(7, kPeer, at(2, 8, 10), QStringLiteral("우와 예쁘다\n여기 어디야?")),
      msg(8, kMe, at(2, 8, 12), QStringLiteral("한강 공원이야")),
      msg(9, kMe, at(2, 8, 13), QStringLiteral("이건 안 보내졌네")),
  };
  StoredItem photo;
  photo.id = QStringLiteral("i-photo");
  photo.from = kMe;
  photo.kind = ItemKind::photo;
  photo.image = QStringLiteral("i-photo.jpg");
  photo.text = QStringLiteral("공원 사진");
  photo.createdAt = at(2, 8, 5) / 1000;
  StoredItem note;
  note.id = QStringLiteral("i-note");
  note.from = kPeer;
  note.kind = ItemKind::drawing;
  note.createdAt = at(2, 8, 8) / 1000;
  c.items = {photo, note};
  c.unread[c.msgs.at(2).id] = 1;
  c.status[c.msgs.at(7).id] = MsgStatus::sending;
  c.status[c.msgs.at(8).id] = MsgStatus::failed;
  rig.update();
  const QImage shot = saveScreen(rig.ui.window, QStringLiteral("message_list"));
  EXPECT_FALSE(shot.isNull());
}

// An item dated anywhere a 64-bit number of seconds reaches is measured and painted with its time held to
// the range times have: seconds never turn into milliseconds past the integer's end.
TEST(MessageList, AnItemDatedAtTheEndsOfTimeIsShown) {
  for (const qint64 createdAt : {qint64(10'000'000'000'000'000), -qint64(10'000'000'000'000'000),
                                 std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
    SCOPED_TRACE(createdAt);
    ListRig rig;
    StoredItem it;
    it.id = QStringLiteral("i-far");
    it.from = kPeer;
    it.kind = ItemKind::note;
    it.text = QStringLiteral("먼 미래의 쪽지");
    it.createdAt = createdAt;
    MessageRow row;
    row.row.item = it;
    row.row.first = row.row.last = true;
    row.name = QStringLiteral("다람쥐");
    rig.list->setRows({row});
    UiRig::settle();
    const MessageGeometry g = MessageDelegate::geometry(row, 400, kSeoul);
    EXPECT_FALSE(g.meta.isEmpty());
    EXPECT_GT(MessageDelegate::estimate(row, 400, kSeoul), 0);
    EXPECT_FALSE(rig.list->grab().isNull());
  }
}

// A member's face is read on the kit's worker at the size a face is kept; one past the bound stays the doll.
TEST(MessageList, FacesAreReadOffTheUiThreadWithinTheBound) {
  const QHash<qint64, QByteArray> pngs{{5, pictures::png(640, 640, qRgb(0, 0, 255))},
                                       {6, pictures::hugePng()}};
  MessageModel model;
  MessageListHooks hooks;
  hooks.avatar = [&pngs](qint64 uid, qint64) { return QtFuture::makeReadyFuture(pngs.value(uid)); };
  model.setHooks(hooks);
  const QImage doll = widgets::defaultCharImage();
  // A face read at 320 x 320 is 400 KB; the reader scales as it decodes, so that is the most it makes.
  AllocWatch watch(256 << 10);
  for (qint64 uid : pngs.keys())
    EXPECT_EQ(model.face(uid, 1), doll) << "the doll while it is read";
  ASSERT_TRUE(spinUntil([&] { return model.hasFace(5, 1) && model.hasFace(6, 1); }));
  EXPECT_EQ(model.face(5, 1).size(), QSize(320, 320));
  EXPECT_EQ(model.face(6, 1), doll);
  if (watch.available()) {
    EXPECT_EQ(watch.bigHere(), 0) << "nothing of a face is made on the UI thread";
    EXPECT_LT(watch.largest(), std::size_t(16) << 20) << "the 5,792-pixel face was never allocated";
  }
}

// A face answered after its list went (a conversation closed while the picture was on its way) finds no model
// and is left alone, answered or failed.
TEST(MessageList, AFaceAnsweredAfterItsModelWentIsLeftAlone) {
  for (const bool fails : {false, true}) {
    QPromise<QByteArray> promise;
    {
      MessageModel model;
      MessageListHooks hooks;
      hooks.avatar = [&promise](qint64, qint64) { return promise.future(); };
      model.setHooks(hooks);
      model.face(5, 1);
    }
    promise.start();
    if (fails)
      promise.setException(std::make_exception_ptr(std::runtime_error("gone")));
    else
      promise.addResult(QByteArray("not a picture"));
    promise.finish();
    QCoreApplication::processEvents();
  }
}
