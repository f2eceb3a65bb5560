/*
 * Tests how LogShipper picks the part of app.log to send, when it sends it and what it does when
 * an upload fails. Most tests replace the upload with a callback that stores each body in a list,
 * so a test changes the log, ships or advances the fake clock, and then reads that list. The first
 * test goes through Api and a FakeServer instead, to check the request as it arrives. AppLog is
 * shared state that the fixture sets up before the shipper and resets after it.
 */
#include "app/core/log_shipper.h"

#include <gtest/gtest.h>

#include <QTest>
#include <stdexcept>

#include "app/core/api.h"
#include "app/core/applog.h"
#include "app/core/latch.h"
#include "app/core/vault_io.h"
#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace {

class LogShipperTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(capture(AppLog::init(logs, clock, clock)).done());
    shipper = std::make_unique<LogShipper>(LogShipper::Options{.deviceId = "dev-1",
                                                               .os = "Linux 6",
                                                               .upload = [this](Json body) -> QCoro::Task<> {
                                                                 // Stored before the failure check, so bodies counts
                                                                 // failed tries as well as successful ones.
                                                                 bodies.append(body);
                                                                 if (failing)
                                                                   throw std::runtime_error("server down");
                                                                 co_return;
                                                               },
                                                               .user = [this] { return userName; },
                                                               .version = "0.2.73"},
                                           rt.runtime);
  }
  void TearDown() override {
    // The shipper goes first, while the log and the clock it was set up with are still there.
    shipper.reset();
    AppLog::reset();  // before the fixture's clock goes
  }

  // Adds characters to app.log behind the log's back, as another writer would.
  void appendRaw(const QString& text) { logs->appendText(QStringLiteral("app.log"), text); }
  // The fake upload never suspends, so the whole ship() must be done when capture() returns; the
  // result is true for a sent upload and also when there was nothing to send.
  bool ship(const QString& reason, bool onlyNew = false) {
    auto c = capture(shipper->ship(reason, QString(), onlyNew));
    EXPECT_TRUE(c.done());
    return c.get();
  }
  QString lastLog() const { return QString::fromStdString(bodies.last()["log"].get<std::string>()); }

  // Declared first because clock refers into it and the shipper is built on its runtime; members
  // are destroyed in reverse order, so it also goes last.
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  std::shared_ptr<IoVault> logs =
      std::make_shared<IoVault>(TempHome::current().path() + "/Documents/Pondlark/logs");
  QList<Json> bodies;
  bool failing = false;
  QString userName = QStringLiteral("mina");
  std::unique_ptr<LogShipper> shipper;
};

}  // namespace

