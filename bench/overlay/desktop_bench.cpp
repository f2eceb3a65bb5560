// Click-through's cursor round trip: the app's request through the engine's C interface to the Linux host
// and its answer back, against the host reading the cursor in the same process with no channel between.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "app/core/runtime.h"
#include "app/services/overlay_channel.h"
#include "app/shell/engine_app.h"
#include "bench/support/times_reporter.h"
#include "engine/overlay_answers.h"
#include "host/linux/engine_link.h"
#include "host/linux/host_window.h"
#include "host/linux/overlay.h"
#include "tests/support/fake_credential_store.h"

namespace {

Overlay* host = nullptr;

void BM_CursorThroughEngineAndHost(benchmark::State& state) {
  for (auto _ : state) {
    // The host answers on the spot: the request has its answer when the call returns.
    std::optional<OverlayChannel::CursorPos> pos;
    auto run = [&pos]() -> QCoro::Task<> { pos = co_await OverlayChannel::getCursor(); };
    (void)run();
    if (!pos) state.SkipWithError("no answer from the host");
    benchmark::DoNotOptimize(pos);
  }
}

void BM_CursorReadInProcess(benchmark::State& state) {
  for (auto _ : state) {
    const engine::Value v = host->readCursor();
    benchmark::DoNotOptimize(overlay_protocol::readCursorPos(v));
  }
}

BENCHMARK(BM_CursorThroughEngineAndHost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorReadInProcess)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The app's preferences and records go to a folder of this run, and its server is nowhere.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  QApplication app(argc, argv);
  HostWindow window;
  window.resize(480, 760);
  AppEnvironment env;
  env.runtime = []() -> Runtime& { return Runtime::system(); };
  env.credentials = [] { return std::shared_ptr<CredentialStore>(std::make_shared<FakeCredentialStore>()); };
  env.server = QStringLiteral("http://127.0.0.1:9");
  env.documents = home.path() + QStringLiteral("/Documents");
  env.followAppState = false;
  std::unique_ptr<EngineLink> link =
      EngineLink::start(engine_app::api(POND_ENGINE_API_VERSION, std::move(env)), &window, {});
  if (!link) return 1;
  Overlay overlay(&window, link.get());
  overlay.attach();
  host = &overlay;
  runBenchmarks(&argc, argv, [](const TimesReporter& t) {
    const double channel = t.real("BM_CursorThroughEngineAndHost"), bare = t.real("BM_CursorReadInProcess");
    if (channel > 0 && bare > 0)
      std::printf(
          "cursor round trip: %.2f us through the engine and host, %.2f us read in process, %.1fx; "
          "the poll period is 33000 us\n",
          channel, bare, channel / bare);
  });
  host = nullptr;
  return 0;
}
