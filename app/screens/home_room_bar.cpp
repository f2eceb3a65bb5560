/*
 * Turns a RoomBarState into the room bar: title, summary line and a strip of member avatars. The
 * home_texts functions work out the wording from the state alone, and RoomBar::set puts it into
 * the labels and copies the members to _shown. The strip has no widget per member; its hooks look
 * up _shown by cell index for painting, taps and tooltips, so that list and the strip's count must
 * change together. Taps end in the callbacks given to setOnTap and setOnThrow. The open-all chip
 * is a separate button that sizes itself to its text.
 */
#include "app/screens/home_room_bar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/core/models.h"
#include "app/ui/char_avatar.h"
#include "app/ui/face_shelf.h"
#include "app/ui/painted_rows.h"
#include "app/ui/plain_text.h"
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"
#include "app/ui/wrap_label.h"

namespace {

constexpr double kFrame = 42, kFace = 34, kBorder = 1.5;
// The 42 px frame with 2 px above and below it.
constexpr int kRowHeight = 46;
constexpr int kAvatarGap = 4;

// The bar's left part: two lines that take a tap anywhere on them.
class TapArea : public QWidget {
 public:
  std::function<void()> onTap;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Only a left release inside the area counts, so sliding off before letting go cancels the
    // tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) {
      // The copy keeps the function alive if the callback replaces onTap or destroys this area
      // while running.
      const auto fn = onTap;
      fn();
    }
  }
  // QWidget ignores presses by default, which would pass them to the parent; accepting this one
  // makes the matching release arrive here.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

}  // namespace

QString home_texts::roomTitle(const RoomBarState& s) {
  // The first match wins: a chosen room's name, then having no rooms at all, then whether any room
  // can stand on the floor.
  if (s.hasRoom) return s.roomName;
  if (s.noRooms) return QStringLiteral("방 없음");
  return s.anyFloor ? QStringLiteral("방을 골라 주세요") : QStringLiteral("띄울 캐릭터 방 없음");
}

QString home_texts::roomLine(const RoomBarState& s) {
  if (s.hasRoom) {
    int online = 0, here = 0;
    // The two counts are independent and include the user's own entry if it is in the list. Three
    // members, two online and one here, read "2명 접속 · 1명 바닥에".
    for (const BarMember& m : s.members) {
      online += m.online ? 1 : 0;
      here += m.here ? 1 : 0;
    }
    return QString::number(online) + QStringLiteral("명 접속 · ") + QString::number(here) +
           QStringLiteral("명 바닥에");
  }
  // Rooms exist, but none for the floor, so the line points to the chat tab instead of asking for
  // a choice.
  if (!s.noRooms && !s.anyFloor) return QStringLiteral("💬 메신저 방은 채팅 탭에서 써요");
  return QStringLiteral("눌러서 방 고르기");
}

QString home_texts::floorHint(const RoomBarState& s) {
  if (!s.hasRoom) return QStringLiteral("아직 방이 없어요.\n위의 방 버튼으로 친구와 방을 만들어 보세요");
  // Someone else on the floor means no hint, and the empty string makes FloorArea hide its label.
  // The user's own character does not count.
  for (const BarMember& m : s.members)
    if (!m.isMe && m.here) return {};
  // More than one member means friends who may still come; otherwise the text suggests inviting
  // one.
  if (s.members.size() > 1)
    return QStringLiteral(
        "친구가 방을 띄우면 여기로 걸어 나와요\n캐릭터를 톡 누르면 쪽지·그림·사진을 던져요");
  return QStringLiteral("방에 친구를 초대하면\n여기 바닥에 친구 캐릭터가 같이 서요");
}

QString home_texts::openAllText(int count) {
  return QString::number(count) + QStringLiteral("통 — 모두 열기");
}

QString home_texts::openAllLabel(int count) {
  return QStringLiteral("바닥에 안 편 것 ") + QString::number(count) + QStringLiteral("통 모두 열기");
}

// ---- RoomBar ----