TEST_F(LogShipperTest, StartupUploadCarriesTheKeysInOrderAndAMaskedTail) {
  FakeServer server;
  server.on("POST", "/api/desk/log", FakeResponse::json(Json::object()));
  Api api(server.baseUrl(), QStringLiteral("tok"), rt.runtime);
  LogShipper viaApi({.deviceId = "dev-1",
                     .os = "Linux 6",
                     .upload = [&api](Json body) { return api.shipLog(std::move(body)); },
                     .user = [] { return QStringLiteral("미나"); },
                     .version = "0.2.73"},
                    rt.runtime);
  // The fixture's shipper is alive too: the one built later is the current one.
  EXPECT_EQ(LogShipper::current(), &viaApi);

  // A line an older writer left unmasked, then lines through the log.
  appendRaw(QStringLiteral("2024-1-1 00:00:00 I [ws] GET /ws?token=s3cret&proto=3 Bearer abc.def\n"));
  AppLog::i(QStringLiteral("[app] 시작"));
  viaApi.start();
  // The request goes to a server over HTTP, so the test waits on the real event loop here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/api/desk/log").size() == 1; }, 5000));

  const Json body = server.requestsTo("/api/desk/log")[0].json();
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it)
    keys.push_back(it.key());
  // The order is not alphabetical ("version" comes before "os"), so the body has to keep its keys
  // as they were inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"deviceId", "version", "os", "user", "reason", "note", "log"}));
  EXPECT_EQ(body["deviceId"], "dev-1");
  EXPECT_EQ(body["version"], "0.2.73");
  EXPECT_EQ(body["os"], "Linux 6");
  EXPECT_EQ(body["user"], "미나");
  EXPECT_EQ(body["reason"], "startup");
  EXPECT_EQ(body["note"], "");
  const QString log = QString::fromStdString(body["log"].get<std::string>());
  EXPECT_TRUE(log.contains(QStringLiteral("token=***&proto=3 Bearer ***"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
  EXPECT_TRUE(log.contains(QStringLiteral("[app] 시작")));
  viaApi.stop();
}

TEST_F(LogShipperTest, TailFollowsWhatWasSent) {
  appendRaw(QString(100'000, u'a'));
  // Without onlyNew the end of the file is sent, cut to kFirstTail characters.
  ASSERT_TRUE(ship("startup"));
  EXPECT_EQ(lastLog().size(), LogShipper::kFirstTail);

  ASSERT_TRUE(ship("periodic", true));
  EXPECT_EQ(bodies.size(), 1) << "nothing new: nothing sent, and that counts as success";

  // More new text than one upload may carry: only its last kMaxTail characters go out, and the
  // position still moves to the end of the file, as the bare "ccc" sent below shows.
  appendRaw(QString(300'000, u'b'));
  ASSERT_TRUE(ship("periodic", true));
  EXPECT_EQ(lastLog(), QString(LogShipper::kMaxTail, u'b'));

  appendRaw(QStringLiteral("ccc"));
  failing = true;
  EXPECT_FALSE(ship("periodic", true));
  failing = false;
  ASSERT_TRUE(ship("periodic", true));
  EXPECT_EQ(lastLog(), QStringLiteral("ccc")) << "a failed upload leaves the position where it was";

  // Replaced from outside by a shorter file: sent from its beginning.
  ASSERT_TRUE(logs->writeText(QStringLiteral("app.log"), QStringLiteral("fresh")));
  ASSERT_TRUE(ship("periodic", true));
  EXPECT_EQ(lastLog(), QStringLiteral("fresh"));
}

TEST_F(LogShipperTest, AfterARotationTheNewFileOrTheRingIsSent) {
  appendRaw(QString(1'048'500, u'x'));
  // appendRaw() bypasses the log's own size count; without this second init the next line would
  // not trigger the rotation.
  ASSERT_TRUE(capture(AppLog::init(logs, clock, clock)).done());  // so the log knows the size
  ASSERT_TRUE(ship("startup"));

  AppLog::i(QString(200, u'y'));  // crosses the limit: app.log moves to app.log.1
  // The "?" tells a missing file from an empty one: app.log must exist and hold nothing.
  ASSERT_EQ(logs->readText(QStringLiteral("app.log")).value_or("?"), QString());
  ASSERT_TRUE(ship("periodic", true));
  EXPECT_EQ(bodies.size(), 2) << "an empty new file does not hold the upload back";
  // With nothing in the new file, the lines AppLog keeps in memory are sent instead, joined by
  // newlines.
  EXPECT_EQ(lastLog(), AppLog::recent().join(u'\n'));

  AppLog::i(QStringLiteral("[app] after"));
  ASSERT_TRUE(ship("periodic", true));
  // Back to reading the file: the text ends with the file's own newline, and the long line already
  // sent from memory is not sent again.
  EXPECT_TRUE(lastLog().endsWith(QStringLiteral("[app] after\n")));
  EXPECT_FALSE(lastLog().contains(QString(200, u'y')));
}

TEST_F(LogShipperTest, StartupRetriesDoubleAndThePeriodicTimerRuns) {
  failing = true;
  appendRaw(QStringLiteral("line\n"));
  shipper->start();
  // The waits between tries are 15, 30, 60, 120 and 240 s, each twice the one before; the sums
  // give 15, 45, 105, 225 and 465.
  const qint64 tries[] = {0, 15, 45, 105, 225, 465};  // seconds since start
  for (size_t i = 0; i < std::size(tries); ++i) {
    // Advances by the difference to the target time, so every entry is reached exactly, whatever
    // the steps before it were.
    clock.advance(tries[i] * 1000 - clock.monoMs());
    EXPECT_EQ(bodies.size(), int(i) + 1) << "try " << i;
    EXPECT_EQ(bodies.last()["reason"], "startup");
  }
  // At 600 s the first periodic upload follows the six start-up tries, which makes seven.
  clock.advance(600'000 - clock.monoMs());
  EXPECT_EQ(bodies.size(), 7);
  EXPECT_EQ(bodies.last()["reason"], "periodic");
  // Another 3600 s holds six ten-minute periods: 7 + 6 = 13.
  clock.advance(3'600'000);
  EXPECT_EQ(bodies.size(), 13) << "no seventh start-up try, one periodic upload every ten minutes";

  shipper->stop();
  EXPECT_EQ(clock.armed(), 0);
}

TEST_F(LogShipperTest, ErrorsGatherIntoOneUploadWhileTheConditionHolds) {
  bool stillDown = true;
  shipper->error(QStringLiteral("연결 거부"), [&] { return stillDown; });
  clock.advance(10'000);
  shipper->error(QStringLiteral("시간 초과"), [&] { return stillDown; });
  shipper->error(QStringLiteral("연결 거부"), [&] { return stillDown; });
  // 10,000 ms have passed since the first error, so this stops 1 ms short of errorDelay. The
  // upload one millisecond later shows that later errors join the first one's wait without
  // restarting it, and that a repeated text appears once in the note.
  clock.advance(shipper->errorDelay - 10'001);
  EXPECT_TRUE(bodies.isEmpty());
  clock.advance(1);
  ASSERT_EQ(bodies.size(), 1);
  EXPECT_EQ(bodies[0]["reason"], "error");
  EXPECT_EQ(bodies[0]["note"], "연결 거부, 시간 초과");

  // The condition is asked when the delay ends, not when the error is reported: it is true here
  // and false by then.
  shipper->error(QStringLiteral("healed"), [&] { return stillDown; });
  stillDown = false;
  clock.advance(shipper->errorDelay);
  EXPECT_EQ(bodies.size(), 1) << "a problem that healed within the delay sends nothing";

  // One error is waiting when stop() runs and one comes after it; twice the delay passes and
  // neither is sent.
  shipper->error(QStringLiteral("late"), {});
  shipper->stop();
  shipper->error(QStringLiteral("later"), {});
  clock.advance(shipper->errorDelay * 2);
  EXPECT_EQ(bodies.size(), 1) << "a stopped shipper sends no error uploads";
  EXPECT_EQ(clock.armed(), 0);

  // stop() ends the timed uploads only: a direct ship() still goes out, with its note.
  ASSERT_TRUE(capture(shipper->ship(QStringLiteral("panic"), QStringLiteral("boom"))).get());
  EXPECT_EQ(bodies.last()["reason"], "panic");
  EXPECT_EQ(bodies.last()["note"], "boom");
  EXPECT_EQ(bodies.last()["user"], "mina");
}

TEST_F(LogShipperTest, AFailingUserCallbackFailsTheUpload) {
  LogShipper broken({.upload = [this](Json b) -> QCoro::Task<> {
                       bodies.append(b);
                       co_return;
                     },
                     .user = []() -> QString { throw std::runtime_error("no session"); }},
                    rt.runtime);
  // The exception from the user callback becomes a false result, and it comes before the upload is
  // called, so no body is stored.
  EXPECT_FALSE(capture(broken.ship(QStringLiteral("periodic"))).get());
  EXPECT_TRUE(bodies.isEmpty());
}

// The shipper may go (the app shutting down) while an upload is on its way: the upload's own
// captures must outlive it.
TEST_F(LogShipperTest, AnUploadOutlivesItsShipper) {
  Latch<bool> reply;
  auto sent = std::make_shared<int>(0);
  auto answered = std::make_shared<int>(0);
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine frame.
  // Destroying the shipper with its options must therefore not destroy the callback while its
  // upload is suspended.
  auto doomed = std::make_unique<LogShipper>(
      LogShipper::Options{.upload = [reply, sent, answered](Json) -> QCoro::Task<> {
        ++*sent;
        co_await reply;
        ++*answered;  // a capture, after the suspension
      }},
      rt.runtime);
  appendRaw(QStringLiteral("line\n"));
  auto upload = capture(doomed->ship(QStringLiteral("panic")));
  ASSERT_EQ(*sent, 1);
  doomed.reset();
  // The lambda holds a copy of the latch, and setting this one resumes it: ++*answered then reads
  // a capture after the shipper has gone.
  reply.set(true);
  ASSERT_TRUE(upload.done());
  EXPECT_EQ(*answered, 1);
}
