/*
 * Draws a room as a paper card with its name, kind, member chips and the buttons to float it,
 * invite to it or leave it. The constructor builds the widgets from the card's own copy of the
 * room, and refresh() sets whatever follows the session: colour, kind, statuses, the switch and
 * the float button. In MemberChips the lists run in step by index: _measure() turns names into
 * widths, _flow() wraps the widths into rows of rectangles, and painting reads those. The
 * coroutines that change the kind or leave the room hold weak pointers, because card and session
 * can go while they wait.
 */
#include "app/screens/room_card.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/core/api.h"
#include "app/core/bidi.h"
#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/screens/room_dialogs.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/dialogs.h"
#include "app/ui/face_shelf.h"
#include "app/ui/name_label.h"
#include "app/ui/plain_text.h"
#include "app/ui/room_picker.h"
#include "app/ui/router.h"
#include "app/ui/status_ui.h"
#include "app/ui/switch.h"

namespace {

constexpr double kChipFace = 26, kChipMark = 11;
const QString kMessengerOnly = QStringLiteral("메신저 방은 채팅만 돼요");

// The yellow "지금 바닥" pill.
class NowPill : public QWidget {
 public:
  explicit NowPill(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(sizeHint()); }
  // Leaves 9 px beside the text and 3 px above and below it. Rounding up keeps a fractional text
  // width from being clipped.
  QSize sizeHint() const override {
    const QFontMetricsF fm(_pillFont());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + 18, int(std::ceil(fm.height())) + 6);
  }
  static QString text() { return QStringLiteral("지금 바닥"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half the pen's 1.2 px, so the outline falls wholly inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    p.setPen(QPen(pal::c(pal::ink), 1.2));
    p.setBrush(pal::c(pal::chip));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(_pillFont());
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  static QFont _pillFont() { return ui::roundFont(textstyle::footnoteHeavy); }
};

// Expanding, so that the buttons of a row share its width evenly by their stretch.
PaperButton* rowButton(const QString& label) {
  auto* b = new PaperButton(label);
  b->setSmall(true);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return b;
}

}  // namespace

// ---- MemberChips ----

namespace {

// These are shared by measuring, cutting and painting, which must agree or a name would run into
// the star. The face box is 27 px, which leaves (33 - 27) / 2 = 3 px above it in a chip.
constexpr int kChipH = 33, kChipGap = 6, kFaceBox = int(kChipFace) + 1;
constexpr int kChipLeft = 4, kChipRight = 10, kChipSpacing = 5;
constexpr int kMorePad = 12;

QFont chipNameFont() {
  return ui::roundFont(textstyle::noteStrong);
}
QFont chipStarFont() {
  return ui::roundFont(textstyle::captionStrong);
}
const QString kStarText = QStringLiteral(" ★");

}  // namespace

MemberChips::MemberChips(QWidget* parent)
    : QWidget(parent), _faces(new FaceShelf(kChipFace, this)), _emoji(emoji_pictures::Maker::shared()) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // A face has a fixed place in its chip, so its arrival needs a repaint but no new layout.
  connect(_faces, &FaceShelf::arrived, this, [this] { update(); });
  // The maker is shared, so the notice may be about graphemes of other widgets; names without any
  // of them are passed over.
  connect(_emoji.get(), &emoji_pictures::Maker::arrived, this, [this](const QSet<QString>& came) {
    bool ours = false, moved = false;
    for (emoji_pictures::Text& t : _names) {
      if (!t.graphemes().intersects(came)) continue;
      ours = true;
      // Widths that came move the chips after them; pictures only fill their places.
      if (t.widthsCame()) {
        t.layOut(emoji_pictures::Text::kUnbounded, true);
        moved = true;
      }
    }
    // Measured once after the loop, however many names changed width.
    if (moved) _measure();
    if (ours) update();
  });
}

