#include "app/ui/draw_canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabletEvent>
#include <QTouchEvent>
#include <cmath>

#include "app/ui/overlay_host.h"
#include "app/ui/tokens.h"

namespace {

constexpr double kRadius = 12;
constexpr double kChecker = 12;  // view pixels, whatever the scale
constexpr QRgb kCheckerInk = 0x1A3B3A36;
constexpr QRgb kOnionOnDark = 0xFFEDEAE3;
constexpr double kOnionDark = 0.45, kOnionLight = 0.3;
constexpr double kGround = 0.9375;  // of the height: where the feet stand
constexpr double kDash = 3.6, kDashWidth = 1.2;
constexpr QRgb kGroundOnDark = 0x66FFFFFF;
constexpr QRgb kGroundOnLight = 0x593B3A36;

bool isPointerEvent(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

}  // namespace

double draw_pad::luminance(const QColor& colour) {
  const QColor c = colour.toRgb();
  const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

bool draw_pad::isDarkBg(const std::optional<QColor>& bg) {
  return bg && luminance(*bg) < 0.18;
}

DrawCanvas::DrawCanvas(std::shared_ptr<LayerDoc> doc, QWidget* parent)
    : QWidget(parent), _doc(std::move(doc)) {
  Q_ASSERT(_doc);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setCursor(Qt::CrossCursor);
  connect(_doc.get(), &LayerDoc::changed, this, [this] { _onDoc(); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) _lost();
  });
}

DrawCanvas::~DrawCanvas() {
  // Going away mid-stroke: what was drawn so far is kept.
  _lost();
}

void DrawCanvas::setPaper(const QColor& paper) {
  if (paper == _paper) return;
  _paper = paper;
  _underChecked = false;
  update();
}

void DrawCanvas::setTransparent(bool transparent) {
  if (transparent == _transparent) return;
  _transparent = transparent;
  _underChecked = false;
  update();
}

double DrawCanvas::scale() const {
  return _doc->width() > 0 ? width() / _doc->width() : 1;
}

QPointF DrawCanvas::toCanvas(QPointF viewPos) const {
  const double s = scale();
  return {viewPos.x() / s, viewPos.y() / s};
}

int DrawCanvas::heightForWidth(int width) const {
  // A layout may offer more width than a fixed-width canvas takes.
  width = std::min(width, maximumWidth());
  if (_doc->width() <= 0) return width;
  return int(std::lround(width * _doc->height() / _doc->width()));
}

QSize DrawCanvas::sizeHint() const {
  constexpr int kWidth = 260;
  return {kWidth, heightForWidth(kWidth)};
}

// ---- pointers ----

void DrawCanvas::_down(QPointF viewPos) {
  if (!_pointerDown) {
    _pointerDown = true;
    // Sees every pointer event while ours is down: one that goes elsewhere means the grab is gone.
    qApp->installEventFilter(this);
  }
  // A refusal (hidden layer, a full drawing) is the document's to tell; later moves do nothing.
  _doc->begin(toCanvas(viewPos));
}

void DrawCanvas::_move(QPointF viewPos) {
  if (_pointerDown) _doc->extend(toCanvas(viewPos));
}

void DrawCanvas::_up() {
  if (!_pointerDown) return;
  _pointerDown = false;
  qApp->removeEventFilter(this);
  _doc->end();
}

void DrawCanvas::_lost() {
  _up();
}

void DrawCanvas::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Another button while one is held is the same pointer: its stroke goes on.
  if (event->buttons() & ~event->button()) return;
  _down(event->position());
}

void DrawCanvas::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (event->buttons() != Qt::NoButton) _move(event->position());
}

void DrawCanvas::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->buttons() == Qt::NoButton) _up();
}

void DrawCanvas::tabletEvent(QTabletEvent* event) {
  event->accept();
  switch (event->type()) {
    case QEvent::TabletPress:
      if (!(event->buttons() & ~event->button())) _down(event->position());
      break;
    case QEvent::TabletMove:
      if (event->buttons() != Qt::NoButton) _move(event->position());
      break;
    case QEvent::TabletRelease:
      if (event->buttons() == Qt::NoButton) _up();
      break;
    default:
      break;
  }
}

// Each finger that goes down starts a stroke in place of the one running; any finger moving extends
// it; the first one lifted ends it.
void DrawCanvas::_touch(QTouchEvent* event) {
  for (const QEventPoint& pt : event->points()) {
    switch (pt.state()) {
      case QEventPoint::Pressed:
        _down(pt.position());
        break;
      case QEventPoint::Updated:
        _move(pt.position());
        break;
      case QEventPoint::Released:
        _up();
        break;
      default:
        break;
    }
  }
}

bool DrawCanvas::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      _touch(static_cast<QTouchEvent*>(event));
      event->accept();
      return true;
    case QEvent::TouchCancel:
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
    case QEvent::UngrabMouse:
    case QEvent::TabletLeaveProximity:
      _lost();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool DrawCanvas::eventFilter(QObject* watched, QEvent* event) {
  if (_pointerDown && watched != this && watched->isWidgetType() && isPointerEvent(event->type())) {
    // The pointer's events go to another widget: a popup or a grab took them, and our release
    // will not come.
    _lost();
  }
  return QWidget::eventFilter(watched, event);
}

void DrawCanvas::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _watchHost();
}

void DrawCanvas::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _lost();
}

void DrawCanvas::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && !isEnabled()) _lost();
  if (event->type() == QEvent::ParentChange) _watchHost();
}

