// A room's presence list of 200 members handled by the session, against building a plain map of the same
// 200 members from the same JSON. Two cases: the list again with one status changed (what everyone gets
// on every join, leave and status change), and 200 members arriving on an empty floor at once.
// Then a crowd, against a presence of 200 in a room of 200 in the same run: signing in to a room of
// 100,003 members, a presence of three people in it, a presence of 3,000 on the floor and each second of
// the floor while they stay, and one presence naming the same id 100,000 times; each with the UI thread's
// longest stall, and the resident memory the crowd adds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/core/api.h"
#include "app/core/item_store.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/core/vault_io.h"
#include "app/scene/floor.h"
#include "app/state/session.h"
#include "bench/support/server_thread.h"
#include "bench/support/signed_in.h"
#include "bench/support/stall_probe.h"
#include "bench/support/times_reporter.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_server.h"

namespace {

constexpr int kMembers = 200;
constexpr qint64 kMe = 1, kRoom = 3;
constexpr int kCrowd = 100'003;  // the large room's members besides me
constexpr qint64 kCrowdRoom = 5;
constexpr int kOnFloor = 3'000;
constexpr int kSameId = 100'000;

QTemporaryDir* documents = nullptr;
ServerThread* server = nullptr;  // answers the sign-in and the room list; presence is fed by hand

Json roomJson(qint64 room = kRoom, int count = kMembers) {
  Json members = Json::array();
  for (qint64 id = kMe; id <= kMe + count; ++id)
    members.push_back(Json{{"id", id},
                           {"username", "user" + std::to_string(id)},
                           {"nickname", "친구 " + std::to_string(id)},
                           {"charVersion", 0},
                           {"status", "online"}});
  return Json{{"id", room}, {"name", "연못"}, {"ownerId", kMe}, {"kind", "character"}, {"members", members}};
}

// Everyone online and on the floor; `changed` is busy for the next hour.
Json presence(qint64 changed = 0) {
  Json members = Json::array();
  for (qint64 id = kMe; id <= kMe + kMembers; ++id) {
    Json m{{"id", id}, {"online", true}, {"here", true}, {"status", "online"}, {"statusUntil", 0}};
    if (id == changed) {
      m["status"] = "busy";
      m["statusUntil"] = QDateTime::currentSecsSinceEpoch() + 3600;
    }
    members.push_back(m);
  }
  return Json{{"t", "presence"}, {"room", kRoom}, {"kind", "character"}, {"members", members}};
}

// Me and these on the floor of a room; everyone else offline.
Json presenceOf(qint64 room, const std::vector<qint64>& here) {
  Json members = Json::array({Json{{"id", kMe}, {"online", true}, {"here", true}, {"status", "online"}}});
  for (qint64 id : here)
    members.push_back(
        Json{{"id", id}, {"online", true}, {"here", true}, {"status", "online"}, {"statusUntil", 0}});
  return Json{{"t", "presence"}, {"room", room}, {"kind", "character"}, {"members", members}};
}

std::vector<qint64> run(qint64 from, int n) {
  std::vector<qint64> out;
  for (int i = 0; i < n; ++i)
    out.push_back(from + i);
  return out;
}

// Signed in over the fake server with the room on its floor.
std::unique_ptr<Session> signedIn(qint64 room = kRoom) {
  Runtime& rt = Runtime::system();
  VaultPtr vault = vault_io::ioVaultAt(documents->path());
  std::shared_ptr<ItemStore> store = QCoro::waitFor(ItemStore::open(vault));
  auto api = std::make_unique<Api>(server->baseUrl(), QString(), rt);
  auto s = std::make_unique<Session>(rt, SessionServices{}, std::move(api), store, vault, nullptr);
  QCoro::waitFor(s->login(QStringLiteral("user1"), QStringLiteral("pw"), false));
  QCoro::waitFor(s->refreshRooms(true));
  if (s->roomId() != room) QCoro::waitFor(s->joinRoom(room));
  return s;
}

void BM_PlainMap(benchmark::State& state) {
  const Json msg = presence(kMe + kMembers / 2);
  for (auto _ : state) {
    QHash<qint64, Member> map;
    for (const Json& m : msg["members"])
      map.insert(models::asInt(m["id"]), Member::fromJson(m));
    benchmark::DoNotOptimize(map);
  }
}

void BM_PresenceAgain(benchmark::State& state) {
  const std::unique_ptr<Session> s = signedIn();
  const Json plain = presence(), changed = presence(kMe + kMembers / 2);
  s->receive(plain);
  // Out of the door, where a status change moves a character rather than a wish waiting behind it.
  for (int step = 0; step < 300; ++step)
    s->scene().update(1.0 / 30);
  bool flip = false;
  for (auto _ : state) {
    s->receive((flip = !flip) ? changed : plain);
    benchmark::ClobberMemory();
  }
  int onFloor = 0;
  for (qint64 id = kMe + 1; id <= kMe + kMembers; ++id)
    onFloor += s->scene().charHead(int(id)) ? 1 : 0;
  state.counters["on_floor"] = onFloor;
}

void BM_PresenceArrival(benchmark::State& state) {
  const Json msg = presence();
  for (auto _ : state) {
    const std::unique_ptr<Session> s = signedIn();
    QElapsedTimer t;
    t.start();
    s->receive(msg);
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
  }
}

// Many short repetitions, interleaved: on a shared machine both cases then meet much the same load.
BENCHMARK(BM_PlainMap)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(15);
BENCHMARK(BM_PresenceAgain)->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(15);
BENCHMARK(BM_PresenceArrival)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(5);

// ---- the crowd ----

// The median of runs of fn, in ms.
double medianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    fn();
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// One message handled, with the event loop let run after it: the longest stall around it, in ms.
qint64 stallOf(Session& s, const Json& msg) {
  StallProbe probe;
  QCoreApplication::processEvents();
  s.receive(msg);
  QCoreApplication::processEvents();
  return probe.longest();
}

// The characters the floor holds, mine left out: on it and behind the door.
int charsIn(const Session& s) {
  return int(s.scene().inspect().cast.ids().size()) - (s.scene().localId != 0 ? 1 : 0);
}

// Seconds of a floor at 60 frames a second, each stepped and painted as the home screen's view does: the
// longest second and the longest frame, in ms.
std::pair<double, double> floorSeconds(Session& s, int seconds) {
  QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
  double second = 0, frame = 0;
  for (int n = 0; n < seconds; ++n) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 60; ++i) {
      QElapsedTimer f;
      f.start();
      s.scene().update(1.0 / 60);
      QPainter p(&canvas);
      s.scene().paint(p);
      p.end();
      frame = std::max(frame, double(f.nsecsElapsed()) / 1e6);
    }
    second = std::max(second, double(t.nsecsElapsed()) / 1e6);
  }
  return {second, frame};
}

