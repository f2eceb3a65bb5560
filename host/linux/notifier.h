// Notifications of the host: a message to the desktop's notification service over the session bus, whose
// body is escaped when that service reads markup, so a chat shows as written; a balloon of the tray icon
// where no such service answers. Neither present: nothing shows.
#pragma once

#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 5000;
  static constexpr int kWaitingMax = 20;  // notifications held while the service is asked what it reads

  explicit DesktopNotifier(QObject* parent = nullptr);
  void show(const QString& title, const QString& body);

  // The call the notification service gets; with bodyMarkup the body's "&", "<" and ">" are escaped.
  static QDBusMessage notifyCall(const QString& appName, const QString& title, const QString& body,
                                 bool bodyMarkup);

 private:
  enum class Service { unknown, asking, markup, plain, none };
  void _ask();
  void _answered(Service service);
  void _send(const QString& title, const QString& body);

  Service _service = Service::unknown;
  QList<std::pair<QString, QString>> _waiting;
  QSystemTrayIcon* _tray = nullptr;
};
