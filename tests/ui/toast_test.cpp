// The toast host: one toast at a time on the injected clock, replaced at once, cross-faded, clicked
// through when it has no action, and the session's slot it fills while it lives.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/core/bidi.h"
#include "app/ui/toast_host.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

// Drives a ToastHost through replacement, fading, taps, wrapping and its claim on a ToastSlot.
// Most tests build a Rig, show a ToastMsg made by msg(), move the fake clock with advance() and
// then read the host's current toast, fade and box. Time passes for the host when a test advances
// it, so lifetimes can be checked to the millisecond. Taps go through the window, which shows
// whether the toast or the button beneath receives them.
ToastMsg msg(const QString& text, int ms = 3000) {
  ToastMsg m;
  m.text = text;
  m.durationMs = ms;
  return m;
}

// The UiRig base is complete before these members are initialised, so the clock, window and page
// they use already exist.
struct Rig : UiRig {
  ToastHost* toasts = new ToastHost(rt.clock, true, 340, &window);
  // A button right under where toasts stand.
  QPushButton* under = new QPushButton(QStringLiteral("아래 버튼"), page);
  int clicks = 0;
  Rig() {
    under->setGeometry(20, 40, 360, 80);
    // The window is already visible when the button is added, and Qt does not show such late
    // children by itself.
    under->show();
    QObject::connect(under, &QPushButton::clicked, [this] { ++clicks; });
    settle();
  }
  // boxRect() is in the host's own coordinates, while clickAt() expects a point of the window.
  QPoint boxCentre() const { return toasts->mapTo(&window, toasts->boxRect().center().toPoint()); }
};

}  // namespace

TEST(ToastHost, ASecondToastReplacesTheFirstAndStaysItsFullTime) {
  Rig rig;
  rig.toasts->showMsg(msg(QStringLiteral("첫째")));
  rig.advance(1000);
  rig.toasts->showMsg(msg(QStringLiteral("둘째")));
  ASSERT_TRUE(rig.toasts->current());
  EXPECT_EQ(rig.toasts->current()->text, QStringLiteral("둘째"));
  // This brings the time to 3999 ms after the first toast and 2999 ms after the second. A timer
  // left over from the first would have ended the toast at 3000 ms.
  rig.advance(2999);
  EXPECT_TRUE(rig.toasts->current()) << "the first one's time does not cut the second short";
  rig.advance(1);
  EXPECT_FALSE(rig.toasts->current());
  // The current toast is gone as soon as its time is up, but the host stays until the fade out has
  // run, so it is hidden one fade later.
  rig.advance(ToastHost::kFadeMs);
  EXPECT_FALSE(rig.toasts->isVisible());
}

TEST(ToastHost, ARunOfToastsInOneTurnDrawsOnlyTheLastAndFadesFromWhatWasSeen) {
  Rig rig;
  rig.toasts->showMsg(msg(QStringLiteral("보였던 것")));
  rig.settle();
  const int before = rig.toasts->renders();
  const QRectF seen = rig.toasts->boxRect();
  // There is no settle() between these calls, so no paint event is handled until the whole run has
  // been queued up.
  for (int i = 0; i < 200; ++i)
    rig.toasts->showMsg(msg(QStringLiteral("보내지 못했어요 %1").arg(i)));
  rig.toasts->showMsg(msg(QStringLiteral("마지막으로 보낸 긴 말이 이렇게 한 줄을 넘어 두 줄이 되도록")));
  rig.settle();
  EXPECT_EQ(rig.toasts->renders() - before, 1) << "the toasts replaced within the turn were never seen";
  EXPECT_EQ(rig.toasts->current()->text,
            QStringLiteral("마지막으로 보낸 긴 말이 이렇게 한 줄을 넘어 두 줄이 되도록"));
  EXPECT_GT(rig.toasts->boxRect().width(), seen.width()) << "the box is the last toast's";
  EXPECT_TRUE(rig.toasts->isVisible());
  EXPECT_GE(rig.toasts->width(), int(rig.toasts->boxRect().width())) << "placed for the last toast";
  saveScreen(rig.window, QStringLiteral("toast_run_last"));
}

TEST(ToastHost, ChangesCrossFadeOver160Ms) {
  Rig rig;
  rig.toasts->showMsg(msg(QStringLiteral("안녕")));
  EXPECT_DOUBLE_EQ(rig.toasts->fade(), 0);
  // This is half of the 160 ms fade. The wide bounds check that it is under way without fixing its
  // easing curve.
  rig.advance(80);
  EXPECT_GT(rig.toasts->fade(), 0.3);
  EXPECT_LT(rig.toasts->fade(), 0.7);
  // Now 180 ms have passed, beyond the end of the fade, and the value must rest at exactly 1.
  rig.advance(100);
  EXPECT_DOUBLE_EQ(rig.toasts->fade(), 1);
  rig.toasts->showMsg(msg(QStringLiteral("안녕")));  // the same text fades in again
  EXPECT_DOUBLE_EQ(rig.toasts->fade(), 0);
}

TEST(ToastHost, WithoutAnActionATapReachesTheButtonBeneath) {
  Rig rig;
  rig.toasts->showMsg(msg(QStringLiteral("보내 두었어요")));
  rig.advance(200);
  const QPoint at = rig.boxCentre();
  // Without this check, a toast standing elsewhere would let the click count pass without proving
  // that taps go through it.
  ASSERT_TRUE(rig.under->geometry().contains(rig.under->parentWidget()->mapFrom(&rig.window, at)))
      << "the toast stands over the button";
  rig.clickAt(at);
  EXPECT_EQ(rig.clicks, 1);
  EXPECT_TRUE(rig.toasts->current()) << "and the toast stays";
}

