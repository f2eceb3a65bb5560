/*
 * Builds the header row and the connection strip under it. State comes in as one HeaderState
 * snapshot, which HomeHeader::set spreads over the status control, badges and dots; tap actions
 * are attached separately. The buttons are kept in a list indexed by the Button enum, so creation
 * order and enum order must agree. Width is handled on resize: the header claims no minimum width,
 * and _fit gives the buttons one common scale from the room that the left part leaves.
 */
#include "app/screens/home_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "app/config/brand.h"
#include "app/core/models.h"
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr double kMarkSide = 33;
constexpr double kMarkTurn = -0.07;  // radians
constexpr int kButtonGap = 2;

// The app's mark, a little turned.
class Mark : public QWidget {
 public:
  Mark() {
    // The turned 33 px square needs about 35.2 px each way, so the 4 px added keep its corners
    // from being cut.
    setFixedSize(int(kMarkSide) + 4, int(kMarkSide) + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Loaded at the first paint and then shared by later ones.
    static const QImage mark(QStringLiteral(":/pondlark/icon/mark.png"));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the origin in the middle the image turns about its own centre. QPainter::rotate wants
    // degrees: -0.07 radians is about -4, a slight turn to the left.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(kMarkTurn * 180 / 3.14159265358979);
    p.drawImage(QRectF(-kMarkSide / 2, -kMarkSide / 2, kMarkSide, kMarkSide), mark);
  }
};

}  // namespace

QString home_texts::historyTooltip(qint64 pending) {
  const QString base = QStringLiteral("받은 것·보낸 것");
  // A count of zero or less leaves the bare text; 3 appends "(전달 대기 3)".
  if (pending <= 0) return base;
  return base + QStringLiteral(" (전달 대기 ") + QString::number(pending) + u')';
}

QString home_texts::statusTooltip(Status s, bool connected) {
  // Only the online status depends on the connection; any other is named the same with or without
  // one.
  if (s == Status::online) return connected ? QStringLiteral("내 상태: 온라인") : QStringLiteral("연결 중…");
  return QStringLiteral("내 상태: ") + models::statusName(s);
}

// ---- HeaderStatus ----

HeaderStatus::HeaderStatus(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  _dot = new StatusDot(false, 7, this);
  _mark = new StatusMark(Status::online, 15, this);
  // Centred once, which is enough because the square's size is fixed.
  _dot->move((width() - _dot->width()) / 2, (height() - _dot->height()) / 2);
  _mark->move((width() - _mark->width()) / 2, (height() - _mark->height()) / 2);
  set(Status::online, false);
}

void HeaderStatus::set(Status status, bool connected) {
  _status = status;
  _connected = connected;
  // showsDot reads _status, so the new status must be stored before this. Exactly one of dot and
  // mark is left visible.
  const bool dot = showsDot();
  _dot->setVisible(dot);
  _dot->setOnline(connected);
  _mark->setVisible(!dot);
  if (!dot) _mark->setStatus(_status);
  setToolTip(home_texts::statusTooltip(_status, connected));
  setAccessibleName(QStringLiteral("내 상태 ") + models::statusName(_status));
}

bool HeaderStatus::showsDot() const {
  return _status == Status::online;
}

