// Pictures of the kit for a person to look at (build/…/screens/): the status sheet, the envelope picker,
// the paper controls, a question, toasts and the phone column. Each also checks what it can of itself.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include "app/ui/char_avatar.h"
#include "app/ui/dialogs.h"
#include "app/ui/envelope_picker.h"
#include "app/ui/flow_layout.h"
#include "app/ui/paper_page.h"
#include "app/ui/phone_column.h"
#include "app/ui/status_ui.h"
#include "app/ui/switch.h"
#include "app/ui/text_field.h"
#include "app/ui/theme.h"
#include "app/ui/toast_host.h"
#include "app/ui/widgets.h"
#include "tests/support/capture.h"
#include "tests/support/screens.h"
#include "tests/ui/ui_rig.h"

namespace {

// A named zone keeps the clock times in the pictures the same on machines set to other zones.
const QTimeZone kSeoul("Asia/Seoul");

// The number of distinct colours in a picture: a blank or single-colour picture has very few.
int colours(const QImage& img) {
  // Samples every second pixel in both directions, so a 400 by 720 picture costs 72000 lookups
  // instead of 288000. Colours found only between the samples are missed, which makes the result a
  // lower bound and suits the "more than" checks.
  QSet<QRgb> seen;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2)
      seen.insert(img.pixel(x, y));
  return int(seen.size());
}

QWidget* row(QList<QWidget*> items, int spacing = 10) {
  auto* w = new QWidget;
  auto* r = new QHBoxLayout(w);
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  for (QWidget* i : items)
    r->addWidget(i, 0, Qt::AlignVCenter);
  // The stretch at the end takes the spare width, so the widgets keep their own size and stay at
  // the left.
  r->addStretch(1);
  return w;
}

PaperButton* button(const QString& label, bool primary, bool small, Icon icon = Icon::none) {
  auto* b = new PaperButton(label);
  b->setPrimary(primary);
  b->setSmall(small);
  b->setIcon(icon);
  // The action does nothing but is set, which makes the button one that can be pressed.
  // PaperControls also makes one without an action, so the picture shows both.
  b->setAction([] {});
  return b;
}

struct ThemeOnce {
  ThemeOnce() { theme::apply(*qApp); }
};

}  // namespace

class Screens : public testing::Test {
 protected:
  // The static local applies the theme once per process, even if the suite is set up again. It has
  // to wait until here because theme::apply needs the application object.
  static void SetUpTestSuite() { static ThemeOnce once; }
};

TEST_F(Screens, StatusSheet) {
  UiRig rig(QSize(400, 720));
  // The clock takes milliseconds while the until hook below gives seconds. 14:10 lies before the
  // 18:30 end on the same day, so the end time is still ahead.
  rig.rt.clock.setWallMs(QDateTime(QDate(2025, 3, 7), QTime(14, 10), kSeoul).toMSecsSinceEpoch());
  auto* page = new PaperPage(QStringLiteral("홈"));
  page->addChild(new PaperCard(new QLabel(QStringLiteral("바닥"))));
  rig.host->setBase(page);
  Notifier changes;
  Status status = Status::busy;
  StatusHooks hooks;
  hooks.status = [&] { return status; };
  hooks.until = [] { return QDateTime(QDate(2025, 3, 7), QTime(18, 30), kSeoul).toSecsSinceEpoch(); };
  // A coroutine without a wait: the status is changed by the time the call returns. It writes to
  // the local variable through a reference, so that variable must outlive the sheet.
  hooks.setStatus = [&](Status s) -> QCoro::Task<> {
    status = s;
    co_return;
  };
  hooks.toast = [](const QString&) {};
  hooks.changes = changes.changes();
  hooks.clock = &rig.rt.clock;
  hooks.zone = kSeoul;
  Captured<void> sheet(status_ui::showStatusSheet(page, hooks));
  rig.advance(400);
  const QImage shot = saveScreen(rig.window, QStringLiteral("status-sheet"));
  const QRect frame = rig.host->top()->frameRect();
  EXPECT_GT(frame.height(), 300);
  // QRect::bottom() is the last row inside the rectangle, hence the minus one: in a host 720 high
  // a sheet resting on the lower edge ends at 719.
  EXPECT_EQ(frame.bottom(), rig.host->height() - 1);
  auto* picker = rig.host->top()->content()->findChild<StatusPicker*>();
  ASSERT_TRUE(picker);
  for (StatusRow* r : picker->rows())
    EXPECT_GE(r->height(), r->heightForWidth(r->width()))
        << "no row squeezed: " << kinds::wire(r->status()).data();
  // Counts the sheet's frame alone, so the page behind it cannot make an empty sheet pass.
  EXPECT_GT(colours(shot.copy(frame)), 40);
}

