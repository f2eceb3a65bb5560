// The voice row as a person sees and taps it: its bars and label following the player, its button, the
// painting a list delegate uses, and a real player behind it.
#include "app/ui/voice_row.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtEndian>

#include "app/services/voice_io.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "tests/support/screens.h"
#include "tests/support/spin.h"
#include "tests/ui/ui_rig.h"

namespace {

// Checks the voice row from its pure functions up to live widgets. Items built here go with a
// VoicePlayback into stateOf(), whose VoiceRowState is either compared directly or painted and
// read back pixel by pixel. Widget tests give rows the hooks of a FakePlayer, whose set() changes
// the playback and notifies them, and tap them through the window. One test swaps in a real
// VoicePlayer fed with generated WAV bytes, and the last saves a picture of rows in bubbles and on
// a card.
StoredItem voiceItem(const QString& id, qint64 dur) {
  StoredItem item;
  item.id = id;
  item.kind = ItemKind::voice;
  item.dur = dur;
  return item;
}

// Finishes without suspending, so a play hook that returns it is complete at once and leaves
// nothing to wait for.
QCoro::Task<> done() {
  co_return;
}

// A player the test moves by hand; it notes every play the rows ask for.
struct FakePlayer {
  Notifier notifier;
  VoicePlayback now;
  QStringList plays;

  // The hooks read now when they are called, not when they are made, so rows built earlier see
  // later changes. They capture this, so the player must stay at its address while they are in
  // use.
  VoiceHooks hooks() {
    VoiceHooks h;
    h.playback = [this] { return now; };
    h.play = [this](StoredItem item) {
      plays << item.id;
      return done();
    };
    h.changes = notifier.changes();
    return h;
  }
  void set(const QString& id, qint64 positionMs, qint64 durationMs) {
    // The new playback is stored before the notification, because a row that reads it in response
    // must find the new values.
    now = {id, positionMs, durationMs};
    notifier.notify();
  }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    // Returning false lets the event go on to the widget, so counting does not stop it from
    // painting.
    return false;
  }
};

// A parent that notes the presses its children let through.
class Holder : public QWidget {
 public:
  using QWidget::QWidget;
  int presses = 0;

