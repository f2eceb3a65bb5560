// Whether a compositing manager runs on the display, and word of the moment it goes: the screen's
// _NET_WM_CM_S<n> selection has an owner while one runs, and XFixes reports every change of that owner.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

class CompositorWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // Watches from the start; without an X11 connection it never reports.
  explicit CompositorWatch(QObject* parent = nullptr);
  ~CompositorWatch() override;

  // Asks the X server now.
  static bool present();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 signals:
  // The selection lost its owner: the compositor exited or gave up.
  void lost();

 private:
  uint8_t _eventBase = 0;
  uint32_t _selection = 0;
  uint32_t _window = 0;
};