RoomBar::RoomBar(QWidget* parent) : PaperCard(nullptr, parent) {
  setColor(pal::card);
  setPadding(metrics::inset.roomBar);
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  auto* tap = new TapArea;
  tap->setCursor(Qt::PointingHandCursor);
  tap->onTap = [this] {
    if (_onTap) {
      // Copied before the call, so that the callback may itself call setOnTap.
      const auto fn = _onTap;
      fn();
    }
  };
  _tap = tap;
  auto* lines = new QVBoxLayout(tap);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(2);
  _title = new WrapLabel(QString(), textstyle::heading, pal::ink);
  _title->setMaxLines(1);
  // Hovered for its tooltip, which holds a long name whole; a press still reaches the bar.
  _title->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  _title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  titleRow->addWidget(_title, 0);
  titleRow->addWidget(new IconView(Icon::expand, 16, pal::ink), 0, Qt::AlignVCenter);
  // The stretch takes the spare width, so the expand icon stays right beside a short name.
  titleRow->addStretch(1);
  lines->addLayout(titleRow);
  _line = ui::plainLabel(QString(), ui::roundFont(textstyle::caption), pal::muted);
  // Ignored keeps a long line from demanding width; it gets whatever the avatars leave.
  _line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lines->addWidget(_line);
  row->addWidget(tap, 1);

  _scroll = new QScrollArea;
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setFixedHeight(kRowHeight);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidgetResizable(true);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _faces = new FaceShelf(kFace, this);
  _strip = new PaintedRows(Qt::Horizontal);
  _strip->setCell(int(kFrame), kAvatarGap);
  _strip->setFixedHeight(kRowHeight);
  PaintedRows::Hooks hooks;
  // Names what a cell's picture depends on; anything new that _paintAvatar draws must be added.
  // The last letter tells whether the face is there yet, so its arrival changes the key. The
  // member's name is left out because only the tooltip uses it.
  hooks.key = [this](int i) {
    const BarMember& m = _shown.at(i);
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(m.id)
        .arg(m.charVersion)
        .arg(int(m.online))
        .arg(int(m.here))
        .arg(int(m.isMe))
        .arg(kinds::wire(m.status))
        .arg(_faces->has(m.id, m.charVersion) ? u'F' : u'd');
  };
  hooks.paint = [this](QPainter& p, int i, const QRect& r, const PaintedRows::State&) {
    _paintAvatar(p, i, r);
  };
  hooks.hits = [this](int i, const QSize&) {
    // My own avatar takes no tap.
    return _shown.at(i).isMe ? QList<PaintedRows::Hit>{} : QList<PaintedRows::Hit>{PaintedRows::Hit{}};
  };
  hooks.tapped = [this](int i, const QString&) {
    // The index is checked again because a new state may have shortened the list since the cell
    // was laid out.
    if (i >= _shown.size() || _shown.at(i).isMe || !_onThrow) return;
    // A local copy, so the callback can call setOnThrow without destroying the function that is
    // running.
    const auto fn = _onThrow;
    fn(_shown.at(i).id);
  };
  hooks.tip = [this](int i, const QString&) { return _shown.at(i).name; };
  _strip->setHooks(std::move(hooks));
  // The shelf delivers faces later than the first paint; this repaint lets a cell pick up its new
  // key and face.
  connect(_faces, &FaceShelf::arrived, _strip, [this] { _strip->update(); });
  _scroll->setWidget(_strip);
  _scroll->setAlignment(Qt::AlignCenter);
  // The avatars lie on the card's paper (setWidget made the strip opaque).
  _scroll->viewport()->setAutoFillBackground(false);
  _strip->setAutoFillBackground(false);
  row->addWidget(_scroll, 0);
  setChild(body);
  set({});
}

void RoomBar::_paintAvatar(QPainter& p, int i, const QRect&) {
  const BarMember& m = _shown.at(i);
  // The frame, the face and the marks fade together.
  p.setOpacity(opacityOf(m));
  // Coordinates count from the cell's corner. The 2 centres the frame in the 46 px row, and half
  // the border width keeps the stroke within it.
  const QRectF frame =
      QRectF(0, 2, kFrame, kFrame).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
  // The outline's colour tells the user's own avatar from the others; the fill tells who stands on
  // the floor.
  p.setPen(QPen(pal::c(m.isMe ? pal::accent : pal::ink), kBorder));
  p.setBrush(pal::c(m.here ? pal::highlight : pal::white));
  p.drawEllipse(frame);
  const double face = std::ceil(kFace);
  // (42 - 34) / 2 = 4, so the face starts at x 4 and, with the row's offset, y 6.
  const QRectF faceBox(int((kFrame - face) / 2), int((kFrame - face) / 2) + 2, face, face);
  CharAvatar::paintFitted(p, _faces->face(m.id, m.charVersion), faceBox);
  if (m.status == Status::online) {
    // The dot's 9 px plus 4 make a 13 px box in the frame's lower right corner: it starts at x 29,
    // y 31, and its centre is at 35.5, 37.5.
    const double side = 9 + 4;
    StatusDot::paint(p, QPointF(int(kFrame - side) + side / 2, int(kFrame - side) + 2 + side / 2), 9,
                     m.online);
  } else {
    StatusMark::paint(p, QRectF(int(kFrame - 12), int(kFrame - 12) + 2, 12, 12), m.status);
  }
}