void HeaderStatus::paintEvent(QPaintEvent*) {
  // Only the children show; the square is the tap target.
  if (!isDown()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::a(pal::ink, 0.08));
  p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

// ---- HomeHeader ----

HomeHeader::HomeHeader(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(metrics::inset.header);
  row->setSpacing(6);
  _mark = new Mark;
  row->addWidget(_mark);
  _name = ui::plainLabel(brand::kName, ui::roundFont(textstyle::brand), pal::ink);
  row->addWidget(_name);
  _beta = new BetaChip(10.5);
  row->addWidget(_beta, 0, Qt::AlignVCenter);
  _status = new HeaderStatus;
  row->addWidget(_status, 0, Qt::AlignVCenter);
  // Takes up the spare width, keeping the name and status left and the buttons right.
  row->addStretch(1);

  _row = new QWidget;
  auto* buttons = new QHBoxLayout(_row);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(kButtonGap);
  // The entries must stay in the order of the Button enum: _buttons[b] finds a button by position
  // alone.
  const struct {
    Icon icon;
    QString tooltip;
  } specs[kButtons] = {
      {Icon::mail, home_texts::historyTooltip(0)},
      {Icon::people, QStringLiteral("친구")},
      {Icon::door, QStringLiteral("방")},
      {Icon::cast, QStringLiteral("화면 공유 — 라이브(화면·창) 또는 구역 사진")},
      {Icon::brush, QStringLiteral("내 캐릭터")},
      {Icon::monitor, QStringLiteral("바탕화면 모드 — 캐릭터를 바탕화면에 올려요")},
      {Icon::settings, QStringLiteral("설정")},
  };
  for (const auto& s : specs) {
    auto* b = new RoundIconButton(s.icon, s.tooltip);
    buttons->addWidget(b);
    _buttons << b;
  }
  _buttons[history]->setDotColor(pal::chip);
  row->addWidget(_row, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void HomeHeader::set(const HeaderState& st) {
  _status->set(st.status, st.connected);
  RoundIconButton* h = _buttons[history];
  h->setTooltip(home_texts::historyTooltip(st.pending));
  // Unopened items on the floor take precedence: 2 there and 5 unread show 2, while 0 and 5 show
  // 5. The dot for waiting deliveries is set independently, so both can show.
  h->setBadge(st.unopenedHere > 0 ? st.unopenedHere : st.unread);
  h->setDot(st.pending > 0);
  _buttons[friends]->setBadge(st.incoming);
  // Marks a signed-in user whose character version is still 0; signed out, there is no dot.
  _buttons[character]->setDot(st.signedIn && st.charVersion == 0);
  _buttons[settings]->setDot(st.update);
}

void HomeHeader::setAction(Button b, std::function<void()> onTap) {
  // Passed as a copy, since the next line still tests it: an empty function disables the button.
  _buttons[b]->setAction(onTap);
  _buttons[b]->setEnabled(bool(onTap));
}

void HomeHeader::replaceButton(Button b, RoundIconButton* button) {
  RoundIconButton* old = _buttons[b];
  // replaceWidget hands back the old layout item, which the caller must delete; the old button
  // itself stays a child of the row. Only the scale is passed on, so the caller gives the new
  // button its own action and tooltip.
  delete _row->layout()->replaceWidget(old, button);
  button->setScale(_scale);
  _buttons[b] = button;
  // Deferred, so a replacement started from the old button's own click does not destroy it while
  // it is still running.
  old->deleteLater();
  old->hide();
}

void HomeHeader::setStatusAction(std::function<void()> onTap) {
  // Drops the earlier connections, so a second call replaces the action instead of running both.
  disconnect(_status, &QAbstractButton::clicked, nullptr, nullptr);
  connect(_status, &QAbstractButton::clicked, this, [onTap] {
    if (onTap) onTap();
  });
}

QSize HomeHeader::minimumSizeHint() const {
  // With the row's natural minimum the window could not get narrow enough for _fit to have
  // anything to shrink.
  return QSize(0, QWidget::minimumSizeHint().height());
}

void HomeHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _fit();
}

void HomeHeader::_fit() {
  // What the left part takes at its natural size; the buttons share what is left and shrink together.
  const QMargins m = layout()->contentsMargins();
  const int spacing = layout()->spacing();
  // Natural widths from the size hints, not the current ones, so a squeezed label does not distort
  // the result.
  const int left =
      _mark->width() + _name->sizeHint().width() + _beta->sizeHint().width() + _status->width() + 4 * spacing;
  // The gaps between buttons do not scale, so they are taken off both sides of the ratio. If a
  // button's area were 36, the seven would need 252 plus 12 of gaps; a room of 201 then gives 189
  // / 252 = 0.75. The scale stops at a half, even when the room is negative.
  const double full = int(kButtons) * metrics::roundIcon.area + (kButtons - 1) * kButtonGap;
  const double room = width() - m.left() - m.right() - left - spacing;
  const double scale =
      std::clamp((room - (kButtons - 1) * kButtonGap) / (full - (kButtons - 1) * kButtonGap), 0.5, 1.0);
  // While the row fits, the clamp yields exactly 1, so further widening touches no button.
  if (scale == _scale) return;
  _scale = scale;
  for (RoundIconButton* b : _buttons)
    b->setScale(scale);
}

// ---- ConnLine ----

ConnLine::ConnLine(QWidget* parent) : QWidget(parent) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(metrics::inset.band);
  _label = ui::plainLabel(QString(), ui::roundFont(textstyle::caption), pal::danger);
  _label->setWordWrap(true);
  box->addWidget(_label);
}

void ConnLine::setText(const QString& why) {
  // The prefix becomes part of the label, so text() returns it too.
  _label->setText(QStringLiteral("연결 중… ") + why);
}

QString ConnLine::text() const {
  return _label->text();
}

void ConnLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), pal::c(pal::alertFill));
  p.setPen(QPen(pal::a(pal::danger, 0.6), 1));
  // Half-pixel positions centre the 1 px lines on the first and last pixel rows.
  p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
  p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}
