/*
 * Passes notices of coming pixel changes from painting code to the one PaintWatch registered for
 * that painter on this thread, dropping those for other painters.
 */
#include "app/gfx/paint_watch.h"

#include <QPainter>

#include "app/gfx/device_space.h"

namespace {

struct Watched {
  const QPainter* painter = nullptr;
  PaintWatch* watch = nullptr;
};

thread_local Watched gWatched;

}  // namespace

void PaintWatch::touch(const QPainter& p, const QRectF& bounds) {
  if (gWatched.painter != &p) return;
  const QRect device = DeviceSpace::touched(p, bounds);
  if (!device.isEmpty()) gWatched.watch->touching(device.adjusted(-2, -2, 2, 2));
}

void PaintWatch::touchDevice(const QPainter& p, const QRect& device) {
  if (gWatched.painter == &p && !device.isEmpty()) gWatched.watch->touching(device);
}

void PaintWatch::touchAll(const QPainter& p) {
  if (gWatched.painter == &p) gWatched.watch->touchingAll();
}

PaintWatch::Scope::Scope(const QPainter& p, PaintWatch& watch) {
  gWatched = {&p, &watch};
}

PaintWatch::Scope::~Scope() {
  // Clears the slot instead of restoring an earlier watch, so scopes on one thread must not nest.
  gWatched = {};
}
