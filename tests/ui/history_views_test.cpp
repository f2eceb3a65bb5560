// The history body, its two lists and the item detail as a person uses them over a history filled by
// hand: taps on cards, chips and buttons, what they open and delete, and pictures of each state.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoroFuture>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/ui/emoji_pictures.h"
#include "app/ui/grouped_view.h"
#include "app/ui/item_detail.h"
#include "app/ui/item_timeline_body.h"
#include "app/ui/memory_feed.h"
#include "app/ui/theme.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"
#include "tests/support/capture.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/ui/history_fake.h"
#include "tests/ui/ui_rig.h"

using namespace history_fake;

namespace {

constexpr int kNoteToOne = 1, kNoteToThree = 2, kPhoto = 3, kVoice = 4, kDrawing = 5;

class HistoryViews : public testing::Test {
 protected:
  UiRig rig{QSize(420, 780)};
  std::shared_ptr<FakeHistory> src = std::make_shared<FakeHistory>(rig.rt.clock);

  void TearDown() override {
    src->releaseAll();
    rig.settle();
  }

  void SetUp() override {
    decodeAtOnce();
    rig.rt.clock.setWallMs(at(2026, 3, 14, 18, 0) * 1000);
    src->names.insert(2, QStringLiteral("민지"));
    src->names.insert(3, QStringLiteral("서준"));
    src->names.insert(4, QStringLiteral("하린"));
    auto* box = new QVBoxLayout(rig.page);
    box->setContentsMargins(0, 0, 0, 0);
  }

  // A note to one friend, a note to three, a received unopened photo and a voice item, and older things.
  void seed() {
    src->add(kNoteToOne, {.to = 2,
                          .createdAt = at(2026, 3, 14, 9, 30),
                          .text = QStringLiteral("오늘 점심 같이 먹자!\n12시에 1층에서"),
                          .roomName = QStringLiteral("우리 방"),
                          .paper = QStringLiteral("#fff4c2")});
    src->add(kNoteToThree, {.to = 2,
                            .tos = {2, 3, 4},
                            .createdAt = at(2026, 3, 13, 21, 5),
                            .text = QStringLiteral("다들 주말 잘 보내요 🌷"),
                            .paper = QStringLiteral("#dff3e4"),
                            .openedBy = {{3, at(2026, 3, 13, 22, 0)}}});
    src->add(kPhoto, {.kind = ItemKind::photo,
                      .from = 2,
                      .createdAt = at(2026, 3, 14, 12, 10),
                      .text = QStringLiteral("바다 보고 왔어"),
                      .roomName = QStringLiteral("우리 방"),
                      .image = itemId(kPhoto) + ".jpg"});
    src->media.insert(itemId(kPhoto), png(QColor(0x4a, 0x90, 0xc8), QSize(160, 120)));
    src->add(kVoice, {.kind = ItemKind::voice,
                      .from = 3,
                      .createdAt = at(2026, 3, 14, 17, 40),
                      .text = QStringLiteral("노래 한 소절"),
                      .image = itemId(kVoice) + ".m4a",
                      .paper = QStringLiteral("#e8e0ff"),
                      .dur = 65400});
    src->add(kDrawing, {.kind = ItemKind::drawing,
                        .from = 4,
                        .createdAt = at(2026, 2, 27, 15, 0),
                        .openedAt = at(2026, 2, 27, 16, 0),
                        .image = itemId(kDrawing) + ".png",
                        .paper = QStringLiteral("#ffffff")});
    src->media.insert(itemId(kDrawing), png(QColor(0xe4, 0x57, 0x2e), QSize(120, 120)));
  }

  ItemTimelineBody* body(bool compact = false) {
    auto* b = new ItemTimelineBody(src, compact, rig.page);
    rig.page->layout()->addWidget(b);
    rig.settle();
    paint();
    return b;
  }
  // Paints the window as a screen would, which starts the loads of the cards in view.
  void paint() {
    rig.window.grab();
    rig.settle();
    rig.window.grab();
    rig.settle();
  }
  void clickIn(QAbstractItemView* list, QPointF at) {
    rig.clickAt(list->viewport()->mapTo(&rig.window, at.toPoint()));
  }
  void tapCard(MemoryFeed* feed, int row) {
    feed->scrollTo(feed->model()->index(row, 0));
    rig.settle();
    clickIn(feed, feed->cardOutline(row).boundingRect().center());
    rig.advance(300);
  }
  void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    // A person scrolls a row of chips to the one they want.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) {
        area->ensureWidgetVisible(w);
        rig.settle();
        break;
      }
    rig.clickOn(w);
    rig.advance(300);
  }
  ItemDetail* detail() const {
    Popup* top = rig.host->top();
    return top ? top->findChild<ItemDetail*>() : nullptr;
  }
  QAbstractButton* button(const QString& label) const {
    Popup* top = rig.host->top();
    if (!top) return nullptr;
    for (auto* b : top->findChildren<QAbstractButton*>())
      if (b->text() == label) return b;
    return nullptr;
  }
  static QStringList captions(const MemoryFeed* feed) {
    QStringList out;
    for (int i = 0; i < feed->rows(); ++i) {
      const auto& r = feed->row(i);
      if (r.kind == history_screen::FeedRow::Kind::month) out << "# " + r.label;
      if (r.kind == history_screen::FeedRow::Kind::entry)
        out << (r.label.isEmpty() ? "" : "[" + r.label + "] ") + feed->caption(i);
    }
    return out;
  }
};

}  // namespace