TEST_F(Screens, EnvelopePicker) {
  UiRig rig(QSize(400, 260));
  auto* card = new QWidget;
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(14, 14, 14, 14);
  Envelope env{QStringLiteral("kraft"), QStringLiteral("wax")};
  auto* picker = new EnvelopePicker(env, 0xFFFFF3C4, {});
  col->addWidget(picker);
  col->addStretch(1);
  rig.host->setBase(card);
  rig.advance(300);
  saveScreen(rig.window, QStringLiteral("envelope-picker"));
  // Runs on the spot with a second, narrower rig that is destroyed when the lambda returns. The
  // picture is a value and remains for the check below.
  const QImage narrow = [&] {
    UiRig small(QSize(300, 240));
    auto* p = new EnvelopePicker(Envelope{QStringLiteral("night"), QStringLiteral("none")}, 0xFFFFFDF7, {});
    auto* c = new QWidget;
    auto* v = new QVBoxLayout(c);
    v->setContentsMargins(10, 10, 10, 10);
    v->addWidget(p);
    v->addStretch(1);
    small.host->setBase(c);
    small.advance(300);
    return saveScreen(small.window, QStringLiteral("envelope-picker-narrow"));
  }();
  EXPECT_GT(colours(picker->grab().toImage()), 80);
  EXPECT_GT(colours(narrow), 40);
  // right() is the last pixel column of the cell, so width - 9 keeps 8 columns free: in a picker
  // 372 wide the last seal may reach column 363, leaving 364 to 371.
  EXPECT_LE(picker->sealCells().back()->geometry().right(), picker->width() - 9);
}

TEST_F(Screens, PaperControls) {
  UiRig rig(QSize(420, 1000));
  auto* page = new PaperPage(QStringLiteral("종이 컨트롤"));
  auto* more = new RoundIconButton(Icon::settings, QStringLiteral("설정"));
  more->setDot(true);
  page->addAction(more);

  auto* buttons = new QWidget;
  auto* grid = new QVBoxLayout(buttons);
  grid->setSpacing(10);
  auto* busy = button(QStringLiteral("로그인"), true, false);
  busy->setBusy(true);
  // Made directly instead of with the helper, because the helper would give it an action.
  auto* off = new PaperButton(QStringLiteral("던지기"));
  off->setIcon(Icon::send);
  grid->addWidget(row({button(QStringLiteral("던지기"), true, false, Icon::send),
                       button(QStringLiteral("채팅"), false, false, Icon::chat), busy}));
  grid->addWidget(row({button(QStringLiteral("수락"), true, true),
                       button(QStringLiteral("거절"), false, true), off, new BetaChip(12)}));
  auto* badges = new QWidget;
  auto* flow = new FlowLayout(badges, 8, 8);
  // Covers a small count, a count of three digits, a dot without a count, and a button with
  // neither.
  for (const auto& [icon, badge, dot] :
       {std::tuple{Icon::mail, 3, false}, std::tuple{Icon::people, 150, false},
        std::tuple{Icon::door, 0, true}, std::tuple{Icon::chat, 0, false}}) {
    auto* b = new RoundIconButton(icon, QStringLiteral("버튼"));
    b->setBadge(badge);
    b->setDot(dot);
    flow->addWidget(b);
  }
  flow->addWidget(new StatusDot(true, 9));
  flow->addWidget(new StatusDot(false, 9));
  // Online is left out because its tag stays hidden and would add nothing to the picture.
  for (const Status s : {Status::away, Status::busy, Status::dnd, Status::invisible})
    flow->addWidget(new StatusTag(s, 12));
  grid->addWidget(badges);
  page->addChild(new PaperCard(buttons));

  auto* status = new QWidget;
  auto* sc = new QVBoxLayout(status);
  sc->setSpacing(8);
  sc->addWidget(new SectionTitle(QStringLiteral("친구 3명"),
                                 ui::plainLabel(QStringLiteral("1명 접속"), ui::roundFont(12), pal::muted)));
  sc->addWidget(new DndBar([] {}));
  sc->addWidget(new InvisibleBar([] {}));
  sc->addWidget(new DndHint(QStringLiteral("민지"), 1, true));
  sc->addWidget(new EmptyNote(QStringLiteral("아직 친구가 없어요. 위에서 아이디로 요청해 보세요")));
  auto* card = new PaperCard(status);
  card->setColor(pal::highlight);
  page->addChild(card);

  auto* form = new QWidget;
  auto* fc = new QVBoxLayout(form);
  fc->setSpacing(10);
  auto* id = new TextField(QStringLiteral("아이디"));
  id->setHint(QStringLiteral("영문 소문자·숫자·_"));
  auto* name = new TextField(QStringLiteral("친구에게 보일 이름"));
  name->setLimit(20, true);
  // The markup is there to be shown as typed, and it counts towards the limit character by
  // character: 2 for the first word, 1 for the space, 3 for the opening tag, 2 for the word inside
  // and 4 for the closing tag. That is the 12 of the 12/20 checked at the end.
  name->setText(QStringLiteral("냥이 <b>굵게</b>"));
  auto* note = new TextArea;
  note->setHint(QStringLiteral("접어서 던질 쪽지를 써요…"));
  note->setLines(2, 4);
  note->setLimit(500, true);
  auto* on = new Switch;
  on->setChecked(true);
  fc->addWidget(id);
  fc->addWidget(name);
  fc->addWidget(note);
  // Two switches side by side, one on and one left at its default, so both positions can be
  // compared.
  fc->addWidget(row({on, new Switch, new CharAvatar(1, 0, 40)}));
  auto* consent = new PaperCheck(QStringLiteral("이용약관 · 개인정보 처리방침에 동의해요"),
                                 QStringLiteral("괴롭힘·불쾌한 그림·사칭은 신고되면 계정이 정지돼요"));
  consent->setChecked(true);
  fc->addWidget(consent);
  fc->addWidget(new PaperCheck(QStringLiteral("자동 로그인")));
  page->addChild(new PaperCard(form));
  rig.host->setBase(page);
  rig.advance(400);
  // Brings the scrolled content to its preferred size before the picture is taken.
  page->scrollArea()->widget()->adjustSize();
  const QImage shot = saveScreen(rig.window, QStringLiteral("paper-controls"));
  EXPECT_GT(colours(shot), 100);
  EXPECT_EQ(name->counterText(), QStringLiteral("12/20"));
}

