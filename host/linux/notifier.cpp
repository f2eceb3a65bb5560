#include "host/linux/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QVariantMap>

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  _tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/pondlark/icon/app-256.png")), this);
  _tray->setToolTip(QGuiApplication::applicationDisplayName());
  _tray->show();
}

void DesktopNotifier::show(const QString& title, const QString& body) {
  if (_tray) {
    _tray->showMessage(title, body, QSystemTrayIcon::Information, kShowMs);
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage m = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  m << QGuiApplication::applicationDisplayName() << 0u << QString() << title << body << QStringList()
    << QVariantMap() << kShowMs;
  bus.asyncCall(m);  // nobody waits on what the service answers
}