// Replaces all chips and lays them out. _names is rebuilt with _chips, since the two are read by
// the same index, and each name is measured at its full length; cutting is left to _nameIn(). A
// negative count of further members is taken as 0, which means no pill.
void MemberChips::setChips(QList<MemberChip> chips, qsizetype more) {
  _chips = std::move(chips);
  _more = std::max<qsizetype>(0, more);
  _names.clear();
  _names.reserve(_chips.size());
  for (MemberChip& c : _chips) {
    // Written back into the chip, so that chips() and the drawn text hold the same single line.
    c.name = plain_text::oneLine(c.name);
    _names.emplace_back(c.name, chipNameFont(), pal::ink);
    _names.back().layOut(emoji_pictures::Text::kUnbounded, true);
  }
  _measure();
}

void MemberChips::_measure() {
  const double star = QFontMetricsF(chipStarFont()).horizontalAdvance(kStarText);
  _widths.clear();
  _widths.reserve(_chips.size() + 1);
  for (int i = 0; i < _chips.size(); ++i)
    _widths.append(int(std::ceil(kChipLeft + kFaceBox + kChipSpacing + _names[size_t(i)].width() +
                                 (_chips[i].star ? star : 0) + kChipRight)));
  // The pill goes in last, so _widths and _rects then hold one entry more than _chips;
  // paintEvent() knows the pill by that index.
  if (_more > 0)
    _widths.append(
        int(std::ceil(kMorePad + QFontMetricsF(chipNameFont()).horizontalAdvance(moreText()) + kMorePad)));
  // The rectangles are renewed at the present width at once, as painting reads them; the layout is
  // then told that the height may have changed.
  _flow(width(), &_rects);
  updateGeometry();
  update();
}

// Statuses are matched to chips by position, and surplus ones on either side are ignored. The mark
// lies inside the chip, so only the chips that changed repaint.
void MemberChips::setStatuses(const QList<Status>& statuses) {
  for (int i = 0; i < _chips.size() && i < statuses.size(); ++i) {
    if (statuses[i] == _chips[i].markStatus) continue;
    _chips[i].markStatus = statuses[i];
    update(chipRect(i));
  }
}

QString MemberChips::moreText() const {
  return _more > 0 ? QStringLiteral("+") + QString::number(_more) : QString();
}

QString MemberChips::shownName(int i) const {
  if (i < 0 || i >= _chips.size()) return {};
  return chipRect(i).isEmpty() ? _chips[i].name : _nameIn(i).shown();
}

// Returns the name as it fits the chip now. It works on a copy, so _names keeps the full widths
// for the next _measure(). A chip cut to 120 px without a star leaves 120 - 4 - 27 - 5 - 10 = 74
// px for the name.
emoji_pictures::Text MemberChips::_nameIn(int i) const {
  const MemberChip& c = _chips[i];
  const double star = c.star ? QFontMetricsF(chipStarFont()).horizontalAdvance(kStarText) : 0;
  const double room = chipRect(i).width() - kChipLeft - kFaceBox - kChipSpacing - kChipRight - star;
  emoji_pictures::Text t = _names[size_t(i)];
  // A name that fits is shown as it was measured; a longer one is cut to its chip.
  if (t.width() > room) t.layOut(std::max(0.0, room), true);
  return t;
}

QRect MemberChips::chipRect(int i) const {
  return i >= 0 && i < _rects.size() ? _rects[i] : QRect();
}

// Places the chips left to right and returns the height, filling rects only if given. With widths
// 87, 100 and 80 in 200 px, the second starts at 93 and ends at 193; the third would start at 199,
// so it goes to a new row at y = 39 and the height is 72.
int MemberChips::_flow(int width, QList<QRect>* rects) const {
  if (rects) rects->clear();
  int x = 0, y = 0;
  for (int natural : _widths) {
    // A name longer than a whole row is cut to it.
    const int w = width > 0 ? std::min(natural, width) : natural;
    // The first chip of a row does not wrap, as that would only leave an empty row above it. With
    // no width yet, each further chip gets its own row.
    if (x > 0 && x + w > width) {
      x = 0;
      y += kChipH + kChipGap;
    }
    if (rects) rects->append(QRect(x, y, w, kChipH));
    x += w + kChipGap;
  }
  // The last row adds its height without the gap, and no chips at all means no height.
  return _widths.isEmpty() ? 0 : y + kChipH;
}

// Passes no list, so a layout can try out widths without disturbing the rectangles being painted.
int MemberChips::heightForWidth(int width) const {
  return _flow(width, nullptr);
}

