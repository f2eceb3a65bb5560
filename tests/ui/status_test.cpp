// Status controls: the picker's rows for each status, what a tap sets and toasts, the sheet that closes
// after a pick, the texts around statuses and the marks.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTimeZone>

#include "app/ui/status_ui.h"
#include "app/ui/widgets.h"
#include "tests/support/capture.h"
#include "tests/ui/ui_rig.h"

namespace {

// End times are built and formatted in this zone, so the expected texts do not depend on the
// machine's own.
const QTimeZone kSeoul("Asia/Seoul");

// A stand-in for the session's status: what the picker reads, and what it set and toasted.
struct FakeStatus {
  Status status = Status::online;
  qint64 until = 0;
  // Records each request, including one for the status that is already set, so tests can tell "set
  // again" from "not set".
  QList<Status> set;
  QStringList toasts;
  Notifier changes;
  Timers* timers = nullptr;
  qint64 delayMs = 0;  // how long setting takes

  // The hooks hold pointers to this object and to the clock, so both must outlive the picker or
  // sheet that uses them.
  StatusHooks hooks(const Clock& clock) {
    StatusHooks h;
    h.status = [this] { return status; };
    h.until = [this] { return until; };
    // With no timers or no delay this finishes within the call, and tests can check the result
    // right after a tap. With a delay nothing is recorded until the sleep ends, and the closure
    // must still exist then because this is read through it.
    h.setStatus = [this](Status s) -> QCoro::Task<> {
      if (timers && delayMs > 0) co_await timers->sleep(delayMs);
      set << s;
      status = s;
      // A status picked by hand has no end time, so the old one must not carry over to it.
      until = 0;
    };
    h.toast = [this](const QString& t) { toasts << t; };
    h.changes = changes.changes();
    h.clock = &clock;
    h.zone = kSeoul;
    return h;
  }
};

// A status as the wire names it.
Status st(const char* wire) {
  return kinds::status(QString::fromUtf8(wire));
}

// Returns a list rather than one status, so a picker with no row selected, or with two, is told
// apart from a correct one.
QList<Status> selected(const StatusPicker& p) {
  QList<Status> out;
  for (StatusRow* r : p.rows())
    if (r->selected()) out << r->status();
  return out;
}

// Gives null for a status without a row. Away is such a status: the four rows are online, busy,
// dnd and invisible.
StatusRow* row(const StatusPicker& p, Status status) {
  for (StatusRow* r : p.rows())
    if (r->status() == status) return r;
  return nullptr;
}

const QString kAwayFooter = QStringLiteral("지금은 자리 비움이에요 — 화면을 만지면 바로 풀려요.");
const QString kFooter = QStringLiteral("자리 비움은 10분 동안 아무것도 안 만지면 저절로 켜져요.");
const QString kHiddenOff = QStringLiteral("숨김을 껐어요 — 이제 평소처럼 보여요");
const QString kDndOn = QStringLiteral("받는 것도 잠시 멈춰요 — 끄면 그동안 온 게 한꺼번에 도착해요");

}  // namespace

TEST(StatusPicker, RowsAndFooterForEachStatus) {
  UiRig rig;
  FakeStatus s;
  // Away comes from idleness and cannot be picked, so no row is selected and the footer changes
  // instead. An unknown name such as "party" is shown as online.
  const struct {
    const char* status;
    const char* selected;  // "" for none
    bool awayFooter;
  } cases[] = {{"online", "online", false},       {"busy", "busy", false}, {"dnd", "dnd", false},
               {"invisible", "invisible", false}, {"away", "", true},      {"party", "online", false}};
  for (const auto& c : cases) {
    s.status = st(c.status);
    StatusPicker picker(s.hooks(rig.rt.clock));
    EXPECT_EQ(picker.rows().size(), 4);
    // Tests the first character: an empty string in the table means that no row may be selected.
    EXPECT_EQ(selected(picker), *c.selected ? QList<Status>{st(c.selected)} : QList<Status>{}) << c.status;
    EXPECT_EQ(picker.footer(), c.awayFooter ? kAwayFooter : kFooter) << c.status;
  }
}

