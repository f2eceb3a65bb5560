// A room's presence list of 200 members handled by the session, against building a plain map of the same
// 200 members from the same JSON. Two cases: the list again with one status changed (what everyone gets
// on every join, leave or status change), and 200 members arriving on an empty floor at once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/core/api.h"
#include "app/core/item_store.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/core/vault_io.h"
#include "app/state/session.h"
#include "bench/support/times_reporter.h"
#include "tests/support/fake_credential_store.h"
#include "tests/support/fake_server.h"

namespace {

constexpr int kMembers = 200;
constexpr qint64 kMe = 1, kRoom = 3;

QTemporaryDir* documents = nullptr;
FakeServer* server = nullptr;  // answers the sign-in and the room list; presence is fed by hand

Json roomJson() {
  Json members = Json::array();
  for (qint64 id = kMe; id <= kMe + kMembers; ++id)
    members.push_back(Json{{"id", id},
                           {"username", "user" + std::to_string(id)},
                           {"nickname", "친구 " + std::to_string(id)},
                           {"charVersion", 0},
                           {"status", "online"}});
  return Json{{"id", kRoom}, {"name", "연못"}, {"ownerId", kMe}, {"kind", "character"}, {"members", members}};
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

// Signed in over the fake server with the room on its floor.
std::unique_ptr<Session> signedIn() {
  Runtime& rt = Runtime::system();
  VaultPtr vault = vault_io::ioVaultAt(documents->path());
  std::shared_ptr<ItemStore> store = QCoro::waitFor(ItemStore::open(vault));
  auto api = std::make_unique<Api>(server->baseUrl(), QString(), rt);
  auto s = std::make_unique<Session>(rt, SessionServices{}, std::move(api), store, vault, nullptr);
  QCoro::waitFor(s->login(QStringLiteral("user1"), QStringLiteral("pw"), false));
  QCoro::waitFor(s->refreshRooms(true));
  if (s->roomId() != kRoom) QCoro::waitFor(s->joinRoom(kRoom));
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

// By CPU time: the machines are shared, and a preempted run should not count the wait.
void summary(const TimesReporter& t) {
  const double plain = t.times("BM_PlainMap").cpu, again = t.times("BM_PresenceAgain").cpu;
  const double arrival = t.real("BM_PresenceArrival");  // timed by hand around the one call
  if (plain <= 0 || again <= 0) return;
  std::printf(
      "presence of %d members again / plain map: %.2fx (goal 2x: %s); %.1f us against %.1f us\n"
      "presence of %d members arriving / plain map: %.2fx (%.1f us; their characters are made too)\n",
      kMembers, again / plain, again / plain <= 2.0 ? "met" : "missed", again, plain, kMembers,
      arrival / plain, arrival);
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
  FakeServer fake;
  fake.on("POST", "/api/auth/login",
          FakeResponse::json({{"token", "tok"}, {"user", roomJson()["members"][0]}}));
  fake.on("GET", "/api/rooms", FakeResponse::json(Json::array({roomJson()})));
  fake.on("GET", "/api/friends", FakeResponse::json({{"friends", Json::array()}}));
  fake.on("GET", "/api/sync", FakeResponse::json({{"now", 1}, {"more", false}}));
  server = &fake;
  runBenchmarks(&argc, argv, summary, {"--benchmark_enable_random_interleaving=true"});
  server = nullptr;
  documents = nullptr;
  return 0;
}
