/*
 * Builds a floating card of controls and fold-out panels over a session and keeps it sized to
 * whatever is open. Session notices lead to _refresh, which copies names, the status and unread
 * counts into the widgets; taps flip an open flag or launch a coroutine. Refreshes and flag
 * changes both end in _sync, which turns the flags into visibility and a fixed size and then emits
 * resized. The constructor builds the widgets before it subscribes or refreshes, since _refresh
 * writes to them without null checks. Coroutines that go on using the strip after a wait hold it
 * through a QPointer, because it can be destroyed while they are suspended.
 */
#include "app/overlay/desk_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/applog.h"
#include "app/core/bidi.h"
#include "app/core/chat_relay.h"
#include "app/core/launch.h"
#include "app/core/relay.h"
#include "app/core/resets.h"
#include "app/core/runtime.h"
#include "app/overlay/desktop_mode.h"
#include "app/screens/home_screen.h"
#include "app/screens/home_session.h"
#include "app/screens/share_toggle.h"
#include "app/screens/share_ui.h"
#include "app/ui/plain_text.h"
#include "app/ui/router.h"
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

const QString kNoRoomYet = QStringLiteral("먼저 방을 만들거나 골라 주세요");
const QString kNobody = QStringLiteral("방에 친구를 먼저 초대해 주세요");

// Empty: the app's own share viewer.
DeskStrip::ShareViewer& shareViewer() {
  // A static inside the function is built on first use, so a caller that runs during static
  // initialization still finds it ready.
  static DeskStrip::ShareViewer v;
  return v;
}

DeskStrip::ShareButton& shareButton() {
  static DeskStrip::ShareButton b;
  return b;
}

void resetSeams() {
  shareViewer() = nullptr;
  shareButton() = nullptr;
}

// The value itself is not used; initializing it is what hands resetSeams to the resets.
[[maybe_unused]] const bool kRegistered = resets::add(&resetSeams);

// What a strip puts into DesktopMode::stripHit, marked so that only that strip takes it out again.
struct StripHitFn {
  const DeskStrip* strip;
  bool operator()(double x, double y) const { return strip->hit(x, y); }
};

// Both the status tooltip and toggleOnOff decide by this, so what the tooltip promises and what a
// tap does stay in step.
bool offStatus(Status status) {
  return status == Status::dnd || status == Status::invisible;
}

// The 1 × 22 divider of the bar, with a little air on both sides.
void addVline(QHBoxLayout* row, QWidget* parent) {
  // Takes 5 pixels of the row in all: 2 of air, the line, 2 of air.
  auto* w = new QWidget(parent);
  w->setFixedSize(1, 22);
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, pal::c(pal::faint));
  w->setPalette(p);
  row->addSpacing(2);
  row->addWidget(w);
  row->addSpacing(2);
}

// One floor room of the chooser's list.
class RoomRow : public QAbstractButton {
 public:
  RoomRow(const Room& room, bool current, QWidget* parent)
      : QAbstractButton(parent),
        _name(plain_text::oneLine(room.name)),
        _count(int(room.members.size())),
        _current(current) {
    setText(_name);
    setCursor(Qt::PointingHandCursor);
  }
  // _refreshRooms sizes the list with the same 36 pixels per row; change both together.
  QSize sizeHint() const override { return QSize(200, 36); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_current) p.fillRect(rect(), pal::c(pal::highlight));
    const QRectF mark(10, (height() - 16) / 2.0, 16, 16);
    if (_current) {
      icons::paint(p, Icon::checkCircle, mark, pal::c(pal::accent));
    } else {
      p.setPen(QPen(pal::c(pal::lighter), 1.5));
      // The ring is inset by 1.5 so that its 1.5-pixel pen stays inside the 16-pixel box the check
      // mark fills.
      p.drawEllipse(mark.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    p.setFont(ui::roundFont(13, 700));
    const QString count = QString::number(_count);
    // Measured in the name's bold 13 font but drawn in the smaller 12 below, so the number fits.
    // The name ends where this column starts and can't run into it.
    const int countW = p.fontMetrics().horizontalAdvance(count) + 12;
    QRect nameRect(34, 0, width() - 34 - countW, height());
    p.setPen(pal::c(pal::ink));
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(_name, Qt::ElideRight, nameRect.width()));
    p.setFont(ui::roundFont(12));
    p.setPen(pal::c(pal::muted));
    p.drawText(QRect(width() - countW, 0, countW - 10, height()), Qt::AlignVCenter | Qt::AlignRight, count);
  }

