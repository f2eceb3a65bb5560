// The paper sheet mesh.
#include "app/scene/sheet.h"

// Not built yet: a sheet stores its card and draws nothing.
Sheet::Sheet(QImage image, int cols, int rows, int, double w, double h)
    : w(w), h(h), image(std::move(image)), cols(cols), rows(rows) {
  faceW = this->image.width() / 2.0;
  texH = this->image.height();
}

QRectF Sheet::render(QPainter&, const SheetPose&) const {
  return {};
}

QImage Sheet::renderSmall(const SheetPose&, double, double, double) const {
  return {};
}

double sheet::_lightOf(double, double, double) {
  return 1;
}
