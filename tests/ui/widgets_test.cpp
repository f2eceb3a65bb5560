// The paper controls as a person uses them: buttons pressed, held, dragged off and busy; badges; faces;
// fields with limits; pulling a page to refresh; rows that flow.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QScrollArea>
#include <QTest>
#include <algorithm>

#include "app/core/models.h"
#include "app/ui/char_avatar.h"
#include "app/ui/face_shelf.h"
#include "app/ui/flow_layout.h"
#include "app/ui/paper_page.h"
#include "app/ui/picture_worker.h"
#include "app/ui/switch.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"
#include "tests/support/alloc_watch.h"
#include "tests/support/pictures.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/ui/ui_rig.h"

namespace {

// QTest sends the mouse events below to the window rather than to a widget, so the middle of w is
// translated into coordinates of top. top must be w itself or an ancestor of it, as mapTo
// requires.
QPoint centreIn(QWidget* w, QWidget* top) {
  return w->mapTo(top, w->rect().center());
}

// PNG keeps colours exactly, so a test can compare one pixel of the decoded picture with the
// colour passed in here.
QByteArray pngOf(QColor colour) {
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

}  // namespace

// The events go through the window, so Qt finds the button under the pointer as it would for a
// real mouse, and the rig's advance moves the animation on in chosen steps.
TEST(PaperButton, PressSinksOntoTheShadowAndATapRunsTheAction) {
  UiRig rig;
  int taps = 0;
  auto* b = new PaperButton(QStringLiteral("던지기"), rig.page);
  b->setPrimary(true);
  b->setAction([&] { ++taps; });
  b->move(20, 20);
  b->show();
  QWindow* win = rig.window.windowHandle();
  const QPoint at = centreIn(b, &rig.window);
  QTest::mousePress(win, Qt::LeftButton, {}, at);
  // Half of the 60 ms sink has passed. The wide bounds of 0.2 and 0.8 leave room for an easing
  // curve, so only a jump or a stall fails.
  rig.advance(30);
  EXPECT_GT(b->sink(), 0.2);
  EXPECT_LT(b->sink(), 0.8) << "sinks over 60 ms";
  // 30 + 40 = 70 ms is past the end of the sink, so the value must be exactly 1.
  rig.advance(40);
  EXPECT_DOUBLE_EQ(b->sink(), 1);
  QTest::mouseRelease(win, Qt::LeftButton, {}, at);
  rig.advance(100);
  EXPECT_EQ(taps, 1);
  EXPECT_DOUBLE_EQ(b->sink(), 0);
}

// A tap needs the pointer to stay on the button from press to release. Leaving once raises the
// face and drops the tap, and coming back before the release does not revive it.
TEST(PaperButton, APointerThatLeavesCancelsTheTapForGood) {
  UiRig rig;
  int taps = 0;
  auto* b = new PaperButton(QStringLiteral("요청"), rig.page);
  b->setAction([&] { ++taps; });
  b->move(20, 20);
  b->show();
  QWindow* win = rig.window.windowHandle();
  const QPoint at = centreIn(b, &rig.window);
  QTest::mousePress(win, Qt::LeftButton, {}, at);
  rig.advance(100);
  QTest::mouseMove(win, at + QPoint(0, 200));
  rig.advance(100);
  EXPECT_DOUBLE_EQ(b->sink(), 0) << "the face is raised again";
  QTest::mouseMove(win, at);  // back over it: still cancelled
  rig.advance(100);
  EXPECT_DOUBLE_EQ(b->sink(), 0);
  QTest::mouseRelease(win, Qt::LeftButton, {}, at);
  // The count is read after settling, so an action that ran late would be caught too.
  rig.settle();
  EXPECT_EQ(taps, 0);
}

// Two reasons for being disabled are put through the same press: one button has an action but is
// busy, the other is idle but was never given an action. Neither may sink, and the shared counter
// must stay at 0.
TEST(PaperButton, BusyOrWithoutActionItNeitherMovesNorRuns) {
  UiRig rig;
  int taps = 0;
  auto* busy = new PaperButton(QStringLiteral("로그인"), rig.page);
  busy->setIcon(Icon::send);
  busy->setAction([&] { ++taps; });
  // Measured with the icon in place and before the button turns busy, so that the two heights can
  // be compared further down.
  const QSize idle = busy->sizeHint();
  busy->setBusy(true);
  auto* none = new PaperButton(QStringLiteral("던지기"), rig.page);
  busy->move(10, 10);
  none->move(10, 80);
  busy->show();
  none->show();
  for (PaperButton* b : {busy, none}) {
    EXPECT_FALSE(b->isEnabled());
    const QPoint at = centreIn(b, &rig.window);
    QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    rig.advance(100);
    EXPECT_DOUBLE_EQ(b->sink(), 0);
    QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    rig.settle();
  }
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(busy->sizeHint().height(), idle.height()) << "the spinner takes the icon's place";
  // Drawn at half opacity: the white face reads grey on the page.
  const QImage shot = busy->grab().toImage();
  // The sample is taken halfway across and 4 px down, near the top edge, to hit the face and not
  // the label. Pure white has lightness 255, so a value under 250 shows that the page's colour is
  // mixed in.
  const QColor face = shot.pixelColor(shot.width() / 2, 4);
  EXPECT_LT(face.lightness(), 250);
  busy->setBusy(false);
  EXPECT_TRUE(busy->isEnabled());
}

TEST(PaperButton, AShortSpaceCutsTheLabelWithAnEllipsis) {
  UiRig rig;
  auto* b = new PaperButton(QStringLiteral("아주 아주 긴 버튼 이름이에요"), rig.page);
  // A button without an action is disabled, so it gets an empty one to be drawn in its normal
  // state.
  b->setAction([] {});
  // A layout can squeeze the button only if its minimum width lies below its preferred one.
  EXPECT_LT(b->minimumSizeHint().width(), b->sizeHint().width());
  b->setGeometry(10, 10, b->minimumSizeHint().width() + 20, b->sizeHint().height());
  b->show();
  const QImage shot = b->grab().toImage();  // paints without overflowing its face
  EXPECT_EQ(shot.width(), b->width());
}

// A positive number wins over the dot, as {3, true} gives "3". 99 is the last number written out
// and from 100 on it reads "99+". Zero and negative numbers count as no badge, which leaves the
// corner to the dot if it is set and empty otherwise.
TEST(RoundIconButton, BadgeAndDotTable) {
  const struct {
    qint64 badge;
    bool dot;
    const char* want;
  } cases[] = {{99, false, "99"}, {100, false, "99+"}, {150, false, "99+"}, {0, true, "•"},
               {0, false, ""},    {-2, true, "•"},     {-2, false, ""},     {3, true, "3"}};
  for (const auto& c : cases) {
    RoundIconButton b(Icon::people, QStringLiteral("친구"));
    b.setBadge(c.badge);
    b.setDot(c.dot);
    EXPECT_EQ(b.cornerText(), QString::fromUtf8(c.want)) << c.badge << c.dot;
  }
  RoundIconButton b(Icon::mail, QStringLiteral("받은 것·보낸 것"));
  EXPECT_EQ(b.size(), QSize(42, 42));
  EXPECT_EQ(b.toolTip(), QStringLiteral("받은 것·보낸 것"));
  // The button shows only an icon, so its one text has to serve both as the tooltip and as the
  // name a screen reader speaks.
  EXPECT_EQ(b.accessibleName(), b.toolTip());
}

// The avatar shows nothing while its bytes are awaited or being read, the picture once it is read,
// and the doll when no usable picture can be had.
TEST(CharAvatar, PendingNothingFailedOrBrokenTheDollElseThePicture) {
  UiRig rig;
  const QImage doll = widgets::defaultCharImage();
  ASSERT_FALSE(doll.isNull());

  CharAvatar none(7, 0, 40);
  EXPECT_EQ(none.shown(), CharAvatar::Shown::doll) << "version 0 has no picture";

  // The promise is started but left without a result, which holds the avatar in its waiting state
  // until the test adds the bytes.
  QPromise<QByteArray> pending;
  pending.start();
  CharAvatar waiting(7, 3, 40, pending.future());
  EXPECT_EQ(waiting.shown(), CharAvatar::Shown::nothing);
  pending.addResult(pngOf(Qt::red));
  pending.finish();
  rig.settle();
  // The bytes are decoded on a worker thread, so settling the UI alone is not enough. The test
  // spins until the state changes and only then asks which state it is.
  ASSERT_TRUE(spinUntil([&] { return waiting.shown() != CharAvatar::Shown::nothing; }));
  EXPECT_EQ(waiting.shown(), CharAvatar::Shown::picture);
  EXPECT_EQ(waiting.image().pixelColor(1, 1), QColor(Qt::red));

  QPromise<QByteArray> failing;
  failing.start();
  CharAvatar failed(7, 3, 40, failing.future());
  // A failed download arrives as an exception in the future. The avatar has to absorb it and fall
  // back to the doll.
  failing.setException(std::make_exception_ptr(std::runtime_error("404")));
  failing.finish();
  rig.settle();
  EXPECT_EQ(failed.shown(), CharAvatar::Shown::doll);

  // A picture that claims more than a character may is the doll, unread; a large one within the bound is
  // kept at twice the avatar's size.
  CharAvatar huge(7, 3, 40, QtFuture::makeReadyFuture(pictures::hugePng()));
  CharAvatar large(7, 3, 40, QtFuture::makeReadyFuture(pictures::png(640, 480, qRgb(0, 0, 255))));
  ASSERT_TRUE(spinUntil([&] {
    return huge.shown() != CharAvatar::Shown::nothing && large.shown() != CharAvatar::Shown::nothing;
  }));
  EXPECT_EQ(huge.shown(), CharAvatar::Shown::doll);
  // An avatar of 40 keeps its picture within 80 x 80. 640 x 480 shrinks by 640 / 80 = 8 to 80 x
  // 60, so the proportions hold and the shorter side is not padded.
  EXPECT_EQ(large.image().size(), QSize(80, 60));

  // The same function is called directly, with no avatar and no size. Bytes that are unreadable,
  // empty or too large all give the doll, while a good picture of 640 x 640 comes back reduced to
  // 320 x 320.
  EXPECT_EQ(widgets::charImageFromBytes(QByteArray("not a picture")), doll);
  EXPECT_EQ(widgets::charImageFromBytes({}), doll);
  EXPECT_EQ(widgets::charImageFromBytes(pictures::hugePng()), doll);
  EXPECT_EQ(widgets::charImageFromBytes(pictures::png(640, 640, qRgb(0, 0, 255))).size(), QSize(320, 320));
}

// Avatars are read on the kit's worker: the UI thread makes nothing of a picture's pixels.
TEST(CharAvatar, PicturesAreReadOffTheUiThread) {
  UiRig rig;
  // Made before the watch starts, so the test's own large buffers are not counted against the UI
  // thread.
  const QByteArray large = pictures::png(640, 640, qRgb(0, 0, 255));
  // The watch looks for blocks of about 1 MiB (1 << 20 = 1,048,576 bytes). At 600 x 600 with 4
  // bytes a pixel the picture takes 1,440,000 bytes, so decoding it on either thread is big enough
  // to be noticed.
  AllocWatch watch(1 << 20);
  CharAvatar avatar(7, 3, 300, QtFuture::makeReadyFuture(large));  // read at 600 x 600: 1.4 MB
  EXPECT_EQ(avatar.shown(), CharAvatar::Shown::nothing) << "not read while the caller waits";
  ASSERT_TRUE(spinUntil([&] { return avatar.shown() == CharAvatar::Shown::picture; }));
  // The allocation watch does not work in every build. Without it the test still checks the order
  // of states, but not which thread did the work.
  if (watch.available()) {
    EXPECT_EQ(watch.bigHere(), 0);
    EXPECT_GT(watch.bigElsewhere(), 0);
  }

  // As a person sees them: a character drawn four times finer than the pad, and one past the bound, each
  // as a face of 46 and a page's avatar of 120.
  const QImage cat(QStringLiteral(":/pondlark/presets/cat-stand.png"));
  const QByteArray fine =
      pictures::encoded(cat.scaled(640, 640, Qt::KeepAspectRatio, Qt::SmoothTransformation), "PNG");
  QWidget row;
  row.setAutoFillBackground(true);
  auto* line = new QHBoxLayout(&row);
  for (const QByteArray& bytes : {fine, pictures::hugePng()})
    for (double side : {46.0, 120.0})
      line->addWidget(new CharAvatar(7, 3, side, QtFuture::makeReadyFuture(bytes)));
  row.resize(row.sizeHint());
  row.show();
  // Each of the four avatars ends its read on its own, so all must have left the empty state
  // before they are checked or the screen is saved.
  ASSERT_TRUE(spinUntil([&] {
    for (auto* a : row.findChildren<CharAvatar*>())
      if (a->shown() == CharAvatar::Shown::nothing) return false;
    return true;
  }));
  // The avatars were added as fine at 46, fine at 120, huge at 46, huge at 120, so indexes 1 and 3
  // are the two of side 120. The first of them keeps its picture at 2 · 120 = 240.
  const QList<CharAvatar*> shown = row.findChildren<CharAvatar*>();
  EXPECT_EQ(shown.at(1)->image().size(), QSize(240, 240));
  EXPECT_EQ(shown.at(3)->shown(), CharAvatar::Shown::doll);
  (void)saveScreen(row, QStringLiteral("avatars-large-and-refused"));
}

TEST(CharAvatar, APictureThatComesAfterTheAvatarIsGoneIsDropped) {
  UiRig rig;
  QPromise<QByteArray> late;
  late.start();
  auto avatar = std::make_unique<CharAvatar>(7, 3, 40, late.future());
  // The avatar goes while its future is still open. The result added next must find nobody to
  // deliver to, rather than a deleted widget.
  avatar.reset();
  late.addResult(pngOf(Qt::red));
  late.finish();
  rig.settle();  // the process goes on: nothing is left waiting on the avatar
  // Gone while its picture is read on the worker: the read's end finds no avatar to touch.
  auto reading = std::make_unique<CharAvatar>(
      7, 3, 40, QtFuture::makeReadyFuture(pictures::png(640, 640, qRgb(0, 0, 255))));
  reading.reset();
  // The worker runs in order and hands back in order: once this comes back, the read's end has too.
  bool drained = false;
  // The flag can be a plain bool because the worker only passes the inner function on: it is set
  // on the UI thread, the same thread that waits for it.
  picture_worker::worker().post([&drained] { Worker::toUiThread([&drained] { drained = true; }); });
  ASSERT_TRUE(spinUntil([&] { return drained; }));
  rig.settle();
}

// The source is shared by all avatars, so setSource returns the previous one and the test puts it
// back at the end. Otherwise later tests would call a function whose captured locals are gone.
TEST(CharAvatar, TheSourceServesAvatarsAndTheOldPictureStaysUntilTheNewOne) {
  UiRig rig;
  QList<std::pair<qint64, qint64>> asked;
  QPromise<QByteArray> second;
  // Each request is recorded. Version 1 is answered at once, while any other version gets a future
  // that stays open until the test finishes it, which gives time to look at the avatar between two
  // pictures.
  const CharPngSource before = CharAvatar::setSource([&](qint64 user, qint64 version) {
    asked.append({user, version});
    if (version == 1) return QtFuture::makeReadyFuture(pngOf(Qt::blue));
    second.start();
    return second.future();
  });
  User u;
  u.id = 9;
  u.charVersion = 1;
  // The avatar has no parent widget here, so the pointer must own it.
  std::unique_ptr<CharAvatar> a(CharAvatar::user(u, 34));
  ASSERT_TRUE(spinUntil([&] { return a->shown() == CharAvatar::Shown::picture; }));
  a->set(9, 1);  // the same again asks nothing
  a->set(9, 2);
  EXPECT_EQ(a->image().pixelColor(1, 1), QColor(Qt::blue)) << "no blank frame while the new one loads";
  second.addResult(pngOf(Qt::green));
  second.finish();
  // shown() already says picture because of the old one, so only the pixel's colour can tell that
  // the new one has arrived.
  ASSERT_TRUE(spinUntil([&] { return a->image().pixelColor(1, 1) == QColor(Qt::green); }));
  // Exactly two requests: had the repeated set(9, 1) asked again, there would be a third entry.
  EXPECT_EQ(asked, (QList<std::pair<qint64, qint64>>{{9, 1}, {9, 2}}));
  CharAvatar::setSource(before);
}

// A painted list's faces: the doll until each is read on the kit's worker at the shelf's size, then the
// list is told; a picture that claims more than a character may, or that does not read, stays the doll.
TEST(FaceShelf, FacesAreReadAtTheShelfsSizeOffTheUiThread) {
  UiRig rig;
  // One picture for each outcome: user 1 has a readable one, user 2 one that claims too large a
  // size, user 3 bytes that are no picture.
  const QHash<qint64, QByteArray> pngs{{1, pictures::png(640, 320, qRgb(0, 0, 255))},
                                       {2, pictures::hugePng()},
                                       {3, QByteArray("not a picture")}};
  const CharPngSource before = CharAvatar::setSource(
      [&pngs](qint64 uid, qint64) { return QtFuture::makeReadyFuture(pngs.value(uid)); });
  FaceShelf shelf(20);
  QList<qint64> arrived;
  QObject::connect(&shelf, &FaceShelf::arrived, [&arrived](qint64 uid) { arrived.append(uid); });
  // Version 0 means no picture, so this call gives the doll to compare the others with.
  const QImage doll = shelf.face(1, 0);
  AllocWatch watch(1 << 20);
  // Asking for a face is also what starts its read. The call does not wait, so a list can paint
  // with the doll and repaint when arrived names the user.
  for (qint64 uid : {1, 2, 3})
    EXPECT_EQ(shelf.face(uid, 5), doll) << "the doll while it is read";
  EXPECT_FALSE(shelf.has(1, 5));
  // has() tells that a read has ended, not that it succeeded: users 2 and 3 reach it too, though
  // their face stays the doll.
  ASSERT_TRUE(spinUntil([&] { return shelf.has(1, 5) && shelf.has(2, 5) && shelf.has(3, 5); }));
  // A shelf of 20 keeps faces within 40 x 40, so 640 x 320 is divided by 16 and gives 40 x 20. The
  // pixel at (20, 10) is its middle.
  EXPECT_EQ(shelf.face(1, 5).size(), QSize(40, 20));
  EXPECT_EQ(shelf.face(1, 5).pixelColor(20, 10), QColor(Qt::blue));
  EXPECT_EQ(shelf.face(2, 5), doll);
  EXPECT_EQ(shelf.face(3, 5), doll);
  // The order of arrival is not part of the promise, so it is sorted away. What counts is that
  // each user is announced exactly once, including those whose picture failed.
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived, (QList<qint64>{1, 2, 3}));
  if (watch.available()) {
    EXPECT_EQ(watch.bigHere(), 0);
  }
  CharAvatar::setSource(before);
}