 private:
  QString _name;
  int _count;
  bool _current;
};

// The one-line latest message, cut with an ellipsis.
class LatestLine : public QAbstractButton {
 public:
  explicit LatestLine(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
  QSize sizeHint() const override { return QSize(120, 30); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(ui::roundFont(12.5));
    p.setPen(pal::c(pal::ink));
    const QRect r = rect().adjusted(12, 0, -12, 0);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
};

}  // namespace

// ---- StripButton ----

StripButton::StripButton(Icon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _label(label) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  // QAbstractButton also emits clicked when a long press is let go; _longFired swallows that one.
  // The action is copied before the call, so one that sets a new action on this button doesn't
  // destroy the function it is running in.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_longFired) return;
    if (const auto fn = _onTap) fn();
  });
}

// The timers are not owned and must outlive the presses made on the button. Without both the
// timers and a handler, mousePressEvent arms nothing and each press stays a tap.
void StripButton::setLongPress(Timers* timers, std::function<void()> onLong) {
  _timers = timers;
  _onLong = std::move(onLong);
}

// An unchanged label returns early, so the frequent refreshes cost no new layout.
void StripButton::setLabel(const QString& label) {
  if (label == _label) return;
  _label = label;
  updateGeometry();
  update();
}

void StripButton::setIcon(Icon icon) {
  _icon = icon;
  update();
}

void StripButton::setArrow(int arrow) {
  if (arrow == _arrow) return;
  _arrow = arrow;
  // The arrow adds to sizeHint, so the row has to be laid out again, not just repainted.
  updateGeometry();
  update();
}

void StripButton::setHighlight(bool on) {
  _highlight = on;
  update();
}

void StripButton::setBadge(const QString& badge) {
  _badge = badge;
  update();
}

void StripButton::setFilled(bool filled) {
  _filled = filled;
  update();
}

void StripButton::setGlyph(std::function<void(QPainter&, const QRectF&)> glyph) {
  _glyph = std::move(glyph);
  update();
}

void StripButton::setStacked(bool stacked) {
  _stacked = stacked;
  updateGeometry();
}

void StripButton::setMetrics(const Metrics& metrics) {
  _m = metrics;
  updateGeometry();
  update();
}

void StripButton::longPress() {
  if (const auto fn = _onLong) fn();
}

// The fonts must match those of paintEvent, or labels would be cut or leave gaps. With kBarCell a
// bare icon takes 3 + 18 + 3 = 24 pixels. The status cell has an arrow, so it counts as not bare:
// 3 + 14 + 3 + 12 = 32.
QSize StripButton::sizeHint() const {
  const QFontMetrics fm(ui::roundFont(_stacked ? 11.5 : 13, 700));
  if (_stacked) return QSize(std::max(56, fm.horizontalAdvance(_label) + 12), 50);
  const bool bare = _label.isEmpty() && _arrow == 0;
  const int edge = bare ? _m.bareEdge : _m.edge;
  int w = edge + _m.icon + edge;
  if (!_label.isEmpty()) w += _m.gap + fm.horizontalAdvance(_label);
  if (_arrow != 0) w += _m.arrow;
  return QSize(w, 34);
}

// What is left for the label between the icon and the arrow, never below zero. A 100-pixel
// kBarCell control with an arrow starts it at 4 + 18 + 4 = 26 and ends it at 100 - 4 - 12 = 84, so
// 58 pixels remain.
QRectF StripButton::_labelBox() const {
  const double left = _m.edge + _m.icon + _m.gap;
  const double right = width() - _m.edge - (_arrow != 0 ? _m.arrow : 0);
  return QRectF(left, 0, std::max(0.0, right - left), height());
}

QString StripButton::shownLabel() const {
  if (_stacked || _label.isEmpty()) return _label;
  const QFontMetrics fm(ui::roundFont(13, 700));
  // The width is rounded down, so the cut text doesn't exceed the box it is painted in.
  return fm.elidedText(_label, Qt::ElideRight, int(_labelBox().width()));
}

void StripButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
  // Narrow cells get a smaller radius: a 24-pixel cell has a 22-pixel face, and 22 / 2.5 = 8.8.
  const double radius = std::min(9.0, face.width() / 2.5);
  // Filled wins over highlight for the colour, and either one hides the hover and pressed look.
  if (_highlight || _filled) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(_filled ? pal::ink : pal::highlight));
    p.drawRoundedRect(face, radius, radius);
  } else if (isDown() || underMouse()) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::faint, 0.5));
    p.drawRoundedRect(face, radius, radius);
  }
  const QColor ink = pal::c(_filled ? pal::white : pal::ink);
  if (_stacked) {
    icons::paint(p, _icon, QRectF((width() - 20) / 2.0, 6, 20, 20), ink);
    p.setFont(ui::roundFont(11.5, 700));
    p.setPen(ink);
    p.drawText(QRectF(0, 30, width(), 16), Qt::AlignCenter, _label);
    return;
  }
  const double s = _m.icon;
  // A bare icon is centred in the actual width, since a layout may make the cell wider than its
  // hint; otherwise it sits at the left padding, where _labelBox counts on it.
  const double x = (_label.isEmpty() && _arrow == 0) ? (width() - s) / 2.0 : _m.edge;
  const QRectF iconBox(x, (height() - s) / 2.0, s, s);
  if (_glyph)
    _glyph(p, iconBox);
  else if (_icon != Icon::none)
    icons::paint(p, _icon, iconBox, ink);
  if (!_label.isEmpty()) {
    p.setFont(ui::roundFont(13, 700));
    p.setPen(ink);
    p.drawText(_labelBox(), Qt::AlignVCenter | Qt::AlignLeft, shownLabel());
  }
  if (_arrow != 0) {
    const QRectF box(width() - _m.edge - 11, (height() - 11) / 2.0, 11, 11);
    icons::paint(p, _arrow > 0 ? Icon::expand : Icon::collapse, box, ink);
  }
  if (!_badge.isEmpty()) {
    p.setFont(ui::roundFont(10, 800));
    // Kept inside a narrow cell: a badge cut by the cell's edge would read as another number.
    const int bw = std::min(width(), std::max(16, p.fontMetrics().horizontalAdvance(_badge) + 8));
    const QRectF b(width() - bw, 0, bw, 16);
    p.setPen(QPen(pal::c(pal::card), 1.2));
    p.setBrush(pal::c(pal::accent));
    p.drawRoundedRect(b, 8, 8);
    p.setPen(pal::c(pal::white));
    p.drawText(b, Qt::AlignCenter, _badge);
  }
}

void StripButton::mousePressEvent(QMouseEvent* e) {
  _longFired = false;
  if (_onLong && _timers && e->button() == Qt::LeftButton) {
    QPointer<StripButton> self(this);
    // The callback goes by the QPointer and checks isDown, which turns false when the pointer is
    // dragged off the button, so holding and sliding away fires nothing.
    _hold = _timers->once(kLongPressMs, [self] {
      if (!self || !self->isDown()) return;  // a timer's callback: the button may have gone
      self->_longFired = true;
      self->longPress();
    });
  }
  QAbstractButton::mousePressEvent(e);
}

void StripButton::mouseReleaseEvent(QMouseEvent* e) {
  _hold.cancel();
  // The base class emits clicked inside this call, so _longFired must still be set here and is
  // cleared only afterwards.
  QAbstractButton::mouseReleaseEvent(e);
  _longFired = false;
}

// ---- the strip ----

void DeskStrip::setShareViewer(ShareViewer viewer) {
  shareViewer() = std::move(viewer);
}

void DeskStrip::setShareButton(ShareButton make) {
  shareButton() = std::move(make);
}

DeskStrip::DeskStrip(const ScreenContext& ctx, QWidget* parent) : QWidget(parent), _ctx(ctx) {
  setAttribute(Qt::WA_TranslucentBackground);
  _col = new QVBoxLayout(this);
  // The card's shadow takes 2 pixels at the right: the content sits as far from both drawn edges.
  _col->setContentsMargins(5, 6, 7, 8);
  _col->setSpacing(4);
  _buildBar();
  _buildPanels();
  _buildPane();
  // A named type instead of a lambda lets the destructor ask the std::function for its target and
  // see whose it is.
  DesktopMode::stripHit = StripHitFn{this};
  _navSub = _ctx.session.listenNav([this](const NavRequest& r) { onNav(r); });
  // The rooms, my status, the conversations with the names and faces in them, and the received items'
  // count; no one's typing, presence or status.
  anyOf({_ctx.accountChanges({AccountPart::user, AccountPart::status}),
         _ctx.roomChanges({RoomPart::rooms, RoomPart::floorRoom, RoomPart::friends}), _ctx.chatChanges(),
         _ctx.itemChanges()})(this, [this] { _refresh(); });
  _refresh();
  _sync();
}

