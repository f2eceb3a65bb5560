// A list row that takes the whole tap and shows a soft wash while under the mouse or pressed.
#pragma once

#include <QAbstractButton>

class QPainter;

namespace ui {

// The wash over the whole row: lighter under the mouse, darker while pressed, nothing otherwise.
void paintHoverWash(QPainter& p, const QAbstractButton& row);

}  // namespace ui

// The row itself paints only the wash; its children (non-interactive) draw the content.
class HoverRow : public QAbstractButton {
 public:
  explicit HoverRow(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