TEST_F(HistoryViews, FeedReadsByMonthAndDayAndATapOpensAReceivedItemOnce) {
  seed();
  ItemTimelineBody* b = body();
  MemoryFeed* feed = b->feed();
  ASSERT_EQ(b->shownList(), feed);
  EXPECT_EQ(captions(feed), QStringList({
                                "# 3월",
                                "[오늘] 서준가 던진 음성 쪽지 · 오후 5:40",
                                "민지가 던진 사진 · 오후 12:10 · 우리 방",
                                "내가 민지에게 던진 쪽지 · 오전 9:30 · 우리 방",
                                "[어제] 내가 3명에게 던진 쪽지 · 오후 9:05",
                                "# 2월",
                                "[27일 (금)] 하린가 던진 그림 · 오후 3:00",
                            }));
  saveScreen(rig.window, QStringLiteral("history-feed"));

  const int photo = feed->rowOf(itemId(kPhoto));
  tapCard(feed, photo);
  ASSERT_NE(detail(), nullptr);
  EXPECT_TRUE(detail()->showsPicture());
  EXPECT_EQ(detail()->texts(), QStringList{QStringLiteral("바다 보고 왔어")});
  EXPECT_EQ(src->opens, QStringList{itemId(kPhoto)});
  saveScreen(rig.window, QStringLiteral("history-detail-photo"));
  tap(button(QStringLiteral("닫기")));
  EXPECT_EQ(detail(), nullptr);
  // The body read the list again: the photo counts as opened, so its dot is gone.
  EXPECT_GT(feed->item(feed->rowOf(itemId(kPhoto))).openedAt, 0);

  tapCard(feed, feed->rowOf(itemId(kPhoto)));
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(src->opens.size(), 1);  // already open: no second receipt
  tap(button(QStringLiteral("닫기")));

  // An item I sent changes nothing when viewed.
  tapCard(feed, feed->rowOf(itemId(kNoteToOne)));
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(detail()->texts(), QStringList{QStringLiteral("오늘 점심 같이 먹자!\n12시에 1층에서")});
  EXPECT_EQ(src->opens.size(), 1);
  saveScreen(rig.window, QStringLiteral("history-detail-note"));
  // A tap on the note's text closes it.
  rig.clickAt(detail()->mapTo(&rig.window, QPoint(detail()->width() / 2, 40)));
  rig.advance(300);
  EXPECT_EQ(detail(), nullptr);
}

TEST_F(HistoryViews, AVoiceCardPlaysWhereItsButtonIsDrawnAndOpensElsewhere) {
  seed();
  ItemTimelineBody* b = body();
  MemoryFeed* feed = b->feed();
  const int voice = feed->rowOf(itemId(kVoice));
  const std::optional<QPointF> button = feed->playButtonAt(voice);
  ASSERT_TRUE(button);
  // The card leans: the button is not where an upright card would put it.
  ASSERT_NE(history_screen::feedTilt(itemId(kVoice)), 0);
  clickIn(feed, *button);
  EXPECT_EQ(src->plays, QStringList{itemId(kVoice)});
  EXPECT_EQ(detail(), nullptr);
  EXPECT_TRUE(src->opens.isEmpty());

  // Playing shows on the card: the row is painted anew with the player's state.
  const int before = feed->delegate()->painted();
  src->now = {itemId(kVoice), 2000, 65400};
  src->changed();
  paint();
  EXPECT_GT(feed->delegate()->painted(), before);

  const QPolygonF card = feed->cardOutline(voice);
  clickIn(feed, card.boundingRect().center() + QPointF(0, card.boundingRect().height() / 3));
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(src->opens, QStringList{itemId(kVoice)});
  ASSERT_NE(detail()->voiceRow(), nullptr);
  EXPECT_EQ(detail()->texts(), QStringList({QStringLiteral("음성 쪽지"), QStringLiteral("노래 한 소절")}));
  EXPECT_FALSE(src->reads.contains(itemId(kVoice)));  // a voice item's sound is not read as a picture
  saveScreen(rig.window, QStringLiteral("history-detail-voice"));
  // The play button plays and leaves the dialog open.
  rig.clickAt(
      detail()->voiceRow()->mapTo(&rig.window, detail()->voiceRow()->buttonRect().center().toPoint()));
  EXPECT_EQ(src->plays.size(), 2);
  EXPECT_NE(detail(), nullptr);
}

