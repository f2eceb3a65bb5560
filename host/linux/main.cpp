// Starts the app on a Linux desktop.
#include <QApplication>
#include <QWidget>

#include "app/config/fonts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pondlark"));
  QApplication::setOrganizationName(QStringLiteral("Pondlark"));
  fonts::registerRound();

  QWidget window;
  window.setWindowTitle(QStringLiteral("Pondlark"));
  window.resize(420, 720);
  window.show();
  return app.exec();
}
