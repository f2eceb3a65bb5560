// Storing 10,000 messages over four conversations, one by one as they arrive and as one sync batch, and
// reopening them; against bare appends of the same lines with the same flushes to the disk (one per
// message arriving alone, one per file for a batch) and a bare read and parse of the same files.
// Then a conversation whose log holds a message of 50 MB, as a store that kept every text whole wrote it:
// the UI thread's longest stall while it is opened after a restart, while a small sync page goes into it,
// while its index entry is made again after a quit in the middle of a merge, and while it is opened after
// the restart after that (the first read wrote it again bounded); against the same
// conversation with a message of normal size in its place (goal 100 ms). And a batch of 20,000 messages
// whose ids a sender aimed at one bucket of the store's id set, against as many ordinary ids. And a store
// of 20,000 conversations opened, against the bare read of each log's last line that its check makes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/chat_store.h"
#include "app/core/vault_io.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kMessages = 10'000;
// A room and three friends, in turn: 2,500 messages each, so that nothing is compacted away and the
// reopen reads all 10,000.
const Conv kConvs[] = {{12, 0}, {0, 40}, {0, 41}, {0, 42}};
constexpr int kConvCount = int(std::size(kConvs));

const Conv& convOf(int n) {
  return kConvs[n % kConvCount];
}

const std::vector<ChatMsg>& messages() {
  static const std::vector<ChatMsg> all = [] {
    std::vector<ChatMsg> v;
    for (int n = 0; n < kMessages; ++n)
      v.push_back(ChatMsg{QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0')),
                          n % 3 == 0 ? 1 : 40 + n % kConvCount,
                          QStringLiteral("점심 뭐 먹을까? 메시지 %1").arg(n),
                          1'700'000'000'000 + n,
                          1'700'000'000'000 + n,
                          {}});
    return v;
  }();
  return all;
}

// The log lines the store writes, ready before the peers start.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (const ChatMsg& m : messages())
      v.push_back(m.toJson().dump() + "\n");
    return v;
  }();
  return all;
}

// Wall time (waits for the disk included) and this thread's CPU time, in ms.
struct Stamp {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpuMs();

  static double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  }
  double wallSince() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
  }
  double cpuSince() const { return cpuMs() - cpu; }
};

// step(0) .. step(n - 1), each in a turn of the event loop of its own, the way messages come off the
// socket; timers armed meanwhile (the store's coalesced index write) fire between them when due.
void eachInItsTurn(QtTimers& timers, int n, const std::function<void(int)>& step) {
  QEventLoop loop;
  int i = 0;
  TimerHandle next;
  std::function<void()> run = [&] {
    step(i);
    if (++i < n)
      next = timers.once(0, run);
    else
      loop.quit();
  };
  next = timers.once(0, run);
  loop.exec();
}

QList<std::pair<Conv, ChatMsg>> batch() {
  QList<std::pair<Conv, ChatMsg>> out;
  for (int n = 0; n < kMessages; ++n)
    out.append({convOf(n), messages()[size_t(n)]});
  return out;
}

// A store of the 10,000 messages, filled once; the reopen benchmarks read it.
std::unique_ptr<QTemporaryDir> gStored;

const QTemporaryDir& stored() {
  if (!gStored) {
    gStored = std::make_unique<QTemporaryDir>();
    ChatStore::open(std::make_shared<IoVault>(gStored->path()), 1)->addAll(batch());
  }
  return *gStored;
}

// Opens a log for appending; a file made here has its folder's entry flushed, as the store does.
int openLog(const QString& folder, const Conv& conv) {
  const QByteArray path = (folder + u'/' + conv.key() + QStringLiteral(".jsonl")).toUtf8();
  int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) return fd;
  fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  const int dir = ::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
  return fd;
}

// What a paired run measured: the store's part and the bare part, wall and CPU, in ms.
struct Pair {
  double store = 0, storeCpu = 0, file = 0, fileCpu = 0;