TEST_F(HistoryViews, ALatePictureNeverLandsInACardThatNowShowsAnotherItem) {
  src->holdPictures = true;
  src->add(1, {.kind = ItemKind::photo, .from = 2, .createdAt = at(2026, 3, 14, 10), .image = "a.jpg"});
  src->media.insert(itemId(1), png(Qt::red));
  ItemTimelineBody* b = body();
  MemoryFeed* feed = b->feed();
  ASSERT_TRUE(src->reads.contains(itemId(1)));
  const int row = feed->rowOf(itemId(1));
  const QPoint centre = feed->cardOutline(row).boundingRect().center().toPoint();

  // The same place now shows another photo; then the first picture arrives.
  src->stored.clear();
  src->add(2, {.kind = ItemKind::photo, .from = 2, .createdAt = at(2026, 3, 14, 10), .image = "b.jpg"});
  src->media.insert(itemId(2), png(Qt::blue));
  src->changed();
  paint();
  ASSERT_EQ(feed->rowOf(itemId(2)), row);
  src->release(itemId(1));
  paint();
  const QImage late = feed->viewport()->grab().toImage();
  EXPECT_NE(late.pixelColor(centre), QColor(Qt::red));
  EXPECT_NE(late.pixelColor(centre), QColor(Qt::blue));

  src->release(itemId(2));
  paint();
  EXPECT_EQ(feed->viewport()->grab().toImage().pixelColor(centre), QColor(Qt::blue));
  EXPECT_TRUE(ImgCache::has(itemId(1)));  // the late one still entered the cache
}

TEST_F(HistoryViews, AChangeRepaintsTheRowsItTouchesAndKeepsTheScroll) {
  for (int n = 1; n <= 40; ++n)
    src->add(n, {.from = 2 + n % 3,
                 .createdAt = at(2026, 3, 1) + n * 3600,
                 .text = QStringLiteral("쪽지 %1").arg(n)});
  ItemTimelineBody* b = body();
  MemoryFeed* feed = b->feed();
  feed->verticalScrollBar()->setValue(feed->verticalScrollBar()->maximum() / 2);
  paint();
  const int scroll = feed->verticalScrollBar()->value();
  const int row = feed->indexAt(QPoint(feed->viewport()->width() / 2, feed->viewport()->height() / 2)).row();
  ASSERT_GT(row, 0);
  const QString id = feed->item(row).id;
  const int before = feed->delegate()->painted();
  for (StoredItem& it : src->stored)
    if (it.id == id) it.openedAt = at(2026, 3, 14);
  src->changed();
  paint();
  EXPECT_EQ(feed->verticalScrollBar()->value(), scroll);
  EXPECT_EQ(feed->delegate()->painted() - before, 1);  // the opened card alone, its dot gone
  EXPECT_GT(feed->item(row).openedAt, 0);
}

TEST_F(HistoryViews, ALongFeedOpensWithTheRowsInViewAndReachesAFarCardAndItsEnd) {
  // Notes of one to many lines, pictures and voice: estimated heights are off by different amounts.
  const QString texts[] = {QStringLiteral("짧은 쪽지"),
                           QStringLiteral("한 줄 더\n두 줄\n세 줄\n네 줄\n다섯 줄"), QString()};
  const ItemKind kinds[] = {ItemKind::note, ItemKind::drawing, ItemKind::voice, ItemKind::photo};
  for (int n = 1; n <= ItemTimelineBody::kFeedLimit; ++n)
    src->add(n, {.kind = kinds[n % 4],
                 .from = 2 + n % 3,
                 .createdAt = at(2026, 3, 14) - n * 4000,
                 .text = texts[n % 3],
                 .image = n % 4 == 1 || n % 4 == 3 ? itemId(n) + ".png" : QString(),
                 .dur = n % 4 == 2 ? 3000 : 0});
  ItemTimelineBody* b = body();
  MemoryFeed* feed = b->feed();
  ASSERT_GT(feed->rows(), ItemTimelineBody::kFeedLimit);
  // Opening names and lays out what is in view, not the whole history.
  EXPECT_LT(src->namesAsked, 40);
  EXPECT_LT(feed->measuredRows(), 40);

  // A card far down opens where a tap finds it, and the rows measured on the way keep it in place.
  const int far = feed->rowOf(itemId(421));
  tapCard(feed, far);
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(src->opens, QStringList{itemId(421)});
  tap(button(QStringLiteral("닫기")));
  const QRect shown = feed->visualRect(feed->model()->index(far, 0));
  paint();
  EXPECT_EQ(feed->visualRect(feed->model()->index(far, 0)), shown);

  // Dragged to the bottom, the list ends with its last card and the blank under it, laid out exactly.
  QScrollBar* bar = feed->verticalScrollBar();
  for (int pass = 0; pass < 3; ++pass) {
    bar->setValue(bar->maximum());
    paint();
  }
  const QModelIndex end = feed->model()->index(feed->rows() - 1, 0);
  EXPECT_EQ(feed->visualRect(end).bottom(), feed->viewport()->height() - 1);
  EXPECT_EQ(feed->indexAt(QPoint(feed->viewport()->width() / 2, feed->viewport()->height() - 2)), end);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(feed->contentHeight() - feed->viewport()->height(), qint64(bar->maximum()));
}

