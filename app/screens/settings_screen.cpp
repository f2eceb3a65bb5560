/*
 * Shows the settings as a column of cards and carries out what is pressed on them. The card
 * builders fill the member pointers, so they run before the first _refresh, which copies the
 * session, the preferences and the services' state into the widgets. The blocked people are loaded
 * apart from that and shown by _showBlocks. Presses start coroutines through launch, which wait
 * for a service and then update the page or leave that to the session's notices. Guarded pointers
 * to the page and the session decide how far an action still goes when one of them is gone after a
 * wait.
 */
#include "app/screens/settings_screen.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/config/brand.h"
#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/bidi.h"
#include "app/core/item_store.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/screens/desktop_switch.h"
#include "app/screens/screen_pickers.h"
#include "app/screens/settings_report.h"
#include "app/services/photo_prep.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"
#include "app/ui/painted_rows.h"
#include "app/ui/plain_text.h"
#include "app/ui/router.h"
#include "app/ui/status_ui.h"
#include "app/ui/switch.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

QLabel* grey(const QString& text, const textstyle::FontToken& style = textstyle::caption,
             QWidget* parent = nullptr) {
  QLabel* l = ui::plainLabel(text, ui::roundFont(style), pal::muted, parent);
  l->setWordWrap(true);
  return l;
}

// Sets the caller's layout pointer, so col may be uninitialised before the call. The returned
// widget owns the layout.
QWidget* cardBody(QVBoxLayout*& col, int spacing = 10) {
  auto* w = new QWidget;
  col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(spacing);
  return w;
}

PaperButton* smallButton(const QString& label, Icon icon = Icon::none) {
  auto* b = new PaperButton(label);
  b->setSmall(true);
  if (icon != Icon::none) b->setIcon(icon);
  return b;
}

// A title with a grey subtitle beside its switch; the whole row stays one line of controls.
QWidget* switchRow(const QString& title, QLabel*& subtitle, Switch*& sw) {
  // The label and the switch come back through the references: a card passes its own members, and
  // _refresh can write to them later.
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(ui::plainLabel(title, ui::roundFont(textstyle::rowStrong), pal::ink));
  subtitle = grey(QString());
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  sw = new Switch;
  row->addWidget(sw, 0, Qt::AlignVCenter);
  return w;
}

QWidget* divider() {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // A plain child widget lets its parent's background show through; without this fill the palette
  // colour set below would not be seen.
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, pal::c(pal::faint));
  line->setPalette(p);
  return line;
}

// ---- the blocked people: painted rows, so a long list costs what the rows in sight cost ----

const QString kUnblock = QStringLiteral("차단 풀기");

QFont blockedNameFont() {
  return ui::roundFont(textstyle::paragraphStrong);
}
QFont blockedUserFont() {
  return ui::roundFont(textstyle::footnote);
}

paper::ButtonLook unblockLook(bool down) {
  paper::ButtonLook look;
  look.label = kUnblock;
  look.small = true;
  look.sink = down ? 1 : 0;
  return look;
}

// The button at a row's right end, whole.
QRectF unblockBox(const QSize& row) {
  // Measured with the raised look even while the button is pressed, so its place does not shift
  // under the pointer. Painting, hit testing and the cutting of names all use this box and agree
  // on where the button is.
  const QSizeF b(paper::buttonSize(unblockLook(false)));
  // Right-aligned and centred in height: a button of 70×30 in a row of 300×40 stands at x = 230, y
  // = 5.
  return QRectF(row.width() - b.width(), (row.height() - b.height()) / 2, b.width(), b.height());
}

int blockedRowHeight() {
  // Each line's height is rounded up, with 1 pixel between them. Lines of 19.2 and 14.6 take 20 +
  // 1 + 15 = 36; beside a button 30 high the row becomes 38. paintBlocked computes the same sum,
  // so the two must change together.
  const double names = std::ceil(QFontMetricsF(blockedNameFont()).height()) + 1 +
                       std::ceil(QFontMetricsF(blockedUserFont()).height());
  return std::max(int(names), paper::buttonSize(unblockLook(false)).height()) + 2;
}