 protected:
  // A press reaches a parent when the child ignores it. This override does not call the base
  // handler, so the event stays accepted and goes no further up.
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The row painted alone on a transparent picture of its own size.
QImage paintedRow(const VoiceRowState& state, bool compact, QRgb colour = pal::ink) {
  const QSizeF size = voice_ui::rowSize(compact);
  // One pixel more each way leaves room for a fractional row size, which toSize() may round down.
  // The transparent ground lets the tests read each bar's opacity straight from the alpha channel.
  QImage img(size.toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  voice_ui::paintRow(p, QRectF(QPointF(0, 0), size), colour, compact, state);
  return img;
}

// A pixel fully inside bar i of a row painted at the origin: bars stand 4.5 px apart at the column's left,
// centred on the strip, and the column is centred on the row.
QPoint barPixel(int i, bool compact) {
  // The layout is worked out again here from the metrics, so it must follow any change to how
  // paintRow() places its column.
  const auto& m = metrics::voiceRow;
  const auto& f = voice_ui::form(compact);
  const QSizeF size = voice_ui::rowSize(compact);
  const double labelH = std::ceil(QFontMetricsF(ui::roundFont(m.labelFont, 700)).height());
  const double columnTop = (size.height() - (f.strip + m.labelGap + labelH)) / 2;
  const double left = f.button + m.gap + i * (m.barWidth + m.barGap);
  // Flooring the middle keeps the whole pixel inside a 2.5 px bar. A bar from 0 to 2.5 has its
  // middle at 1.25 and one from 0.5 to 3 at 1.75; both give the pixel from 1 to 2. Half the
  // strip's height is inside even the shortest bar, as bars are centred there.
  return QPoint(int(std::floor(left + m.barWidth / 2)), int(std::floor(columnTop + f.strip / 2)));
}

// A mono 16-bit WAV of silence, ms long.
QByteArray silentWav(int ms) {
  const int rate = 8000;
  // Two bytes per sample: 3000 ms gives 8000 * 3 * 2 = 48000 bytes, and 200 ms gives 3200.
  const quint32 data = quint32(rate * ms / 1000 * 2);
  QByteArray out;
  // WAV numbers are little-endian, so they are converted explicitly and come out the same on any
  // machine.
  auto u32 = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  auto u16 = [&](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  out.append("RIFF");
  // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8
  // for the data chunk's header, then the samples.
  u32(36 + data);
  out.append("WAVEfmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  // Bytes per second; the next two fields are the bytes per sample frame and the bits per sample,
  // and all three must agree.
  u32(rate * 2);
  u16(2);
  u16(16);
  out.append("data");
  u32(data);
  // Signed 16-bit samples are silent at zero, so zero bytes are enough.
  out.append(QByteArray(int(data), '\0'));
  return out;
}

// What a tap does in the app: the playing item stops, any other starts.
QCoro::Task<> toggle(QPointer<VoicePlayer> player, QByteArray wav, StoredItem item) {
  if (!player) co_return;
  if (player->id() == item.id) {
    co_await player->stop();
    co_return;
  }
  co_await player->playBytes(item.id, wav, QStringLiteral(".wav"), QStringLiteral("audio/wav"));
}

// Meant for a function-local static, so the theme is applied once per process, on first use, when
// the application object already exists.
struct ThemeOnce {
  ThemeOnce() { theme::apply(*qApp); }
};

}  // namespace

TEST(VoiceRowBars, SeedIsStableAndTheBarsRiseFromAQuarterOfTheStrip) {
  // Pinned, so a per-process hash (which would change every pattern on each start) cannot slip in.
  EXPECT_EQ(voice_ui::seedOf(QStringLiteral("a")), qint32(-468965076));
  const QString id = QStringLiteral("i-0123456789abcdef0123456789abcdef");
  EXPECT_EQ(voice_ui::seedOf(id), voice_ui::seedOf(QString(id)));
  EXPECT_NE(voice_ui::seedOf(id), voice_ui::seedOf(QStringLiteral("i-0123456789abcdef0123456789abcdee")));

  const struct {
    qint32 seed;
    int bar;
    int digit;  // k mod 10, taken from 0 to 9
  } cases[] = {
      {0, 0, 0},           {123, 0, 3},
      {-123, 0, 7},                                   // -123 mod 10 is 7, not -3
      {-123, 2, 3},                                   // -123 / 3 = -41 (cut toward zero), + 14 = -27
      {1000, 3, 1},                                   // 250 + 21
      {2147483647, 21, 0}, {-2147483647 - 1, 21, 4},  // -97612893 (cut toward zero) + 147 = -97612746
  };
  // The digits follow from k = seed / (bar + 1) + 7 * bar, with the remainder brought into 0 to 9.
  // For seed 1000 and bar 3, 1000 / 4 + 21 = 271 gives digit 1. For seed 123 and bar 0 the digit
  // is 3, so a strip of 22 px has a bar of (3 / 13 + 0.25) * 22, about 10.58 px.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(voice_ui::barHeight(c.seed, c.bar, 22), (c.digit / 13.0 + 0.25) * 22)
        << c.seed << " bar " << c.bar;

  // Digits 0 and 9 set the limits: on a strip of 18 px, bars range from 4.5 px to about 16.96 px
  // and so never touch its full height.
  for (int n = 0; n < 50; ++n) {
    const qint32 seed = voice_ui::seedOf(QStringLiteral("i-%1").arg(n));
    for (int i = 0; i < 22; ++i) {
      const double h = voice_ui::barHeight(seed, i, 18);
      EXPECT_GE(h, 0.25 * 18);
      EXPECT_LE(h, (9 / 13.0 + 0.25) * 18);
    }
  }
}

TEST(VoiceRowBars, StrongBarsFillFromTheLeftWithProgress) {
  // A bar that has been partly reached counts as strong: 0.05 * 22 = 1.1 gives 2 bars and 0.51 *
  // 22 = 11.22 gives 12, while exactly half gives 11.
  const struct {
    double progress;
    int strong;
  } cases[] = {{0, 0}, {0.05, 2}, {0.5, 11}, {0.51, 12}, {1, 22}};
  for (const auto& c : cases) {
    int strong = 0;
    for (int i = 0; i < 22; ++i) {
      if (voice_ui::barStrong(i, c.progress)) {
        // While no gap has occurred, the number of strong bars so far equals the index of the next
        // one, so a gap shows up as a mismatch here.
        EXPECT_EQ(i, strong) << "strong bars come first";
        ++strong;
      }
    }
    EXPECT_EQ(strong, c.strong) << c.progress;
  }
}

TEST(VoiceRowState, FollowsWhatThePlayerSaysOfTheItem) {
  const QString me = QStringLiteral("i-me");
  // Labels round to the nearest second: 2499 ms reads 0:02 and 32700 ms reads 0:33. Progress
  // prefers the player's length, but the label's total prefers dur, as 1000 of 4000 ms with a dur
  // of 8000 gives 0.25 and "0:08". Past the end, progress stops at 1 while the label keeps
  // counting.
  const struct {
    const char* what;
    VoicePlayback now;
    qint64 dur;
    bool playing;
    double progress;
    const char* label;
  } cases[] = {
      {"idle", {}, 65400, false, 0, "1:05"},
      {"another clip plays", {QStringLiteral("i-other"), 3000, 10000}, 65400, false, 0, "1:05"},
      {"plays, length reported", {me, 2499, 65400}, 65400, true, 2499 / 65400.0, "0:02 / 1:05"},
      {"plays, no length yet: dur stands in", {me, 32700, 0}, 65400, true, 0.5, "0:33 / 1:05"},
      {"the reported length wins over dur", {me, 1000, 4000}, 8000, true, 0.25, "0:01 / 0:08"},
      {"beyond the end", {me, 70000, 65400}, 65400, true, 1, "1:10 / 1:05"},
      {"no dur, idle", {}, 0, false, 0, "0:00"},
      {"no dur, no length yet", {me, 2000, 0}, 0, true, 0, "0:02"},
      {"no dur, length reported", {me, 2000, 4000}, 0, true, 0.5, "0:02 / 0:04"},
  };
  QSet<QString> keys;
  for (const auto& c : cases) {
    const VoiceRowState s = voice_ui::stateOf(voiceItem(me, c.dur), c.now);
    keys.insert(s.key());
    EXPECT_EQ(s.playing, c.playing) << c.what;
    EXPECT_DOUBLE_EQ(s.progress, c.progress) << c.what;
    EXPECT_EQ(s.label, QString::fromUtf8(c.label)) << c.what;
    EXPECT_EQ(s.seed, voice_ui::seedOf(me));
  }
  EXPECT_EQ(keys.size(), 8)
      << "a painted-row cache tells the pictures apart (idle and another clip look alike)";
  // An idle player has an empty id too, so comparing ids alone would make such an item look as if
  // it were playing.
  EXPECT_FALSE(voice_ui::stateOf(voiceItem(QString(), 1000), {}).playing)
      << "an item without an id is not the idle player's clip";
}

TEST(VoiceRowPaint, ButtonShowsPlayOrPauseAndBarsFillWithProgress) {
  VoiceRowState idle = voice_ui::stateOf(voiceItem(QStringLiteral("i-x"), 65400), {});
  // 32700 of 65400 ms is exactly half, which makes bars 0 to 10 strong and leaves 11 to 21 faint.
  VoiceRowState half = voice_ui::stateOf(voiceItem(QStringLiteral("i-x"), 65400), {"i-x", 32700, 65400});
  for (const bool compact : {true, false}) {
    const QImage a = paintedRow(idle, compact);
    const QImage b = paintedRow(half, compact);
    const QPoint centre =
        voice_ui::buttonRect(QRectF(QPointF(0, 0), voice_ui::rowSize(compact)), compact).center().toPoint();
    // The play triangle covers the button's centre; the pause bars leave a gap of the button's colour there.
    EXPECT_EQ(a.pixelColor(centre), QColor(Qt::white)) << compact;
    EXPECT_EQ(b.pixelColor(centre), pal::c(pal::ink)) << compact;
    // A step of 0.15 button widths to the left of the gap lands on the left pause bar.
    EXPECT_EQ(b.pixelColor(centre + QPoint(-int(voice_ui::form(compact).button * 0.15), 0)),
              QColor(Qt::white));

    // The two ends and the two bars on either side of the halfway point; an error of one bar would
    // show at 10 or 11.
    for (int i : {0, 10, 11, 21}) {
      const QPoint at = barPixel(i, compact);
      EXPECT_NEAR(a.pixelColor(at).alphaF(), 0.3, 0.01) << "idle bar " << i;
      EXPECT_NEAR(b.pixelColor(at).alphaF(), i < 11 ? 0.95 : 0.3, 0.01) << "half-played bar " << i;
      if (i < 11) {
        const QColor ink = pal::c(pal::ink), got = b.pixelColor(at);
        // The image stores premultiplied colour, so reading it back divides by the alpha and can
        // be off by a step or two from rounding.
        EXPECT_NEAR(got.red(), ink.red(), 2);
        EXPECT_NEAR(got.green(), ink.green(), 2);
        EXPECT_NEAR(got.blue(), ink.blue(), 2);
      }
    }
  }
  // The longest label a minute-long clip can have fits the compact column unshortened.
  const QFontMetricsF fm(ui::roundFont(metrics::voiceRow.labelFont, 700));
  EXPECT_LT(fm.horizontalAdvance(QStringLiteral("10:00 / 10:00")), voice_ui::columnWidth(true));
  // The bars need 22 * 2.5 + 21 * 2 = 97 px, as there is one gap fewer than there are bars.
  EXPECT_GE(voice_ui::columnWidth(true), 22 * 2.5 + 21 * 2) << "the compact column holds its 22 bars";
  EXPECT_EQ(voice_ui::columnWidth(false), 120);
}

TEST(VoiceRowPaint, HitTestingFindsTheRoundButtonWhereverTheRowIsPainted) {
  // A delegate paints the row in a cell taller than the row; the row stands at its left, centred.
  const QRectF cell(20, 100, 300, 80);
  for (const bool compact : {true, false}) {
    const QSizeF size = voice_ui::rowSize(compact);
    const double d = voice_ui::form(compact).button;
    const QRectF row = voice_ui::rowRect(cell, compact);
    EXPECT_EQ(row.left(), 20);
    EXPECT_DOUBLE_EQ(row.center().y(), cell.center().y());
    EXPECT_EQ(row.size(), size);
    const QRectF b = voice_ui::buttonRect(cell, compact);
    EXPECT_EQ(b.size(), QSizeF(d, d));
    // The corner point tells a circle from a square: with a 40 px button it lies 19 px from the
    // centre on both axes, about 26.9 px away and outside the 20 px radius.
    const struct {
      QPointF at;
      bool hit;
    } cases[] = {
        {b.center(), true},
        {b.center() + QPointF(d / 2 - 0.5, 0), true},
        {b.topLeft() + QPointF(1, 1), false},              // the square's corner, outside the circle
        {QPointF(b.right() + 20, b.center().y()), false},  // the bars
        {QPointF(cell.right() - 5, cell.center().y()), false},
    };
    for (const auto& c : cases)
      EXPECT_EQ(voice_ui::hitsButton(cell, compact, c.at), c.hit)
          << compact << " " << c.at.x() << "," << c.at.y();
  }
}

TEST(VoiceRowWidget, RowsOfOneItemFollowThePlayerTogether) {
  UiRig rig;
  FakePlayer player;
  auto* col = new QVBoxLayout(rig.page);
  const StoredItem mine = voiceItem(QStringLiteral("i-mine"), 65400);
  auto* bubble = new VoiceRow(player.hooks(), mine, pal::ink, true);
  auto* detail = new VoiceRow(player.hooks(), mine, pal::accent, false);
  auto* other = new VoiceRow(player.hooks(), voiceItem(QStringLiteral("i-other"), 3000), pal::ink, true);
  for (QWidget* w :
       {static_cast<QWidget*>(bubble), static_cast<QWidget*>(detail), static_cast<QWidget*>(other)})
    col->addWidget(w);
  col->addStretch(1);
  rig.settle();
  // The counters are installed after the first settle(), so the paints from showing the window are
  // not counted.
  PaintCounter bubblePaints(bubble), detailPaints(detail);

  // Puts the parts a person sees into one string, so a single comparison covers them all. Progress
  // is rounded to two places: 2499 / 65400 is about 0.038 and reads 0.04.
  auto shows = [](VoiceRow* r) {
    const VoiceRowState s = r->state();
    return QStringLiteral("%1 %2 %3")
        .arg(s.playing ? "pause" : "play")
        .arg(s.progress, 0, 'f', 2)
        .arg(s.label);
  };
  EXPECT_EQ(shows(bubble), "play 0.00 1:05");

  // The clip is chosen but its length is not known yet; the row already offers pause, and its
  // total comes from the item's dur.
  player.set(mine.id, 0, 0);
  rig.settle();
  EXPECT_GT(bubblePaints.count, 0) << "a change repaints the row";
  EXPECT_GT(detailPaints.count, 0);
  EXPECT_EQ(shows(bubble), "pause 0.00 0:00 / 1:05");

  player.set(mine.id, 2499, 65400);
  rig.settle();
  EXPECT_EQ(shows(bubble), "pause 0.04 0:02 / 1:05");
  EXPECT_EQ(shows(detail), shows(bubble)) << "two rows of one item move together";
  EXPECT_EQ(shows(other), "play 0.00 0:03");

  player.set(QStringLiteral("i-other"), 1000, 3000);  // another clip starts
  rig.settle();
  EXPECT_EQ(shows(bubble), "play 0.00 1:05");
  EXPECT_EQ(shows(other), "pause 0.33 0:01 / 0:03");

  // The duration is left at 3000 on purpose: an empty id alone must bring every row back to rest.
  player.set(QString(), 0, 3000);  // it ends
  rig.settle();
  EXPECT_EQ(shows(other), "play 0.00 0:03");
  EXPECT_EQ(shows(detail), "play 0.00 1:05");

  // The notifier lives on after this row, so the next set() would reach a deleted object if the
  // row had not dropped its subscription.
  delete detail;
  player.set(mine.id, 100, 65400);  // a row gone is no longer told
  rig.settle();
  EXPECT_EQ(shows(bubble), "pause 0.00 0:00 / 1:05");
}

TEST(VoiceRowWidget, OnlyTheButtonTakesATapTheRestGoesToItsHolder) {
  UiRig rig;
  FakePlayer player;
  auto* holder = new Holder(rig.page);
  holder->setGeometry(10, 10, 300, 80);
  const StoredItem item = voiceItem(QStringLiteral("i-tap"), 5000);
  auto* row = new VoiceRow(player.hooks(), item, pal::ink, true, holder);
  row->move(12, 16);
  holder->show();
  rig.settle();
  // Events are sent to the window, not to the row, so Qt itself picks the receiver and hands on
  // what the row lets through.
  QWindow* win = rig.window.windowHandle();
  const QPoint button = row->mapTo(&rig.window, row->buttonRect().center().toPoint());

  QTest::mouseMove(win, button);
  rig.settle();
  EXPECT_TRUE(row->state().hovered);
  QTest::mousePress(win, Qt::LeftButton, {}, button);
  // The button is still held here, so the ripple must be growing at full opacity; fading starts
  // with the release.
  rig.advance(100);
  EXPECT_GT(row->state().rippleSpread, 0.2) << "the ripple spreads over the press";
  EXPECT_LT(row->state().rippleSpread, 1);
  EXPECT_DOUBLE_EQ(row->state().rippleOpacity, 1);
  QTest::mouseRelease(win, Qt::LeftButton, {}, button);
  // The release over the button makes the tap, so the play is counted after it, and the 300 ms let
  // the ripple fade out.
  rig.advance(300);
  EXPECT_EQ(player.plays, QStringList{item.id});
  EXPECT_DOUBLE_EQ(row->state().rippleOpacity, 0) << "and fades after the release";
  EXPECT_EQ(holder->presses, 0);

  // The bars and the label belong to the bubble: its tap opens the item.
  const QPoint bars = row->mapTo(&rig.window, QPoint(row->width() - 10, row->height() / 2));
  QTest::mouseMove(win, bars);
  rig.settle();
  EXPECT_FALSE(row->state().hovered);
  rig.clickAt(bars);
  EXPECT_EQ(holder->presses, 1);
  EXPECT_EQ(player.plays.size(), 1);

  // A press that leaves the button is no tap, even when it comes back.
  QTest::mousePress(win, Qt::LeftButton, {}, button);
  rig.settle();
  // 60 px down is outside the round button, so the press is dropped there. Coming back before the
  // release must not revive it, and the count of plays stays at 1.
  QTest::mouseMove(win, button + QPoint(0, 60));
  rig.settle();
  QTest::mouseMove(win, button);
  rig.settle();
  QTest::mouseRelease(win, Qt::LeftButton, {}, button);
  rig.advance(300);
  EXPECT_EQ(player.plays.size(), 1);

  // From the keyboard.
  row->setFocus(Qt::TabFocusReason);
  rig.key(Qt::Key_Space);
  EXPECT_EQ(player.plays, (QStringList{item.id, item.id}));
}

TEST(VoiceRowWidget, TapsPlayAndStopTheRealPlayer) {
  UiRig rig;
  QTemporaryDir folder;
  // The fakesink throws the sound away, so no audio device is needed, while sync=true still paces
  // it by the clock. A 200 ms clip therefore takes real time to end.
  const auto shared = std::make_shared<VoicePlayer>(rig.rt.runtime, folder.path(), nullptr,
                                                    QStringLiteral("fakesink sync=true"));
  VoicePlayer& player = *shared;
  const QByteArray longClip = silentWav(3000), shortClip = silentWav(200);
  const StoredItem first = voiceItem(QStringLiteral("i-long"), 3000);
  const StoredItem second = voiceItem(QStringLiteral("i-short"), 200);
  // The play hooks hold this weak pointer, so toggle() can notice that the player is gone.
  QPointer<VoicePlayer> p(&player);
  auto* col = new QVBoxLayout(rig.page);
  auto* a = new VoiceRow(
      voice_ui::hooksOf(shared, [p, longClip](StoredItem it) { return toggle(p, longClip, it); }), first,
      pal::ink, false);
  auto* b = new VoiceRow(
      voice_ui::hooksOf(shared, [p, shortClip](StoredItem it) { return toggle(p, shortClip, it); }), second,
      pal::ink, false);
  col->addWidget(a);
  col->addWidget(b);
  col->addStretch(1);
  rig.settle();
  auto tap = [&](VoiceRow* r) { rig.clickAt(r->mapTo(&rig.window, r->buttonRect().center().toPoint())); };

  tap(a);
  EXPECT_TRUE(a->state().playing) << "the row turns to pause as soon as the clip is being prepared";
  EXPECT_EQ(a->state().label, "0:00 / 0:03");
  // The length comes from the running player in real time, which the fake clock cannot move, so
  // the test waits for it instead of advancing.
  ASSERT_TRUE(spinUntil([&] { return player.durationMs() > 0; }, 5000));
  EXPECT_NEAR(double(player.durationMs()), 3000, 50);
  EXPECT_TRUE(a->state().playing);

  tap(a);  // a second tap stops it
  EXPECT_EQ(player.id(), "");
  EXPECT_FALSE(a->state().playing);
  EXPECT_EQ(a->state().label, "0:03");

  tap(a);
  ASSERT_TRUE(spinUntil([&] { return player.durationMs() > 0; }, 5000));
  // The first clip is still playing, so toggle() sees a different id and calls playBytes() without
  // a stop() first. The first row must return to rest through the player's change alone.
  tap(b);  // another clip takes over
  EXPECT_FALSE(a->state().playing);
  EXPECT_EQ(a->state().label, "0:03");
  EXPECT_TRUE(b->state().playing);
  ASSERT_TRUE(spinUntil([&] { return player.id().isEmpty(); }, 5000)) << "the short clip ends by itself";
  EXPECT_FALSE(b->state().playing);
  // The clip's 200 ms round down to zero seconds, so this is its resting label and not a leftover
  // position.
  EXPECT_EQ(b->state().label, "0:00");
  EXPECT_DOUBLE_EQ(b->state().progress, 0);
}

namespace {

// A chat bubble's paper frame around its content.
class Bubble : public QWidget {
 public:
  // The layout makes the content a child of the bubble, which then owns it. The fixed size policy
  // keeps the bubble at its size hint, so the page's layout neither stretches nor squeezes it.
  Bubble(QRgb fill, QWidget* content, const QString& caption) : _fill(fill) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 9, 12, 10);
    col->setSpacing(6);
    col->addWidget(content);
    if (!caption.isEmpty()) col->addWidget(ui::plainLabel(caption, ui::roundFont(14), pal::ink));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()).adjusted(1, 1, -2.5, -2.5), 14, 14);
    paper::paintFace(p, face, _fill, 1.5, 1.2);
  }

