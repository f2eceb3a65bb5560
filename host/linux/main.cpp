// The Linux host: a desktop program that starts the app through the engine's C interface in its main
// window, the way the Windows host does.
#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "engine/pond_engine.h"
#include "host/linux/engine_link.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pondlark"));
  QApplication::setOrganizationName(QStringLiteral("Pondlark"));

  QWidget window;
  window.setWindowTitle(QStringLiteral("폰드라크"));
  window.resize(480, 816);
  window.setMinimumSize(360, 560);

  std::unique_ptr<EngineLink> link =
      EngineLink::start(pond_engine_api(POND_ENGINE_API_VERSION), &window, QApplication::arguments().mid(1));
  if (!link) {
    std::fprintf(stderr, "pondlark: the app could not be started\n");
    return 1;
  }
  window.show();
  const int code = QApplication::exec();
  link.reset();  // the app goes before the window it lives in
  return code;
}