// A line of a row as painted: one line, cut with "…" before the button, however long the name.
QString blockedLine(const QString& text, const QFont& font, const QSize& row) {
  // Line breaks are removed before measuring, since the row has a single line for this text. It
  // ends 10 pixels short of the button: in a row 300 wide with a button 70 wide it gets 220. A row
  // narrower than the button would give a negative width, hence the floor of 0.
  return QFontMetricsF(font).elidedText(plain_text::oneLine(text), Qt::ElideRight,
                                        std::max(0.0, unblockBox(row).left() - 10));
}

void paintBlocked(QPainter& p, const User& u, const QRect& r, const PaintedRows::State& st) {
  // Only the size of r is used and drawing starts at 0, 0, so the painter must already stand at
  // the row's corner. The pressed look follows from st.down holding the same label that the row's
  // hit area was given.
  paper::paintButton(p, unblockBox(r.size()), unblockLook(st.down == kUnblock));
  const QFontMetricsF nm(blockedNameFont());
  const double nameH = std::ceil(nm.height());
  // Centres the two lines as one block: 36 pixels of text in a row of 38 start at 1.
  const double top = (r.height() - (nameH + 1 + std::ceil(QFontMetricsF(blockedUserFont()).height()))) / 2;
  p.setFont(blockedNameFont());
  p.setPen(pal::c(pal::ink));
  p.drawText(QRectF(0, top, r.width(), nameH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             blockedLine(u.displayName(), blockedNameFont(), r.size()));
  p.setFont(blockedUserFont());
  p.setPen(pal::c(pal::muted));
  p.drawText(QRectF(0, top + nameH + 1, r.width(), r.height()),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
             blockedLine(QStringLiteral("@") + u.username, blockedUserFont(), r.size()));
}

const QString kPermOff = QStringLiteral("맥 시스템 설정에서 폰드라크 알림이 꺼져 있어요");
const QString kPermOn = QStringLiteral("앱이 뒤에 있을 때 채팅·던진 것 알림 (대화마다 하나로 모아요)");

}  // namespace

SettingsScreen::SettingsScreen(const ScreenContext& ctx, QWidget* parent)
    : PaperPage(QStringLiteral("설정"), parent), _ctx(ctx) {
  QPointer<SettingsScreen> self(this);
  _report = new ReportCard([self] {
    if (self) launch(self->_sendReport(), QStringLiteral("[app] 문제 보내기"));
  });
  addChild(_report);
  addChild(_accountCard());
  addChild(_notifyCard());
  addChild(_statusCard());
  addChild(_floorCard());
  addChild(_blockedCard());
  addChild(_appCard());

  _logout = new PaperButton(QStringLiteral("로그아웃"));
  _logout->setIcon(Icon::logout);
  _logout->setAction([self] {
    if (self) launch(self->_logoutAsked(), QStringLiteral("[app] 로그아웃"));
  });
  addChild(_logout);
  column()->setAlignment(_logout, Qt::AlignHCenter);

  // The account, and the items it counts, kept and waiting to go.
  const Changes shown = anyOf({_ctx.accountChanges(), _ctx.itemChanges(std::nullopt, {ItemPart::items})});
  // One callback serves both sources, because _refresh reads everything again rather than only the
  // part that changed.
  shown(this, [this] { _refresh(); });
  // Every return to the foreground reads the permission again, while this page lives.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
    // The permission can be changed in the system's settings while the app is in the background,
    // where nothing here would hear of it.
    if (self && state == Qt::ApplicationActive) launch(self->_refreshPerm(), QStringLiteral("[notify]"));
  });
  // The permission and the blocked people are still unknown here. The page shows at once what the
  // session already has, with a spinner for the list, and the two loads below fill in the rest.
  _refresh();
  _showBlocks();
  launch(_refreshPerm(), QStringLiteral("[notify]"));
  launch(_loadBlocks(), QStringLiteral("[app] 차단 목록"));
}

SettingsScreen::~SettingsScreen() = default;

// ---- the cards ----