DeskStrip::~DeskStrip() {
  _navSub = {};
  // A newer strip may already have put its own test there; clearing it then would leave that strip
  // without one.
  if (const StripHitFn* mine = DesktopMode::stripHit.target<StripHitFn>(); mine && mine->strip == this)
    DesktopMode::stripHit = nullptr;
  // A destructor can't wait for a coroutine, so the call is launched and finishes on its own.
  if (_chatOpen) launch(DesktopMode::setFocusable(false), QStringLiteral("[desktop] focus"));
}

void DeskStrip::_buildBar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  _roomBtn = new StripButton(Icon::door, QString(), bar);
  _roomBtn->setMetrics(StripButton::kBarCell);
  _roomBtn->setMinimumWidth(64);
  // This cell takes all the width the others leave, so a long room name is cut with an ellipsis
  // instead of widening the bar.
  _roomBtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Doesn't go through _setPanel, so an open status or emote panel stays open beside the room
  // list, while _setPanel closes the list.
  _roomBtn->setAction([this] {
    _roomsOpen = !_roomsOpen;
    _sync();
  });
  row->addWidget(_roomBtn, 1);
  addVline(row, bar);

  _statusBtn = new StripButton(Icon::none, QString(), bar);
  StripButton::Metrics statusCell = StripButton::kBarCell;
  statusCell.edge = 3;
  statusCell.icon = 14;  // the status mark's own size
  _statusBtn->setMetrics(statusCell);
  _statusBtn->setArrow(1);
  _statusBtn->setAction([this] { launch(toggleOnOff(), QStringLiteral("[status]")); });
  // Holding the button again closes the picker; either way the emote row and the room list are
  // folded.
  _statusBtn->setLongPress(&_ctx.runtime.timers, [this] { _setPanel(!_statusOpen, false); });
  row->addWidget(_statusBtn);
  addVline(row, bar);

  _throwBtn = new StripButton(Icon::send, QString(), bar);
  _throwBtn->setMetrics(StripButton::kBarCell);
  _throwBtn->setToolTip(QStringLiteral("던지기 (쪽지·그림·사진)"));
  // Takes the same road as a navigation request, so the room checks in _throw hold for both.
  _throwBtn->setAction([this] { onNav(NavRequest{NavKind::throw_, 0, QString()}); });
  row->addWidget(_throwBtn);

  if (const ShareButton make = shareButton()) {
    // A maker may return null; the bar then has no share control at all.
    if (QWidget* share = make(bar)) row->addWidget(share);
  } else {
    row->addWidget(new ShareToggleButton(_ctx, true, bar));
  }

  _emoteBtn = new StripButton(Icon::wave, QString(), bar);
  _emoteBtn->setMetrics(StripButton::kBarCell);
  _emoteBtn->setToolTip(QStringLiteral("표현 (손 흔들기·폴짝·하트)"));
  _emoteBtn->setAction([this] { _setPanel(false, !_emotesOpen); });
  row->addWidget(_emoteBtn);

  _chatBtn = new StripButton(Icon::chat, QString(), bar);
  _chatBtn->setMetrics(StripButton::kBarCell);
  _chatBtn->setAction([this] {
    std::optional<QString> key;
    // Only an opening tap looks for an unread conversation. With none, or when the pane is open,
    // toggleChat gets no key.
    if (!_chatOpen) {
      const QString k = latestUnreadKey(_ctx.session);
      if (!k.isEmpty()) key = k;
    }
    launch(toggleChat(key), QStringLiteral("[desktop] chat"));
  });
  row->addWidget(_chatBtn);
  addVline(row, bar);

  _windowBtn = new StripButton(Icon::collapse, QString(), bar);
  _windowBtn->setMetrics(StripButton::kBarCell);
  _windowBtn->setToolTip(QStringLiteral("창 모드로 돌아가기"));
  _windowBtn->setAction([this] { launch(toWindow(), QStringLiteral("[desktop] window")); });
  row->addWidget(_windowBtn);
  _col->addWidget(bar);
}