void RoomBar::set(const RoomBarState& s) {
  // An equal state costs nothing. _built lets the constructor's call through, although its empty
  // state equals the initial one.
  if (_built && s == _state) return;
  _built = true;
  _state = s;
  const QString title = home_texts::roomTitle(s);
  _title->setText(plain_text::oneLine(title));
  // A room's name is someone's text: shown as written, never read as markup.
  _title->setToolTip(plain_text::tip(title));
  _line->setText(home_texts::roomLine(s));

  // Without a room the members are dropped, even if the state carries some. This precedes setCount
  // because the hooks index _shown.
  _shown = s.hasRoom ? s.members : QList<BarMember>{};
  _strip->setCount(int(_shown.size()));
  // The members can change while their number stays the same, so a repaint is asked for in any
  // case.
  _strip->update();
  _scroll->setVisible(!_shown.isEmpty());
  const int natural = int(_shown.size()) * (int(kFrame) + kAvatarGap);
  // At most five cells of 46 px are visible: three members take 138 px, seven would need 322 but
  // get 230, and the rest is reached by scrolling.
  _scroll->setFixedWidth(std::min(natural, 5 * (int(kFrame) + kAvatarGap)));
}

QRect RoomBar::avatarRect(int i) const {
  return _strip->cellRect(i);
}

QString RoomBar::title() const {
  return _title->text();
}

// The text as it fits on the single line, whereas title() gives it whole.
QString RoomBar::titleShown() const {
  return _title->shownText();
}

QString RoomBar::titleTip() const {
  return _title->toolTip();
}

QString RoomBar::line() const {
  return _line->text();
}

bool RoomBar::avatarsShown() const {
  // Asks for the strip's own flag, so the answer does not depend on the window being on screen.
  return !_scroll->isHidden();
}

void RoomBar::setOnTap(std::function<void()> onTap) {
  _onTap = std::move(onTap);
}

void RoomBar::setOnThrow(std::function<void(qint64)> onThrow) {
  _onThrow = std::move(onThrow);
}

// ---- OpenAllChip ----

namespace {
// Shared by sizeHint and paintEvent, so the measured and drawn widths agree.
QFont chipFont() {
  return ui::roundFont(textstyle::captionStrong);
}
}  // namespace

OpenAllChip::OpenAllChip(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setCount(0);
}

void OpenAllChip::setCount(int count) {
  _count = count;
  // The text must be set before the size, because sizeHint measures it; the chip then widens with
  // the count's digits.
  setText(home_texts::openAllText(count));
  setAccessibleName(home_texts::openAllLabel(count));
  setFixedSize(sizeHint());
  update();
}

QSize OpenAllChip::sizeHint() const {
  const QFontMetricsF fm(chipFont());
  // Margin 12, icon 16, gap 5, the text, margin 12. A text of 80.4 px makes 125.4, rounded up to
  // 126.
  return QSize(int(std::ceil(12 + 16 + 5 + fm.horizontalAdvance(text()) + 12)), 30);
}

void OpenAllChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.65, 0.65, -0.65, -0.65);
  p.setPen(QPen(pal::c(pal::ink), 1.3));
  p.setBrush(pal::c(isDown() ? pal::chip : pal::highlight));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  icons::paint(p, Icon::book, QRectF(12, (height() - 16) / 2.0, 16, 16), pal::c(pal::ink));
  p.setFont(chipFont());
  p.setPen(pal::c(pal::ink));
  // The text starts at 33, after margin, icon and gap; a change to these numbers has to be made in
  // sizeHint as well.
  p.drawText(QRectF(12 + 16 + 5, 0, width() - 33, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

QWidget* RoomBar::titleBlock() const {
  return _title;
}