  void report(benchmark::State& state) const {
    state.counters["store_ms"] = store;
    state.counters["store_cpu_ms"] = storeCpu;
    state.counters["file_ms"] = file;
    state.counters["file_cpu_ms"] = fileCpu;
    state.counters["ratio"] = file > 0 ? store / file : 0;
    state.counters["cpu_ratio"] = fileCpu > 0 ? storeCpu / fileCpu : 0;
  }
};

// The bare peer of one message arriving alone: its line appended to its conversation's file and flushed.
struct BareLogs {
  QTemporaryDir dir;
  std::vector<int> fds = std::vector<int>(kConvCount, -1);

  bool append(int n) {
    const std::string& line = lines()[size_t(n)];
    int& fd = fds[size_t(n % kConvCount)];
    if (fd < 0) fd = openLog(dir.path(), convOf(n));
    return fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && ::fsync(fd) == 0;
  }
  ~BareLogs() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

// Messages arriving one by one, each in its own turn of the event loop; in every turn the store takes the
// message and the bare peer appends and flushes its line, in turns first, so that both meet the disk as
// it is at that moment (other work on the machine changes what a flush costs from one second to the
// next). The store's part is the whole run less the peer's: it carries its coalesced index writes and
// the loop itself.
void BM_OneByOne(benchmark::State& state) {
  QtTimers timers;
  for (auto _ : state) {
    QTemporaryDir dir;
    auto store = ChatStore::open(std::make_shared<IoVault>(dir.path()), 1, timers);
    BareLogs bare;
    Pair p;
    Stamp whole;
    // The store's wall time over the first and the last thousand messages.
    double firstAt = 0, lastAt = 0, first = 0, last = 0;
    eachInItsTurn(timers, kMessages, [&](int n) {
      const auto peer = [&] {
        Stamp t;
        if (!bare.append(n)) state.SkipWithError("the disk refused");
        p.file += t.wallSince();
        p.fileCpu += t.cpuSince();
      };
      if (n == kMessages - 1000) lastAt = whole.wallSince() - p.file;
      if (n % 2) peer();
      if (!store->add(convOf(n), messages()[size_t(n)])) state.SkipWithError("a message was not stored");
      if (n % 2 == 0) peer();
      if (n == 999) first = whole.wallSince() - p.file - firstAt;
    });
    store->flush();
    p.store = whole.wallSince() - p.file;
    p.storeCpu = whole.cpuSince() - p.fileCpu;
    last = p.store - lastAt;
    state.SetIterationTime(p.store / 1e3);
    p.report(state);
    state.counters["first1k_ms"] = first;
    state.counters["last1k_ms"] = last;
    store.reset();
  }
}

// The same 10,000 messages as one sync batch: the store adds them all and writes its index, the bare
// peer appends each conversation's lines to its file with one flush; in turns first.
void BM_Batch(benchmark::State& state) {
  const QList<std::pair<Conv, ChatMsg>> all = batch();
  QtTimers timers;
  Pair p;
  int round = 0;
  for (auto _ : state) {
    QTemporaryDir storeDir, fileDir;
    auto store = ChatStore::open(std::make_shared<IoVault>(storeDir.path()), 1, timers);
    const auto peer = [&] {
      Stamp t;
      std::string text[kConvCount];
      for (int n = 0; n < kMessages; ++n)
        text[n % kConvCount] += lines()[size_t(n)];
      for (int c = 0; c < kConvCount; ++c) {
        const int fd = openLog(fileDir.path(), kConvs[c]);
        if (fd < 0 || ::write(fd, text[c].data(), text[c].size()) != ssize_t(text[c].size()) ||
            ::fsync(fd) != 0)
          state.SkipWithError("the disk refused");
        ::close(fd);
      }
      p.file += t.wallSince();
      p.fileCpu += t.cpuSince();
    };
    const bool peerFirst = round++ % 2;
    if (peerFirst) peer();
    Stamp t;
    if (store->addAll(all) != kMessages) state.SkipWithError("messages were not stored");
    store->flush();
    const double wall = t.wallSince();
    p.store += wall;
    p.storeCpu += t.cpuSince();
    state.SetIterationTime(wall / 1e3);
    if (!peerFirst) peer();
    store.reset();
  }
  const double n = double(state.iterations());
  Pair{p.store / n, p.storeCpu / n, p.file / n, p.fileCpu / n}.report(state);
}

// Every file the store reads when it opens and loads its conversations, read whole and parsed, line by
// line for the logs; nothing kept.
void BM_FileRead(benchmark::State& state) {
  const QString folder = stored().path() + QStringLiteral("/chats/1");
  std::vector<std::string> logs, others;
  for (const QString& name : QDir(folder).entryList(QDir::Files))
    (name.endsWith(QLatin1String(".jsonl")) ? logs : others).push_back((folder + u'/' + name).toStdString());
  size_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (const std::string& path : others) {
      std::ifstream f(path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(Json::parse(text, nullptr, false).is_object());
    }
    for (const std::string& path : logs) {
      std::ifstream f(path, std::ios::binary);
      std::string line;
      while (std::getline(f, line))
        n += Json::parse(line, nullptr, false).is_object() ? 1 : 0;
    }
    benchmark::DoNotOptimize(n);
  }
  state.counters["messages"] = double(n);
}

void BM_StoreReopen(benchmark::State& state) {
  auto vault = std::make_shared<IoVault>(stored().path());
  qsizetype loaded = 0;
  for (auto _ : state) {
    auto store = ChatStore::open(vault, 1);
    loaded = 0;
    for (const Conv& c : kConvs)
      loaded += store->messages(c.key()).size();
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["messages"] = double(loaded);
}

// ---- a store of many conversations ----

QByteArray logLine(int n, const QByteArray& text);

constexpr int kManyConvs = 20'000;

// A store of 20,000 direct conversations of one message each, its index matching its logs.
const QTemporaryDir& many() {
  static std::unique_ptr<QTemporaryDir> dir;
  if (!dir) {
    dir = std::make_unique<QTemporaryDir>();
    const QString folder = dir->path() + QStringLiteral("/chats/1");
    QDir().mkpath(folder);
    for (int i = 0; i < kManyConvs; ++i) {
      QFile log(folder + QStringLiteral("/d%1.jsonl").arg(100'000 + i));
      if (log.open(QIODevice::WriteOnly)) log.write(logLine(i, "처음 인사드려요, 같이 이야기해요!"));
    }
    ChatStore::open(std::make_shared<IoVault>(dir->path()), 1)->flush();
  }
  return *dir;
}

// Opening it, as the opening's worker does at sign-in: the index read, the folder listed and each log's
// last line read and checked against the index.
void BM_OpenMany(benchmark::State& state) {
  auto vault = std::make_shared<IoVault>(many().path());
  for (auto _ : state)
    benchmark::DoNotOptimize(ChatStore::open(vault, 1)->index.size());
}

// The check's part, bare: the last line of each of the 20,000 logs read.
void BM_LastLines(benchmark::State& state) {
  const QString folder = many().path() + QStringLiteral("/chats/1/");
  qint64 bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kManyConvs; ++i) {
      const int fd =
          ::open(QFile::encodeName(folder + QStringLiteral("d%1.jsonl").arg(100'000 + i)).constData(),
                 O_RDONLY | O_CLOEXEC);
      char line[256];
      if (fd >= 0) bytes += ::pread(fd, line, sizeof line, 0);
      ::close(fd);
    }
  }
  benchmark::DoNotOptimize(bytes);
}

// ---- a conversation holding a huge message ----

constexpr qint64 kHugeBytes = 50'000'000;
const Conv kHugeConv{0, 40};

// The log line of message n of the conversation, its text `text` bytes of UTF-8 as they stand.
QByteArray logLine(int n, const QByteArray& text) {
  return R"({"id":")" + QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0')).toLatin1() +
         R"(","from":40,"text":")" + text + R"(","ts":)" + QByteArray::number(1'700'000'000'000 + n) +
         R"(,"at":1})" + '\n';
}

// A user's chats folder where d40 holds 200 messages, the 100th of them `middle`, and an index that
// matches it, as a store that kept every text whole left them: the index is made over the log with an
// ordinary 100th message (a store reading the log now would write it again bounded), then takes the
// size of the log as it is; its last line is the same.
std::unique_ptr<QTemporaryDir> hugeFolder(const QByteArray& middle) {
  auto dir = std::make_unique<QTemporaryDir>();
  const QString folder = dir->path() + QStringLiteral("/chats/1");
  QDir().mkpath(folder);
  const auto writeLog = [&](const QByteArray& hundredth) {
    QFile log(folder + QStringLiteral("/d40.jsonl"));
    if (!log.open(QIODevice::WriteOnly)) return qint64(0);
    for (int n = 0; n < 200; ++n)
      log.write(logLine(n, n == 100 ? hundredth : QByteArray("잘 지내? 주말에 뭐 해")));
    return log.size();
  };
  writeLog("잘 지내? 주말에 뭐 해");
  ChatStore::open(std::make_shared<IoVault>(dir->path()), 1)->flush();
  const qint64 size = writeLog(middle);
  QFile index(folder + QStringLiteral("/index.json"));
  if (!index.open(QIODevice::ReadWrite)) return dir;
  Json j = Json::parse(index.readAll().toStdString(), nullptr, false);
  if (!j.is_object()) return dir;
  j["logs"]["d40"] = size;
  index.resize(0);
  index.write(QByteArray::fromStdString(j.dump()));
  return dir;
}

const QTemporaryDir& hugeTemplate(bool huge) {
  static std::unique_ptr<QTemporaryDir> big, normal;
  std::unique_ptr<QTemporaryDir>& dir = huge ? big : normal;
  if (!dir) {
    QByteArray text;
    if (huge) {
      const QByteArray ga = QStringLiteral("가").toUtf8();
      text.reserve(kHugeBytes);
      while (text.size() + ga.size() <= kHugeBytes)
        text += ga;
    } else {
      text = QByteArray("점심 같이 먹을래? 12시 반에 정문 앞에서 보자");
    }
    dir = hugeFolder(text);
  }
  return *dir;
}

// A fresh copy of the template, as the disk holds it after a restart.
std::unique_ptr<QTemporaryDir> copyOf(const QTemporaryDir& from) {
  auto dir = std::make_unique<QTemporaryDir>();
  const QString sub = QStringLiteral("/chats/1");
  QDir().mkpath(dir->path() + sub);
  for (const QString& name : QDir(from.path() + sub).entryList(QDir::Files))
    QFile::copy(from.path() + sub + u'/' + name, dir->path() + sub + u'/' + name);
  return dir;
}

enum class HugeStep { open, syncPage, rebuild, reopen };

// The UI thread's longest stall over one step on a fresh copy of the folder, in ms.
qint64 hugeStall(HugeStep step, bool huge) {
  const auto dir = copyOf(hugeTemplate(huge));
  const QString key = kHugeConv.key();
  if (step == HugeStep::rebuild) {
    // The merge's lines reached the log; the process ended before the index took them.
    QFile log(dir->path() + QStringLiteral("/chats/1/d40.jsonl"));
    if (log.open(QIODevice::Append)) log.write(logLine(500, "합친 메시지"));
  }
  auto vault = std::make_shared<IoVault>(dir->path());
  std::shared_ptr<ChatStore> store;
  if (step == HugeStep::syncPage) store = ChatStore::open(vault, 1);
  if (step == HugeStep::reopen) {
    // The first open after the restart has read the conversation and written it again.
    ChatStore::open(vault, 1)->messages(key);
  }

  StallProbe probe;
  switch (step) {
    case HugeStep::open:
    case HugeStep::reopen:
      store = ChatStore::open(vault, 1);
      benchmark::DoNotOptimize(store->messages(key).size());
      break;
    case HugeStep::syncPage: {
      QList<std::pair<Conv, ChatMsg>> page;
      for (int n = 0; n < 20; ++n)
        page.append({kHugeConv, ChatMsg{QStringLiteral("c-%1").arg(1000 + n, 32, 16, QLatin1Char('0')),
                                        40,
                                        QStringLiteral("동기화 %1").arg(n),
                                        1'700'000'001'000 + n,
                                        1,
                                        {}}});
      benchmark::DoNotOptimize(QCoro::waitFor(ChatStore::addAllAside(store, std::move(page))));
      break;
    }
    case HugeStep::rebuild:
      store = ChatStore::open(vault, 1);
      benchmark::DoNotOptimize(store->index.find(key));
      break;
  }
  const qint64 stall = probe.longest();
  store.reset();
  return stall;
}

// The longest stall of each step over all its repetitions.
std::map<int, qint64> gHugeWorst;

// Each repetition measures the huge conversation and its peer, in turns first.
void BM_HugeMessage(benchmark::State& state) {
  const auto step = HugeStep(state.range(0));
  hugeTemplate(true);
  hugeTemplate(false);
  static int round = 0;
  qint64 ours = 0, peer = 0;
  for (auto _ : state) {
    const bool peerFirst = round++ % 2;
    if (peerFirst) peer = hugeStall(step, false);
    ours = hugeStall(step, true);
    if (!peerFirst) peer = hugeStall(step, false);
    state.SetIterationTime(double(ours) / 1e3);
  }
  gHugeWorst[int(state.range(0))] = std::max(gHugeWorst[int(state.range(0))], ours);
  state.counters["stall_ms"] = double(ours);
  state.counters["peer_ms"] = double(peer);
}

constexpr int kAimed = 20'000;

// Ids whose low halves Qt's unseeded integer hash sends to values ending in 32 zero bits (that hash is
// xorshifts by 32 and multiplications by an odd constant, each undone here): a set that hashes an id's
// halves unseeded and mixes the seed in afterwards, as qHashMulti does, keeps them all in one bucket.
QString aimedId(int n) {
  constexpr quint64 kMul = 0xd6e8feb86659fd93ULL;
  quint64 inv = kMul;  // right in 3 bits; each step doubles them
  for (int i = 0; i < 5; ++i)
    inv *= 2 - kMul * inv;
  quint64 h = quint64(n) << 32;
  h ^= h >> 32;
  h *= inv;
  h ^= h >> 32;
  h *= inv;
  h ^= h >> 32;
  return QStringLiteral("c-%1%2").arg(7, 16, 16, QLatin1Char('0')).arg(h, 16, 16, QLatin1Char('0'));
}

// One sync batch of 20,000 messages into one conversation: aimed ids (1) or ordinary ones (0).
void BM_AimedIds(benchmark::State& state) {
  const bool aimed = state.range(0) == 1;
  QList<std::pair<Conv, ChatMsg>> all;
  for (int n = 0; n < kAimed; ++n)
    all.append(
        {kConvs[1], ChatMsg{aimed ? aimedId(n) : QStringLiteral("c-%1").arg(n, 32, 16, QLatin1Char('0')),
                            40,
                            QStringLiteral("메시지 %1").arg(n),
                            1'700'000'000'000 + n,
                            1'700'000'000'000 + n,
                            {}}});
  QtTimers timers;
  for (auto _ : state) {
    QTemporaryDir dir;
    auto store = ChatStore::open(std::make_shared<IoVault>(dir.path()), 1, timers);
    if (store->addAll(all) != kAimed) state.SkipWithError("messages were not stored");
    store->flush();
  }
}

// A run of one by one is 10,000 flushes to the disk: three of them.
BENCHMARK(BM_OneByOne)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->DisplayAggregatesOnly();
BENCHMARK(BM_Batch)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly();
BENCHMARK(BM_AimedIds)
    ->ArgName("aimed")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->DisplayAggregatesOnly();
BENCHMARK(BM_FileRead)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly();
BENCHMARK(BM_StoreReopen)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly();
BENCHMARK(BM_OpenMany)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly();
BENCHMARK(BM_LastLines)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly();
BENCHMARK(BM_HugeMessage)
    ->ArgName("step")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->DisplayAggregatesOnly();

const char* verdict(double ratio, double goal) {
  return ratio <= goal ? "met" : "missed";
}

void summary(const TimesReporter& t) {
  const auto pair = [&](const char* what, const std::string& name, const char* peer) {
    const auto c = [&](const char* counter) { return t.counter(name, counter); };
    if (c("file_ms") > 0)
      std::printf("%s: store %.1f ms, %s %.1f ms: %.2fx (cpu %.2fx; goal at most 2x: %s)\n", what,
                  c("store_ms"), peer, c("file_ms"), c("ratio"), c("cpu_ratio"), verdict(c("ratio"), 2.0));
  };
  pair("10,000 messages stored one by one", "BM_OneByOne", "bare appends with a flush each");
  if (const double first = t.counter("BM_OneByOne", "first1k_ms"); first > 0)
    std::printf("one by one, the store's first 1,000 %.1f ms, last 1,000 %.1f ms: %.2fx\n", first,
                t.counter("BM_OneByOne", "last1k_ms"), t.counter("BM_OneByOne", "last1k_ms") / first);
  pair("10,000 messages stored as one sync batch", "BM_Batch", "bare appends with a flush per file");
  const auto &reopen = t.times("BM_StoreReopen"), &read = t.times("BM_FileRead");
  if (reopen.real > 0 && read.real > 0 && read.cpu > 0)
    std::printf(
        "reopening 10,000 messages: %.1f ms, a bare read and parse of the same files %.1f ms: %.2fx (cpu "
        "%.2fx; goal at most 1.5x: %s)\n",
        reopen.real, read.real, reopen.real / read.real, reopen.cpu / read.cpu,
        verdict(reopen.real / read.real, 1.5));
  const auto &openMany = t.times("BM_OpenMany"), &lastLines = t.times("BM_LastLines");
  if (openMany.real > 0 && lastLines.real > 0)
    std::printf(
        "opening a store of 20,000 conversations (on a worker at sign-in): %.1f ms; its check's part, each "
        "log's last line read bare, %.1f ms (%.0f%%)\n",
        openMany.real, lastLines.real, 100 * lastLines.real / openMany.real);
  if (const double r = t.ratio("BM_AimedIds/aimed:1", "BM_AimedIds/aimed:0"))
    std::printf(
        "20,000 messages of ids aimed at one bucket, stored as one batch / as many ordinary ids: %.2fx\n", r);
  const char* steps[] = {"opened after a restart", "a sync page of 20 into it",
                         "its entry made again after a quit", "opened after the next restart"};
  for (int step = 0; step < 4; ++step) {
    if (!gHugeWorst.count(step)) continue;  // not run
    const std::string name = "BM_HugeMessage/step:" + std::to_string(step);
    const double ours = t.counter(name, "stall_ms"), peer = t.counter(name, "peer_ms");
    const double worst = double(gHugeWorst[step]);
    std::printf(
        "a conversation holding a 50 MB message, %s: longest UI stall %.0f ms median, %.0f ms worst (goal "
        "100 "
        "ms: %s); with a normal message %.0f ms: %.2fx\n",
        steps[step], ours, worst, worst <= 100 ? "met" : "missed", peer, ours / std::max(peer, 1.0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The repetitions of a store and of its peer take turns, so that a busy machine weighs on both alike;
  // the ratios are of the medians. A flag given on the command line still wins.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = int(args.size());
  runBenchmarks(&count, args.data(), summary);
  return 0;
}
