// What the benchmarks that run a whole session share: signing in against the fake server, waiting on the
// event loop, and reading the process's memory.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/core/credential_store.h"
#include "app/core/json.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/state/session.h"
#include "bench/support/stall_probe.h"
#include "bench/support/wait.h"

namespace bench_session {

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:"), 0 when it cannot be read.
inline qint64 statusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

inline void spinUntil(const char* waitedFor, const std::function<bool()>& done) {
  bench_wait::until(waitedFor, done);
}

// The process's home and settings inside home, offscreen unless a platform is named: before the
// application is made, so that nothing of the person running it is read or written.
inline void homeIn(const QTemporaryDir& home) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
}

// The plain peer of a page's arrival: the same page fetched and parsed on the UI thread; its longest stall.
inline qint64 plainFetchStall(const QString& url) {
  QNetworkAccessManager nam;
  StallProbe probe;
  QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
  bool parsed = false;
  QObject::connect(reply, &QNetworkReply::finished, [&] {
    const QByteArray bytes = reply->readAll();
    const Json page = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    parsed = page.is_object();
  });
  spinUntil("the plain fetch's page", [&] { return parsed; });
  reply->deleteLater();
  return probe.longest();
}

// A session on the given server, signed in as "mina".
inline QCoro::Task<> signIn(std::shared_ptr<CredentialStore> creds, QString documents, QString server,
                            std::unique_ptr<Session>& out) {
  co_await Prefs::init(creds, Runtime::system().secure);
  SessionSetup setup{Runtime::system(), creds};
  setup.documents = documents;
  setup.defaultServer = server;
  setup.followAppState = false;
  out = co_await Session::create(std::move(setup));
  co_await out->login(QStringLiteral("mina"), QStringLiteral("pw"), false);
}

}  // namespace bench_session