 private:
  QRgb _fill;
};

// A history card, tilted, that paints its row the way a delegate would.
class TiltedCard : public QWidget {
 public:
  // The state is copied once, so unlike a VoiceRow this card does not follow the player
  // afterwards.
  TiltedCard(VoiceRowState state, QString title) : _state(std::move(state)), _title(std::move(title)) {
    setFixedSize(260, 120);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the middle first makes the card turn about its own centre, which is why
    // its rectangle is centred on zero. Tilted by 3 degrees, its 220 by 88 px reach about 112 px
    // sideways and 50 px up or down, inside the widget's 130 and 60.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(-3);
    const QRectF card(-110, -44, 220, 88);
    paper::paintFace(p, paper::rounded(card, 14, 16, 15, 13), pal::card, 3);
    p.setFont(ui::roundFont(13, 700));
    p.setPen(pal::c(pal::muted));
    p.drawText(card.adjusted(16, 10, -16, 0), Qt::AlignLeft | Qt::AlignTop, _title);
    // The rectangle is a cell, not the row's exact size: paintRow() sets the row at its left and
    // centres it vertically. It is drawn under the same rotation, so the row tilts with the card.
    voice_ui::paintRow(p, QRectF(card.left() + 16, card.top() + 34, 190, 44), pal::accent, false, _state);
  }

