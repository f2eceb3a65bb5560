/*
 * Draws a group into its own image, sized to the device pixels it can change, then puts that image
 * on the caller's painter in a single call.
 */
#include "app/gfx/opacity_layer.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "app/gfx/device_space.h"

void OpacityLayer::draw(QPainter& p, const QRectF& bounds, double opacity,
                        const std::function<void(QPainter&)>& paint) {
  // Written as a negation so that a NaN opacity returns here too.
  if (!(opacity > 0)) return;
  opacity = std::min(opacity, 1.0);
  const QRect area = DeviceSpace::touched(p, bounds) & DeviceSpace::writable(p);
  if (area.isEmpty()) return;
  QImage layer = DeviceSpace::blank(area.size());
  {
    QPainter lp(&layer);
    lp.setRenderHints(p.renderHints());
    lp.setFont(p.font());
    // The shift comes after the painter's transform, so device pixel area.topLeft() falls on layer
    // pixel (0, 0).
    lp.setTransform(DeviceSpace::transform(p) * QTransform::fromTranslate(-area.left(), -area.top()));
    lp.setClipRect(bounds);
    paint(lp);
  }
  p.save();
  p.setOpacity(p.opacity() * opacity);
  DeviceSpace::drawImage(p, area.topLeft(), layer);
  p.restore();
}