QSize MemberChips::sizeHint() const {
  return QSize(240, heightForWidth(width() > 0 ? width() : 240));
}

// Natural widths do not depend on the widget's width, so only the wrapping is redone.
void MemberChips::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _flow(width(), &_rects);
}

void MemberChips::paintEvent(QPaintEvent* event) {
  const QRect dirty = event->rect();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Rows run top to bottom: the first chip in sight is found by its row.
  const auto first = std::lower_bound(_rects.begin(), _rects.end(), dirty.top(),
                                      [](const QRect& r, int top) { return r.bottom() < top; });
  // Ends at the first row below the dirty area, so a long list costs only the rows in sight.
  for (auto it = first; it != _rects.end() && it->top() <= dirty.bottom(); ++it) {
    if (!it->intersects(dirty)) continue;
    if (it - _rects.begin() >= _chips.size()) {
      // The "+N" pill: the count alone, in the muted ink.
      const QRectF r = QRectF(*it).adjusted(0.5, 0.5, -0.5, -0.5);
      p.setPen(QPen(pal::c(pal::faint), 1));
      p.setBrush(pal::c(pal::white));
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
      p.setFont(chipNameFont());
      p.setPen(pal::c(pal::muted));
      p.drawText(*it, Qt::AlignCenter | Qt::TextSingleLine, moreText());
      continue;
    }
    const MemberChip& c = _chips[int(it - _rects.begin())];
    const QRectF r = QRectF(*it).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(pal::c(pal::faint), 1));
    p.setBrush(pal::c(pal::white));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QRectF face(it->left() + kChipLeft, it->top() + (kChipH - kFaceBox) / 2, kChipFace, kChipFace);
    CharAvatar::paintFitted(p, _faces->face(c.userId, c.charVersion), face);
    // Online is the plain case and gets no mark. Others sit in the lower right corner of the face
    // box, 27 - 11 = 16 px from the face's left and top.
    if (c.markStatus != Status::online)
      StatusMark::paint(
          p,
          QRectF(face.left() + kFaceBox - kChipMark, face.top() + kFaceBox - kChipMark, kChipMark, kChipMark),
          c.markStatus);
    const double nameX = it->left() + kChipLeft + kFaceBox + kChipSpacing;
    const emoji_pictures::Text name = _nameIn(int(it - _rects.begin()));
    // Taken from the name as cut, so the star follows directly after what is shown.
    const double nameW = name.width();
    name.paint(p, QPointF(nameX, it->top() + (kChipH - name.height()) / 2));
    if (c.star) {
      p.setFont(chipStarFont());
      p.setPen(pal::c(pal::star));
      p.drawText(QRectF(nameX + nameW, it->top(), it->right() - nameX - nameW, kChipH),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kStarText);
    }
  }
}

// ---- RoomCard ----

