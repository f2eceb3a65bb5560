// The region picker: a window over the whole virtual screen showing it frozen and dimmed, on which the user
// drags a rectangle. A selection of at least 40 x 30 pixels is answered; Esc, the right button, a smaller
// selection or closing the window cancels. Without a compositor nothing shows through a window, so the
// picker paints a still of the screen taken as it opens.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "host/win32/host_geometry.h"

class RegionPicker : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kInstruction =
      QStringLiteral("공유할 구역을 마우스로 그려 주세요  (Esc = 취소)");

  // Runs one picker in a nested event loop; none when cancelled or when a picker is already open. The
  // rectangle is in screen pixels.
  static std::optional<IntRect> run();
  // The picker running now, or null.
  static RegionPicker* current();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  RegionPicker();
  IntPoint _screenPoint(const QPointF& local) const;
  QRect _selectionInWindow() const;
  void _end(bool accepted);

  QImage _still;
  QRect _screen;  // the virtual screen, in the picker's own coordinates at its origin
  qreal _scale = 1;
  bool _selecting = false, _done = false, _accepted = false;
  IntPoint _origin, _current;
};