// What is counted is what a reader sees as one character, not UTF-16 units. The thumb with a skin
// tone is two code points in four units, the family is three emoji held together by joiners in
// eight units, and e with a combining accent is two units, yet each counts as 1.
TEST(TextLimit, CountsCharactersAsAReaderDoes) {
  const struct {
    const char* text;
    qsizetype count;
  } counts[] = {{"", 0},       {"abc", 3}, {"냥이", 2}, {"👍", 1}, {"👍🏽", 1}, {"👨‍👩‍👧", 1},
                {"e\u0301", 1}};
  for (const auto& c : counts)
    EXPECT_EQ(text_limit::count(QString::fromUtf8(c.text)), c.count) << c.text;

  // apply takes the text before and after an edit and returns what may stay. With a limit of 3,
  // "ab" followed by the family and a thumb keeps a, b and the whole family, and drops the thumb.
  // A limit of 0 switches the check off.
  const struct {
    const char *before, *after;
    qsizetype max;
    const char* want;
  } edits[] = {
      {"abc", "abcd", 4, "abcd"},                                     // within the limit
      {"abcd", "abcde", 4, "abcd"},                                   // growing a full text is refused
      {"ab", "abcdef", 4, "abcd"},                                    // a paste is cut to the limit
      {"abcd", "abc", 4, "abc"},                                      // shrinking always passes
      {"ab", "ab👨‍👩‍👧👍", 3, "ab👨‍👩‍👧"},  // joined emoji count once, never split
      {"x", "xyz", 0, "xyz"},                                         // no limit
  };
  for (const auto& e : edits)
    EXPECT_EQ(text_limit::apply(QString::fromUtf8(e.before), QString::fromUtf8(e.after), e.max),
              QString::fromUtf8(e.want))
        << e.after;
}

