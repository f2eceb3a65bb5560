/*
 * Stacks the home screen's controls over the floor view as sibling widgets placed by hand, with no
 * layout object. FloorArea builds them once, and _layout then sets both their geometry and their
 * stacking: view, video layer, hint, emote buttons, chat button, throw button, from bottom to top.
 * Whether the hint shows depends on its text and on the scene having no open item, so setHint and
 * the scene's events both end in _showHint. The round buttons and the count pill paint through a
 * cached pixmap, keyed by what changes their look.
 */
#include "app/screens/home_floor.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"
#include "app/ui/wrap_label.h"

namespace {

constexpr double kEmoteBorder = 1.5;
constexpr double kEmoteIcon = 18;
// The pill's height and also its least width, so a single digit gives a circle.
constexpr double kPillMin = 19;
constexpr int kEdge = 12;  // the controls' distance from the floor's edges
constexpr int kEmoteGap = 8;
constexpr int kActionGap = 8;

// sizeHint measures with this font and _paint draws with it; if the two differed, the text would
// no longer fit the pill.
QFont pillFont() {
  return ui::roundFont(textstyle::smallStrong);
}

}  // namespace

// ---- EmoteButton ----

EmoteButton::EmoteButton(Icon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), _icon(icon) {
  setFixedSize(sizeHint());
  setToolTip(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
}

void EmoteButton::paintEvent(QPaintEvent*) {
  // The pressed state is the one thing _paint reads that changes after construction, so it is the
  // whole key. Any new input of _paint has to join it.
  paper::paintCached(*this, _cache, _cacheKey, QString::number(isDown()), [this](QPainter& p) { _paint(p); });
}

void EmoteButton::_paint(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  // A stroke is centred on its path: half of 1.5 px inward keeps the ring inside the 36 px square.
  const QRectF r =
      QRectF(rect()).adjusted(kEmoteBorder / 2, kEmoteBorder / 2, -kEmoteBorder / 2, -kEmoteBorder / 2);
  p.setPen(QPen(pal::c(pal::faint), kEmoteBorder));
  p.setBrush(isDown() ? pal::c(pal::highlight) : pal::a(pal::card, 0.9));
  p.drawEllipse(r);
  const QPointF c = r.center();
  icons::paint(p, _icon, QRectF(c.x() - kEmoteIcon / 2, c.y() - kEmoteIcon / 2, kEmoteIcon, kEmoteIcon),
               pal::c(pal::muted));
}

// ---- CountPill ----

CountPill::CountPill(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setCount(0);
}

void CountPill::setCount(qint64 count) {
  // The text comes first because sizeHint measures it. An empty text hides the pill, which
  // pillText and the button's mask both go by.
  _text = widgets::badgeText(count, 99);
  setVisible(!_text.isEmpty());
  resize(sizeHint());
  update();
}

QSize CountPill::sizeHint() const {
  const QFontMetricsF fm(pillFont());
  // An advance of 7 px gives 17, raised to the minimum of 19; 20.2 px gives 30.2, rounded up to 31
  // so the text is not cut.
  return QSize(int(std::ceil(std::max(kPillMin, fm.horizontalAdvance(_text) + 10))), int(kPillMin));
}

void CountPill::paintEvent(QPaintEvent*) {
  paper::paintCached(*this, _cache, _cacheKey, _text, [this](QPainter& p) { _paint(p); });
}

void CountPill::_paint(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
  QPainterPath path;
  path.addRoundedRect(r, r.height() / 2, r.height() / 2);
  paper::paintFace(p, path, pal::accent, 0, 1.2);
  p.setFont(pillFont());
  p.setPen(pal::c(pal::white));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, _text);
}

// ---- ChatButton ----

ChatButton::ChatButton(QWidget* parent) : QWidget(parent) {
  _button = new PaperButton(QStringLiteral("채팅"), this);
  _button->setIcon(Icon::chat);
  _pill = new CountPill(this);
  _place();
}

void ChatButton::setUnread(qint64 unread) {
  // The pill first, then _place: the mask is built from the children that are not hidden, and the
  // pill's x depends on its new width.
  _pill->setCount(unread);
  _place();
}

void ChatButton::setAction(std::function<void()> onTap) {
  _button->setAction(std::move(onTap));
}

QString ChatButton::pillText() const {
  // isHidden looks at the pill's own flag, so the answer holds even before the window is shown.
  return _pill->isHidden() ? QString() : _pill->text();
}

