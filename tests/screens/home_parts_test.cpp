// The home screen's parts on their own: the room bar's texts and avatars, the floor's hints, the header's
// badges, dots, tooltips and its shrinking row, the chat button's count and the open-all chip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QToolTip>

#include "app/core/models.h"
#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "app/screens/home_floor.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"
#include "app/ui/painted_rows.h"
#include "app/ui/plain_text.h"
#include "app/ui/widgets.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

// The name is built from the id, so member 8 is called "m8". The flags online and here are
// independent, and status is separate from both: a member can be offline yet on the floor, or
// offline with a do-not-disturb status.
BarMember member(qint64 id, bool online, bool here, bool isMe = false, Status status = Status::online) {
  BarMember m;
  m.id = id;
  m.online = online;
  m.here = here;
  m.isMe = isMe;
  m.status = status;
  m.name = QStringLiteral("m%1").arg(id);
  return m;
}

// Sets anyFloor along with hasRoom, as a chosen floor room implies that one exists. noRooms keeps
// its default, so title, line and hint depend only on the name and members.
RoomBarState inRoom(QList<BarMember> members) {
  RoomBarState s;
  s.hasRoom = true;
  s.roomName = QStringLiteral("우리 거실");
  s.anyFloor = true;
  s.members = std::move(members);
  return s;
}

}  // namespace

// The texts are computed from a plain state, so no widget is built here. The line counts online
// members first and members on the floor second, me included: with 7 online and here, 8 online
// only and 9 neither, it reads 2 and 1.
TEST(HomeTexts, RoomBarTitleLineAndFloorHint) {
  RoomBarState none;
  none.noRooms = true;
  // Left at its defaults on purpose: neither noRooms nor anyFloor set means there are rooms but
  // none with a floor. The room bar test below ends on this same default state and expects the
  // same title.
  RoomBarState onlyMessenger;
  RoomBarState notChosen;
  notChosen.anyFloor = true;
  const BarMember me = member(7, true, true, true);
  // The hint follows the other members, not me: nobody else in the room asks for an invitation,
  // others who are all off the floor get the hint about them walking out, and one friend on the
  // floor leaves it empty.
  const struct {
    const char* what;
    RoomBarState state;
    QString title, line, hint;
  } cases[] = {
      {"no rooms", none, QStringLiteral("방 없음"), QStringLiteral("눌러서 방 고르기"),
       QStringLiteral("아직 방이 없어요.\n위의 방 버튼으로 친구와 방을 만들어 보세요")},
      {"only messenger rooms", onlyMessenger, QStringLiteral("띄울 캐릭터 방 없음"),
       QStringLiteral("💬 메신저 방은 채팅 탭에서 써요"),
       QStringLiteral("아직 방이 없어요.\n위의 방 버튼으로 친구와 방을 만들어 보세요")},
      {"floor rooms, none current", notChosen, QStringLiteral("방을 골라 주세요"),
       QStringLiteral("눌러서 방 고르기"),
       QStringLiteral("아직 방이 없어요.\n위의 방 버튼으로 친구와 방을 만들어 보세요")},
      {"alone in the room", inRoom({me}), QStringLiteral("우리 거실"),
       QStringLiteral("1명 접속 · 1명 바닥에"),
       QStringLiteral("방에 친구를 초대하면\n여기 바닥에 친구 캐릭터가 같이 서요")},
      {"three, nobody else on the floor", inRoom({me, member(8, true, false), member(9, false, false)}),
       QStringLiteral("우리 거실"), QStringLiteral("2명 접속 · 1명 바닥에"),
       QStringLiteral("친구가 방을 띄우면 여기로 걸어 나와요\n캐릭터를 톡 누르면 쪽지·그림·사진을 던져요")},
      {"a friend on the floor", inRoom({me, member(8, true, true), member(9, false, false)}),
       QStringLiteral("우리 거실"), QStringLiteral("2명 접속 · 2명 바닥에"), QString()},
      {"disconnected: I count as offline but on the floor", inRoom({member(7, false, true, true)}),
       QStringLiteral("우리 거실"), QStringLiteral("0명 접속 · 1명 바닥에"),
       QStringLiteral("방에 친구를 초대하면\n여기 바닥에 친구 캐릭터가 같이 서요")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home_texts::roomTitle(c.state), c.title) << c.what;
    EXPECT_EQ(home_texts::roomLine(c.state), c.line) << c.what;
    EXPECT_EQ(home_texts::floorHint(c.state), c.hint) << c.what;
  }
}

