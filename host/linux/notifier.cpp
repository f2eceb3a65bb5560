/*
 * Shows messages through the session bus's notification service or, failing that, a balloon of the
 * tray icon. The first show() starts a single capability query, and messages wait in _waiting
 * until _answered() settles the state and sends them in order. Once settled as markup, plain or
 * none, _service does not change again, and later messages go straight to _send().
 */
#include "host/linux/notifier.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Works in one pass over the original characters, so the "&" of an inserted entity is not escaped
// again.
QString escaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'&')
      out += QStringLiteral("&amp;");
    else if (c == u'<')
      out += QStringLiteral("&lt;");
    else if (c == u'>')
      out += QStringLiteral("&gt;");
    else
      out += c;
  }
  return out;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {
  // Checked once: if no tray exists now, _tray stays null for good and the balloon fallback shows
  // nothing.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    _tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/pondlark/icon/app-256.png")), this);
    _tray->setToolTip(QGuiApplication::applicationDisplayName());
    _tray->show();
  }
}

QDBusMessage DesktopNotifier::notifyCall(const QString& appName, const QString& title, const QString& body,
                                         bool bodyMarkup) {
  // The arguments must keep the order and D-Bus types of Notify, hence 0u for the unsigned id of a
  // notification to replace; 0 replaces none.
  QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  // The summary is plain text by the protocol; only the body may be read as markup.
  m << appName << 0u << QString() << title << (bodyMarkup ? escaped(body) : body) << QStringList()
    << QVariantMap() << kShowMs;
  return m;
}

void DesktopNotifier::show(const QString& title, const QString& body) {
  switch (_service) {
    case Service::unknown:
    case Service::asking:
      // Queued before _ask(), which without a bus settles the state at once and empties the queue.
      // When 20 are waiting, the newest message is dropped, not the oldest.
      if (_waiting.size() < kWaitingMax) _waiting.append({title, body});
      _ask();
      return;
    case Service::markup:
    case Service::plain:
    case Service::none:
      _send(title, body);
      return;
  }
}

void DesktopNotifier::_ask() {
  if (_service != Service::unknown) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    _answered(Service::none);
    return;
  }
  _service = Service::asking;
  // Asked once; the answer says whether the body is read as markup.
  const QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
  // No answer within 3000 ms counts as an error, so the waiting messages go to the tray instead of
  // being held on.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 3000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    // Deleted later because the watcher is still emitting its signal here.
    w->deleteLater();
    const QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError())
      _answered(Service::none);
    else
      _answered(reply.value().contains(QStringLiteral("body-markup")) ? Service::markup : Service::plain);
  });
}

void DesktopNotifier::_answered(Service service) {
  // Set before the loop, because _send() chooses its route by _service.
  _service = service;
  const auto waiting = std::exchange(_waiting, {});
  for (const auto& [title, body] : waiting)
    _send(title, body);
}

void DesktopNotifier::_send(const QString& title, const QString& body) {
  if (_service == Service::markup || _service == Service::plain) {
    // Nobody waits on what the service answers.
    QDBusConnection::sessionBus().asyncCall(
        notifyCall(QGuiApplication::applicationDisplayName(), title, body, _service == Service::markup));
    return;
  }
  // Only the none state gets here, since both callers run _send() after the query is settled.
  if (_tray) _tray->showMessage(title, body, QSystemTrayIcon::Information, kShowMs);
}
