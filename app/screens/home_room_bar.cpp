#include "app/screens/home_room_bar.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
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
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"

namespace {

constexpr double kFrame = 42, kFace = 34, kBorder = 1.5;
constexpr int kRowHeight = 46;
constexpr int kAvatarGap = 4;

// The bar's left part: two lines that take a tap anywhere on them.
class TapArea : public QWidget {
 public:
  std::function<void()> onTap;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) {
      const auto fn = onTap;
      fn();
    }
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

}  // namespace

QString home_texts::roomTitle(const RoomBarState& s) {
  if (s.hasRoom) return s.roomName;
  if (s.noRooms) return QStringLiteral("방 없음");
  return s.anyFloor ? QStringLiteral("방을 골라 주세요") : QStringLiteral("띄울 캐릭터 방 없음");
}

QString home_texts::roomLine(const RoomBarState& s) {
  if (s.hasRoom) {
    int online = 0, here = 0;
    for (const BarMember& m : s.members) {
      online += m.online ? 1 : 0;
      here += m.here ? 1 : 0;
    }
    return QString::number(online) + QStringLiteral("명 접속 · ") + QString::number(here) +
           QStringLiteral("명 바닥에");
  }
  if (!s.noRooms && !s.anyFloor) return QStringLiteral("💬 메신저 방은 채팅 탭에서 써요");
  return QStringLiteral("눌러서 방 고르기");
}

QString home_texts::floorHint(const RoomBarState& s) {
  if (!s.hasRoom) return QStringLiteral("아직 방이 없어요.\n위의 방 버튼으로 친구와 방을 만들어 보세요");
  for (const BarMember& m : s.members)
    if (!m.isMe && m.here) return {};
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

// ---- RoomAvatar ----

RoomAvatar::RoomAvatar(const BarMember& member, QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(sizeHint());
  _face = new CharAvatar(member.id, member.charVersion, kFace, {}, this);
  _face->setAttribute(Qt::WA_TransparentForMouseEvents);
  _face->move(int((kFrame - _face->width()) / 2), int((kFrame - _face->height()) / 2) + 2);
  _dot = new StatusDot(false, 9, this);
  _mark = new StatusMark(QStringLiteral("online"), 12, this);
  _dot->move(int(kFrame - _dot->width()), int(kFrame - _dot->height()) + 2);
  _mark->move(int(kFrame - _mark->width()), int(kFrame - _mark->height()) + 2);
  _m.id = -1;
  set(member);
}

void RoomAvatar::set(const BarMember& m) {
  if (m.id != _m.id || m.charVersion != _m.charVersion) _face->set(m.id, m.charVersion);
  _m = m;
  const bool online = UserStatus::norm(m.status) == QLatin1String("online");
  _dot->setVisible(online);
  _dot->setOnline(m.online);
  _mark->setVisible(!online);
  if (!online) _mark->setStatus(m.status);
  setCursor(m.isMe ? Qt::ArrowCursor : Qt::PointingHandCursor);
  setToolTip(m.name);
  setAccessibleName(m.name);
  // The face and the marks fade with the frame.
  for (QWidget* w :
       {static_cast<QWidget*>(_face), static_cast<QWidget*>(_dot), static_cast<QWidget*>(_mark)}) {
    if (m.online) {
      w->setGraphicsEffect(nullptr);
    } else if (!w->graphicsEffect()) {
      auto* fx = new QGraphicsOpacityEffect(w);
      fx->setOpacity(0.45);
      w->setGraphicsEffect(fx);
    }
  }
  update();
}

void RoomAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  const QRectF frame =
      QRectF(0, 2, kFrame, kFrame).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
  p.setPen(QPen(pal::c(_m.isMe ? pal::accent : pal::ink), kBorder));
  p.setBrush(pal::c(_m.here ? pal::highlight : pal::white));
  p.drawEllipse(frame);
}

// ---- RoomBar ----

RoomBar::RoomBar(QWidget* parent) : PaperCard(nullptr, parent) {
  setColor(pal::card);
  setPadding(QMarginsF(12, 8, 8, 8));
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  auto* tap = new TapArea;
  tap->setCursor(Qt::PointingHandCursor);
  tap->onTap = [this] {
    if (_onTap) {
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
  TextStyle titleStyle;
  titleStyle.size = 16;
  titleStyle.weight = 800;
  titleStyle.colour = pal::c(pal::ink);
  _title = new TextBlock(QString(), titleStyle);
  _title->setMaxLines(1);
  _title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  titleRow->addWidget(_title, 0);
  titleRow->addWidget(new IconView(Icon::expand, 16, pal::ink), 0, Qt::AlignVCenter);
  titleRow->addStretch(1);
  lines->addLayout(titleRow);
  _line = ui::plainLabel(QString(), ui::roundFont(12), pal::muted);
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
  auto* strip = new QWidget;
  _row = new QHBoxLayout(strip);
  _row->setContentsMargins(0, 0, 0, 0);
  _row->setSpacing(kAvatarGap);
  _scroll->setWidget(strip);
  // The avatars lie on the card's paper (setWidget made the strip opaque).
  _scroll->viewport()->setAutoFillBackground(false);
  strip->setAutoFillBackground(false);
  row->addWidget(_scroll, 0);
  setChild(body);
  set({});
}

void RoomBar::set(const RoomBarState& s) {
  if (_built && s == _state) return;
  _built = true;
  _state = s;
  const QString title = home_texts::roomTitle(s);
  _title->setText(title);
  _title->setToolTip(title);
  _line->setText(home_texts::roomLine(s));

  const QList<BarMember> shown = s.hasRoom ? s.members : QList<BarMember>{};
  bool same = shown.size() == _avatars.size();
  for (qsizetype i = 0; same && i < shown.size(); ++i)
    same = _avatars[i]->member().id == shown[i].id;
  if (same) {
    for (qsizetype i = 0; i < shown.size(); ++i)
      _avatars[i]->set(shown[i]);
  } else {
    for (RoomAvatar* a : _avatars)
      a->deleteLater();
    _avatars.clear();
    for (const BarMember& m : shown) {
      auto* a = new RoomAvatar(m);
      const qint64 id = m.id;
      connect(a, &QAbstractButton::clicked, this, [this, a, id] {
        if (a->member().isMe || !_onThrow) return;
        const auto fn = _onThrow;
        fn(id);
      });
      _row->addWidget(a);
      _avatars << a;
    }
  }
  _scroll->setVisible(!shown.isEmpty());
  const int natural = int(shown.size()) * (int(kFrame) + kAvatarGap);
  _scroll->setFixedWidth(std::min(natural, 5 * (int(kFrame) + kAvatarGap)));
}

QString RoomBar::title() const {
  return _title->text();
}

QString RoomBar::line() const {
  return _line->text();
}

bool RoomBar::avatarsShown() const {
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
QFont chipFont() {
  return ui::roundFont(12, 700);
}
}  // namespace

OpenAllChip::OpenAllChip(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setCount(0);
}

void OpenAllChip::setCount(int count) {
  _count = count;
  setText(home_texts::openAllText(count));
  setAccessibleName(home_texts::openAllLabel(count));
  setFixedSize(sizeHint());
  update();
}

QSize OpenAllChip::sizeHint() const {
  const QFontMetricsF fm(chipFont());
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
  p.drawText(QRectF(12 + 16 + 5, 0, width() - 33, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