// Rows just past the view are painted ahead, off the frame: scrolling on by a third of a screen at a time,
// each frame finds the rows it brings in ready and paints none itself; a long jump paints what it lands on.
TEST_F(HistoryViews, TheFeedPaintsTheRowsComingIntoViewAhead) {
  const ItemKind kinds[] = {ItemKind::note, ItemKind::photo, ItemKind::voice, ItemKind::drawing};
  for (int n = 1; n <= 200; ++n)
    src->add(n, {.kind = kinds[n % 4],
                 .from = 2 + n % 3,
                 .createdAt = at(2026, 3, 14) - n * 5400,
                 .text = n % 3 ? QStringLiteral("쪽지 %1\n둘째 줄").arg(n) : QString(),
                 .image = n % 2 ? itemId(n) + ".png" : QString(),
                 .dur = n % 4 == 2 ? 3000 : 0});
  for (int n = 1; n <= 200; n += 2)
    src->media.insert(itemId(n), png(QColor(0x4a, 0x90, 0xc8), QSize(160, 120)));
  ItemTimelineBody* b = body();
  MemoryFeed* feed = b->feed();
  QScrollBar* bar = feed->verticalScrollBar();
  const CardDelegate* d = feed->delegate();
  ASSERT_GT(d->painted(), d->paintedInFrame());  // some were painted ahead already
  for (int step = 0; step < 12; ++step) {
    const int before = d->paintedInFrame();
    bar->setValue(bar->value() + feed->viewport()->height() / 3);
    paint();
    EXPECT_EQ(d->paintedInFrame(), before) << "step " << step;
  }
  const int before = d->paintedInFrame();
  bar->setValue(bar->maximum() / 2);
  paint();
  EXPECT_GT(d->paintedInFrame(), before);
  // What it keeps of the rows it passed is a few screens' worth, not every row it painted.
  const QSize screen = feed->viewport()->size() * feed->viewport()->devicePixelRatioF();
  EXPECT_LE(d->keptBytes(), CardDelegate::kScreens * qint64(screen.width()) * screen.height() * 4);
  EXPECT_GT(d->painted(), 30);
}

// Notes and names of emoji: a card's emoji are drawn from pictures made on the emoji worker, first on
// guessed widths and then on their own; a note of emoji past its lines ends within its card as any does.
TEST_F(HistoryViews, EmojiInCardsComeAsPicturesAndALongNoteOfThemStillEndsInItsCard) {
  src->names.insert(6, QStringLiteral("🦊🐰 여우"));
  QString emoji, letters;
  for (int i = 0; i < 150; ++i) {
    const char32_t c = 0x1F400 + char32_t(i % 50);  // animals, in colour
    emoji += QString::fromUcs4(&c, 1) + u' ';
  }
  for (int i = 0; i < 60; ++i)
    letters += QStringLiteral("가나 ");
  src->add(
      1, {.from = 6, .createdAt = at(2026, 3, 14, 10, 0), .text = emoji, .paper = QStringLiteral("#fff4c2")});
  src->add(
      2,
      {.from = 2, .createdAt = at(2026, 3, 14, 9, 0), .text = letters, .paper = QStringLiteral("#fff4c2")});
  const emoji_pictures::Counts before = emoji_pictures::counts();
  const std::shared_ptr<emoji_pictures::Maker> maker = emoji_pictures::Maker::shared();
  ItemTimelineBody* b = body();
  MemoryFeed* feed = b->feed();
  EXPECT_GT(emoji_pictures::counts().jobs, before.jobs) << "the emoji were not asked of the worker";
  ASSERT_TRUE(spinUntil([&] {
    paint();
    return maker->pending() == 0;
  }));
  paint();
  EXPECT_EQ(emoji_pictures::counts().madeOnUi, before.madeOnUi);

  // Both notes run past their lines: cut there, their cards are as tall.
  const auto cardHeight = [&](int n) {
    const QPolygonF card = feed->cardOutline(feed->rowOf(itemId(n)));
    return QLineF(card.at(1), card.at(2)).length();
  };
  EXPECT_NEAR(cardHeight(1), cardHeight(2), 1.0);

  // The pictures came into the card as it shows now.
  const int row = feed->rowOf(itemId(1));
  const QRect card = feed->cardOutline(row).boundingRect().toRect().intersected(feed->viewport()->rect());
  ASSERT_FALSE(card.isEmpty());
  const QImage shot = feed->viewport()->grab().toImage();
  int colour = 0;
  for (int y = card.top(); y <= card.bottom(); ++y)
    for (int x = card.left(); x <= card.right(); ++x) {
      const QColor c = shot.pixelColor(x * shot.width() / feed->viewport()->width(),
                                       y * shot.height() / feed->viewport()->height());
      colour += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90;
    }
  EXPECT_GT(colour, card.width() * card.height() / 40) << "the emoji are not in colour";
  saveScreen(rig.window, QStringLiteral("history-feed-emoji"));
}

TEST_F(HistoryViews, TheCompactBodyIsTighterForTheDesktopStrip) {
  seed();
  rig.window.resize(320, 640);
  ItemTimelineBody* compact = body(true);
  MemoryFeed* feed = compact->feed();
  const int photo = feed->rowOf(itemId(kPhoto));
  const QRectF card = feed->cardOutline(photo).boundingRect();
  // The rail is 40 wide and a card at most 250; the photo fills the card's width.
  EXPECT_NEAR(card.left(), 40, 6);
  EXPECT_LE(card.width(), 250 + 250 * 0.04);
  EXPECT_GE(card.width(), 240);
  saveScreen(rig.window, QStringLiteral("history-feed-compact"));
  // Voice cards play in place there too.
  const std::optional<QPointF> button = feed->playButtonAt(feed->rowOf(itemId(kVoice)));
  ASSERT_TRUE(button);
  clickIn(feed, *button);
  EXPECT_EQ(src->plays, QStringList{itemId(kVoice)});
}

