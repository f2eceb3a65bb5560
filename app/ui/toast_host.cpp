/*
 * Keeps the current toast as a message plus a picture of it, and cross-fades that picture with the
 * previous one. Each change goes through _set, which swaps the state, restarts the fade and queues
 * the drawing; _settle does the drawing once, on the queued call or earlier when a paint or a
 * geometry question needs it. _place then sizes the host to hold both pictures. Hiding is a change
 * to no message, so it fades in the same way.
 */
#include "app/ui/toast_host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/gfx/blur.h"
#include "app/gfx/text_layout.h"
#include "app/ui/plain_text.h"
#include "app/ui/tokens.h"

namespace {

constexpr double kPadL = 12, kPadT = 8, kPadR = 10, kPadB = 8, kRadius = 10, kGap = 8;
constexpr double kFont = 12.5, kLineHeight = 1.35, kActionPadX = 6, kActionPadY = 2;
constexpr QRgb kShadow = 0x33000000;
constexpr double kShadowDy = 3, kShadowSigma = 10 * 0.57735 + 0.5;
constexpr int kMargin = 20;  // room for the shadow around the box
// More than kMaxLines lines can hold at the narrowest glyphs: a text past it is never laid out whole.
constexpr qsizetype kLaidOutChars = 800;

}  // namespace

ToastHost::ToastHost(Timers& timers, bool appLevel, int maxWidth, QWidget* parent)
    : QWidget(parent), _timers(timers), _appLevel(appLevel), _maxWidth(maxWidth), _fade(this, 1, [this] {
        update();
        // Hides only when a fade to no message has ended. After a fade between two toasts _msg is
        // set, so the host stays up.
        if (!_fade.running() && _fade.value() >= 1 && !_msg) {
          _old = {};
          hide();
        }
      }) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Lets eventFilter see the parent's resizes, which move the toast.
  if (parent) parent->installEventFilter(this);
  hide();
}

ToastShow ToastHost::showFn() {
  QPointer<ToastHost> self(this);
  return [self](const ToastMsg& msg) {
    if (self) self->showMsg(msg);
  };
}

void ToastHost::claim(ToastSlot& slot) {
  _claims.push_back(slot.claim(showFn()));
}

void ToastHost::showMsg(const ToastMsg& msg) {
  if (!parentWidget()) return;
  _hide.cancel();
  _set(msg);
  _hide = _timers.once(std::max(0, msg.durationMs), [this] { _set(std::nullopt); });
}

void ToastHost::tapAction() {
  if (!_msg || !_msg->hasAction()) return;
  // Copied because _set destroys the message that holds it. It runs last, so a toast shown by the
  // action is not cleared again here.
  const auto handler = _msg->onAction;
  _hide.cancel();
  _set(std::nullopt);
  handler();
}

void ToastHost::_set(std::optional<ToastMsg> msg) {
  // Each message is a new item of the fade, even with the same text; one replaced before it was drawn
  // was never seen, so what fades out stays what was last drawn.
  if (!_stale) _old = _now;
  _msg = std::move(msg);
  _box = _action = {};
  _now = {};
  // Without a message there is nothing to draw: _now stays null and the old picture fades out
  // alone.
  _stale = _msg.has_value();
  setAttribute(Qt::WA_TransparentForMouseEvents, !(_msg && _msg->hasAction()));
  _pressedAction = false;
  _fade.set(0);
  // Three toasts in one turn post one call: the first moves the drawn picture to _old, the next
  // two find _stale set and leave it, and only the third is drawn.
  if (_stale && !_renderPosted) {
    // Drawn once per turn of the event loop: a run of toasts costs what its last one costs.
    _renderPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { _settle(); }, Qt::QueuedConnection);
  }
  _place();
  if (_msg || !_old.isNull()) {
    show();
    raise();
  }
  _fade.to(1, kFadeMs, Ease::linear);
}

void ToastHost::_settle() const {
  // A paint or boxRect may get here before the queued call, which then finds _stale false and
  // returns.
  _renderPosted = false;
  if (!_stale) return;
  _stale = false;
  ++_renders;
  _now = _render(*_msg, _box, _action);
  // The picture's size is known only now, so the host is placed a second time.
  const_cast<ToastHost*>(this)->_place();
}