// One header goes through all the states in turn, so each set must also clear what the one before
// left: the "99+" of the third case has to be gone in the fourth.
TEST(HomeHeader, BadgesDotsAndTooltipsFollowTheState) {
  UiRig rig(QSize(600, 200));
  auto* header = new HomeHeader(rig.page);
  header->resize(600, 60);
  header->show();
  // Fields not named in a state keep their defaults, and designated initializers must follow the
  // declaration order of HeaderState. The tooltip still gives the 3 waiting deliveries when the
  // corner shows the 2 unopened ones, so the two are derived separately.
  const struct {
    const char* what;
    HeaderState state;
    QString historyCorner, historyTip, friendsCorner, characterCorner, settingsCorner;
  } cases[] = {
      {"three waiting, nothing unread",
       {.pending = 3, .signedIn = true, .charVersion = 2},
       QStringLiteral("•"),
       QStringLiteral("받은 것·보낸 것 (전달 대기 3)"),
       {},
       {},
       {}},
      {"two unopened here win over the unread and the dot",
       {.pending = 3, .unopenedHere = 2, .unread = 5, .signedIn = true, .charVersion = 2},
       QStringLiteral("2"),
       QStringLiteral("받은 것·보낸 것 (전달 대기 3)"),
       {},
       {},
       {}},
      {"unread elsewhere",
       {.unread = 150, .signedIn = true, .charVersion = 1},
       QStringLiteral("99+"),
       QStringLiteral("받은 것·보낸 것"),
       {},
       {},
       {}},
      {"requests, no character yet, an update",
       {.incoming = 2, .signedIn = true, .charVersion = 0, .update = true},
       {},
       QStringLiteral("받은 것·보낸 것"),
       QStringLiteral("2"),
       QStringLiteral("•"),
       QStringLiteral("•")},
      {"signed out: no character dot",
       {.signedIn = false},
       {},
       QStringLiteral("받은 것·보낸 것"),
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    header->set(c.state);
    EXPECT_EQ(header->button(HomeHeader::history)->cornerText(), c.historyCorner) << c.what;
    EXPECT_EQ(header->button(HomeHeader::history)->toolTip(), c.historyTip) << c.what;
    EXPECT_EQ(header->button(HomeHeader::friends)->cornerText(), c.friendsCorner) << c.what;
    EXPECT_EQ(header->button(HomeHeader::character)->cornerText(), c.characterCorner) << c.what;
    EXPECT_EQ(header->button(HomeHeader::settings)->cornerText(), c.settingsCorner) << c.what;
  }
  // Checked once, after the last state, because no case expects the desktop tooltip to vary.
  EXPECT_EQ(header->button(HomeHeader::desktop)->toolTip(),
            QStringLiteral("바탕화면 모드 — 캐릭터를 바탕화면에 올려요"));
}

// The dot belongs to the online status alone, connected or not; a lost connection changes only its
// tooltip. Away keeps its own mark and tooltip even while disconnected, and an unknown status word
// is shown as online.
TEST(HeaderStatus, DotOrMarkAndItsTooltip) {
  const struct {
    Status status;
    bool connected;
    bool dot;
    QString tooltip;
  } cases[] = {
      {Status::online, true, true, QStringLiteral("내 상태: 온라인")},
      {Status::online, false, true, QStringLiteral("연결 중…")},
      {Status::dnd, true, false, QStringLiteral("내 상태: 방해 금지")},
      {Status::away, false, false, QStringLiteral("내 상태: 자리 비움")},
      {kinds::status(u"strange"), true, true, QStringLiteral("내 상태: 온라인")},
  };
  for (const auto& c : cases) {
    // A new widget for each row, so nothing carries over from the previous status.
    HeaderStatus hs;
    SCOPED_TRACE(kinds::wire(c.status).data());
    hs.set(c.status, c.connected);
    EXPECT_EQ(hs.showsDot(), c.dot);
    EXPECT_EQ(hs.toolTip(), c.tooltip);
    EXPECT_TRUE(hs.accessibleName().startsWith(QStringLiteral("내 상태 ")));
  }
}

// The same header is narrowed step by step. At 700 the buttons have full size, at 380 and 320 they
// must be smaller, and at 480 either is accepted as long as they share one scale and fit.
TEST(HomeHeader, TheRoundButtonsShrinkTogetherInANarrowWindowAndStayInside) {
  UiRig rig(QSize(700, 200));
  auto* header = new HomeHeader(rig.page);
  header->show();
  for (int width : {700, 480, 380, 320}) {
    header->resize(width, 60);
    // The scale and the geometry read below depend on the new width, so the resize has to be
    // settled first.
    rig.settle();
    const double scale = header->buttonScale();
    for (int b = 0; b < HomeHeader::kButtons; ++b) {
      RoundIconButton* button = header->button(HomeHeader::Button(b));
      EXPECT_DOUBLE_EQ(button->scale(), scale) << width;
      EXPECT_LE(button->mapTo(header, button->rect().bottomRight()).x(), width) << "kept inside at " << width;
    }
    EXPECT_GE(header->status()->geometry().left(), 0);
    if (width == 700) {
      EXPECT_EQ(scale, 1.0);
    }
    if (width <= 380) {
      EXPECT_LT(scale, 1.0);
    }
    if (width == 380) saveScreen(*header, QStringLiteral("home_header_narrow"));
    // History stands for the left end of the button row: if it starts no further left than the
    // status ends, the row does not run into the status.
    const RoundIconButton* first = header->button(HomeHeader::history);
    EXPECT_GE(first->mapTo(header, QPoint(0, 0)).x(), header->status()->geometry().right())
        << "no overlap at " << width;
  }
}

TEST(RoomBar, AvatarsFramesAndWhatATapDoes) {
  UiRig rig(QSize(480, 200));
  auto* bar = new RoomBar(rig.page);
  bar->setGeometry(0, 0, 480, 90);
  bar->show();
  QList<qint64> thrown;
  int picked = 0;
  // Both callbacks hold references to locals, so they may run only while this test body does; the
  // clicks below are what triggers them.
  bar->setOnThrow([&thrown](qint64 id) { thrown << id; });
  bar->setOnTap([&picked] { ++picked; });
  bar->set(inRoom(
      {member(7, true, true, true), member(8, false, false, false, Status::dnd), member(9, true, true)}));
  rig.settle();
  saveScreen(*bar, QStringLiteral("home_room_bar"));
  ASSERT_EQ(bar->avatars().size(), 3);
  EXPECT_EQ(RoomBar::opacityOf(bar->avatars()[0]), 1.0);
  EXPECT_EQ(RoomBar::opacityOf(bar->avatars()[1]), 0.45) << "offline members are dimmed";
  EXPECT_EQ(bar->line(), QStringLiteral("2명 접속 · 2명 바닥에"));
  // Clicked in the order 7, 8, 9, which is why the ids must come out as 8 then 9. The count of 1
  // after the next click also shows that none of these taps picked a room.
  for (int i = 0; i < 3; ++i)
    rig.clickIn(bar->avatarStrip(), bar->avatarRect(i));
  EXPECT_EQ(thrown, (QList<qint64>{8, 9})) << "my own avatar does not throw; a dimmed one does";
  rig.clickOn(bar->tapArea());
  EXPECT_EQ(picked, 1);
  rig.clickOn(bar->titleBlock());
  EXPECT_EQ(picked, 2) << "a tap on the title picks a room too";

  // A long name is cut on the bar; hovering the title shows it whole, wrapped to fit the screen.
  RoomBarState longName = inRoom({member(7, true, true, true)});
  // The first part can wrap at its spaces; the second is a run of 400 characters without one,
  // which must be broken inside the run to stay within the screen.
  longName.roomName =
      QStringLiteral("아주 긴 방 이름 ").repeated(40) + QStringLiteral("띄어쓰지않은이름").repeated(50);
  bar->set(longName);
  rig.settle();
  // childAt returns the deepest widget at the point, so getting the title block itself means no
  // child of it takes the hover instead.
  const QPoint at = bar->titleBlock()->mapTo(&rig.window, QPoint(10, bar->titleBlock()->height() / 2));
  QWidget* under = rig.window.childAt(at);
  ASSERT_EQ(under, bar->titleBlock()) << "the hover reaches the title";
  // Sent directly, so the test does not wait for the hover delay and the tip can be checked right
  // after the call.
  QHelpEvent help(QEvent::ToolTip, under->mapFrom(&rig.window, at), rig.window.mapToGlobal(at));
  QCoreApplication::sendEvent(under, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(plain_text::fromTip(QToolTip::text()), longName.roomName);
  const QRect screen = rig.window.screen()->availableGeometry();
  // Qt shows a tooltip in a private top-level label, reachable only by its object name among the
  // application's top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QLatin1String("qtooltip_label")) {
      EXPECT_LE(w->width(), screen.width());
      EXPECT_GT(w->height(), 3 * w->fontMetrics().lineSpacing()) << "wrapped, not one line across the screen";
    }
  // The tooltip belongs to the application, not to this bar, so it is hidden before the test goes
  // on.
  QToolTip::hideText();

  bar->set(RoomBarState{});
  rig.settle();
  EXPECT_FALSE(bar->avatarsShown());
  EXPECT_EQ(bar->title(), QStringLiteral("띄울 캐릭터 방 없음"));
}

// Only member 8 changes between the two calls, from offline to online and on the floor. The strip
// must be the same object afterwards, while the flags and the opacity come from the new state.
TEST(RoomBar, MembersThatStayAreUpdatedInPlace) {
  RoomBar bar;
  bar.set(inRoom({member(7, true, true, true), member(8, false, false)}));
  PaintedRows* strip = bar.avatarStrip();
  bar.set(inRoom({member(7, true, true, true), member(8, true, true)}));
  ASSERT_EQ(bar.avatarStrip(), strip);
  ASSERT_EQ(bar.avatars().size(), 2);
  EXPECT_TRUE(bar.avatars()[1].here);
  EXPECT_EQ(RoomBar::opacityOf(bar.avatars()[1]), 1.0);
}

// The cap starts above 99: 99 is still written out, 150 becomes "99+", and 0 leaves the text
// empty.
TEST(ChatButton, TheCountPillCapsAt99AndGoesAtZero) {
  const struct {
    qint64 unread;
    QString pill;
  } cases[] = {{0, {}}, {1, QStringLiteral("1")}, {99, QStringLiteral("99")}, {150, QStringLiteral("99+")}};
  UiRig rig;
  auto* chat = new ChatButton(rig.page);
  chat->show();
  for (const auto& c : cases) {
    chat->setUnread(c.unread);
    EXPECT_EQ(chat->pillText(), c.pill) << c.unread;
  }
  // The pill lets taps through to the button.
  int taps = 0;
  chat->setAction([&taps] { ++taps; });
  // A count above zero keeps the pill showing, and the size is adjusted before the pill's position
  // is used for the click.
  chat->setUnread(5);
  chat->adjustSize();
  rig.settle();
  const QWidget* pill = chat->findChild<CountPill*>();
  ASSERT_NE(pill, nullptr);
  // Aimed two pixels above the pill's lower edge, at its middle; the tap has to arrive as the
  // button's action.
  rig.clickAt(pill->mapTo(&rig.window, QPoint(pill->width() / 2, pill->height() - 2)));
  EXPECT_EQ(taps, 1);
}

// The visible text and the accessible name are separate sentences, and both must carry the count.
TEST(OpenAllChip, CountsAndLabels) {
  OpenAllChip chip;
  chip.setCount(2);
  EXPECT_EQ(chip.text(), QStringLiteral("2통 — 모두 열기"));
  EXPECT_EQ(chip.accessibleName(), QStringLiteral("바닥에 안 편 것 2통 모두 열기"));
}

// Hit testing with childAt passes over widgets that are transparent for mouse events and parts cut
// off by a mask, so it tells which widget a tap would reach. The hint and an unread count are set
// so that both lie over the floor while it is probed.
TEST(FloorArea, TheGapsBetweenTheControlsAndTheHintBelongToTheFloor) {
  UiRig rig(QSize(480, 700));
  FloorScene scene(rig.rt.runtime, 3);
  auto* area = new FloorArea(scene, rig.rt.runtime, rig.page);
  area->setGeometry(0, 0, 480, 700);
  area->setHint(QStringLiteral("아직 방이 없어요."));
  area->chat()->setUnread(3);
  area->show();
  rig.settle();
  // The point is in the coordinates of w but may lie outside it, as with the one 6 pixels above
  // the chat button.
  const auto at = [&](QWidget* w, QPoint p) { return rig.window.childAt(w->mapTo(&rig.window, p)); };
  QWidget* first = area->emotes()[0];
  QWidget* second = area->emotes()[1];
  // Halfway down the space between two stacked buttons, measured from the top of the first. With a
  // height of 40, a bottom at 139 and the second at 148, y is 40 + 9 / 2 = 44.
  const QPoint gap((first->width()) / 2, first->height() + (second->y() - first->geometry().bottom()) / 2);
  EXPECT_EQ(at(first, gap), area->view()) << "between two emote buttons";
  EXPECT_EQ(at(first, first->rect().center()), first);
  QWidget* chat = area->chat()->button();
  EXPECT_EQ(at(chat, QPoint(2, -6)), area->view()) << "above the chat button, beside its pill";
  EXPECT_EQ(at(chat, chat->rect().center()), chat);
  EXPECT_EQ(rig.window.childAt(area->mapTo(&rig.window, area->rect().center())), area->view()) << "the hint";
}