const char* met(double ms) {
  return ms <= 100 ? "met" : "missed";
}

void crowd() {
  // The peer: a presence of 200 again in a room of 200, the same way.
  const std::unique_ptr<Session> small = signedIn();
  const Json plain = presence(), changed = presence(kMe + kMembers / 2);
  small->receive(plain);
  bool flip = false;
  const double peerMs = medianMs(31, [&] { small->receive((flip = !flip) ? changed : plain); });
  const qint64 peerStall = stallOf(*small, plain);
  small->scene().resize(1280, 720, 1);
  const auto [peerSecond, peerFrame] = floorSeconds(*small, 3);
  std::printf(
      "\nthe peer: a presence of %d in a room of %d: %.3f ms, longest stall %lld ms; each second of its "
      "floor "
      "%.2f ms (longest frame %.3f ms), characters %d\n",
      kMembers, kMembers, peerMs, static_cast<long long>(peerStall), peerSecond, peerFrame, charsIn(*small));

  const FakeResponse crowded = FakeResponse::json(Json::array({roomJson(), roomJson(kCrowdRoom, kCrowd)}));
  server->with([&](FakeServer& f) { f.on("GET", "/api/rooms", crowded); });
  const qint64 baseKb = bench_session::statusKb("VmRSS:");
  std::unique_ptr<Session> s;
  qint64 signInStall = 0;
  QElapsedTimer signIn;
  signIn.start();
  {
    StallProbe probe;
    s = signedIn(kCrowdRoom);
    QCoreApplication::processEvents();
    signInStall = probe.longest();
  }
  const qint64 signInMs = signIn.elapsed();
  // As the home screen's floor shows it.
  s->scene().resize(1280, 720, 1);
  const double addedMb = (bench_session::statusKb("VmRSS:") - baseKb) / 1024.0;
  // Everyone is away: the door holds its bound.
  const int behind = charsIn(*s);
  std::printf(
      "signing in to a room of %d members: %lld ms in all, longest stall %lld ms (goal 100 ms: %s), "
      "resident memory added %.1f MB, characters made %d\n",
      kCrowd, static_cast<long long>(signInMs), static_cast<long long>(signInStall), met(double(signInStall)),
      addedMb, behind);

  // Three people: the same three again and again, one of them changing.
  const Json three = presenceOf(kCrowdRoom, {kMe + 1, kMe + 2, kMe + 3});
  Json threeChanged = three;
  threeChanged["members"][2]["status"] = "busy";
  flip = false;
  const double threeMs = medianMs(31, [&] { s->receive((flip = !flip) ? threeChanged : three); });
  const qint64 threeStall = stallOf(*s, three);
  std::printf(
      "a presence of three in it: %.3f ms (%.2fx the peer's), longest stall %lld ms (goal 100 ms: %s)\n",
      threeMs, threeMs / peerMs, static_cast<long long>(threeStall), met(double(threeStall)));

  // Three thousand on the floor, then each second of the floor while they stay.
  const Json many = presenceOf(kCrowdRoom, run(kMe + 1, kOnFloor));
  const qint64 manyStall = stallOf(*s, many);
  const double manyMs = medianMs(11, [&] { s->receive(many); });
  const auto [secondMs, longestFrameMs] = floorSeconds(*s, 3);
  qint64 restStall = 0;
  {
    // A second of the event loop: the session's own timers, with the floor stepped as the view does.
    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    StallProbe probe;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1'000) {
      s->scene().update(1.0 / 60);
      QPainter p(&canvas);
      s->scene().paint(p);
      p.end();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    }
    restStall = probe.longest();
  }
  std::printf(
      "a presence of %d on the floor: %.3f ms (%.2fx the peer's), longest stall %lld ms (goal 100 ms: %s); "
      "characters made %d\n"
      "  each second while they stay: 60 frames of the floor, stepped and painted, %.2f ms (%.2fx the "
      "peer's floor; longest frame %.3f ms), longest stall %lld ms (goal 100 ms: %s)\n",
      kOnFloor, manyMs, manyMs / peerMs, static_cast<long long>(manyStall), met(double(manyStall)),
      charsIn(*s), secondMs, secondMs / peerSecond, longestFrameMs, static_cast<long long>(restStall),
      met(double(restStall)));

  // One id a hundred thousand times.
  const Json same = presenceOf(kCrowdRoom, std::vector<qint64>(kSameId, kMe + 7));
  const qint64 sameStall = stallOf(*s, same);
  const double sameMs = medianMs(5, [&] { s->receive(same); });
  std::printf(
      "a presence naming one id %d times: %.3f ms (%.2fx the peer's), longest stall %lld ms (goal 100 ms: "
      "%s)\n",
      kSameId, sameMs, sameMs / peerMs, static_cast<long long>(sameStall), met(double(sameStall)));
  s.reset();
  const FakeResponse plainRooms = FakeResponse::json(Json::array({roomJson()}));
  server->with([&](FakeServer& f) { f.on("GET", "/api/rooms", plainRooms); });
}

