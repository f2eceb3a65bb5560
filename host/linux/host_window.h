// The host's main window. It is translucent from its creation, because making a shown window translucent
// makes Qt recreate its native window, which the widgets then no longer paint into; in window mode it paints
// itself opaque, and only as the overlay does it leave its pixels clear for the app to draw on.
#pragma once

#include <QWidget>

class HostWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HostWindow(QWidget* parent = nullptr);

  // Clear pixels where the app draws nothing (the overlay), or opaque ones (window mode).
  void setClear(bool clear);
  bool clear() const { return _clear; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool _clear = false;
};
