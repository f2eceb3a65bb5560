#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/vault_io.h"
#include "tests/support/capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_home.h"

namespace {

class AppLogTest : public testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override {
    AppLog::reset();  // before the fixture's clock goes
  }

  void open() { open(clock); }
  void open(Timers& timers) {
    auto c = capture(AppLog::init(logs, clock, timers));
    ASSERT_TRUE(c.done());
  }

  QString file(const QString& name = "app.log") const {
    QFile f(dir + "/" + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
  }

  void prefill(qsizetype chars) {
    QDir().mkpath(dir);
    QFile f(dir + "/app.log");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray line = QByteArray(99, 'x') + '\n';
    for (qsizetype n = 0; n < chars / 100; ++n)
      f.write(line);
    f.write(QByteArray(chars % 100, 'y'));
  }

  static qsizetype lineCount(const QString& text, const QString& needle) { return text.count(needle); }

  FakeClock clock;
  QString dir = TempHome::current().path() + "/Documents/Pondlark/logs";
  std::shared_ptr<IoVault> logs = std::make_shared<IoVault>(dir);
};

// Timers on the fake clock that, as QTimer does, never fire what another thread armed.
class OwnThreadTimers final : public Timers {
 public:
  explicit OwnThreadTimers(FakeClock& clock) : _clock(clock) {}
  TimerHandle once(qint64 ms, std::function<void()> fn) override {
    return _here() ? _clock.once(ms, std::move(fn)) : TimerHandle();
  }
  TimerHandle every(qint64 ms, std::function<void()> fn) override {
    return _here() ? _clock.every(ms, std::move(fn)) : TimerHandle();
  }
  int armed() const override { return _clock.armed(); }
  std::atomic<int> elsewhere{0};

 private:
  bool _here() {
    if (QThread::currentThread() == _thread) return true;
    ++elsewhere;
    return false;
  }
  FakeClock& _clock;
  QThread* const _thread = QThread::currentThread();
};

// Lines come from worker threads too; the log's files and timer stay on the thread that opened it.
class AppLogThreadTest : public AppLogTest {
 protected:
  void SetUp() override {
    AppLog::close();
    open(timers);
  }
  static void onWorker(const std::function<void()>& fn) { std::thread(fn).join(); }
  OwnThreadTimers timers{clock};
};

}  // namespace

