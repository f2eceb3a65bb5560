// How much of a note's text reaches the screen where the note stands.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdlib>

// The share of the ink of w's text that shows at w's width, against the same text laid out on a row
// wide enough for all of it on one line: about 1 when every line fits, well below when lines run past
// w's edges and are cut.
inline double shownInkShare(QWidget* w) {
  const auto ink = [](const QImage& image) {
    const QRgb ground = image.pixel(0, 0);
    qint64 n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 48) ++n;
    return n;
  };
  const QRect was = w->geometry();
  const qint64 shown = ink(w->grab().toImage());
  w->resize(4000, was.height());
  const qint64 whole = ink(w->grab().toImage());
  w->setGeometry(was);
  return whole > 0 ? double(shown) / double(whole) : 0;
}