TEST(StatusPicker, WhatATapSetsAndToasts) {
  // Tapping the selected row goes back to online, and so does tapping online itself. Leaving
  // invisible brings a toast unless the new status is dnd, which has its own: invisible to dnd
  // therefore tells one thing, not two.
  const struct {
    const char* current;
    const char* tapped;
    const char* sets;
    const char* toast;  // "" for none
  } cases[] = {
      {"busy", "busy", "online", ""},      // the selected row's second tap switches it off
      {"online", "online", "online", ""},  // online again, without a toast
      {"online", "busy", "busy", ""},
      {"invisible", "online", "online", "hidden-off"},
      {"invisible", "invisible", "online", "hidden-off"},
      {"invisible", "dnd", "dnd", "dnd-on"},  // leaving invisible for dnd tells of dnd
      {"away", "dnd", "dnd", "dnd-on"},
      {"dnd", "dnd", "online", ""},
  };
  for (const auto& c : cases) {
    // A new rig and fake for each case, so the recorded sets and toasts belong to one tap.
    UiRig rig;
    FakeStatus s;
    s.status = st(c.current);
    auto* picker = new StatusPicker(s.hooks(rig.rt.clock), {}, rig.page);
    // The picker is put on the page without a layout, so it needs a size by hand before its rows
    // can be clicked.
    picker->setGeometry(0, 0, 400, picker->sizeHint().height());
    picker->show();
    rig.settle();
    rig.clickOn(row(*picker, st(c.tapped)));
    // Comparing the whole list also catches a tap that sets the status twice.
    EXPECT_EQ(s.set, QList<Status>{st(c.sets)}) << c.current << " → " << c.tapped;
    const QString toast = QString::fromUtf8(c.toast);
    const QStringList want = toast.isEmpty()          ? QStringList{}
                             : toast == u"hidden-off" ? QStringList{kHiddenOff}
                                                      : QStringList{kDndOn};
    EXPECT_EQ(s.toasts, want) << c.current << " → " << c.tapped;
    // The fake's setStatus does not notify, so the picker has to read the status again by itself
    // after a pick.
    EXPECT_EQ(selected(*picker), QList<Status>{st(c.sets)}) << "the picker shows the new status";
  }
}

TEST(StatusPicker, ApplyingTheSameDndAgainTellsNothing) {
  FakeRuntime rt;
  FakeStatus s;
  s.status = Status::dnd;
  // Calls applyStatus directly because a tap cannot get here: tapping the selected dnd row asks
  // for online. The status is still set again, but the toast belongs to switching dnd on, and it
  // was on already.
  Captured<void> done(status_ui::applyStatus(s.hooks(rt.clock), Status::dnd));
  ASSERT_TRUE(done.done());
  EXPECT_EQ(s.set, QList<Status>{Status::dnd});
  EXPECT_TRUE(s.toasts.isEmpty());
}

TEST(StatusPicker, TheEndTimeShowsOnTheSelectedRowOnly) {
  UiRig rig;
  // Nine in the morning on the day the status ends, so the row can give the time alone, without a
  // date.
  rig.rt.clock.setWallMs(QDateTime(QDate(2025, 3, 7), QTime(9, 0), kSeoul).toMSecsSinceEpoch());
  FakeStatus s;
  s.status = Status::busy;
  s.until = QDateTime(QDate(2025, 3, 7), QTime(18, 30), kSeoul).toSecsSinceEpoch();
  StatusPicker picker(s.hooks(rig.rt.clock));
  EXPECT_EQ(row(picker, Status::busy)->untilText(), QStringLiteral("오후 6:30까지"));
  EXPECT_EQ(row(picker, Status::dnd)->untilText(), QString());
  // The field is changed directly, not through setStatus, so until still holds 18:30 and the row
  // itself has to leave it out.
  s.status = Status::invisible;  // no end time for invisible, whatever the session holds
  s.changes.notify();
  EXPECT_EQ(row(picker, Status::invisible)->untilText(), QString());
}

