// Notifications of the host: a balloon of the tray icon where the desktop has a tray, else a message to the
// desktop's notification service over the session bus. Neither present: nothing shows.
#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 5000;

  explicit DesktopNotifier(QObject* parent = nullptr);
  void show(const QString& title, const QString& body);

 private:
  QSystemTrayIcon* _tray = nullptr;
};