// By CPU time: the machines are shared, and a preempted run should not count the wait.
void summary(const TimesReporter& t) {
  const double plain = t.times("BM_PlainMap").cpu, again = t.times("BM_PresenceAgain").cpu;
  const double arrival = t.real("BM_PresenceArrival");  // timed by hand around the one call
  if (plain > 0 && again > 0)
    std::printf(
        "presence of %d members again / plain map: %.2fx (goal 2x: %s); %.1f us against %.1f us\n"
        "presence of %d members arriving / plain map: %.2fx (%.1f us; their characters are made too)\n",
        kMembers, again / plain, again / plain <= 2.0 ? "met" : "missed", again, plain, kMembers,
        arrival / plain, arrival);
  crowd();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // As after a sign-in: the arriving characters take the default doll.
  SceneAssets::load();
  DefaultSprite::load();
  QTemporaryDir dir;
  documents = &dir;
  qputenv("HOME", dir.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
  QCoro::waitFor(Prefs::init(std::make_shared<FakeCredentialStore>(), Runtime::system().secure));
  ServerThread fake;
  fake.with([](FakeServer& f) {
    f.on("POST", "/api/auth/login",
         FakeResponse::json({{"token", "tok"}, {"user", roomJson()["members"][0]}}));
    f.on("GET", "/api/rooms", FakeResponse::json(Json::array({roomJson()})));
    f.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array()}}));
    f.on("GET", "/api/sync", FakeResponse::json({{"now", 1}, {"more", false}}));
  });
  server = &fake;
  runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"});
  server = nullptr;
  documents = nullptr;
  return 0;
}