QWidget* SettingsScreen::_accountCard() {
  QVBoxLayout* col;
  QWidget* body = cardBody(col);
  col->addWidget(new SectionTitle(QStringLiteral("계정")));
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  _avatar = new CharAvatar(0, 0, 46);
  row->addWidget(_avatar);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  // A name without blanks wraps anywhere and ends with "…" rather than push the button out of the card.
  auto* name = new WrapLabel(QString(), textstyle::title, pal::ink);
  name->setMaxLines(2);
  auto* user = new WrapLabel(QString(), textstyle::note, pal::muted);
  user->setMaxLines(1);
  _name = name;
  _user = user;
  names->addWidget(_name);
  names->addWidget(_user);
  row->addLayout(names, 1);
  _nameButton = smallButton(QStringLiteral("이름 바꾸기"), Icon::edit);
  // The button keeps its own size, so in a narrow card it is the names, in the stretching column,
  // that give way.
  _nameButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QPointer<SettingsScreen> self(this);
  _nameButton->setAction([self] {
    if (self) launch(self->_editName(), QStringLiteral("[app] 이름 바꾸기"));
  });
  row->addWidget(_nameButton, 0, Qt::AlignVCenter);
  col->addLayout(row);
  auto* conn = new QHBoxLayout;
  conn->setSpacing(8);
  _connDot = new StatusDot(false, 8);
  conn->addWidget(_connDot, 0, Qt::AlignVCenter);
  _conn = ui::plainLabel(QString(), ui::roundFont(textstyle::note), pal::muted);
  _conn->setWordWrap(true);
  conn->addWidget(_conn, 1);
  col->addLayout(conn);
  return new PaperCard(body);
}

QWidget* SettingsScreen::_notifyCard() {
  QVBoxLayout* col;
  QWidget* body = cardBody(col);
  col->addWidget(new SectionTitle(QStringLiteral("받기 · 알림")));
  col->addWidget(switchRow(QStringLiteral("받으면 알림"), _notifySub, _notify));
  QPointer<SettingsScreen> self(this);
  // clicked comes from a press and not from setChecked, so _refresh can set the switch without
  // starting _setNotify again.
  connect(_notify, &QAbstractButton::clicked, this, [self](bool on) {
    if (self) launch(self->_setNotify(on), QStringLiteral("[notify]"));
  });
  _openNotifySettings = smallButton(QStringLiteral("휴대폰 알림 설정 열기"));
  _openNotifySettings->setAction([self] {
    if (self) launch(self->_openSystemSettings(), QStringLiteral("[notify]"));
  });
  col->addWidget(_openNotifySettings, 0, Qt::AlignLeft);
  return new PaperCard(body);
}

QWidget* SettingsScreen::_statusCard() {
  QVBoxLayout* col;
  QWidget* body = cardBody(col);
  auto* trailing = new QWidget;
  auto* tr = new QHBoxLayout(trailing);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->setSpacing(5);
  _statusMark = new StatusMark(Status::online, 14);
  _statusName = ui::plainLabel(QString(), ui::roundFont(textstyle::captionStrong), pal::muted);
  tr->addWidget(_statusMark);
  tr->addWidget(_statusName);
  col->addWidget(new SectionTitle(QStringLiteral("내 상태"), trailing));
  const StatusHooks hooks = _ctx.statusHooks();
  // The bar is in sight only while the status is invisible, and pressing it goes back to online
  // through the same hooks as the picker's.
  _invisible = new InvisibleBar([hooks] { launch(status_ui::applyStatus(hooks, Status::online)); });
  col->addWidget(_invisible);
  _picker = new StatusPicker(hooks);
  col->addWidget(_picker);
  col->addWidget(
      grey(QStringLiteral("상태는 계정 하나에 하나예요 — PC 에서 방해 금지를 켜면 이 기기도 함께 막혀요.")));
  return new PaperCard(body);
}