TEST(TextField, TypedTextStopsAtTheLimitAndTheCounterFollows) {
  UiRig rig;
  auto* field = new TextField(QStringLiteral("친구에게 보일 이름"), rig.page);
  field->setHint(QStringLiteral("예: 냥이"));
  field->setLimit(5, true);
  field->setGeometry(10, 10, 300, field->sizeHint().height());
  field->show();
  field->edit()->setFocus();
  EXPECT_EQ(field->counterText(), QStringLiteral("0/5"));
  // Seven letters are typed into a field of five, so the last two are refused and the counter
  // stops at 5/5.
  QTest::keyClicks(field->edit(), QStringLiteral("abcdefg"));
  EXPECT_EQ(field->text(), QStringLiteral("abcde"));
  EXPECT_EQ(field->counterText(), QStringLiteral("5/5"));
  // Deleting one letter makes room for exactly one character. The Korean syllable then passes
  // through two unfinished stages before it is committed, and must still count as one: 4 + 1 = 5.
  QTest::keyClick(field->edit(), Qt::Key_Backspace);
  compose(field->edit(), QStringLiteral("ㄴ"));
  compose(field->edit(), QStringLiteral("냐"));
  commit(field->edit(), QStringLiteral("냥"));
  EXPECT_EQ(field->text(), QStringLiteral("abcd냥"));
  EXPECT_EQ(field->edit()->placeholderText(), QStringLiteral("예: 냥이"))
      << "the hint shows with the label up";
}

