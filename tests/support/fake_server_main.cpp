// The local server alone, for trying the app on this machine: fake_server [port] (default 8787).
// Accounts live in memory; every account that signs up meets the others in one room; saved characters
// are drawn from their records.
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include "app/core/runtime.h"
#include "tests/support/local_server.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool ok = true;
  const quint16 port = argc > 1 ? QString::fromLocal8Bit(argv[1]).toUShort(&ok) : 8787;
  if (!ok) {
    QTextStream(stderr) << "usage: fake_server [port]" << Qt::endl;
    return 2;
  }
  FakeServer server(FakeServer::Transport::plain, port);
  if (!server.listening()) {
    QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << Qt::endl;
    return 1;
  }
  LocalServer local(server);
  local.welcomeRoom = QStringLiteral("연못");
  local.characters().drawWith = &Runtime::system();
  local.characters().nowSec = QDateTime::currentSecsSinceEpoch();
  QObject::connect(&server, &FakeServer::requestReceived, [](const FakeRequest& r) {
    QTextStream(stdout) << r.method << ' ' << r.path << Qt::endl;
  });
  QTextStream(stdout) << "local server on " << server.baseUrl() << Qt::endl;
  return app.exec();
}
