#include "app/screens/friends_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/char_avatar.h"
#include "app/ui/icons.h"
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr double kFace = 40, kDot = 9, kMark = 13;
const QString kOnline = QStringLiteral("online");

}  // namespace

QString friends_screen::shownStatus(const QString& sessionStatus, const User& user) {
  const QString s = UserStatus::norm(sessionStatus);
  return s == kOnline ? UserStatus::norm(user.status) : s;
}

UserRow::UserRow(const User& user, const QString& sessionStatus, QWidget* trailing, QWidget* parent)
    : QWidget(parent), _id(user.id), _status(friends_screen::shownStatus(sessionStatus, user)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 5, 0, 5);
  row->setSpacing(12);

  // The face with its badge at the lower right; the badge may stand a little outside the face.
  auto* faceBox = new QWidget(this);
  faceBox->setFixedSize(int(kFace) + 2, int(kFace) + 2);
  auto* face = new CharAvatar(user.id, user.charVersion, kFace, std::nullopt, faceBox);
  face->move(0, 0);
  if (user.online.has_value()) {
    if (_status == kOnline) {
      _badge = Badge::dot;
      _dotLit = *user.online;
      auto* dot = new StatusDot(_dotLit, kDot, faceBox);
      const QSize s = dot->sizeHint();
      dot->move(faceBox->width() - s.width(), faceBox->height() - s.height());
    } else {
      _badge = Badge::mark;
      auto* mark = new StatusMark(_status, kMark, faceBox);
      const QSize s = mark->sizeHint();
      mark->move(faceBox->width() - s.width(), faceBox->height() - s.height());
    }
  }
  row->addWidget(faceBox, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(0);
  TextStyle style;
  style.size = 15;
  style.weight = 700;
  style.colour = pal::c(pal::ink);
  _name = new TextBlock(user.displayName(), style, this);
  _name->setMaxLines(1);
  _name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  _tag = new StatusTag(_status, 11.5, this);
  nameRow->addWidget(_name, 0, Qt::AlignVCenter);
  nameRow->addWidget(_tag, 0, Qt::AlignVCenter);
  nameRow->addStretch(1);
  texts->addLayout(nameRow);
  QString sub = QStringLiteral("@") + user.username;
  if (user.online.value_or(false)) sub += QStringLiteral(" · 접속 중");
  _sub = ui::plainLabel(sub, ui::roundFont(12), pal::muted, this);
  _sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(_sub);
  row->addLayout(texts, 1);
  if (trailing) {
    trailing->setParent(this);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  }
}

QString UserRow::nameText() const {
  return _name->text();
}

QString UserRow::subText() const {
  return _sub->text();
}

// ---- MoreButton ----

MoreButton::MoreButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize MoreButton::sizeHint() const {
  return QSize(36, 36);
}

void MoreButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (underMouse() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, isDown() ? 0.1 : 0.05));
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
  }
  icons::paint(p, Icon::moreHoriz, QRectF(rect()).adjusted(8, 8, -8, -8), pal::c(pal::ink));
}
