/*
 * Builds and paints the frame around a user's shared screen. The kind given at construction
 * decides which children exist: a video box for live, a picture box and a size label for region;
 * the others stay null. Callers push a whole state through setLive() or setRegion(), and a call
 * that does not fit the kind does nothing. The title, size and dot are read back from the widgets
 * themselves, with no second copy.
 */
#include "app/screens/share_viewer_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/screens/share_parts.h"
#include "app/ui/icons.h"
#include "app/ui/tokens.h"

namespace {

constexpr double kRadius = 16;

// A round close button with a cross, light on the dark panel and ink on paper.
class CloseButton : public QAbstractButton {
 public:
  CloseButton(QRgb ink, QWidget* parent) : QAbstractButton(parent), _ink(ink) {
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("닫기"));
    setAccessibleName(QStringLiteral("닫기"));
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      // Tinted with the icon's own colour, so hover shows on the dark panel and on paper alike.
      p.setBrush(pal::a(_ink, isDown() ? 0.22 : 0.12));
      p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    icons::paint(p, Icon::close, QRectF(rect()).adjusted(7, 7, -7, -7), pal::c(_ink));
  }

 private:
  QRgb _ink;
};

}  // namespace

// Outside the unnamed namespace because the header forward-declares it for a member; inside, it
// would be a different type.
class ViewerDot : public QWidget {
 public:
  explicit ViewerDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
  void setColour(QRgb c) {
    _colour = c;
    update();
  }
  QRgb colour() const { return _colour; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(_colour));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  QRgb _colour = pal::accent;
};

ShareViewerPanel::ShareViewerPanel(Kind kind, QWidget* parent) : QWidget(parent), _kind(kind) {
  const bool live = kind == Kind::live;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(metrics::inset.panel);
  col->setSpacing(10);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  _dot = new ViewerDot(this);
  head->addWidget(_dot, 0, Qt::AlignVCenter);
  _title = ui::plainLabel(QString(), ui::roundFont(textstyle::heading), live ? pal::white : pal::ink, this);
  _title->setTextInteractionFlags(Qt::NoTextInteraction);
  // An explicit minimum replaces the one the label takes from its text, so a long title can be
  // narrowed instead of widening the panel.
  _title->setMinimumWidth(40);
  head->addWidget(_title, 1, Qt::AlignVCenter);
  if (!live) {
    _size = ui::plainLabel(QString(), ui::roundFont(textstyle::captionMedium), pal::lighter, this);
    head->addWidget(_size, 0, Qt::AlignVCenter);
  }
  _close = new CloseButton(live ? pal::white : pal::ink, this);
  head->addWidget(_close, 0, Qt::AlignVCenter);
  col->addLayout(head);
  if (live) {
    _video = new VideoBox(this);
    _video->setEmptyText(QStringLiteral("지금은 오는 영상이 없어요"));
    col->addWidget(_video);
  } else {
    _picture = new PictureBox(this);
    _picture->setEmptyText(QStringLiteral("지금은 오는 화면이 없어요"));
    col->addWidget(_picture);
  }
}

void ShareViewerPanel::setLive(const LiveState& s) {
  if (!_video) return;
  // Only the colour changes on a live panel; the dot stays shown with or without video.
  _dot->setColour(s.live ? pal::accent : pal::idleDot);
  _dot->show();
  _title->setText(s.title);
  _video->setFrame(s.frame, s.hasRenderer);
}

void ShareViewerPanel::setRegion(const RegionState& s) {
  if (!_picture) return;
  _dot->setColour(pal::accent);
  _dot->setVisible(s.hasFeed);
  _title->setText(s.title);
  _size->setText(s.hasFeed ? QString::number(s.w) + QStringLiteral("×") + QString::number(s.h) : QString());
  _size->setVisible(s.hasFeed);
  // The old picture stays until the new one is in: no blank between two pictures.
  _picture->setPicture(s.picture);
}

QString ShareViewerPanel::title() const {
  return _title->text();
}

QString ShareViewerPanel::sizeText() const {
  // isHidden() reads the label's own flag. isVisible() would also be false while the panel itself
  // is not yet on screen.
  return _size && !_size->isHidden() ? _size->text() : QString();
}

bool ShareViewerPanel::dotShown() const {
  return !_dot->isHidden();
}

QRgb ShareViewerPanel::dotColour() const {
  return _dot->colour();
}

void ShareViewerPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The face stops 4 short at the right and bottom: 1 as on the other sides, and 3 for the shadow,
  // which is the same path moved by 3.
  const QRectF face = QRectF(rect()).adjusted(1, 1, -4, -4);
  QPainterPath path;
  path.addRoundedRect(face, kRadius, kRadius);
  // A hard shadow as the paper controls have, the fill, the ink outline.
  p.setPen(Qt::NoPen);
  p.setBrush(pal::c(pal::ink));
  p.drawPath(path.translated(3, 3));
  // Painted over the shadow, which leaves only its lower right edge in view.
  p.setBrush(pal::c(_kind == Kind::live ? pal::screenDark : pal::card));
  p.setPen(QPen(pal::c(pal::ink), metrics::outline));
  p.drawPath(path);
}