TEST(AppLogRedact, MasksWholeSecrets) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // key=value, as in a query or a form.
      {"GET /x?token=abc+/def==&v=2 done", "GET /x?token=***&v=2 done"},
      {"ws token=a.b-c_d end", "ws token=***"},
      // An unquoted value runs to the end of its field, blanks included.
      {"login password=SEC RET", "login password=***"},
      {"q?password=SEC RET &next=1", "q?password=*** &next=1"},
      {R"(url "wss://h/api/ws?token=zz" ok)", R"(url "wss://h/api/ws?token=***" ok)"},
      {"login password=hunter2&next=1", "login password=***&next=1"},
      {"PASSWORD = 'two words' ok", "PASSWORD = '***' ok"},
      {"?access_token=x1&refresh_token=y2", "?access_token=***&refresh_token=***"},
      // Inside an encoded query, where "=" is %3D and "&" is %26.
      {"next=%2Fhome%3Ftoken%3Dabc%26v%3D2 end", "next=%2Fhome%3Ftoken%3D***%26v%3D2 end"},
      {"q=password%3dp%40ss", "q=password%3d***"},
      // key: value, as in a header.
      {"token:abc rest", "token:***"},
      {"X-Auth-Token: abc.def, next", "X-Auth-Token: ***, next"},
      // JSON, with any case and any key that ends in one of the two.
      {R"({"user":"mina", "password" :  "p\"a\\ss", "x":1})", R"({"user":"mina", "password":"***", "x":1})"},
      {R"({"token":"t+/=","user":{}})", R"({"token":"***","user":{}})"},
      {R"({"password":""})", R"({"password":"***"})"},
      {R"({"Password":"x","ACCESS_TOKEN":"y","refreshToken":"z"})",
       R"({"Password":"***","ACCESS_TOKEN":"***","refreshToken":"***"})"},
      {R"({"token": 12345, "n": 1})", R"({"token":***, "n": 1})"},
      {R"({"password":"cut short)", R"({"password":"***)"},
      // Whatever the value's type: a list or an object goes whole, brackets inside its texts included.
      {R"({"token":["S"]})", R"({"token":***})"},
      {R"({"token":{"a":"S]}","b":[1,["x"]]},"n":1})", R"({"token":***,"n":1})"},
      {R"({"password": true, "token":null})", R"({"password":***, "token":***})"},
      {R"({"token":["cut short)", R"({"token":***)"},
      {R"("{"token":["S","]"],"n":1}")", R"("{"token":***,"n":1}")"},
      // Any key that holds one of the two.
      {R"({"password_confirm":"S","tokenHash":"T","my_passwords":["U"]})",
       R"({"password_confirm":"***","tokenHash":"***","my_passwords":***})"},
      // As the log writes them: line breaks escaped around the colon and between a bearer and its secret.
      {R"({"password":\n  "S"})", R"({"password":"***"})"},
      {R"(Bearer\n\tabc.def)", "Bearer ***"},
      {R"(token=abc\nnext line)", R"(token=***\nnext line)"},
      // Single quotes.
      {R"({'password': 'x y', 'token': 'z\'q'})", R"({'password':'***', 'token':'***'})"},
      // JSON escaped inside a string, with escaped quotes and backslashes of the value itself.
      {R"(body "{\"password\":\"se\\\"cr\\\\\"}" sent)", R"(body "{\"password\":\"***\"}" sent)"},
      {R"("{\"token\":\"abc\",\"user\":\"mina\"}")", R"("{\"token\":\"***\",\"user\":\"mina\"}")"},
      {R"("{\\\"token\\\":\\\"abc\\\"}")", R"("{\\\"token\\\":\\\"***\\\"}")"},
      // Bearer credentials, in any case (the scheme is case-insensitive and its credential a secret).
      {"Authorization: Bearer eyJ.a-b_c+d/e== next", "Authorization: Bearer *** next"},
      {"Bearer\n  abc.def", "Bearer ***"},
      {"authorization: bearer abc123", "authorization: bearer ***"},
      {"a Bearer of news", "a Bearer *** news"},
      // Neither key, or the key's name as a value.
      {"no secrets here, 비밀 없음", "no secrets here, 비밀 없음"},
      {R"({"kind":"token","note":"token"})", R"({"kind":"token","note":"token"})"},
      {"[ws] token refreshed", "[ws] token refreshed"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(applog::redact(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(AppLogTest, LinesAreStampedMaskedAndAppendedInOneBatch) {
  AppLog::i("[ws] connect token=abc+/d= &x");
  AppLog::e("[api] Authorization: Bearer QWxh+/dd==");
  AppLog::i(R"([auth] body {"username":"mina","password":"se\"cret"})");
  clock.advance(AppLog::kBatchMs - 1);
  EXPECT_EQ(file(), "<missing>");
  clock.advance(1);

  const QString stamp = QDateTime::fromMSecsSinceEpoch(clock.nowMs()).toString("yyyy-MM-dd HH:mm:ss");
  const QString expected = stamp + " I [ws] connect token=*** &x\n" + stamp +
                           " E [api] Authorization: Bearer ***\n" + stamp +
                           R"( I [auth] body {"username":"mina","password":"***"})" + "\n";
  EXPECT_EQ(file(), expected);
  EXPECT_EQ(AppLog::recent().mid(AppLog::recent().size() - 3).join("\n") + "\n", expected);
  EXPECT_EQ(clock.armed(), 0);
}

// A value from outside (a server's, a user's) can neither start a line of its own, nor hide what
// follows, nor swell the log: every text is escaped and bounded where the log writes it, and masking
// still reads the escaped text.
TEST_F(AppLogTest, EveryLineIsOneEscapedBoundedLine) {
  struct Case {
    QString in;
    QString out;  // the line after its time stamp and level
  };
  const QString huge = "[app] 받음 kind=" + QString(100'000, u'k');
  const Case cases[] = {
      {"[app] 받음 kind=note\n2024-01-01 00:00:00 E [auth] forged",
       R"([app] 받음 kind=note\n2024-01-01 00:00:00 E [auth] forged)"},
      {QString("[x] a\rb\tc") + QChar(0x1b) + "[2J" + QChar(0x7f) + QChar(0x85) + QChar(0x2028) + "d",
       R"([x] a\rb\tc\u001b[2J\u007f\u0085\u2028d)"},
      {QString("[x] name=") + QChar(0x202e) + "gnp.exe" + QChar(0x2066) + "!",
       R"([x] name=\u202egnp.exe\u2066!)"},
      {"[x] 한글 그대로 \\ \" '", "[x] 한글 그대로 \\ \" '"},
      {R"([auth] body {"password":)" + QString("\n  \"S\"}"), R"([auth] body {"password":"***"})"},
      {"[api] Bearer\n abc.def", "[api] Bearer ***"},
      {"[x] token=abc\ndef", R"([x] token=***\ndef)"},
      {huge, huge.left(AppLog::kLineMax) + QStringLiteral("…(+%1)").arg(huge.size() - AppLog::kLineMax)},
      {"[x] " + QString(AppLog::kLineMax - 5, u'a') + QString::fromUtf8("😀") + "tail",
       "[x] " + QString(AppLog::kLineMax - 5, u'a') + QStringLiteral("…(+6)")},
  };
  for (const Case& c : cases) {
    AppLog::i(c.in);
    clock.advance(AppLog::kBatchMs);
    const QString line = AppLog::recent().last();
    EXPECT_EQ(line.mid(line.indexOf(" I ") + 3), c.out) << c.in.left(80).toStdString();
    EXPECT_TRUE(file().endsWith(line + "\n"));
  }
  EXPECT_EQ(file().count(u'\n'), qsizetype(std::size(cases)));
  EXPECT_LT(file().size(), qsizetype(std::size(cases)) * (AppLog::kLineMax + 40));
}

TEST_F(AppLogTest, FlushAndLogTextWriteWhatIsBuffered) {
  AppLog::i("[app] one");
  EXPECT_EQ(file(), "<missing>");
  auto f = capture(AppLog::flush());
  EXPECT_TRUE(f.done());
  EXPECT_TRUE(file().endsWith(" I [app] one\n"));
  AppLog::i("[app] two");
  const std::optional<QString> text = AppLog::logText();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, AppLog::recent().mid(AppLog::recent().size() - 2).join("\n") + "\n");
  EXPECT_TRUE(text->endsWith(" I [app] two\n"));
  EXPECT_EQ(clock.armed(), 0);

  AppLog::close();
  EXPECT_EQ(AppLog::logText(), std::nullopt);
}

TEST_F(AppLogTest, LinesBeforeInitStayInMemory) {
  AppLog::close();
  AppLog::i("[app] early");
  EXPECT_TRUE(AppLog::recent().last().endsWith(" I [app] early"));
  open();
  AppLog::i("[app] later");
  clock.advance(AppLog::kBatchMs);
  EXPECT_FALSE(file().contains("early"));
  EXPECT_TRUE(file().contains("later"));
}

TEST_F(AppLogTest, RecentGivesTheLastLinesInOrder) {
  for (int n = 0; n < 450; ++n)
    AppLog::i(QStringLiteral("[t] %1").arg(n));
  const QStringList r = AppLog::recent();
  ASSERT_EQ(r.size(), AppLog::kRecent);
  EXPECT_TRUE(r.first().endsWith(" [t] 250"));
  EXPECT_TRUE(r.last().endsWith(" [t] 449"));
}

TEST_F(AppLogTest, CrossingTheLimitRotatesWithThatLineLast) {
  AppLog::close();
  prefill(AppLog::kRotateAt - 6);
  open();
  int rotations = 0;
  AppLog::setRotationListener([&] { ++rotations; });

  AppLog::i("[t] crossing");
  EXPECT_EQ(rotations, 1);
  const QString previous = file("app.log.1");
  EXPECT_EQ(previous.size(), AppLog::kRotateAt - 6 + AppLog::recent().last().size() + 1);
  EXPECT_TRUE(previous.endsWith(AppLog::recent().last() + "\n"));
  EXPECT_EQ(file(), "");

  AppLog::i("[t] fresh");
  clock.advance(AppLog::kBatchMs);
  EXPECT_EQ(file(), AppLog::recent().last() + "\n");
  EXPECT_EQ(rotations, 1);
}

TEST_F(AppLogTest, FailedRotationKeepsEveryLine) {
  AppLog::close();
  prefill(AppLog::kRotateAt);
  QDir().mkpath(dir + "/app.log.1/blocked");  // app.log.1 cannot be written
  open();
  int rotations = 0;
  AppLog::setRotationListener([&] { ++rotations; });

  AppLog::i("[t] crossing");
  AppLog::i("[t] after");
  clock.advance(AppLog::kBatchMs);
  EXPECT_EQ(rotations, 0);
  QString text = file();
  EXPECT_EQ(text.size(), AppLog::kRotateAt + AppLog::recent()[AppLog::recent().size() - 2].size() +
                             AppLog::recent().last().size() + 2);
  EXPECT_TRUE(text.endsWith(" I [t] crossing\n" + AppLog::recent().last() + "\n"));

  // The next try waits for 64 KiB more after the failed one, even once the obstacle is gone: a
  // short line, and lines up to one character short of the gap, leave the file where it is.
  QDir(dir + "/app.log.1").removeRecursively();
  const qint64 failedAt = AppLog::kRotateAt + AppLog::recent()[AppLog::recent().size() - 2].size() + 1;
  AppLog::i("[t] short");
  EXPECT_EQ(rotations, 0);
  const qint64 prefix = AppLog::recent().last().size() - QStringLiteral("[t] short").size();
  const qint64 written = failedAt + AppLog::recent()[AppLog::recent().size() - 2].size() + 1 +
                         AppLog::recent().last().size() + 1;
  // Lines of about 1,500 characters (a line's length is bounded) that add exactly `chars` to the file.
  qint64 left = failedAt + 65'536 - 1 - written;
  for (qint64 lines = (left + 1'499) / 1'500; lines > 0; --lines) {
    const qint64 share = left / lines;
    AppLog::i(QString(share - prefix - 1, u'p'));
    left -= share;
  }
  EXPECT_EQ(rotations, 0);
  EXPECT_FALSE(QFile::exists(dir + "/app.log.1"));

  // The line that reaches it rotates everything over.
  AppLog::i("[t] over");
  EXPECT_EQ(rotations, 1);
  const QString previous = file("app.log.1");
  EXPECT_TRUE(previous.startsWith(QString(99, u'x') + "\n"));
  EXPECT_EQ(lineCount(previous, " I [t] crossing\n"), 1);
  EXPECT_EQ(lineCount(previous, " I [t] after\n"), 1);
  EXPECT_TRUE(previous.endsWith(" I [t] over\n"));
  EXPECT_EQ(file(), "");
}

TEST_F(AppLogTest, PanicLinesReachTheFile) {
  launch(
      []() -> QCoro::Task<> {
        throw std::runtime_error("disk on fire");
        co_return;
      }(),
      QStringLiteral("upload"));
  clock.advance(AppLog::kBatchMs);
  EXPECT_TRUE(file().endsWith(" E [panic] upload: disk on fire\n"));

  // Closed, the log hands back the sink it found (the default one).
  AppLog::close();
  EXPECT_FALSE(setPanicSink(nullptr));
}

TEST_F(AppLogThreadTest, LinesFromSeveralThreadsLandInOrder) {
  AppLog::i("[ui] before");
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([w] {
      for (int n = 0; n < 50; ++n)
        AppLog::i(QStringLiteral("[w%1] %2").arg(w).arg(n));
    });
  for (std::thread& t : workers)
    t.join();
  AppLog::i("[ui] after");
  QCoreApplication::processEvents();
  clock.advance(AppLog::kBatchMs);

  const QStringList lines = file().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 152);
  EXPECT_EQ(lines, AppLog::recent()) << "the file keeps the order the lines were logged in";
  EXPECT_TRUE(lines.first().endsWith(" I [ui] before"));
  EXPECT_TRUE(lines.last().endsWith(" I [ui] after"));
  for (int w = 0; w < 3; ++w) {
    const QRegularExpression mine(QStringLiteral(" I \\[w%1\\] (\\d+)$").arg(w));
    int next = 0;
    for (const QString& line : lines) {
      const auto m = mine.match(line);
      if (m.hasMatch()) {
        EXPECT_EQ(m.captured(1).toInt(), next++) << line.toStdString();
      }
    }
    EXPECT_EQ(next, 50) << w;
  }
  EXPECT_EQ(timers.elsewhere.load(), 0);
  EXPECT_EQ(clock.armed(), 0);
}

// The file is written while workers still log: what each append takes and what they add meet only under
// the log's lock, and every line lands once, in its thread's order. (The thread sanitizer sees a missing
// lock here; every other thread test joins its workers before the file is written.)
TEST_F(AppLogThreadTest, LinesLoggedWhileTheFileIsWrittenLandOnce) {
  constexpr int kWorkers = 3, kLines = 300;
  std::atomic<int> running = kWorkers;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([w, &running] {
      for (int n = 0; n < kLines; ++n)
        AppLog::i(QStringLiteral("[w%1] %2").arg(w).arg(n));
      --running;
    });
  int appends = 0;
  while (running.load() > 0) {
    auto c = capture(AppLog::flush());
    ++appends;
  }
  for (std::thread& t : workers)
    t.join();
  QCoreApplication::processEvents();
  auto last = capture(AppLog::flush());
  EXPECT_GT(appends, 1);

  const QStringList lines = file().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kWorkers * kLines);
  for (int w = 0; w < kWorkers; ++w) {
    const QRegularExpression mine(QStringLiteral(" I \\[w%1\\] (\\d+)$").arg(w));
    int next = 0;
    for (const QString& line : lines) {
      if (const auto m = mine.match(line); m.hasMatch()) {
        EXPECT_EQ(m.captured(1).toInt(), next++) << line.toStdString();
      }
    }
    EXPECT_EQ(next, kLines) << w;
  }
  EXPECT_EQ(timers.elsewhere.load(), 0);
}

TEST_F(AppLogThreadTest, TheBatchTimerRunsForALineFirstLoggedOnAWorker) {
  onWorker([] { AppLog::e("[api] 건너뜀: alone"); });
  QCoreApplication::processEvents();
  clock.advance(AppLog::kBatchMs - 1);
  EXPECT_EQ(file(), "<missing>");
  clock.advance(1);
  EXPECT_TRUE(file().endsWith(" E [api] 건너뜀: alone\n")) << file().toStdString();

  // And again once the batch was written.
  onWorker([] { AppLog::i("[api] second"); });
  QCoreApplication::processEvents();
  clock.advance(AppLog::kBatchMs);
  EXPECT_TRUE(file().endsWith(" I [api] second\n"));
  EXPECT_EQ(timers.elsewhere.load(), 0);

  // A line logged once the log closed stays in memory; nothing is left armed or posted.
  AppLog::close();
  onWorker([] { AppLog::i("[api] late"); });
  QCoreApplication::processEvents();
  EXPECT_TRUE(AppLog::recent().last().endsWith(" I [api] late"));
  EXPECT_FALSE(file().contains("late"));
  EXPECT_EQ(clock.armed(), 0);
}

TEST_F(AppLogThreadTest, ALineFromAWorkerRotatesOnTheOwner) {
  AppLog::close();
  prefill(AppLog::kRotateAt - 6);
  open(timers);
  QList<QThread*> rotatedOn;
  AppLog::setRotationListener([&] { rotatedOn << QThread::currentThread(); });

  onWorker([] { AppLog::i("[w] crossing"); });
  EXPECT_TRUE(rotatedOn.isEmpty()) << "not on the worker";
  QCoreApplication::processEvents();
  ASSERT_EQ(rotatedOn, QList<QThread*>{QThread::currentThread()});
  EXPECT_TRUE(file("app.log.1").endsWith(" I [w] crossing\n"));
  EXPECT_EQ(file(), "");

  AppLog::i("[ui] fresh");
  clock.advance(AppLog::kBatchMs);
  EXPECT_EQ(file(), AppLog::recent().last() + "\n");
  EXPECT_EQ(timers.elsewhere.load(), 0);
}