TEST(HistoryPictures, TheCacheKeepsTheNewest240AndReadsEachItemOnce) {
  QHash<QString, int> reads;
  auto loader = [&](QString id) -> QCoro::Task<ImgCache::Bytes> {
    ++reads[id];
    if (id.endsWith(u'x')) co_return std::nullopt;
    co_return QByteArray("bytes of ") + id.toUtf8();
  };
  for (int n = 0; n < 241; ++n)
    ImgCache::load(QString::number(n), loader);
  UiRig::settle();
  EXPECT_EQ(ImgCache::size(), 240);
  EXPECT_FALSE(ImgCache::has(QStringLiteral("0")));
  EXPECT_EQ(ImgCache::peek(QStringLiteral("1")), QByteArray("bytes of 1"));
  // A peek or load that finds an entry does not make it newer.
  ImgCache::load(QStringLiteral("1"), loader);
  ImgCache::load(QStringLiteral("0"), loader);
  UiRig::settle();
  EXPECT_EQ(reads.value(QStringLiteral("0")), 2);
  EXPECT_EQ(reads.value(QStringLiteral("1")), 1);
  EXPECT_FALSE(ImgCache::has(QStringLiteral("1")));

  // A missing picture is recorded as none and never read again while kept; two askers share one read.
  const QFuture<ImgCache::Bytes> a = ImgCache::load(QStringLiteral("gone-x"), loader);
  const QFuture<ImgCache::Bytes> b = ImgCache::load(QStringLiteral("gone-x"), loader);
  UiRig::settle();
  ImgCache::load(QStringLiteral("gone-x"), loader);
  EXPECT_EQ(reads.value(QStringLiteral("gone-x")), 1);
  EXPECT_TRUE(a.isFinished() && b.isFinished());
  EXPECT_FALSE(a.result().has_value());
  EXPECT_TRUE(ImgCache::has(QStringLiteral("gone-x")));
}

// Large pictures: the cache holds no more than its bytes allow, the first inserted going first.
TEST(HistoryPictures, TheCacheKeepsNoMoreBytesThanItsBound) {
  const QByteArray big(3 << 20, 'x');
  auto loader = [&](QString) -> QCoro::Task<ImgCache::Bytes> { co_return big; };
  for (int n = 0; n < 20; ++n)
    ImgCache::load(QString::number(n), loader);
  UiRig::settle();
  EXPECT_LE(ImgCache::bytes(), ImgCache::kMaxBytes);
  EXPECT_EQ(ImgCache::size(), int(ImgCache::kMaxBytes / big.size()));
  EXPECT_FALSE(ImgCache::has(QStringLiteral("0")));
  EXPECT_TRUE(ImgCache::has(QStringLiteral("19")));
}

// The decoding worker as the app runs it (the views' tests decode at once): pictures come back fitted to
// the shelf's box, bytes that are no picture end as missing, and a shelf closed while its pictures are
// read or decoded is left alone when they finish.
TEST(HistoryPictures, AWorkerDecodesEachToItsBoxAndAShelfClosedMeanwhileIsLeftAlone) {
  const QHash<QString, QByteArray> files = {{QStringLiteral("wide"), png(Qt::red, QSize(800, 400))},
                                            {QStringLiteral("small"), png(Qt::blue, QSize(50, 30))},
                                            {QStringLiteral("junk"), QByteArray("not a picture")}};
  auto gate = std::make_shared<QPromise<void>>();
  gate->start();
  auto loader = [files, gate](QString id) -> QCoro::Task<ImgCache::Bytes> {
    co_await gate->future();
    co_return files.value(id);
  };
  const QSize box(200, 200);
  auto askAll = [&](PictureShelf& shelf) {
    for (const QString& id : files.keys())
      shelf.get(id);
  };
  // Closed while the reads are under way, then while the worker decodes, then with the bytes kept.
  auto whileRead = std::make_unique<PictureShelf>(loader, box, true);
  auto whileDecoded = std::make_unique<PictureShelf>(loader, box, false);
  askAll(*whileRead);
  askAll(*whileDecoded);
  whileRead.reset();
  gate->finish();
  UiRig::settle();
  whileDecoded.reset();
  auto fromKept = std::make_unique<PictureShelf>(loader, box, true);
  askAll(*fromKept);
  fromKept.reset();

  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "own reads");
    PictureShelf shelf(loader, box, shared);
    QSet<QString> ready;
    QObject::connect(&shelf, &PictureShelf::ready, [&](const QString& id) { ready.insert(id); });
    askAll(shelf);
    ASSERT_TRUE(spinUntil([&] { return ready.size() == files.size(); }));
    EXPECT_EQ(shelf.get(QStringLiteral("wide")).size(), QSize(200, 100));
    EXPECT_EQ(shelf.get(QStringLiteral("wide")).pixel(100, 50), QColor(Qt::red).rgb());
    EXPECT_EQ(shelf.get(QStringLiteral("small")).size(), QSize(50, 30));
    EXPECT_TRUE(shelf.missing(QStringLiteral("junk")));
  }
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
  UiRig::settle();
}