 private:
  VoiceRowState _state;
  QString _title;
};

}  // namespace

TEST(VoiceRowScreens, BubblesAndACard) {
  static ThemeOnce once;
  UiRig rig(QSize(400, 520));
  FakePlayer player;
  auto* col = new QVBoxLayout(rig.page);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(14);
  const StoredItem playing = voiceItem(QStringLiteral("i-0a1b2c3d4e5f60718293a4b5c6d7e8f9"), 65400);
  const StoredItem resting = voiceItem(QStringLiteral("i-ffeeddccbbaa99887766554433221100"), 12000);
  const StoredItem silent = voiceItem(QStringLiteral("i-00000000000000000000000000000abc"), 0);

  auto* own = new Bubble(pal::highlight, new VoiceRow(player.hooks(), playing, pal::ink, true),
                         QStringLiteral("퇴근길에 흥얼거린 노래"));
  auto* theirs = new Bubble(pal::white, new VoiceRow(player.hooks(), resting, pal::ink, true), QString());
  col->addWidget(own, 0, Qt::AlignRight);
  col->addWidget(theirs, 0, Qt::AlignLeft);
  auto* normal = new Bubble(pal::card, new VoiceRow(player.hooks(), playing, pal::accent, false),
                            QStringLiteral("같은 쪽지, 큰 모양"));
  col->addWidget(normal, 0, Qt::AlignLeft);
  col->addWidget(new Bubble(pal::white, new VoiceRow(player.hooks(), silent, pal::ink, true), QString()), 0,
                 Qt::AlignLeft);
  // 26160 / 65400 is exactly 0.4, and 0.4 * 22 = 8.8 makes 9 strong bars. Both rows of the playing
  // item show this. It is set before the card is built, as the card takes its state from
  // player.now at that moment.
  player.set(playing.id, 26160, 65400);
  col->addWidget(new TiltedCard(voice_ui::stateOf(resting, player.now), QStringLiteral("음성 쪽지 · 민지")),
                 0, Qt::AlignHCenter);
  col->addStretch(1);
  rig.settle();

  const QImage shot = saveScreen(rig.window, QStringLiteral("voice-rows"));
  ASSERT_FALSE(shot.isNull());
  // findChildren() searches all levels, so it finds the rows inside the bubbles. The card paints
  // its row without a VoiceRow and is not among them.
  for (VoiceRow* row : rig.page->findChildren<VoiceRow*>()) {
    EXPECT_GE(row->width(), row->sizeHint().width()) << "no row is squeezed";
    EXPECT_GE(row->height(), row->sizeHint().height());
  }
}