RoomCard::RoomCard(const ScreenContext& ctx, Room room, QWidget* parent)
    : PaperCard(nullptr, parent), _ctx(ctx), _room(std::move(room)) {
  // Name, members and owner are read from the card's copy here and not again; refresh() does not
  // renew them.
  Session& s = _ctx.session;
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  // One line of the name, however long it is.
  _name = new NameLabel(ui::roundFont(textstyle::heading), pal::ink, nullptr);
  _name->setText(plain_text::oneLine(_room.name));
  header->addWidget(_name, 1, Qt::AlignVCenter);
  _kind = new KindTag(s.roomKindOf(_room.id));
  header->addWidget(_kind, 0, Qt::AlignVCenter);
  _now = new NowPill;
  header->addWidget(_now, 0, Qt::AlignVCenter);
  col->addLayout(header);

  _chips = new MemberChips;
  // 0 stands for nobody signed in, and the owner's part below is then left out.
  const qint64 me = s.user() ? s.user()->id : 0;
  // A card's worth of chips, whatever the size of the room; the rest are counted.
  const qsizetype shown = std::min<qsizetype>(_room.members.size(), bounds::kCardChips);
  QList<MemberChip> chips;
  chips.reserve(shown);
  for (qsizetype i = 0; i < shown; ++i) {
    const User& m = _room.members.at(i);
    // The star marks the owner. Online is only a starting value; the refresh() at the end of the
    // constructor puts in the real statuses.
    chips.append(MemberChip{m.id, m.charVersion, m.id == me ? QStringLiteral("나") : m.displayName(),
                            m.id == _room.ownerId, Status::online});
  }
  // The remainder becomes the "+N" pill; when every member has a chip it is 0 and there is none.
  _chips->setChips(std::move(chips), _room.members.size() - shown);
  col->addWidget(_chips);

  // The kind switch is made for the owner alone. On other cards _switch is not created, so
  // refresh() and tabStops() test it first.
  if (me != 0 && me == _room.ownerId) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ui::plainLabel(QStringLiteral("채팅만 하는 방 (메신저)"),
                                    ui::roundFont(textstyle::paragraphStrong), pal::ink));
    _switchSub = ui::plainLabel(QString(), ui::roundFont(textstyle::caption), pal::muted);
    _switchSub->setWordWrap(true);
    texts->addWidget(_switchSub);
    row->addLayout(texts, 1);
    _switch = new Switch;
    _switch->setAccessibleName(QStringLiteral("채팅만 하는 방 (메신저)"));
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    col->addLayout(row);
    QPointer<RoomCard> self(this);
    // clicked comes from a person's press, not from setChecked(), so the refresh() that sets the
    // switch does not send another request.
    connect(_switch, &QAbstractButton::clicked, this, [self](bool on) {
      if (self) launch(self->_switchKind(on), QStringLiteral("[app] 방 종류"));
    });
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  _float = rowButton(QStringLiteral("바닥에 띄우기"));
  _float->setPrimary(true);
  // A messenger room's button is drawn disabled; a tap on it still says why.
  _float->installEventFilter(this);
  _invite = rowButton(QStringLiteral("초대"));
  _invite->setIcon(Icon::personAdd);
  _leave = rowButton(QStringLiteral("나가기"));
  QPointer<RoomCard> self(this);
  _invite->setAction([self] {
    if (self)
      launch(rooms_screen::showInvite(self, self->_ctx.session, self->_room), QStringLiteral("[app] 초대"));
  });
  _leave->setAction([self] {
    if (self) launch(self->_leaveAsked(), QStringLiteral("[app] 방 나가기"));
  });
  buttons->addWidget(_float, 1);
  buttons->addWidget(_invite, 1);
  buttons->addWidget(_leave, 1);
  col->addLayout(buttons);

  _messengerLine = ui::plainLabel(QStringLiteral("💬 메신저 방은 채팅만 돼요 — 채팅 탭에서 이야기해요"),
                                  ui::roundFont(textstyle::caption), pal::muted);
  _messengerLine->setWordWrap(true);
  col->addWidget(_messengerLine);

  setChild(body);
  // Last, because it touches the widgets made above.
  refresh();
}

// Room id 0 means being in no room, so without the second test a card with id 0 would count as
// current then.
bool RoomCard::current() const {
  return _ctx.session.roomId() == _room.id && _room.id != 0;
}

bool RoomCard::messenger() const {
  return _ctx.session.isMessengerRoom(_room.id);
}

QString RoomCard::nameShown() const {
  return _name->shown();
}

const QList<MemberChip>& RoomCard::chips() const {
  return _chips->chips();
}

QList<QWidget*> RoomCard::tabStops() const {
  QList<QWidget*> out;
  if (_switch) out << _switch;
  out << _float << _invite << _leave;
  return out;
}

QString RoomCard::switchSubtitle() const {
  return _switchSub ? _switchSub->text() : QString();
}