void DeskStrip::_buildPanels() {
  _picker = new StatusPicker(
      _ctx.statusHooks(), [this] { _setPanel(false, false); }, this);
  _col->addWidget(_picker);

  _emoteRow = new QWidget(this);
  auto* er = new QHBoxLayout(_emoteRow);
  er->setContentsMargins(0, 2, 0, 2);
  er->setSpacing(6);
  const struct {
    Icon icon;
    const char16_t* label;
    Emote emote;
  } emotes[] = {{Icon::wave, u"손 흔들기", Emote::wave},
                {Icon::jump, u"폴짝", Emote::jump},
                {Icon::heart, u"하트", Emote::heart}};
  for (const auto& e : emotes) {
    auto* b = new StripButton(e.icon, QString::fromUtf16(e.label), _emoteRow);
    b->setStacked(true);
    // Copied for the lambda, because e refers to a local array that is gone when the button is
    // tapped. The action leaves the row open.
    const Emote emote = e.emote;
    b->setAction([this, emote] { _ctx.session.emote(emote); });
    er->addWidget(b, 1);
    _emotes << b;
  }
  _col->addWidget(_emoteRow);

  auto* latest = new LatestLine(this);
  latest->setAccessibleName(QStringLiteral("latest"));
  connect(latest, &QAbstractButton::clicked, this, [this] {
    if (_latestKey.isEmpty()) return;
    launch(toggleChat(_latestKey), QStringLiteral("[desktop] chat"));
  });
  _latest = latest;
  _col->addWidget(_latest);

  _roomScroll = new QScrollArea(this);
  _roomScroll->setFrameShape(QFrame::NoFrame);
  _roomScroll->setWidgetResizable(true);
  _roomScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _roomScroll->viewport()->setAutoFillBackground(false);
  // Made without a parent, as setWidget passes it to the scroll area. Its layout has to be in
  // place before that call.
  _roomBox = new QWidget;
  _roomBox->setAutoFillBackground(false);
  auto* rb = new QVBoxLayout(_roomBox);
  rb->setContentsMargins(0, 0, 0, 0);
  rb->setSpacing(0);
  _roomScroll->setWidget(_roomBox);
  _col->addWidget(_roomScroll);
}

QString DeskStrip::latestText() const {
  // Asks isHidden, not isVisible: the latter is also false while the strip's window isn't shown.
  // The text stays set while the open pane hides the line, hence the check.
  return _latest->isHidden() ? QString() : _latest->text();
}

// ---- what the session shows ----

qint64 DeskStrip::_unreadTotal() const {
  return _ctx.session.chat().totalUnread() + _ctx.session.relay().unreadCount();
}

QString DeskStrip::chatTooltip(bool paneOpen, qint64 unreadTotal) {
  if (paneOpen) return QStringLiteral("채팅 닫기");
  if (unreadTotal >= 1) return QStringLiteral("새 소식 ") + QString::number(unreadTotal);
  return QStringLiteral("채팅 · 받은 것");
}

// Relies on the order of chatList and returns the first match without comparing times.
QString DeskStrip::latestUnreadKey(Session& session) {
  for (const ChatEntry& e : session.chatList())
    if (e.unread > 0) return e.key;
  return {};
}