QWidget* SettingsScreen::_floorCard() {
  QVBoxLayout* col;
  QWidget* body = cardBody(col);
  col->addWidget(new SectionTitle(QStringLiteral("바닥")));
  // This subtitle never changes, so a local pointer is enough; the notification row keeps its own
  // in a member for _refresh.
  QLabel* sub;
  col->addWidget(switchRow(QStringLiteral("내 캐릭터 숨기기"), sub, _hide));
  sub->setText(QStringLiteral("친구 화면에서도 내 캐릭터가 안 보여요"));
  QPointer<Session> session(&_ctx.session);
  // The closure holds the session and not the page, as hiding the character needs nothing from
  // this screen.
  connect(_hide, &QAbstractButton::clicked, this, [session](bool on) {
    if (session) launch(session->setHidden(on), QStringLiteral("[status] 숨기기"));
  });
  col->addWidget(grey(QStringLiteral(
      "숨김(위 상태)과 다른 점: 숨김 = 계정 전체(다른 기기까지) · 캐릭터 숨기기 = 이 기기만.")));
  col->addWidget(divider());
  col->addWidget(
      ui::plainLabel(QStringLiteral("창 모양"), ui::roundFont(textstyle::paragraphStrong), pal::ink));
  auto* modes = new QHBoxLayout;
  modes->setSpacing(8);
  _windowMode = smallButton(QStringLiteral("창 모드"));
  _desktopMode = smallButton(QStringLiteral("바탕화면 모드"));
  _windowMode->setAction(
      [this] { launch(desktop_switch::go(this, _ctx.session, false), QStringLiteral("[desktop] 창 모드")); });
  _desktopMode->setAction([this] {
    launch(desktop_switch::go(this, _ctx.session, true), QStringLiteral("[desktop] 바탕화면 모드"));
  });
  modes->addWidget(_windowMode, 1);
  modes->addWidget(_desktopMode, 1);
  col->addLayout(modes);
  col->addWidget(grey(
      QStringLiteral("바탕화면 모드(실험)는 테두리 없는 투명 창을 바탕화면에 깔아 캐릭터가 그 위를 걸어요. "
                     "캐릭터·물건 위가 아니면 클릭이 바탕화면으로 지나가요. 오른쪽 위 ⤡ 를 누르면 창 모드로 "
                     "돌아와요.")));
  return new PaperCard(body);
}

QWidget* SettingsScreen::_blockedCard() {
  QVBoxLayout* col;
  QWidget* body = cardBody(col, 8);
  auto* title = new SectionTitle(QString());
  // The heading starts empty; _showBlocks writes it through this label, with the count once the
  // list is loaded.
  _blockedTitle = title->titleLabel();
  col->addWidget(title);
  _blocksSpinner = new Spinner(18, 2.2, pal::accent);
  col->addWidget(_blocksSpinner, 0, Qt::AlignLeft);
  _blockedEmpty =
      grey(QStringLiteral("차단한 사람이 없어요. 친구 목록이나 대화 화면의 ⋮ 에서 차단·신고할 수 있어요."));
  col->addWidget(_blockedEmpty);
  _blockedList = new PaintedRows(Qt::Vertical);
  _blockedList->setCell(blockedRowHeight(), 8);
  PaintedRows::Hooks h;
  // The key holds all that a row paints of a person, so a new name gives a new key: 7|Bear|bear9
  // becomes 7|Big Bear|bear9. This hook and the paint hook read _blocks without a check. They rely
  // on the row count, which _showBlocks sets to the list's size, or to 0 while there is no list,
  // so every change of _blocks must be followed by _showBlocks.
  h.key = [this](int i) {
    const User& u = _blocks->at(i);
    return QString::number(u.id) + u'|' + u.displayName() + u'|' + u.username;
  };
  h.paint = [this](QPainter& p, int i, const QRect& r, const PaintedRows::State& st) {
    paintBlocked(p, _blocks->at(i), r, st);
  };
  // The button is the row's only hit area. Its label doubles as its name, which tapped,
  // paintBlocked and unblockRect compare or look up.
  h.hits = [](int, const QSize& size) { return QList<PaintedRows::Hit>{{unblockBox(size), kUnblock}}; };
  QPointer<SettingsScreen> self(this);
  h.tapped = [self](int i, const QString& hit) {
    // The index is tested against the list as it is now, and the person is copied into the
    // coroutine, so a reload of the list during the unblock cannot take the value away.
    if (self && hit == kUnblock && self->_blocks && i < self->_blocks->size())
      launch(self->_unblockUser(self->_blocks->at(i)), QStringLiteral("[app] 차단 풀기"));
  };
  _blockedList->setHooks(std::move(h));
  col->addWidget(_blockedList);
  return new PaperCard(body);
}

