// The Linux host: a desktop program that starts the app through the engine's C interface in its main
// window, the way the Windows host does, and answers the app's overlay channel with X11.
#include <QApplication>
#include <cstdio>

#include "engine/pond_engine.h"
#include "host/linux/engine_link.h"
#include "host/linux/host_window.h"
#include "host/linux/notifier.h"
#include "host/linux/overlay.h"
#include "host/linux/quit_signals.h"
#include "host/win32/host_geometry.h"

int main(int argc, char** argv) {
  // First of all: a quit asked for while the app still loads is kept for the event loop, not fatal.
  QuitSignals::install();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pondlark"));
  QApplication::setOrganizationName(QStringLiteral("Pondlark"));
  QApplication::setApplicationDisplayName(QStringLiteral("폰드라크"));

  HostWindow window;
  window.setWindowTitle(QStringLiteral("폰드라크"));
  window.move(kWindowOrigin.x, kWindowOrigin.y);
  window.resize(kWindowSize.width, kWindowSize.height);
  window.setMinimumSize(kWindowMinSize.width, kWindowMinSize.height);

  std::unique_ptr<EngineLink> link =
      EngineLink::start(pond_engine_api(POND_ENGINE_API_VERSION), &window, QApplication::arguments().mid(1));
  if (!link) {
    std::fprintf(stderr, "pondlark: the app could not be started\n");
    return 1;
  }
  DesktopNotifier notifier;
  auto overlay = std::make_unique<Overlay>(&window, link.get());
  overlay->notifyCallback = [&notifier](const QString& title, const QString& body) {
    notifier.show(title, body);
  };
  overlay->attach();
  window.show();
  int code = 0;
  {
    QuitSignals quitSignals;
    code = QApplication::exec();
  }
  overlay.reset();
  link.reset();  // the app goes before the window it lives in
  return code;
}