TEST_F(Screens, QuestionAndToasts) {
  UiRig rig(QSize(400, 600));
  auto* page = new PaperPage(QStringLiteral("친구"));
  page->addChild(new PaperCard(new QLabel(QStringLiteral("민지"))));
  rig.host->setBase(page);
  // The toasts are a child of the window, not of the page, so they share the picture with the
  // question but do not depend on the page's layout.
  auto* toasts = new ToastHost(rig.rt.clock, true, 340, &rig.window);
  ToastMsg m;
  m.text = QStringLiteral("민지 님이 쪽지를 던졌어요 (우리 방)");
  m.action = QStringLiteral("보러 가기");
  m.onAction = [] {};
  // Longer than the 600 ms this test lets pass in all, so the toast does not run out before either
  // picture.
  m.durationMs = 5000;
  toasts->showMsg(m);
  dialogs::ConfirmArgs ask;
  ask.title = QStringLiteral("민지 님을 친구에서 뺄까요?");
  ask.text = QStringLiteral("같이 있는 방에서는 그대로예요.");
  ask.no = QStringLiteral("아니요");
  ask.yes = QStringLiteral("빼기");
  ask.destructive = true;
  // The question is never answered here; it just has to stay open while the picture is taken.
  Captured<bool> answer(dialogs::confirm(page, ask));
  rig.advance(300);
  const QImage shot = saveScreen(rig.window, QStringLiteral("confirm-and-toast"));
  EXPECT_GT(colours(shot), 60);

  // The second toast has no action and is marked as a failure, the other look a toast can have.
  ToastMsg bad;
  bad.text = QStringLiteral("못 보냈어요: 메시지는 2000자까지예요");
  bad.bad = true;
  toasts->showMsg(bad);
  rig.advance(300);
  // Saves the toast host by itself, so the question does not appear in this picture.
  saveScreen(*toasts, QStringLiteral("toast-failure"));
}

TEST_F(Screens, PhoneColumnOnAWideWindow) {
  // The column is the thing under test, so the window is put together by hand instead of with a
  // rig, and settle is called as a static function.
  QWidget window;
  window.resize(1000, 700);
  auto* box = new QVBoxLayout(&window);
  // Without this the layout's default margins would shift the column and the exact geometry at the
  // end would be wrong.
  box->setContentsMargins(0, 0, 0, 0);
  auto* host = new OverlayHost;
  auto* page = new PaperPage(QStringLiteral("설정"));
  page->addChild(new PaperCard(new QLabel(QStringLiteral("버전 0.2.73 베타"))));
  host->setBase(page);
  auto* shell = new PhoneColumn(host);
  box->addWidget(shell);
  window.show();
  UiRig::settle();
  saveScreen(window, QStringLiteral("phone-column-wide"));
  // The same window is resized rather than made anew, so the column also has to adapt while it is
  // shown.
  window.resize(500, 900);
  UiRig::settle();
  saveScreen(window, QStringLiteral("phone-column-tall"));
  // The host is centred with equal edges: 500 - 2 * 2 = 496 wide and 900 - 2 * 44 = 812 high.
  EXPECT_EQ(host->geometry(), QRect(2, 44, 496, 812));
}