// The worker painting rows ahead as the app runs it: a feed closed while rows are on their way waits for the
// one being painted and drops the rest; their results, arriving later, touch nothing.
TEST_F(HistoryViews, AFeedClosedWhileRowsArePaintedAheadIsLeftAlone) {
  history_screen::setAheadRunner(nullptr);
  for (int n = 1; n <= 60; ++n)
    src->add(n,
             {.from = 2, .createdAt = at(2026, 3, 14) - n * 600, .text = QStringLiteral("쪽지 %1").arg(n)});
  for (int round = 0; round < 3; ++round) {
    auto* feed = new MemoryFeed(src, false, rig.page);
    rig.page->layout()->addWidget(feed);
    feed->setItems(src->items(600, std::nullopt));
    rig.window.grab();  // the rows in view and past it go to the worker
    delete feed;
    rig.settle();
  }
}

TEST_F(HistoryViews, ChipsFilterByPersonAndTheFilterFollowsTheList) {
  seed();
  src->names.insert(5, QStringLiteral("지호"));
  src->add(8, {.from = 5, .createdAt = at(2026, 3, 1)});
  ItemTimelineBody* b = body();
  auto labels = [&] {
    QStringList out;
    for (HistoryChip* c : b->chips())
      out << (c->chosen() ? "*" : "") + c->text();
    return out;
  };
  // The note to three counts once for each of them.
  EXPECT_EQ(labels(), QStringList({"*추억", "대화별", "*모두", "민지 3", "서준 2", "하린 2", "지호 1"}));
  tap(b->chip(QStringLiteral("하린 2")));
  EXPECT_EQ(b->caption(), QStringLiteral("하린 와의 추억 · 2장"));
  saveScreen(rig.window, QStringLiteral("history-feed-person"));
  EXPECT_GE(b->feed()->rowOf(itemId(kNoteToThree)), 0);
  EXPECT_GE(b->feed()->rowOf(itemId(kDrawing)), 0);
  EXPECT_EQ(b->feed()->rowOf(itemId(kPhoto)), -1);
  // Tapping the chosen person again shows everyone.
  tap(b->chip(QStringLiteral("하린 2")));
  EXPECT_EQ(b->person(), 0);
  EXPECT_EQ(b->caption(), QString());
  EXPECT_GE(b->feed()->rowOf(itemId(kPhoto)), 0);

  // 지호 only ever sent me something: kept while received items show, dropped for the sent ones.
  tap(b->chip(QStringLiteral("지호 1")));
  EXPECT_EQ(b->caption(), QStringLiteral("지호 와의 추억 · 1장"));
  tap(b->chip(QStringLiteral("대화별")));
  EXPECT_EQ(labels(), QStringList({"추억", "*대화별", "*받은 것", "보낸 것", "모두", "서준 1", "민지 1",
                                   "*지호 1", "하린 1"}));
  EXPECT_EQ(b->caption(), QString());  // the caption belongs to the feed
  tap(b->chip(QStringLiteral("보낸 것")));
  EXPECT_EQ(b->person(), 0);
  EXPECT_EQ(labels(),
            QStringList({"추억", "*대화별", "받은 것", "*보낸 것", "*모두", "민지 2", "서준 1", "하린 1"}));
}

TEST_F(HistoryViews, WithOnePersonOnlyTheChipRowHoldsNoPeople) {
  src->add(1, {.from = 2, .createdAt = at(2026, 3, 1)});
  src->add(2, {.to = 2, .createdAt = at(2026, 3, 2)});
  ItemTimelineBody* b = body();
  QStringList labels;
  for (HistoryChip* c : b->chips())
    labels << c->text();
  EXPECT_EQ(labels, QStringList({"추억", "대화별"}));
  tap(b->chip(QStringLiteral("대화별")));
  labels.clear();
  for (HistoryChip* c : b->chips())
    labels << c->text();
  EXPECT_EQ(labels, QStringList({"추억", "대화별", "받은 것", "보낸 것"}));
}

TEST_F(HistoryViews, EmptyNotesAndTheListLimits) {
  src->uid = 0;  // nobody signed in: nothing is listed
  ItemTimelineBody* b = body(true);
  EXPECT_EQ(b->emptyText(), QStringLiteral("아직 주고받은 게 없어요"));
  tap(b->chip(QStringLiteral("대화별")));
  EXPECT_EQ(b->emptyText(), QStringLiteral("아직 받은 게 없어요"));
  tap(b->chip(QStringLiteral("보낸 것")));
  EXPECT_EQ(b->emptyText(), QStringLiteral("아직 보낸 게 없어요"));

  src->uid = 1;
  for (int n = 1; n <= 601; ++n)
    src->add(n, {.from = 2, .createdAt = at(2026, 1, 1) + n * 60});
  src->changed();
  tap(b->chip(QStringLiteral("받은 것")));
  int groupedItems = 0;
  for (int i = 0; i < b->grouped()->rows(); ++i)
    groupedItems += b->grouped()->isHead(i) ? 0 : 1;
  EXPECT_EQ(groupedItems, 500);
  tap(b->chip(QStringLiteral("추억")));
  EXPECT_EQ(b->feed()->rowOf(itemId(601)), 1);
  EXPECT_GE(b->feed()->rowOf(itemId(2)), 0);
  EXPECT_EQ(b->feed()->rowOf(itemId(1)), -1);  // the 601st newest is never shown
}