TEST(StatusPicker, AChangeMadeElsewhereShowsAtOnce) {
  UiRig rig;
  FakeStatus s;
  StatusPicker picker(s.hooks(rig.rt.clock));
  s.status = Status::away;  // the idle timer
  // Nothing settles between this and the checks, so the picker must update during the
  // notification.
  s.changes.notify();
  EXPECT_TRUE(selected(picker).isEmpty());
  EXPECT_EQ(picker.footer(), kAwayFooter);
}

TEST(StatusSheet, APickSetsTheStatusThenClosesTheSheet) {
  UiRig rig;
  FakeStatus s;
  // The rig's clock also drives the sleep, which lets the test stop at an exact millisecond of the
  // delay.
  s.timers = &rig.rt.clock;
  s.delayMs = 300;
  Captured<void> sheet(status_ui::showStatusSheet(rig.page, s.hooks(rig.rt.clock)));
  rig.advance(400);
  ASSERT_EQ(rig.host->popupCount(), 1);
  auto* picker = rig.host->top()->content()->findChild<StatusPicker*>();
  ASSERT_TRUE(picker);
  rig.clickOn(row(*picker, Status::dnd));
  // One millisecond short of the 300 that setting takes. The last one then sets the status and
  // closes the sheet in the same step, so closing early or needing more time both fail.
  rig.advance(299);
  EXPECT_FALSE(sheet.done()) << "the sheet waits for the status to be set";
  rig.advance(1);
  EXPECT_EQ(s.set, QList<Status>{Status::dnd});
  EXPECT_TRUE(sheet.done());
  EXPECT_EQ(rig.host->popupCount(), 0);
}

TEST(StatusSheet, ARefusedCloseLeavesItOpenAfterThePick) {
  UiRig rig;
  FakeStatus s;
  Captured<void> sheet(status_ui::showStatusSheet(rig.page, s.hooks(rig.rt.clock)));
  rig.advance(400);
  // The guard refuses each attempt to close. The pick must still be applied, and the caller goes
  // on waiting because the sheet has not ended.
  rig.host->top()->setCloseGuard([] { return false; });
  auto* picker = rig.host->top()->content()->findChild<StatusPicker*>();
  rig.clickOn(row(*picker, Status::busy));
  EXPECT_EQ(s.set, QList<Status>{Status::busy});
  EXPECT_FALSE(sheet.done());
}

