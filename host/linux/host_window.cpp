/*
 * Fills the exposed area with the palette's window colour, or paints nothing in clear mode so that
 * the translucent pixels stay see-through.
 */
#include "host/linux/host_window.h"

#include <QPaintEvent>
#include <QPainter>

HostWindow::HostWindow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void HostWindow::setClear(bool clear) {
  if (_clear == clear) return;
  _clear = clear;
  update();
}

void HostWindow::paintEvent(QPaintEvent* event) {
  if (_clear) return;
  QPainter p(this);
  p.fillRect(event->rect(), palette().color(QPalette::Window));
}