void DeskStrip::_refresh() {
  ++_refreshes;
  Session& s = _ctx.session;
  _chats = s.chatList();
  const QList<Room> floors = s.floorRooms();
  const std::optional<Room> cur = s.room();
  // A messenger room is not a floor room, so its name isn't shown here and the label falls back to
  // one of the two general texts.
  if (cur && !s.isMessengerRoom(cur->id))
    _roomBtn->setLabel(plain_text::oneLine(cur->name));
  else
    _roomBtn->setLabel(floors.isEmpty() ? QStringLiteral("방 없음") : QStringLiteral("방 고르기"));
  _roomBtn->setEnabled(!floors.isEmpty());

  const Status status = s.myStatus();
  _shownStatus = status;
  // The status is captured by value, so the mark changes only when a refresh sets a new glyph,
  // together with the tooltip and _shownStatus.
  _statusBtn->setGlyph([status](QPainter& p, const QRectF& box) {
    StatusMark::paint(p, QRectF(box.center() - QPointF(7, 7), QSizeF(14, 14)), status);
  });
  _statusBtn->setToolTip(
      offStatus(status)
          ? QStringLiteral("지금 꺼짐 — 누르면 켜기 · 꾹 누르면 상태 고르기가 펼쳐져요")
          : QStringLiteral("지금 켜짐 — 누르면 끄기(방해금지) · 꾹 누르면 상태 고르기가 펼쳐져요"));

  const qint64 total = _unreadTotal();
  _chatBtn->setBadge(widgets::badgeText(total, 99));
  _chatBtn->setToolTip(chatTooltip(_chatOpen, total));

  // Cleared first, so that with nothing unread the key stays empty and _sync hides the line.
  _latestKey.clear();
  _latest->setText(QString());
  for (const ChatEntry& e : _chats) {
    if (e.unread <= 0) continue;
    if (e.last) {
      _latestKey = e.key;
      // One line of what fits, however long the title or the message is.
      _latest->setText(
          plain_text::oneLine(bidi::name(e.title) + QStringLiteral(": ") +
                              bidi::isolate(plain_text::cut(e.last->text, plain_text::kLineChars))));
    }
    // Stops at the first unread conversation even if it has no last message; the line then stays
    // hidden instead of showing an older one. With unread counts 0, 3, 1 the second entry is used.
    break;
  }
  _refreshRooms();
  _refreshPane();
  // Comes last because the height it sets depends on the rows and texts filled in above.
  _sync();
}

void DeskStrip::_refreshRooms() {
  Session& s = _ctx.session;
  const QList<Room> floors = s.floorRooms();
  // The signature holds everything a row shows, the current room included: in room 7 it could read
  // "7|7:Den:3|9:Attic:2". Chat and status notices refresh too, and rebuilding on each would
  // replace rows under the pointer. Anything new that a row paints has to be added here.
  QString sig = QString::number(s.roomId());
  for (const Room& r : floors)
    sig += u'|' + QString::number(r.id) + u':' + r.name + u':' + QString::number(r.members.size());
  if (sig == _roomSig) return;
  _roomSig = sig;
  // Deleting a row also takes it out of the box's layout, so only the list of pointers needs
  // clearing.
  qDeleteAll(_roomRows);
  _roomRows.clear();
  auto* box = static_cast<QVBoxLayout*>(_roomBox->layout());
  for (const Room& r : floors) {
    auto* row = new RoomRow(r, r.id == s.roomId(), _roomBox);
    const qint64 id = r.id;
    // Folds the list first, then compares with the room as it is at the click, so tapping the
    // current room only closes the list.
    connect(row, &QAbstractButton::clicked, this, [this, id] {
      _roomsOpen = false;
      _sync();
      if (id != _ctx.session.roomId()) launch(_ctx.session.joinRoom(id), QStringLiteral("[rooms] join"));
    });
    box->addWidget(row);
    _roomRows << row;
  }
  // Six rooms take 6 × 36 = 216 pixels; a seventh would need 252, so the list stays at 220 and
  // scrolls.
  _roomScroll->setFixedHeight(std::min(kRoomListMax, int(floors.size()) * 36));
}

// ---- panels ----

void DeskStrip::_setPanel(bool status, bool emotes) {
  _statusOpen = status;
  _emotesOpen = emotes;
  _roomsOpen = false;
  _sync();
}

void DeskStrip::_sync() {
  const bool anyFloor = !_ctx.session.floorRooms().isEmpty();
  // The arrow points up while the list is open and down while it is closed; without floor rooms
  // there is none, as the button is disabled then.
  _roomBtn->setArrow(anyFloor ? (_roomsOpen ? -1 : 1) : 0);
  _statusBtn->setHighlight(_statusOpen);
  _emoteBtn->setHighlight(_emotesOpen);
  _chatBtn->setFilled(_chatOpen);
  _chatBtn->setToolTip(chatTooltip(_chatOpen, _unreadTotal()));
  _picker->setVisible(_statusOpen);
  _emoteRow->setVisible(_emotesOpen);
  _latest->setVisible(!_chatOpen && !_latestKey.isEmpty());
  // _roomsOpen may still be set when the last floor room goes; the list is hidden all the same.
  _roomScroll->setVisible(_roomsOpen && anyFloor);
  _syncPane();
  setFixedWidth(_chatOpen ? kPaneWidth : kWidth);
  // Drops the layout's cached hint, so that the height counts just the parts visible now. The
  // signal follows once both sizes are final, for listeners that place the strip by them.
  _col->invalidate();
  setFixedHeight(_col->sizeHint().height());
  emit resized();
}

void DeskStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // On a 300-pixel strip the card spans 1 to 297 and its shadow, moved by 2, ends at 299, so
  // neither is cut off at the widget's edge.
  const QRectF card = QRectF(rect()).adjusted(1, 1, -3, -3);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::a(pal::ink, 0.18));
  p.drawRoundedRect(card.translated(2, 2), 14, 14);
  p.setBrush(pal::a(pal::card, 0.94));
  p.setPen(QPen(pal::c(pal::ink), metrics::outline));
  p.drawRoundedRect(card, 14, 14);
}

// The zero timer runs after the first paint event has been handled, so a waiting request opens
// nothing before the strip has been drawn. _framed keeps this to one time, and the timer is
// dropped if the strip goes.
bool DeskStrip::event(QEvent* e) {
  if (e->type() == QEvent::Paint && !_framed) {
    _framed = true;
    QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });
  }
  return QWidget::event(e);
}

void DeskStrip::_afterFirstFrame() {
  if (std::optional<NavRequest> r = _ctx.session.takePendingNav()) onNav(*r);
}

// A hidden strip claims no place, so clicks pass through where it was. The left and top edges
// count, the right and bottom don't: at x 930 and 300 wide, it takes 926 up to but not including
// 1234.
bool DeskStrip::hit(double x, double y) const {
  if (!isVisible() || !window()) return false;
  const QPointF topLeft = mapTo(window(), QPoint(0, 0));
  const QRectF r = QRectF(topLeft, QSizeF(size())).adjusted(-kHitGrow, -kHitGrow, kHitGrow, kHitGrow);
  return x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom();
}

// ---- actions ----

QCoro::Task<> DeskStrip::toggleOnOff() {
  const Status next = offStatus(_ctx.session.myStatus()) ? Status::online : Status::dnd;
  co_await status_ui::applyStatus(_ctx.statusHooks(), next);
}

QCoro::Task<> DeskStrip::toWindow() {
  QPointer<DeskStrip> self(this);
  // Focus is given up while still in desktop mode, before the switch to window mode.
  if (_chatOpen) co_await DesktopMode::setFocusable(false);
  co_await alive(self, DesktopMode::setMode(DesktopMode::kWindow));
  // Looked up through self after the wait; with no router found, the page stays as it is.
  if (Router* r = Router::of(self)) r->go(QStringLiteral("/"));
}

// The coroutines take the uid by value, so they don't depend on r, which may be gone once this
// returns.
void DeskStrip::onNav(const NavRequest& r) {
  switch (r.kind) {
    case NavKind::throw_:
      launch(_throw(r.uid), QStringLiteral("[app] 던지기"));
      break;
    case NavKind::share:
      launch(_share(r.uid), QStringLiteral("[share]"));
      break;
    case NavKind::status:
      _setPanel(true, false);
      break;
    // The pages stay with the window; the strip leaves them to it.
    case NavKind::home:
    case NavKind::chat:
    case NavKind::chats:
    case NavKind::history:
      break;
  }
}

QCoro::Task<> DeskStrip::_throw(qint64 uid) {
  Session& s = _ctx.session;
  // Both checks come before any wait, so a refused throw shows one toast, for the first condition
  // that fails, and leaves the focus alone.
  if (!home_session::hasRoom(s)) {
    s.toast(kNoRoomYet);
    co_return;
  }
  if (!home_session::anyoneElse(s)) {
    s.toast(kNobody);
    co_return;
  }
  QPointer<DeskStrip> self(this);
  co_await alive(self, DesktopMode::prefocus());
  // A count, not a flag, as a second request can open another sheet while the first is up.
  ++_throwsOpen;
  co_await alive(self, HomeScreen::showThrowSheet(this, _ctx, uid));
  --_throwsOpen;
}

QCoro::Task<> DeskStrip::_share(qint64 uid) {
  QPointer<DeskStrip> self(this);
  co_await alive(self, DesktopMode::prefocus());
  // The copy lives in this coroutine's frame until the viewer has finished, so setting another
  // viewer meanwhile doesn't destroy the function object in use. Unlike _throw, this path asks for
  // neither a room nor a friend in it.
  if (const ShareViewer viewer = shareViewer())
    co_await viewer(this, uid);
  else
    co_await share_ui::showShareViewer(_ctx, QPointer<QWidget>(this), uid);
}