QWidget* SettingsScreen::_appCard() {
  QVBoxLayout* col;
  QWidget* body = cardBody(col);
  col->addWidget(new SectionTitle(QStringLiteral("앱")));
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  _version = ui::plainLabel(QString(), ui::roundFont(textstyle::paragraphStrong), pal::ink);
  _version->setWordWrap(true);
  row->addWidget(_version, 1);
  _update = smallButton(QString());
  QPointer<SettingsScreen> self(this);
  _update->setAction([self] {
    // A press during a running check does nothing, so two checks started here do not overlap.
    if (self && !self->_checking) launch(self->_checkUpdate(), QStringLiteral("[update]"));
  });
  row->addWidget(_update, 0, Qt::AlignVCenter);
  col->addLayout(row);
  auto* docs = new QHBoxLayout;
  docs->setSpacing(8);
  _privacy = smallButton(QStringLiteral("개인정보 처리방침"));
  _terms = smallButton(QStringLiteral("이용약관"));
  _privacy->setAction([self] {
    if (self)
      launch(self->_openDoc(QStringLiteral("privacy.html"), QStringLiteral("개인정보 처리방침")),
             QStringLiteral("[app]"));
  });
  _terms->setAction([self] {
    if (self)
      launch(self->_openDoc(QStringLiteral("terms.html"), QStringLiteral("이용약관")),
             QStringLiteral("[app]"));
  });
  docs->addWidget(_privacy);
  docs->addWidget(_terms);
  docs->addStretch(1);
  col->addLayout(docs);
  _info = grey(QString(), textstyle::footnote);
  _info->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(_info);
  return new PaperCard(body);
}

// ---- following the session ----

void SettingsScreen::_refresh() {
  ++_refreshes;
  Session& s = _ctx.session;
  // Without a user the avatar is hidden, the names are emptied and renaming is disabled, so
  // nothing of an earlier account stays on the page.
  _avatar->setVisible(s.user().has_value());
  if (s.user()) _avatar->set(s.user()->id, s.user()->charVersion);
  _name->setText(s.user() ? s.user()->displayName() : QString());
  _user->setText(s.user() ? QStringLiteral("@") + s.user()->username : QString());
  _nameButton->setEnabled(s.user().has_value());
  _connDot->setOnline(s.connected());
  // The connection error is shown only while there is no connection; with no error text either,
  // the line reads as still connecting.
  _conn->setText(s.connected()              ? QStringLiteral("서버와 연결됨")
                 : !s.connError().isEmpty() ? s.connError()
                                            : QStringLiteral("연결 중…"));

  const bool notifyOn = Prefs::notify();
  _notify->setChecked(notifyOn);
  // _perm has three states: unknown, on and off. Unknown is not taken for off, so the page does
  // not open with a warning that the first answer would take back.
  const bool permOff = _perm.has_value() && !*_perm;
  _notifySub->setText(permOff ? kPermOff : kPermOn);
  // Offered only when the person wants notifications and the system blocks them; with the switch
  // off, the system's setting makes no difference.
  _openNotifySettings->setVisible(permOff && notifyOn);

  const Status mine = s.myStatus();
  _statusMark->setStatus(mine);
  _statusName->setText(models::statusName(mine));
  _invisible->setVisible(mine == Status::invisible);
  _picker->refresh();

  _hide->setChecked(s.hidden());
  const bool desktop = s.services().desktop->mode() == WindowMode::desktop;
  _windowMode->setPrimary(!desktop);
  _desktopMode->setPrimary(desktop);

  _version->setText(QStringLiteral("버전 ") + brand::withChannel(s.version()) + QStringLiteral(" (") +
                    QString::number(s.build()) + u')');
  // Only the label and the emphasis change. The press runs _checkUpdate in both cases, which asks
  // the service again before it prompts.
  const bool update = s.updateInfo().has_value();
  _update->setLabel(update ? QStringLiteral("새 버전 받기") : QStringLiteral("업데이트 확인"));
  _update->setPrimary(update);
  _update->setBusy(_checking);
  const qint64 me = s.user() ? s.user()->id : 0;
  // Only items owned by the signed-in user count. Without a user the answer is 0 and the store is
  // not searched for an owner 0.
  const qsizetype kept = me ? s.store().list([me](const StoredItem& i) { return i.owner == me; }).size() : 0;
  _info->setText(QStringLiteral("기기 ") + Prefs::deviceId() + QStringLiteral(" · ") + s.os() + u'\n' +
                 QStringLiteral("서버 ") + s.server() + u'\n' + QStringLiteral("보관함 ") +
                 QString::number(kept) + QStringLiteral("개 · 보낼 함 ") +
                 QString::number(s.relay().pendingCount()) + QStringLiteral("개"));
}