TEST_F(HistoryViews, GroupedViewShowsHeadsChipsAndRows) {
  seed();
  src->add(6, {.from = 2,
               .createdAt = at(2026, 3, 14, 8),
               .text = QStringLiteral("아침 먹었어?"),
               .roomName = QStringLiteral("우리 방")});
  src->add(7, {.to = 2,
               .createdAt = at(2026, 3, 10, 8),
               .text = QStringLiteral("답장 늦었지"),
               .roomName = QStringLiteral("우리 방")});
  src->outbox.insert(2, {itemId(7)});
  ItemTimelineBody* b = body();
  tap(b->chip(QStringLiteral("대화별")));
  GroupedView* g = b->grouped();
  ASSERT_EQ(b->shownList(), g);
  QList<QStringList> shown;
  for (int i = 0; i + 1 < g->rows(); ++i)
    shown << g->texts(i);
  const QList<QStringList> want = {
      {"서준 — 1통", "안 편 것 1", "20분 전"},
      {"서준 님의 음성 쪽지", "", "노래 한 소절", "20분 전", "새로 옴"},
      {"민지 · 우리 방 — 2통", "안 편 것 2", "5시간 전"},
      {"민지 님의 사진", "", "바다 보고 왔어", "우리 방 · 5시간 전", "새로 옴"},
      {"민지 님의 쪽지", "", "아침 먹었어?", "우리 방 · 10시간 전", "새로 옴"},
      {"하린 — 1통", "", "2/27 15:00"},
      {"하린 님의 그림", "", "", "2/27 15:00", "읽음"},
  };
  EXPECT_EQ(shown, want);
  saveScreen(rig.window, QStringLiteral("history-grouped"));

  tap(b->chip(QStringLiteral("보낸 것")));
  shown.clear();
  for (int i = 0; i + 1 < g->rows(); ++i)
    shown << g->texts(i);
  const QList<QStringList> sent = {
      {"민지에게 2통", "1통 전달 대기", "8시간 전"},
      {"민지에게 쪽지", "", "오늘 점심 같이 먹자! 12시에 1층에서", "우리 방 · 8시간 전", "전달됨"},
      {"민지에게 쪽지", "", "답장 늦었지", "우리 방 · 3/10 08:00", "전달됨"},
      {"민지, 서준, 하린에게 1통", "", "3/13 21:05"},
      {"3명에게 쪽지", "민지 서준✓ 하린", "다들 주말 잘 보내요 🌷", "3/13 21:05", "3명에게 · 1명 읽음"},
  };
  EXPECT_EQ(shown, sent);
  saveScreen(rig.window, QStringLiteral("history-grouped-sent"));

  // A tap on a row opens its detail; the open shows at the next build.
  tap(b->chip(QStringLiteral("받은 것")));
  const int row = g->rowOf(itemId(6));
  g->scrollTo(g->model()->index(row, 0));
  rig.settle();
  clickIn(g, g->visualRect(g->model()->index(row, 0)).center());
  rig.advance(300);
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(src->opens, QStringList{itemId(6)});
  tap(button(QStringLiteral("닫기")));
  EXPECT_EQ(g->texts(g->rowOf(QStringLiteral("g:2:5")))[1], QStringLiteral("안 편 것 1"));
}

// Under the app's theme both lists lie on the page's paper to their end: the space below the last card is
// paper, not the toolkit's white.
// A long history of emoji by conversation: opening it lays out only the rows in view, and their emoji come
// as pictures from the emoji worker into the rows as they show.
TEST_F(HistoryViews, GroupedRowsOfEmojiLayOutOnlyWhatShowsAndComeInColour) {
  src->names.insert(2, QStringLiteral("🦊🐰 여우"));
  QString emoji;
  for (int i = 0; i < 80; ++i) {
    const char32_t c = 0x1F400 + char32_t(i % 40);  // animals, in colour
    emoji += QString::fromUcs4(&c, 1);
  }
  for (int n = 1; n <= 300; ++n)
    src->add(n, {.from = 2 + n % 3, .createdAt = at(2026, 3, 14) - n * 60, .text = emoji});
  const std::shared_ptr<emoji_pictures::Maker> maker = emoji_pictures::Maker::shared();
  ItemTimelineBody* b = body();
  tap(b->chip(QStringLiteral("대화별")));
  GroupedView* g = b->grouped();
  ASSERT_EQ(b->shownList(), g);
  EXPECT_LT(g->measuredRows(), 40);
  ASSERT_TRUE(spinUntil([&] {
    paint();
    return maker->pending() == 0;
  }));
  paint();

  // The first row under the fox's head: its title names the fox, its line is the note's animals.
  const int row = g->rowOf(itemId(3));
  ASSERT_GE(row, 0);
  g->scrollTo(g->model()->index(row, 0), QAbstractItemView::PositionAtTop);
  paint();
  const QRect shown = g->visualRect(g->model()->index(row, 0)).intersected(g->viewport()->rect());
  ASSERT_FALSE(shown.isEmpty());
  const QImage shot = g->viewport()->grab().toImage();
  const double k = double(shot.width()) / g->viewport()->width();
  int colour = 0;
  for (int y = shown.top(); y <= shown.bottom(); ++y)
    for (int x = shown.left(); x <= shown.right(); ++x) {
      const QColor c = shot.pixelColor(int(x * k), int(y * k));
      colour += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 90;
    }
  EXPECT_GT(colour, shown.width() * shown.height() / 100) << "the emoji are not in colour";
  saveScreen(rig.window, QStringLiteral("history-grouped-emoji"));
}