TEST(StatusTexts, HintsNotesAndColours) {
  const struct {
    const char* name;
    int count;
    bool inChat;
    const char* want;
  } hints[] = {
      {"민지", 3, true, "3명이 방해 금지예요 — 끄는 대로 도착해요"},
      {"민지", 1, true, "민지 님은 지금 방해 금지예요 — 끄는 대로 도착해요"},
      {"", 0, true, "지금 방해 금지예요 — 끄는 대로 도착해요"},
      {"민지", 0, false, "민지 님은 지금 방해 금지예요 — 보내 두면 끄는 대로 조용히 도착해요"},
      {"", 2, false, "2명이 방해 금지예요 — 보내 두면 끄는 대로 조용히 도착해요"},
  };
  for (const auto& h : hints)
    EXPECT_EQ(DndHint::text(QString::fromUtf8(h.name), h.count, h.inChat), QString::fromUtf8(h.want));

  const QString done = QStringLiteral("방을 만들었어요");
  // The note goes on a line of its own below the message, and for dnd the message comes back
  // unchanged.
  EXPECT_EQ(status_ui::withInvisibleNote(done, Status::invisible),
            done + QStringLiteral("\n지금 숨김이라 그 사람에게는 내가 접속 안 한 것처럼 보여요"));
  EXPECT_EQ(status_ui::withInvisibleNote(done, Status::dnd), done);
  for (const ItemKind kind : {ItemKind::note, ItemKind::drawing, ItemKind::photo, ItemKind::voice})
    EXPECT_EQ(status_ui::keepHint(kind), QStringLiteral("보내 두면 상대가 접속할 때 도착해요."));

  // The values are written as 0xAARRGGBB, with FF for fully opaque.
  EXPECT_EQ(status_ui::statusColor(Status::online), 0xFF5BA14Au);
  EXPECT_EQ(status_ui::statusColor(Status::away), 0xFFE9DFC8u);
  EXPECT_EQ(status_ui::statusColor(Status::busy), 0xFFD8412Au);
  EXPECT_EQ(status_ui::statusColor(Status::dnd), 0xFF2B3E72u);
  EXPECT_EQ(status_ui::statusColor(Status::invisible), 0xFFB9B1A2u);
  // A name that is not known gets the colour of online, in line with the row the picker selects
  // for it.
  EXPECT_EQ(status_ui::statusColor(st("???")), 0xFF5BA14Au);
}

TEST(StatusTag, NothingForOnlineOrAnUnknownStatus) {
  for (const char* s : {"online", "party", ""}) {
    StatusTag tag(st(s), 12);
    EXPECT_TRUE(tag.isHidden()) << s;
    EXPECT_EQ(tag.nameText(), QString());
  }
  StatusTag dnd(Status::dnd, 12);
  EXPECT_FALSE(dnd.isHidden());
  EXPECT_EQ(dnd.nameText(), QStringLiteral("방해 금지"));
  // Changes a living tag, so the text has to follow the status and not just what the constructor
  // was given.
  dnd.setStatus(Status::busy);
  EXPECT_EQ(dnd.nameText(), QStringLiteral("바쁨"));
}

TEST(StatusMark, EachStatusPaintsItsColourAndSign) {
  auto paint = [](Status s) {
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, so it has to be cleared before painting or the checks
    // would read leftovers.
    img.fill(Qt::transparent);
    QPainter p(&img);
    StatusMark::paint(p, QRectF(0, 0, 40, 40), s);
    return img;
  };
  const QImage busy = paint(Status::busy), dnd = paint(Status::dnd), invisible = paint(Status::invisible),
               online = paint(Status::online);
  EXPECT_EQ(busy.pixelColor(20, 20), QColor(0xD8, 0x41, 0x2A)) << "no sign for busy";
  EXPECT_EQ(online.pixelColor(20, 20), QColor(0x5B, 0xA1, 0x4A));
  EXPECT_EQ(invisible.pixelColor(20, 20), QColor(0xFF, 0xFD, 0xF7)) << "the slash crosses the middle";
  // Ten pixels right of and below the middle the disc's own colour shows again, so the slash does
  // not run along this diagonal and does not cover the disc.
  EXPECT_EQ(invisible.pixelColor(30, 30), QColor(0xB9, 0xB1, 0xA2));
  // Counts exact matches in the middle 24 by 24 pixels, 576 in all. The edges of the shape are
  // blended and do not match, so the limit is set well below the moon's full area.
  int paper = 0;  // the moon's paper inside the dnd disc
  for (int y = 8; y < 32; ++y)
    for (int x = 8; x < 32; ++x)
      paper += dnd.pixelColor(x, y) == QColor(0xFF, 0xFD, 0xF7);
  EXPECT_GT(paper, 40);
  // Near the top edge there is rim and no disc. The plain paper colour has a lightness of 251, so
  // a value below 200 shows that the ring was drawn over it.
  EXPECT_LT(busy.pixelColor(20, 2).lightness(), 200) << "the ring darkens the paper rim";
}