void SettingsScreen::_showBlocks() {
  _blockedTitle->setText(QStringLiteral("차단한 사람 ") +
                         (_blocks ? QString::number(_blocks->size()) + QStringLiteral("명") : QString()));
  // Exactly one of three things is shown: the spinner while _blocks has no value, the note when
  // the list is empty, or the rows.
  _blocksSpinner->setVisible(!_blocks);
  _blockedEmpty->setVisible(_blocks && _blocks->isEmpty());
  const int count = _blocks ? int(_blocks->size()) : 0;
  _blockedList->setCount(count);
  _blockedList->setVisible(count > 0);
  // A new list of the same length can hold other people or new names, which the count alone would
  // not tell, so the rows are refreshed as well.
  _blockedList->refreshAll();
}

// ---- what a person reads ----

QString SettingsScreen::shownName() const {
  return _name->text();
}
QString SettingsScreen::userLine() const {
  return _user->text();
}
QString SettingsScreen::connText() const {
  return _conn->text();
}
QString SettingsScreen::notifySubtitle() const {
  return _notifySub->text();
}
QString SettingsScreen::statusName() const {
  return _statusName->text();
}
bool SettingsScreen::invisibleBarShown() const {
  // isHidden asks about the bar itself. isVisible would also be false whenever the page around it
  // is not on the screen.
  return !_invisible->isHidden();
}
QString SettingsScreen::blockedTitle() const {
  return _blockedTitle->text();
}
bool SettingsScreen::blocksLoading() const {
  // A failed load ends the loading too, since _loadBlocks then stores an empty list.
  return !_blocks.has_value();
}
QString SettingsScreen::blockedEmptyText() const {
  return _blockedEmpty->isHidden() ? QString() : _blockedEmpty->text();
}
QStringList SettingsScreen::blockedNames() const {
  QStringList out;
  if (_blocks)
    for (const User& u : *_blocks)
      out << u.displayName();
  return out;
}
QRect SettingsScreen::unblockRect(int i) const {
  return _blockedList->hitRect(i, kUnblock);
}
QString SettingsScreen::blockedShownName(int i) const {
  if (!_blocks || i < 0 || i >= _blocks->size()) return {};
  // Cuts the name with the same function and row size as the painting, so the answer is the text
  // in sight, "…" included, and not the full name.
  return blockedLine(_blocks->at(i).displayName(), blockedNameFont(), _blockedList->cellRect(i).size());
}
QString SettingsScreen::versionText() const {
  return _version->text();
}
QString SettingsScreen::infoText() const {
  return _info->text();
}

// ---- actions ----

void SettingsScreen::_go(const QString& location) {
  if (Router* r = Router::of(this)) r->go(location);
}

QCoro::Task<> SettingsScreen::_refreshPerm() {
  QPointer<SettingsScreen> self(this);
  const auto notify = _ctx.session.services().notify;
  // The wait is tied to the page through alive(), because the lines after it write to the page's
  // members.
  const bool on = co_await alive(self, notify->enabled());
  _perm = on;
  _refresh();
}