TEST_F(HistoryViews, BelowTheLastCardOfEachListLiesThePagesPaper) {
  static const bool themed = (theme::apply(*qApp), true);
  ASSERT_TRUE(themed);
  src->add(kNoteToOne, {.from = 2,
                        .createdAt = at(2026, 3, 14, 9, 30),
                        .text = QStringLiteral("오늘 점심 같이 먹자!"),
                        .paper = QStringLiteral("#fff4c2")});
  ItemTimelineBody* b = body();
  const QColor paper = pal::c(pal::page);
  for (const QString& chip : {QStringLiteral("추억"), QStringLiteral("대화별")}) {
    SCOPED_TRACE(chip.toStdString());
    tap(b->chip(chip));
    auto* list = qobject_cast<CardListView*>(b->shownList());
    ASSERT_NE(list, nullptr);
    paint();
    const int rows = list->model()->rowCount();
    ASSERT_GT(rows, 0);
    const QRect last = list->visualRect(list->model()->index(rows - 1, 0));
    ASSERT_LT(last.bottom() + 40, list->viewport()->height()) << "the cards end above the view's bottom";
    const QImage shown = list->viewport()->grab().toImage();
    for (int y = last.bottom() + 1; y < shown.height(); y += 7)
      for (int x : {2, shown.width() / 2, shown.width() - 3})
        ASSERT_EQ(shown.pixelColor(x, y), paper) << x << "," << y;
  }
  saveScreen(rig.window, QStringLiteral("history-themed"));
}

TEST_F(HistoryViews, DeletingAsksFirstAndTakesTheItemOutOfBothViews) {
  seed();
  ItemTimelineBody* b = body();
  tapCard(b->feed(), b->feed()->rowOf(itemId(kNoteToOne)));
  ASSERT_NE(detail(), nullptr);
  tap(detail()->deleteButton());
  ASSERT_NE(button(QStringLiteral("지우기")), nullptr);
  saveScreen(rig.window, QStringLiteral("history-delete-confirm"));
  tap(button(QStringLiteral("그대로 둘래요")));
  EXPECT_TRUE(src->deletes.isEmpty());
  ASSERT_NE(detail(), nullptr);

  // A tap beside the question answers nothing, which keeps the item too.
  tap(detail()->deleteButton());
  rig.clickAt(QPoint(5, 5));
  rig.advance(300);
  EXPECT_TRUE(src->deletes.isEmpty());
  ASSERT_NE(detail(), nullptr);

  tap(detail()->deleteButton());
  tap(button(QStringLiteral("지우기")));
  EXPECT_EQ(src->deletes, QStringList{itemId(kNoteToOne)});
  EXPECT_EQ(detail(), nullptr);
  EXPECT_EQ(b->feed()->rowOf(itemId(kNoteToOne)), -1);
  tap(b->chip(QStringLiteral("대화별")));
  tap(b->chip(QStringLiteral("보낸 것")));
  EXPECT_EQ(b->grouped()->rowOf(itemId(kNoteToOne)), -1);
  EXPECT_GE(b->grouped()->rowOf(itemId(kNoteToThree)), 0);
}

TEST_F(HistoryViews, APhotoWithoutCaptionOrPictureAndADetailWhoseCallerWentAway) {
  src->add(1, {.kind = ItemKind::photo, .from = 2, .createdAt = at(2026, 3, 14), .image = "p.jpg"});
  src->media.insert(itemId(1), png(Qt::darkGreen, QSize(120, 160)));
  src->add(2, {.kind = ItemKind::drawing, .from = 2, .createdAt = at(2026, 3, 13), .image = "gone.png"});
  ItemTimelineBody* b = body();
  tapCard(b->feed(), b->feed()->rowOf(itemId(1)));
  ASSERT_NE(detail(), nullptr);
  EXPECT_TRUE(detail()->showsPicture());
  EXPECT_EQ(detail()->texts(), QStringList{QString()});  // the caption's line stays, empty
  tap(button(QStringLiteral("닫기")));

  // A drawing whose file is gone: only the two buttons.
  tapCard(b->feed(), b->feed()->rowOf(itemId(2)));
  ASSERT_NE(detail(), nullptr);
  EXPECT_FALSE(detail()->showsPicture());
  EXPECT_TRUE(detail()->texts().isEmpty());
  tap(button(QStringLiteral("닫기")));

  // The caller goes while the picture is read: nothing shows, and the item was opened all the same.
  src->holdPictures = true;
  src->add(3, {.kind = ItemKind::photo, .from = 2, .createdAt = at(2026, 3, 12), .image = "q.jpg"});
  auto* caller = new QWidget(rig.page);
  auto task = capture(history_screen::showItemDetail(caller, src, src->stored.last()));
  rig.settle();
  delete caller;
  src->release(itemId(3));
  rig.settle();
  EXPECT_TRUE(task.done());
  EXPECT_EQ(rig.host->top(), nullptr);
  EXPECT_TRUE(src->opens.contains(itemId(3)));
}