// A sheet, dialog or menu opening over the page takes the pointer from the canvas.
void DrawCanvas::_watchHost() {
  OverlayHost* host = OverlayHost::of(this);
  if (host == _host) return;
  disconnect(_hostWatch);
  _host = host;
  if (!host) return;
  // Only an opening counts: the canvas may itself lie on a sheet, and another popup closing takes nothing.
  _popups = host->popupCount();
  _hostWatch = connect(host, &OverlayHost::popupCountChanged, this, [this](int count) {
    const bool opened = count > _popups;
    _popups = count;
    if (opened) _lost();
  });
}

// ---- painting ----

void DrawCanvas::_onDoc() {
  const QRect dirty = _doc->strokeDirty();
  if (dirty.isEmpty()) {
    _underChecked = false;
    update();
    return;
  }
  // Only the stroke moved: repaint what it touched, with a pixel of the filter's reach around it.
  const double s = scale();
  const QRectF view(dirty.x() * s, dirty.y() * s, dirty.width() * s, dirty.height() * s);
  update(view.adjusted(-2, -2, 2, 2).toAlignedRect() & rect());
}

void DrawCanvas::_paintUnder(QPainter& p) {
  const QRectF box(rect());
  const std::optional<QColor>& bg = _doc->bg();
  if (bg) {
    p.fillRect(box, *bg);
  } else if (_transparent) {
    p.fillRect(box, Qt::white);
    const QColor ink = pal::c(kCheckerInk);
    for (int row = 0; row * kChecker < height(); ++row)
      for (double x = (row % 2) * kChecker; x < width(); x += 2 * kChecker)
        p.fillRect(QRectF(x, row * kChecker, kChecker, kChecker), ink);
  } else {
    p.fillRect(box, _paper);
  }

  const QStringList& frames = _doc->frames();
  if (frames.size() < 2) return;
  QString onion;
  for (const QString& f : frames)
    if (f != _doc->frame()) {
      onion = f;
      break;
    }
  const bool dark = draw_pad::isDarkBg(bg);
  const double s = scale();
  const qreal dpr = p.device()->devicePixelRatioF();
  QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter q(&layer);
    q.scale(s, s);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.drawImage(_doc->bounds(), _doc->frameImage(onion));
    if (dark) {
      q.resetTransform();
      q.setCompositionMode(QPainter::CompositionMode_SourceIn);
      q.fillRect(box, pal::c(kOnionOnDark));
    }
  }
  p.save();
  p.setOpacity(dark ? kOnionDark : kOnionLight);
  p.drawImage(QPointF(0, 0), layer);
  p.restore();

  QPen pen(pal::c(dark ? kGroundOnDark : kGroundOnLight), kDashWidth, Qt::CustomDashLine, Qt::FlatCap);
  pen.setDashPattern({kDash / kDashWidth, kDash / kDashWidth});
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(pen);
  const double y = kGround * _doc->height() * s;
  p.drawLine(QPointF(0, y), QPointF(width(), y));
  p.restore();
}

const QImage& DrawCanvas::_under() {
  // While only the stroke moves, nothing under it can have changed.
  if (_underChecked && !_underImage.isNull() && _underKey.size == size() &&
      _underKey.dpr == devicePixelRatioF())
    return _underImage;
  _underChecked = true;
  UnderKey key;
  key.size = size();
  key.dpr = devicePixelRatioF();
  if (_doc->bg()) key.bg = _doc->bg()->rgba();
  key.paper = _paper.rgba();
  key.transparent = _transparent;
  if (_doc->frames().size() >= 2) {
    for (const QString& f : _doc->frames())
      if (f != _doc->frame()) {
        key.onion = f;
        break;
      }
    key.onionImage = _doc->frameImage(key.onion).cacheKey();
  }
  if (_underImage.isNull() || !(key == _underKey)) {
    _underImage = QImage(size() * key.dpr, QImage::Format_ARGB32_Premultiplied);
    _underImage.setDevicePixelRatio(key.dpr);
    QPainter p(&_underImage);
    _paintUnder(p);
    _underKey = key;
  }
  return _underImage;
}

void DrawCanvas::paintEvent(QPaintEvent* event) {
  if (width() <= 0 || height() <= 0) return;
  const QRect dirty = event->rect();
  QPainter p(this);
  // Away from the rounded corners and the outline a plain rectangle clip does: the region of a stroke
  // point costs no path.
  const QRect inner = rect().adjusted(3, 3, -3, -3);
  const bool clear = inner.adjusted(int(kRadius), 0, -int(kRadius), 0).contains(dirty) ||
                     inner.adjusted(0, int(kRadius), 0, -int(kRadius)).contains(dirty);
  QPainterPath frame;
  if (!clear) {
    frame.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(frame);
  }
  const QImage& under = _under();
  const qreal dpr = under.devicePixelRatio();
  p.drawImage(QRectF(dirty), under,
              QRectF(dirty.x() * dpr, dirty.y() * dpr, dirty.width() * dpr, dirty.height() * dpr));
  // The frame's picture, scaled with a smooth filter; the document keeps it current.
  const double s = scale();
  p.setTransform(QTransform::fromScale(s, s));
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(_doc->bounds(), _doc->frameImage(_doc->frame()));
  if (!clear) {
    p.resetTransform();
    p.setClipping(false);
    p.setPen(QPen(pal::c(pal::ink), metrics::outline));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
  }
}