QCoro::Task<> SettingsScreen::_loadBlocks() {
  QPointer<SettingsScreen> self(this);
  QPointer<Session> session(&_ctx.session);
  // Loads can overlap, so each takes a number and only the newest may store its answer. If the
  // load at opening is 1 and an unblock starts 2, an answer to 1 that comes last finds 1 != 2 and
  // is dropped, and the person just unblocked does not come back.
  const int gen = ++_blocksGen;
  if (!session) co_return;
  QList<User> list;
  try {
    list = co_await alive(self, session->api().blocks());
  } catch (const std::exception& e) {
    // An empty list stands in; the failure is only logged.
    AppLog::e(QStringLiteral("[app] 차단 목록 실패: ") + QString::fromUtf8(e.what()));
  }
  if (gen != _blocksGen) co_return;
  // Reached after a failure as well: storing the empty list is what ends the spinner.
  _blocks = list;
  _showBlocks();
}

QCoro::Task<> SettingsScreen::_editName() {
  QPointer<SettingsScreen> self(this);
  QPointer<Session> session(&_ctx.session);
  if (!session->user()) co_return;
  dialogs::AskTextArgs args;
  args.title = QStringLiteral("친구에게 보일 이름");
  // The dialog starts from the nickname, the same field the answer is compared with below, so
  // confirming it untouched sends nothing.
  args.initial = session->user()->nickname;
  args.maxChars = 20;
  args.counter = true;
  args.ok = QStringLiteral("저장");
  const std::optional<QString> answer = co_await alive(self, dialogs::askText(this, args));
  if (!answer) co_return;
  // Trimmed before both tests: an answer of blanks counts as empty and is dropped, and " Bear "
  // counts as unchanged when the nickname is Bear.
  const QString name = answer->trimmed();
  if (name.isEmpty()) co_return;
  // Saved as it was: nothing to send, and nothing changed to tell of.
  if (session->user() && name == session->user()->nickname) co_return;
  std::optional<QString> refused;
  try {
    co_await session->updateNickname(name);
  } catch (const ApiError& e) {
    // Only the server's refusal becomes a toast; another kind of exception leaves the coroutine,
    // and no success is told.
    refused = e.message;
  }
  // Checked by hand, not by alive(): the new name is told of even when the page closed meanwhile.
  if (!session) co_return;
  session->toast(refused ? *refused : QStringLiteral("이름을 바꿨어요"));
}

QCoro::Task<> SettingsScreen::_setNotify(bool on) {
  QPointer<SettingsScreen> self(this);
  QPointer<Session> session(&_ctx.session);
  const auto notify = session->services().notify;
  // The wish is saved before the permission is asked for, so a refusal does not turn the switch
  // off again. _refresh then finds the switch on and the permission off, and shows the warning
  // with the button to the system's settings.
  co_await alive(self, Prefs::setNotify(on));
  if (on) {
    // Permission is asked for only when turning on. Turning off leaves _perm as last known and
    // clears the session's notifications instead.
    const bool granted = co_await alive(self, notify->requestPermission());
    _perm = granted;
  } else {
    co_await alive(self, session->clearNotifications());
  }
  _refresh();
}

QCoro::Task<> SettingsScreen::_openSystemSettings() {
  const auto notify = _ctx.session.services().notify;
  const bool opened = co_await alive(this, notify->openSettings());
  // Only a failure needs words; when it works, the system's settings open in front of the person.
  if (!opened) _ctx.session.toast(QStringLiteral("알림 설정을 열지 못했어요"));
}

QCoro::Task<> SettingsScreen::_unblockUser(User user) {
  // Checked by hand, not by alive(): the unblock is told of even when the page closed meanwhile.
  QPointer<SettingsScreen> self(this);
  QPointer<Session> session(&_ctx.session);
  std::optional<QString> refused;
  try {
    co_await session->api().blockRemove(user.id);
    // Told as soon as the server agreed, so the message does not wait for the friends to load. The
    // session is tested again after each wait, as it can end during any of them.
    if (session) session->toast(bidi::name(user.displayName()) + QStringLiteral(" 님 차단을 풀었어요"));
    if (session) co_await session->refreshFriends(true);
  } catch (const ApiError& e) {
    refused = e.message;
  }
  if (refused) {
    if (session) session->toast(*refused);
    co_return;
  }
  // The row is not taken out by hand: it goes when the server's new list arrives, which keeps
  // _blocks equal to what the server last answered. Without the page there is nothing to show it
  // on.
  if (self) co_await _loadBlocks();
}