TEST(TextArea, GrowsWithItsLinesUpToTheMostThenScrolls) {
  UiRig rig;
  auto* area = new TextArea(rig.page);
  area->setLines(1, 3);
  area->setLimit(500, true);
  area->setGeometry(10, 10, 300, area->sizeHint().height());
  area->show();
  // The area is still empty here, so this is the height of the smallest allowed size, one line.
  const int one = area->sizeHint().height();
  area->setText(QStringLiteral("하나\n둘"));
  rig.settle();
  const int two = area->sizeHint().height();
  // Five lines already exceed the most of three, so this height is the cap that the eight lines
  // below must not pass.
  area->setText(QStringLiteral("하나\n둘\n셋\n넷\n다섯"));
  rig.settle();
  const int many = area->sizeHint().height();
  EXPECT_GT(two, one);
  EXPECT_GT(many, two);
  area->setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
  rig.settle();
  EXPECT_EQ(area->sizeHint().height(), many) << "three lines at most";
  // Line breaks count as characters: 8 digits + 7 breaks = 15.
  EXPECT_EQ(area->counterText(), QStringLiteral("15/500"));
}

TEST(PaperPage, PullingPastTheTopRunsTheRefreshAndTheSpinnerStaysUntilItEnds) {
  UiRig rig;
  auto* page = new PaperPage(QStringLiteral("친구"));
  for (int i = 0; i < 3; ++i)
    page->addChild(new PaperCard(new QLabel(QStringLiteral("카드"))));
  int runs = 0;
  page->setOnRefresh([&]() -> QCoro::Task<> {
    ++runs;
    // The sleep runs on the rig's clock, so the reload ends only when the test moves time on. 499
    // ms leaves it running and 1 ms more ends it.
    co_await rig.rt.clock.sleep(500);  // the reload takes half a second
  });
  rig.host->setBase(page);
  rig.settle();
  QWidget* viewport = page->scrollArea()->viewport();
  QWindow* win = rig.window.windowHandle();
  // The drag starts 20 px below the top of the scroll area, translated to window coordinates
  // because the events are sent to the window.
  const QPoint top = viewport->mapTo(&rig.window, QPoint(150, 20));

  // A short pull springs back and runs nothing.
  QTest::mousePress(win, Qt::LeftButton, {}, top);
  // 60 px is too short a pull to trigger a refresh, while the 200 px of the second drag is enough.
  QTest::mouseMove(win, top + QPoint(0, 60));
  QTest::mouseRelease(win, Qt::LeftButton, {}, top + QPoint(0, 60));
  rig.settle();
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(page->pullToRefresh()->indicator()->isVisible());

  QTest::mousePress(win, Qt::LeftButton, {}, top);
  QTest::mouseMove(win, top + QPoint(0, 100));
  QTest::mouseMove(win, top + QPoint(0, 200));
  QTest::mouseRelease(win, Qt::LeftButton, {}, top + QPoint(0, 200));
  rig.settle();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(page->pullToRefresh()->refreshing());
  EXPECT_TRUE(page->pullToRefresh()->indicator()->isVisible());
  page->pullToRefresh()->refresh();  // nothing while one runs
  EXPECT_EQ(runs, 1);

  rig.advance(499);
  EXPECT_TRUE(page->pullToRefresh()->indicator()->isVisible());
  rig.advance(1);
  EXPECT_FALSE(page->pullToRefresh()->refreshing());
  EXPECT_FALSE(page->pullToRefresh()->indicator()->isVisible());
}