QSize ChatButton::sizeHint() const {
  // Room above and to the right for the pill's overhang.
  const QSize b = _button->sizeHint();
  return QSize(b.width() + 8, b.height() + 8);
}

void ChatButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _place();
}

void ChatButton::_place() {
  const QSize b = _button->sizeHint();
  _button->setGeometry(0, 8, b.width(), b.height());
  // The pill is held by its right edge and grows leftwards. With a button 70 px wide and a pill of
  // 19 it starts at 59 and reaches 78, 8 px past the button.
  _pill->move(b.width() + 8 - _pill->width(), 0);
  _pill->raise();
  // Beside the button and its pill the floor takes the taps.
  setMask(childrenRegion());
}

// ---- FloorArea ----

FloorArea::FloorArea(FloorScene& scene, Runtime& runtime, QWidget* parent) : QWidget(parent), _scene(scene) {
  _view = new FloorView(scene, kBottomInset, false, runtime, this);

  TextStyle style;
  style.size = 14;
  style.height = 1.6;
  style.colour = pal::c(pal::muted);
  _hint = new WrapLabel(QString(), style, this);
  _hint->setAlignment(Qt::AlignHCenter);
  _hint->setAttribute(Qt::WA_TransparentForMouseEvents);

  const struct {
    Icon icon;
    QString label;
  } emotes[] = {{Icon::wave, QStringLiteral("손 흔들기")},
                {Icon::jump, QStringLiteral("폴짝")},
                {Icon::heart, QStringLiteral("하트")}};
  for (const auto& e : emotes)
    _emotes << new EmoteButton(e.icon, e.label, this);
  _chat = new ChatButton(this);
  _throw = new PaperButton(QStringLiteral("던지기"), this);
  _throw->setPrimary(true);
  _throw->setIcon(Icon::send);
  // Last among the widgets, since _layout uses the hint, the emotes and both buttons without
  // checking them.
  _layout();
  _sceneChanged = scene.listen([this](const SceneChanged&) { _showHint(); });
}

QString FloorArea::hint() const {
  return _hint->isHidden() ? QString() : _hint->text();
}

void FloorArea::setHint(const QString& hint) {
  // _showHint reads the new text, and the layout follows because the wrapped height may have
  // changed.
  _hint->setText(hint);
  _showHint();
  _layout();
}

void FloorArea::_showHint() {
  const bool shown = !_hint->text().isEmpty() && !_scene.hasOpenItem();
  // Acts only when the wanted state differs from the present one, so scene events that change
  // nothing here cause no show or hide.
  if (shown == _hint->isHidden()) _hint->setVisible(shown);
}

void FloorArea::setVideoLayer(QWidget* layer) {
  // The area owns the layer: setting another deletes the old one, and null just removes it.
  delete _videoLayer;
  _videoLayer = layer;
  if (layer) {
    layer->setParent(this);
    // setParent leaves a widget hidden, so it has to be shown again.
    layer->show();
  }
  _layout();
}

void FloorArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

void FloorArea::_layout() {
  _view->setGeometry(rect());
  if (_videoLayer) {
    _videoLayer->setGeometry(_view->geometry());
    _videoLayer->raise();
  }
  // Centred a little above the middle, kept clear of the sides.
  const int side = 28;
  const int w = std::max(0, width() - 2 * side);
  // The height follows from the wrapping width. For a 40 px hint in a 400 px area the top lands at
  // 180 * 0.9 = 162.
  const int h = _hint->heightForWidth(w);
  // A vertical alignment of -0.1: a tenth of the free space above it moves below it.
  _hint->setGeometry(side, int((height() - h) / 2.0 * 0.9), w, h);
  _hint->raise();
  // Placed one by one, without containers: the gaps between them belong to the floor.
  int y = kEdge;
  // With buttons 36 px high the tops fall at 12, 56 and 100.
  for (EmoteButton* e : _emotes) {
    e->move(kEdge, y);
    e->raise();
    y += e->height() + kEmoteGap;
  }
  // The throw button goes first, as the chat button is placed from its x. With both buttons 36 px
  // high the chat widget is 44 and starts at y 4; its button, 8 px lower, lines up with the throw
  // button at 12.
  const QSize t = _throw->sizeHint();
  _throw->setGeometry(width() - kEdge - t.width(), kEdge, t.width(), t.height());
  const QSize c = _chat->sizeHint();
  // The chat button's pill reaches above it: its own top edge stands that much higher.
  _chat->setGeometry(_throw->x() - kActionGap - c.width(), kEdge + t.height() - c.height(), c.width(),
                     c.height());
  _chat->raise();
  _throw->raise();
}