QCoro::Task<> SettingsScreen::_checkUpdate() {
  QPointer<SettingsScreen> self(this);
  QPointer<Session> session(&_ctx.session);
  const std::shared_ptr<UpdateService> updates = session->services().storeUpdate;
  // Set before _refresh, which shows the button as busy from this flag; after the answer the flag
  // is cleared first, so that the second _refresh shows the button ready.
  _checking = true;
  _refresh();
  const std::optional<Json> info = co_await alive(self, updates->check());
  _checking = false;
  // An empty answer is stored too, so an update noted earlier is no longer offered and the
  // button's label goes back to checking.
  session->setUpdateInfo(info);
  _refresh();
  if (!info)
    session->toast(QStringLiteral("최신 버전이에요"));
  else
    updates->prompt(this, *info);
}

QCoro::Task<> SettingsScreen::_openDoc(QString page, QString title) {
  const QString address = brand::sitePage(page);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(grey(QStringLiteral("아래 주소를 브라우저에서 열어 주세요."), textstyle::body));
  QLabel* link = ui::plainLabel(address, ui::roundFont(textstyle::leadStrong), pal::ink);
  link->setTextInteractionFlags(Qt::TextSelectableByMouse);
  link->setWordWrap(true);
  col->addWidget(link);
  QPointer<QWidget> guard(body);
  QPointer<Session> session(&_ctx.session);
  DialogArgs args;
  args.title = title;
  args.body = body;
  DialogAction copy;
  copy.label = QStringLiteral("주소 복사");
  copy.onTap = [guard, session, address] {
    QGuiApplication::clipboard()->setText(address);
    // Copying closes the dialog from within the callback, which finds the popup through the body.
    // The guarded pointer covers a body that is already gone; the address is copied to the
    // clipboard either way.
    if (Popup* p = guard ? Popup::of(guard) : nullptr) p->finish();
    if (session) session->toast(QStringLiteral("주소를 복사했어요"));
  };
  DialogAction close;
  close.label = QStringLiteral("닫기");
  close.filled = true;
  args.actions = {copy, close};
  co_await dialogs::show(this, args);
}

QCoro::Task<> SettingsScreen::_logoutAsked() {
  QPointer<SettingsScreen> self(this);
  QPointer<Session> session(&_ctx.session);
  dialogs::ConfirmArgs args;
  args.title = QStringLiteral("로그아웃할까요?");
  args.no = QStringLiteral("아니요");
  args.yes = QStringLiteral("로그아웃");
  const bool yes = co_await dialogs::confirm(this, args);
  // Checked by hand, not by alive(): a logout the person confirmed goes even when the page closed meanwhile.
  if (!yes || !session) co_return;
  co_await session->logout();
}

QCoro::Task<> SettingsScreen::_sendReport() {
  // The hooks capture the session and not the page, so a report already on its way can finish
  // after the page closes.
  QPointer<Session> session(&_ctx.session);
  ProblemReportHooks hooks;
  hooks.pick = []() -> QCoro::Task<std::optional<QByteArray>> {
    // Held by this coroutine for as long as the pick lasts, since the shared picker may be
    // replaced or reset meanwhile.
    const std::shared_ptr<ImagePicker> picker = screen_pickers::images();
    const std::optional<PickedPhoto> photo = co_await photo_prep::pickPhoto(*picker, ImageSource::gallery);
    // Cancelling is an empty answer and not an error. A failure passes through as an exception,
    // which the form turns into its own message.
    if (!photo) co_return std::nullopt;
    co_return photo->bytes;
  };
  hooks.sendLog = [session](QString note) -> QCoro::Task<bool> {
    // A lost session counts as a log that did not go, so report::run does not try the picture.
    if (!session) co_return false;
    co_return co_await session->sendReport(note);
  };
  hooks.sendShot = [session](QByteArray shot, QString note) -> QCoro::Task<bool> {
    if (!session) co_return false;
    co_return co_await session->sendReportShot(shot, note);
  };
  hooks.toast = [session](const QString& text) {
    if (session) session->toast(text);
  };
  co_await report::run(this, std::move(hooks));
}