QPixmap ToastHost::_render(const ToastMsg& msg, QRectF& box, QRectF& action) const {
  const double avail = parentWidget() ? parentWidget()->width() - 2.0 * kSide : _maxWidth;
  // The floors here and at textMax keep the layout widths positive in a very narrow parent.
  const double maxBox = std::max(80.0, std::min<double>(_maxWidth, avail));
  const bool withAction = msg.hasAction();
  TextStyle actionStyle;
  actionStyle.size = kFont;
  actionStyle.weight = 800;
  actionStyle.colour = pal::c(pal::toastAction);
  actionStyle.height = kLineHeight;
  TextLayout actionText;
  double actionW = 0;
  if (withAction) {
    TextOptions one;
    one.maxWidth = maxBox / 2;
    one.maxLines = 1;
    actionText = TextLayout(*msg.action, actionStyle, one);
    actionW = actionText.width() + 2 * kActionPadX;
  }
  TextStyle style;
  style.size = kFont;
  style.colour = pal::c(pal::white);
  style.height = kLineHeight;
  // With a maximum of 340 in a parent 320 wide, maxBox is 288 and the text gets 266; an action 52
  // wide with its padding leaves 206.
  const double textMax = std::max(20.0, maxBox - kPadL - kPadR - (withAction ? kGap + actionW : 0));
  TextOptions wrap;
  wrap.maxWidth = textMax;
  wrap.maxLines = kMaxLines;
  const TextLayout text(plain_text::cut(msg.text, kLaidOutChars), style, wrap);
  const double actionH = withAction ? actionText.height() + 2 * kActionPadY : 0;
  const double innerH = std::max(text.height(), actionH);
  const double w = std::ceil(kPadL + text.width() + (withAction ? kGap + actionW : 0) + kPadR);
  const double h = std::ceil(kPadT + innerH + kPadB);
  box = QRectF(kMargin, kMargin, w, h);

  const double dpr = std::max(1.0, devicePixelRatioF());
  // The pixmap is sized in device pixels and painted in logical ones: a 200 × 40 box with its
  // margins is 240 × 80, or 360 × 120 pixels at a ratio of 1.5.
  QPixmap pm(QSize(int(std::ceil((w + 2 * kMargin) * dpr)), int(std::ceil((h + 2 * kMargin) * dpr))));
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  BlurMask::fillRoundedRect(p, box.translated(0, kShadowDy), kRadius, pal::c(kShadow), kShadowSigma);
  QPainterPath face;
  face.addRoundedRect(box, kRadius, kRadius);
  p.fillPath(face, pal::c(msg.bad ? pal::toastBad : pal::toast));
  text.paint(p, QPointF(box.left() + kPadL, box.top() + kPadT + (innerH - text.height()) / 2));
  if (withAction) {
    // Includes the padding around the words, so the tap area is larger than the text. Without an
    // action it keeps the empty rectangle from _set.
    action = QRectF(box.left() + kPadL + text.width() + kGap, box.top() + kPadT + (innerH - actionH) / 2,
                    actionW, actionH);
    actionText.paint(p, QPointF(action.left() + kActionPadX, action.top() + kActionPadY));
  }
  return pm;
}

void ToastHost::setCorner(int top, int right) {
  _corner = QPoint(top, right);
  _place();
}

void ToastHost::_place() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  const double dprNow = _now.isNull() ? 1 : _now.devicePixelRatio();
  const double dprOld = _old.isNull() ? 1 : _old.devicePixelRatio();
  // Large enough for both pictures, since either may be the wider one during a fade.
  const int w = int(std::max(_now.width() / dprNow, _old.width() / dprOld));
  const int h = int(std::max(_now.height() / dprNow, _old.height() / dprOld));
  // The margin is taken back so that the box, not its shadow, lands on the asked spot. With a
  // parent 1000 wide, w 240 and right 10, x is 770 and the box ends at 770 + 240 - 20 = 990.
  if (_corner)
    setGeometry(parent->width() - _corner->y() - w + kMargin, _corner->x() - kMargin, w, h);
  else
    setGeometry((parent->width() - w) / 2, kTop - kMargin, w, h);
}

QRectF ToastHost::boxRect() const {
  // Must come first: drawing sets _box and can resize the host, and _nowLeft depends on both the
  // picture and the host's width.
  _settle();
  return _box.translated(_nowLeft(), 0);
}

QRectF ToastHost::actionRect() const {
  _settle();
  return _action.translated(_nowLeft(), 0);
}

double ToastHost::_nowLeft() const {
  // Pictures are centred in the host: one 240 wide in a host of 300 starts at 30.
  return _now.isNull() ? 0 : (width() - _now.width() / _now.devicePixelRatio()) / 2;
}

void ToastHost::paintEvent(QPaintEvent*) {
  _settle();
  QPainter p(this);
  const double t = _fade.value();
  auto draw = [&](const QPixmap& pm, double opacity) {
    if (pm.isNull() || opacity <= 0) return;
    p.setOpacity(opacity);
    const double pw = pm.width() / pm.devicePixelRatio();
    p.drawPixmap(QPointF((width() - pw) / 2, 0), pm);
  };
  draw(_old, 1 - t);
  draw(_now, t);
}

void ToastHost::mousePressEvent(QMouseEvent* event) {
  _pressedAction = actionRect().contains(event->position());
  event->accept();
}

void ToastHost::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs press and release both on the action. _set clears the flag, so a press on one
  // toast can't run the action of its successor.
  const bool tap = _pressedAction && actionRect().contains(event->position());
  _pressedAction = false;
  event->accept();
  if (tap) tapAction();
}

bool ToastHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
  return QWidget::eventFilter(watched, event);
}
