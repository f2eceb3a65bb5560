/*
 * Places one page in the window, either over all of it or in a framed column with a shadow.
 * geometryFor decides which from the window's size and the desktop flag, and both layout and
 * painting ask it again, so no rectangle is stored that could go stale. The shell paints
 * background and shadow beneath the page, while a separate child widget paints border and corners
 * above it.
 */
#include "app/ui/phone_column.h"

#include <QPainter>
#include <QPainterPath>

#include "app/gfx/blur.h"
#include "app/ui/tokens.h"

namespace {

constexpr int kBorder = 2;
constexpr double kRadius = 12;
constexpr QRgb kShadow = 0x22000000;
constexpr double kShadowBlur = 24;

double sigmaOf(double blur) {
  // A blur of 24 gives 24 * 0.57735 + 0.5, about 14.36; none gives 0, without the added half.
  return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// The border and the page's rounded corners, painted over the page.
class ColumnFrame : public QWidget {
 public:
  explicit ColumnFrame(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setRadius(double r) {
    _radius = r;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(rect());
    QPainterPath corners;
    corners.addRect(outer);
    QPainterPath inner;
    inner.addRoundedRect(outer.adjusted(kBorder, kBorder, -kBorder, -kBorder),
                         std::max(0.0, _radius - kBorder), std::max(0.0, _radius - kBorder));
    // Covers the page's square corners with the background colour; at radius 12 the inner edge is
    // rounded by 10.
    p.fillPath(corners.subtracted(inner), pal::c(pal::page));
    QPainterPath ring;
    // The pen is centred on the path: inset by 1, its 2 px stay inside the widget.
    ring.addRoundedRect(outer.adjusted(kBorder / 2.0, kBorder / 2.0, -kBorder / 2.0, -kBorder / 2.0), _radius,
                        _radius);
    p.setPen(QPen(pal::c(pal::ink), kBorder));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
  }

 private:
  double _radius = 0;
};

}  // namespace

PhoneColumn::PhoneColumn(QWidget* page, QWidget* parent) : QWidget(parent), _frame(new ColumnFrame(this)) {
  setAutoFillBackground(false);
  setPage(page);
}

ColumnGeometry PhoneColumn::geometryFor(const QSize& window, bool desktop) {
  const int W = window.width(), H = window.height();
  const bool wide = W > kWideAbove, tall = H > kTallAbove;
  if (desktop || (!wide && !tall)) return ColumnGeometry{QRect(0, 0, W, H), 0, false};
  const int w = wide ? kWidth : W;
  const int h = tall ? kHeight : H;
  // 1000 x 700 is only wide: 480 x 700 at (260, 0), square. 500 x 900 is only tall: 500 x 816 at
  // (0, 42), radius 12.
  return ColumnGeometry{QRect((W - w) / 2, (H - h) / 2, w, h), wide ? 0 : kRadius, true};
}

void PhoneColumn::setPage(QWidget* page) {
  if (_page == page) return;
  if (_page) _page->deleteLater();
  _page = page;
  if (page) {
    page->setParent(this);
    page->show();
  }
  _layout();
}

void PhoneColumn::setDesktop(bool desktop) {
  if (desktop == _desktop) return;
  _desktop = desktop;
  _layout();
  update();
}

void PhoneColumn::_layout() {
  const ColumnGeometry g = column();
  if (_page) _page->setGeometry(g.framed ? g.rect.adjusted(kBorder, kBorder, -kBorder, -kBorder) : g.rect);
  _frame->setVisible(g.framed);
  if (g.framed) {
    _frame->setGeometry(g.rect);
    static_cast<ColumnFrame*>(_frame)->setRadius(g.radius);
    // A page set later is stacked above the frame, which must lie over its corners.
    _frame->raise();
  }
}

void PhoneColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

void PhoneColumn::paintEvent(QPaintEvent*) {
  const ColumnGeometry g = column();
  if (!g.framed) return;
  QPainter p(this);
  p.fillRect(rect(), pal::c(pal::page));
  p.setRenderHint(QPainter::Antialiasing);
  BlurMask::fillRoundedRect(p, QRectF(g.rect), g.radius, pal::c(kShadow), sigmaOf(kShadowBlur));
}