// Reads the session anew and can be called again at any time; it makes no widgets.
void RoomCard::refresh() {
  Session& s = _ctx.session;
  const bool here = current();
  const bool chat = messenger();
  setColor(here ? pal::highlight : pal::card);
  _kind->setKind(s.roomKindOf(_room.id));
  _now->setVisible(here);
  QList<Status> statuses;
  statuses.reserve(_chips->chips().size());
  // Gathered in the order of the chips, as setStatuses() goes by position.
  for (const MemberChip& c : _chips->chips())
    statuses.append(s.statusOf(c.userId));
  _chips->setStatuses(statuses);
  if (_switch) {
    // While a change is under way the asked kind wins over the session's. If the owner turns the
    // switch on in a character room, it stays on instead of jumping back before the answer.
    const bool on = _kindAsked.value_or(chat);
    _switch->setChecked(on);
    _switchSub->setText(on ? QStringLiteral("지금은 메신저 방 — 바닥 캐릭터·던지기 없이 채팅만 해요")
                           : QStringLiteral("켜면 바닥 캐릭터·던지기가 빠지고 채팅만 남아요"));
  }
  _float->setVisible(!here);
  // Without an action the button is out of use, and eventFilter() answers taps on it instead.
  if (chat) {
    _float->setAction({});
  } else {
    QPointer<RoomCard> self(this);
    _float->setAction([self] {
      if (self) self->_floatIt();
    });
  }
  _messengerLine->setVisible(chat);
  update();
}

// A filter sees the release before the button does, and so also when the button is disabled and
// would drop it. The event is still passed on.
bool RoomCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _float && !_float->isEnabled() && event->type() == QEvent::MouseButtonRelease) {
    const auto* me = static_cast<QMouseEvent*>(event);
    // Only a left release inside the button counts as a tap, and messenger() is asked so that the
    // words match the reason.
    if (me->button() == Qt::LeftButton && _float->rect().contains(me->position().toPoint()) && messenger())
      _ctx.session.toast(kMessengerOnly);
  }
  return PaperCard::eventFilter(watched, event);
}

// The join is started but not awaited, so the floor opens at once while it is still running.
void RoomCard::_floatIt() {
  launch(_ctx.session.joinRoom(_room.id), QStringLiteral("[app] 방 들어감"));
  if (Router* r = Router::of(this)) r->go(QStringLiteral("/"));
}

// Shows the asked kind straight away, sends it to the session and tells the outcome in a toast.
QCoro::Task<> RoomCard::_switchKind(bool on) {
  // Checked by hand, not by alive(): the switch's outcome is told even when the card went meanwhile.
  QPointer<RoomCard> self(this);
  QPointer<Session> s(&_ctx.session);
  // Copied out, since _room goes with the card.
  const qint64 id = _room.id;
  _kindAsked = on;
  refresh();
  try {
    co_await s->setRoomKind(id, on ? RoomKind::messenger : RoomKind::character);
    if (s)
      s->toast(on ? QStringLiteral("💬 메신저 방으로 바꿨어요")
                  : QStringLiteral("🎈 캐릭터 방으로 되돌렸어요 — 캐릭터가 다시 나와요"));
  } catch (const ApiError& e) {
    if (s) s->toast(e.text());
  }
  // Whatever came of it, the switch shows the kind the session holds for the room.
  if (self) {
    // Cleared before refresh(), which would otherwise go on showing the asked kind.
    _kindAsked.reset();
    refresh();
  }
}

// Asks first, then leaves on the server, takes the room off the floor if it is there, and renews
// the list.
QCoro::Task<> RoomCard::_leaveAsked() {
  QPointer<RoomCard> self(this);
  QPointer<Session> s(&_ctx.session);
  dialogs::ConfirmArgs ask;
  ask.title = QStringLiteral("\"") + bidi::name(_room.name) + QStringLiteral("\" 방에서 나갈까요?");
  ask.text = QStringLiteral("마지막 사람이 나가면 방이 없어져요.");
  ask.no = QStringLiteral("아니요");
  ask.yes = QStringLiteral("나가기");
  ask.destructive = true;
  const qint64 id = _room.id;
  // Up to the answer the wait is tied to the card through alive(); nothing has been sent yet, so
  // it can end with the card.
  const bool yes = co_await alive(self, dialogs::confirm(this, ask));
  if (!yes) co_return;
  // Checked by hand, not by alive(): a room left is left on the floor and in the list though its card goes.
  try {
    co_await s->api().leaveRoom(id);
    // Joining room 0 clears the floor, and only when this room is on it; leaving another room does
    // not disturb the one in use. The session is tested again after each wait.
    if (s && s->roomId() == id) co_await s->joinRoom(0);
    if (s) co_await s->refreshRooms(true);
  } catch (const ApiError& e) {
    // If the leave itself fails, the steps after it are skipped, so floor and list stay as they
    // were.
    if (s) s->toast(e.text());
  }
}