TEST(PaperPage, TheWheelTurnedUpAtTheTopRefreshesToo) {
  UiRig rig;
  auto* page = new PaperPage(QStringLiteral("친구"));
  int runs = 0;
  page->setOnRefresh([&]() -> QCoro::Task<> {
    ++runs;
    co_return;
  });
  rig.host->setBase(page);
  rig.settle();
  QWidget* vp = page->scrollArea()->viewport();
  // An angle of +120 is one notch of an ordinary wheel turned up. The three notches together must
  // start one refresh, not one each.
  for (int i = 0; i < 3; ++i) {
    QWheelEvent wheel(QPointF(50, 50), vp->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the count can be checked right after the
    // loop.
    QApplication::sendEvent(vp, &wheel);
  }
  EXPECT_EQ(runs, 1);
}

TEST(FlowLayout, RowsWrapAtTheWidthAndCentreWhenAsked) {
  QWidget box;
  auto* flow = new FlowLayout(&box, 4, 4);
  QList<QWidget*> items;
  for (int i = 0; i < 6; ++i) {
    auto* w = new QWidget;
    w->setFixedSize(20, 20);
    flow->addWidget(w);
    items << w;
  }
  // Six boxes at four to a row make two rows: 2·20 + 4 = 44 high. At 91 the fourth no longer fits,
  // and three to a row still make two rows. Three need 3·20 + 2·4 = 68, so at 67 only two fit, and
  // three rows are 3·20 + 2·4 = 68 high.
  EXPECT_EQ(flow->heightForWidth(92), 44) << "four to a row: 4·20 + 3·4 = 92";
  EXPECT_EQ(flow->heightForWidth(91), 44) << "three to a row";
  EXPECT_EQ(flow->heightForWidth(67), 68) << "two to a row";
  flow->setRowAlignment(Qt::AlignHCenter);
  box.resize(92, 44);
  // The box is never shown, so the test hands the layout its rectangle itself to have the items
  // placed.
  flow->setGeometry(QRect(0, 0, 92, 44));
  // The full row has no space to spare, so its fourth box stands at 3·(20 + 4) = 72. The second
  // row holds two boxes, 44 wide, and centring puts it at (92 - 44) / 2 = 24, one row height plus
  // the gap further down.
  EXPECT_EQ(items[3]->geometry().topLeft(), QPoint(72, 0));
  EXPECT_EQ(items[4]->geometry().topLeft(), QPoint(24, 24)) << "the short row is centred";
}

TEST(Switch, ATapSlidesTheThumbOver) {
  UiRig rig;
  auto* s = new Switch(rig.page);
  s->move(10, 10);
  s->show();
  // The state flips at once with the tap while the thumb follows over time, so code that reads
  // isChecked() need not wait for the animation.
  rig.clickOn(s);
  EXPECT_TRUE(s->isChecked());
  EXPECT_LT(s->thumb(), 1);
  rig.advance(200);
  EXPECT_DOUBLE_EQ(s->thumb(), 1);
  s->setChecked(false);
  EXPECT_DOUBLE_EQ(s->thumb(), 0) << "set from outside it jumps";
}

TEST(PaperCheck, TheWholeRowTogglesIt) {
  UiRig rig;
  auto* check =
      new PaperCheck(QStringLiteral("이용약관 · 개인정보 처리방침에 동의해요"),
                     QStringLiteral("괴롭힘·불쾌한 그림·사칭은 신고되면 계정이 정지돼요"), rig.page);
  // The texts wrap, so the row's height depends on its width and has to be asked for that same
  // width.
  check->setGeometry(10, 10, 300, check->heightForWidth(300));
  check->show();
  EXPECT_FALSE(check->isChecked());
  rig.clickAt(check->mapTo(&rig.window, QPoint(280, check->height() - 6)));  // on the subtitle's end
  EXPECT_TRUE(check->isChecked());
  EXPECT_GT(check->heightForWidth(200), check->heightForWidth(600)) << "a narrow row wraps";
}

// A QLabel left to its default guesses the format and would draw a name like this as rich text.
// Names come from users, so the labels that show them must be set to plain text.
TEST(PlainText, NamesWithMarkupShowAsTyped) {
  const QString name = QStringLiteral("<img src=x onerror=1>");
  SectionTitle title(name);
  EmptyNote note(name);
  AppBar bar(name);
  EXPECT_EQ(title.titleLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(title.titleLabel()->text(), name);
  EXPECT_EQ(note.text(), name);
  // Looking through all child labels also covers a label that is later added to the widget.
  for (QLabel* l : note.findChildren<QLabel*>())
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
  for (QLabel* l : bar.findChildren<QLabel*>())
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_EQ(bar.title(), name);
}

// Buttons over the floor paint from a cached picture: every change of what they show must still reach the
// screen.
TEST(PaintCache, EveryChangeOfWhatIsShownIsDrawnAgain) {
  UiRig rig;
  auto* button = new PaperButton(QStringLiteral("채팅"), rig.page);
  // The action must be there from the start, because removing it is the change called "disabled"
  // below. Without it the button would already be disabled and that step would alter nothing.
  button->setAction([] {});
  button->adjustSize();
  button->show();
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"label", [&] { button->setLabel(QStringLiteral("던지기")); }},
      {"primary", [&] { button->setPrimary(true); }},
      {"icon", [&] { button->setIcon(Icon::send); }},
      {"disabled", [&] { button->setAction({}); }},
      {"width", [&] { button->resize(button->width() + 30, button->height()); }},
  };
  // The changes add up, and each is compared with the picture taken just before it. The second
  // grab without a change shows that the drawing is repeatable, so a difference afterwards comes
  // from the change itself.
  for (const auto& c : changes) {
    const QImage before = button->grab().toImage();
    EXPECT_EQ(button->grab().toImage(), before) << "drawn alike while nothing changes";
    c.change();
    rig.settle();
    EXPECT_NE(button->grab().toImage(), before) << c.what;
  }
}