TEST(ToastHost, TheActionRunsOnceAndTheToastGoes) {
  Rig rig;
  int runs = 0;
  ToastMsg m = msg(QStringLiteral("민지 님이 쪽지를 던졌어요 (우리 방)"), 5000);
  m.action = QStringLiteral("보러 가기");
  m.onAction = [&] { ++runs; };
  rig.toasts->showMsg(m);
  rig.advance(200);
  // The box itself takes taps now: nothing reaches the button beneath.
  rig.clickAt(rig.toasts->mapTo(&rig.window, rig.toasts->boxRect().topLeft().toPoint() + QPoint(6, 6)));
  EXPECT_EQ(rig.clicks, 0);
  EXPECT_EQ(runs, 0);
  // The first tap hit the box near its corner and ran nothing; this one hits the action's own
  // rectangle, which runs the callback and ends the toast at once.
  rig.clickAt(rig.toasts->mapTo(&rig.window, rig.toasts->actionRect().center().toPoint()));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(rig.toasts->current());
  // Goes past the toast's 5000 ms, so a hide timer still pending after the tap would have fired by
  // now without running the action again.
  rig.advance(6000);
  EXPECT_EQ(runs, 1);
}

TEST(ToastHost, AFailureIsRedAndLongTextWrapsWithinTheWidth) {
  Rig rig;
  ToastMsg m = msg(QStringLiteral(
      "못 보냈어요: 메시지는 2000자까지예요 — 조금 줄여서 다시 보내 주세요. 길게 길게 이어지는 설명"));
  m.bad = true;
  rig.toasts->showMsg(m);
  rig.advance(200);
  EXPECT_LE(rig.toasts->boxRect().width(), 340);
  EXPECT_GT(rig.toasts->boxRect().height(), 40) << "wrapped onto more lines";
  const QImage shot = rig.toasts->grab().toImage();
  // Sampled 4 px inside the left edge at half height, to read the box's fill instead of its text.
  const QColor fill = shot.pixelColor(rig.toasts->boxRect().left() + 4, rig.toasts->boxRect().center().y());
  EXPECT_GT(fill.red(), 150);
  EXPECT_LT(fill.green(), 110);
}

TEST(ToastHost, ALongTextShowsAFewLinesWhateverItsLength) {
  Rig rig;
  // A line is 12.5 * 1.35 = 16.875 px high and the padding adds 16 px. Two lines would thus make a
  // box of 49.75 px; the checks below allow 1 px either way.
  const double line = 12.5 * 1.35, pads = 8 + 8;
  // U+05D0 is a Hebrew letter, so this is a very long right-to-left name inside a Korean sentence.
  // The room name below starts with a right-to-left override character.
  const QString name = bidi::name(QString(100'000, QChar(0x05D0)));
  const struct {
    const char* what;
    QString text;
    bool full;  // fills every line
  } cases[] = {
      {"a hundred thousand letters", QString(100'000, u'가'), true},
      {"ten thousand line breaks", QString(10'000, u'\n') + QStringLiteral("끝"), true},
      {"a server's long sentence",
       QStringLiteral("못 보냈어요: ") + QStringLiteral("너무 길어요 ").repeated(5'000), true},
      {"a long name, cut",
       name + QStringLiteral(" 님이 쪽지를 던졌어요 (") + bidi::name(QStringLiteral("\u202E방이름")) +
           QStringLiteral(" 방)"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ToastMsg m = msg(c.text);
    m.action = QStringLiteral("보러 가기");
    m.onAction = [] {};
    rig.toasts->showMsg(m);
    rig.advance(200);
    EXPECT_LE(rig.toasts->boxRect().height(), ToastHost::kMaxLines * line + pads + 1);
    // The cut name need not fill all the lines, so it is held to the upper limit alone.
    if (c.full) {
      EXPECT_GE(rig.toasts->boxRect().height(), ToastHost::kMaxLines * line + pads - 1);
    }
    EXPECT_LE(rig.toasts->boxRect().width(), 340);
  }
  saveScreen(rig.window, QStringLiteral("toast-long-name"));
}

TEST(ToastHost, TheSlotHoldsTheLivingHostOnly) {
  ToastSlot slot;
  FakeRuntime rt;
  QWidget window;
  // With no host in the slot, show() reports false instead of keeping the toast for later.
  EXPECT_FALSE(slot.show(msg(QStringLiteral("없음"))));
  auto first = std::make_unique<ToastHost>(rt.clock, true, 340, &window);
  first->claim(slot);
  EXPECT_TRUE(slot.show(msg(QStringLiteral("하나"))));
  EXPECT_EQ(first->current()->text, QStringLiteral("하나"));
  auto second = std::make_unique<ToastHost>(rt.clock, true, 340, &window);
  second->claim(slot);
  // The second host has claimed the slot by now, so the first one's destructor must not empty it.
  // Clearing without checking who holds the slot would drop the second claim.
  first.reset();
  EXPECT_TRUE(slot.filled()) << "the first host's end leaves the second one's claim";
  EXPECT_TRUE(slot.show(msg(QStringLiteral("둘"))));
  EXPECT_EQ(second->current()->text, QStringLiteral("둘"));
  second.reset();
  EXPECT_FALSE(slot.filled());
  // The clock was never advanced, so neither 3000 ms toast ran out. The timers can be gone only
  // because the hosts cancelled them when destroyed.
  EXPECT_EQ(rt.clock.armed(), 0) << "no hide timer outlives its host";
}
