// The host program itself, started as a person's desktop starts it and ended by signals: whenever they come
// (right at launch, or several during the quit) it ends cleanly, as closing its window does, and the app's
// log ends with the line that says so. The leak checker of a sanitized host runs at its end too.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/fake_server.h"
#include "tests/support/spin.h"

namespace {

class HostQuit : public testing::Test {
 protected:
  // Starts the host with a home of its own, against the fake server.
  void launch() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("POND_SERVER"), server.baseUrl());
    // No session bus: the credential store answers at once that there is none, and nothing of the person
    // running the test (their keyring) is reached.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.path() + "/no-bus");
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(POND_HOST_PROGRAM), {});
    ASSERT_TRUE(host.waitForStarted(kSpinTimeoutMs));
  }
  pid_t pid() const { return pid_t(host.processId()); }

  // Whether the host catches SIGTERM yet (its status's SigCgt mask).
  bool catchesTerm() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("SigCgt:"))
        return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
  }

  QStringList logLines() const {
    QDirIterator it(home.path(), {QStringLiteral("app.log")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) return {};
    QFile f(it.next());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                       : QStringList();
  }
  bool started() const { return logLines().filter(QStringLiteral(" I [app] 시작 v")).size() == 1; }

  // Waits (bounded) for the host's end: a normal exit with status 0, all its output on failure.
  void endsCleanly() {
    ASSERT_TRUE(spinUntil([&] { return host.state() == QProcess::NotRunning; }))
        << "the host did not end: " << host.readAll().toStdString();
    const std::string out = host.readAll().toStdString();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << out;
    EXPECT_EQ(host.exitCode(), 0) << out;
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty()) << "no log: " << out;
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" I [app] 종료"))) << lines.last().toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral(" I [app] 시작 v")).size(), 1);
  }

  void TearDown() override {
    if (host.state() != QProcess::NotRunning) {
      host.kill();
      host.waitForFinished(kSpinTimeoutMs);
    }
  }

  FakeServer server;
  QTemporaryDir home;
  QProcess host;
};

}  // namespace

// TERM, INT and HUP, again and again 5 ms apart, once the app runs: the first quits, and the others come
// during the quit and all through the teardown, until the host has ended; they are only noted.
TEST_F(HostQuit, SignalsFiveMsApartEndTheHostCleanly) {
  launch();
  ASSERT_TRUE(spinUntil([&] { return started(); })) << host.readAll().toStdString();
  const int kinds[] = {SIGTERM, SIGINT, SIGHUP};
  const QDeadlineTimer deadline(qint64(kSpinTimeoutMs) * spinScale);
  int sent = 0;
  // Waiting for the end reaps the host, so no signal goes to another process of its number.
  do {
    ASSERT_EQ(::kill(pid(), kinds[sent++ % 3]), 0);
  } while (!host.waitForFinished(5) && !deadline.hasExpired());
  EXPECT_GE(sent, 3);
  endsCleanly();
}

// A signal as soon as the host can take one, while the app still loads and starts: kept, and honoured once
// the event loop runs; the app's start ends before its teardown, so its log has both lines.
TEST_F(HostQuit, ASignalRightAtLaunchEndsTheHostCleanly) {
  launch();
  ASSERT_TRUE(spinUntil([&] { return catchesTerm() || host.state() == QProcess::NotRunning; }, 10'000));
  ASSERT_EQ(::kill(pid(), SIGTERM), 0);
  endsCleanly();
}
