// Start-up: from starting the process to the first painted frame of the login screen, against a bare Qt
// program that shows a window with a label and a field, each a fresh process in the same run; and the
// resident memory and the CPU time each has used at that frame. The same binary plays both programs
// (--child=app, --child=bare).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "app/core/runtime.h"
#include "app/screens/login_screen.h"
#include "app/shell/engine_app.h"
#include "bench/support/times_reporter.h"
#include "tests/support/fake_credential_store.h"

namespace {

// Resident memory of this process in KiB.
long residentKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

// CPU time of this process so far, user and system, in ms.
double cpuMs() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(use.ru_utime) + ms(use.ru_stime);
}

// Reports once, after the first paint the predicate accepts has been flushed, then ends the process.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<bool(QWidget*)> accept) : _accept(std::move(accept)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !_seen) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && _accept(w)) {
        _seen = true;
        QMetaObject::invokeMethod(
            this,
            [w] {
              std::printf("painted %ld %.1f\n", residentKb(), cpuMs());
              std::fflush(stdout);
              // To look at what was painted: --shot=<file.png> keeps the window as it stands.
              for (const QString& arg : QCoreApplication::arguments())
                if (arg.startsWith(QLatin1String("--shot="))) w->window()->grab().save(arg.mid(7));
              QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  std::function<bool(QWidget*)> _accept;
  bool _seen = false;
};

int bareChild(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(480, 816);
  auto* column = new QVBoxLayout(&window);
  column->addWidget(new QLabel(QStringLiteral("아이디")));
  column->addWidget(new QLineEdit);
  column->addStretch(1);
  FirstPaint watch([&](QWidget* w) { return w == &window; });
  window.show();
  return QApplication::exec();
}

int appChild(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pondlark"));
  QApplication::setOrganizationName(QStringLiteral("Pondlark"));
  QWidget window;
  window.resize(480, 816);
  // The login screen's form, not the spinner before it.
  FirstPaint watch([](QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
      if (auto* login = qobject_cast<LoginScreen*>(p)) return login->formShown();
    return false;
  });
  AppEnvironment env;
  env.runtime = []() -> Runtime& { return Runtime::system(); };
  // No secret service runs here; an empty store is what a first start finds.
  env.credentials = [] { return std::shared_ptr<CredentialStore>(std::make_shared<FakeCredentialStore>()); };
  env.server = QStringLiteral("http://127.0.0.1:9");  // never reached: nobody is signed in
  env.followAppState = false;
  const PondEngineApi* api = engine_app::api(POND_ENGINE_API_VERSION, std::move(env));
  PondEngineConfig config{};
  config.size = sizeof(config);
  config.parent_window = window.winId();
  config.width = window.width();
  config.height = window.height();
  PondEngine* engine = api ? api->create(&config) : nullptr;
  if (!engine) return 2;
  window.show();
  const int code = QApplication::exec();
  api->destroy(engine);
  return code;
}

QString self;
QTemporaryDir* home = nullptr;

struct ChildRun {
  double ms = -1;  // to the first painted frame; -1 when it painted nothing
  long kb = 0;     // resident then
  double cpuMs = 0;
};

// Starts a child and answers its time to the first painted frame, its resident memory and CPU time then.
ChildRun runChild(const char* kind) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home->path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->path() + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home->path());
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer t;
  t.start();
  p.start(self, {QStringLiteral("--child=") + QString::fromLatin1(kind)});
  QByteArray out;
  while (!out.contains('\n') && p.waitForReadyRead(30'000))
    out += p.readAllStandardOutput();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  p.waitForFinished(30'000);
  const QList<QByteArray> words = out.trimmed().split(' ');
  if (words.size() < 3 || words[0] != "painted") return {};
  return {ms, words[1].toLong(), words[2].toDouble()};
}

void startBench(benchmark::State& state, const char* kind) {
  long rss = 0;
  double cpu = 0;
  for (auto _ : state) {
    const ChildRun run = runChild(kind);
    if (run.ms < 0) {
      state.SkipWithError("the child painted nothing");
      return;
    }
    state.SetIterationTime(run.ms / 1000.0);
    rss = std::max(rss, run.kb);
    cpu += run.cpuMs;
  }
  state.counters["rss_MB"] = double(rss) / 1024.0;
  state.counters["cpu_ms"] = cpu / double(state.iterations());
}

void BM_BareWindow(benchmark::State& state) {
  startBench(state, "bare");
}
void BM_AppLogin(benchmark::State& state) {
  startBench(state, "app");
}
BENCHMARK(BM_BareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);
BENCHMARK(BM_AppLogin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3);

void summary(const TimesReporter& t) {
  const double ratio = t.ratio("BM_AppLogin", "BM_BareWindow");
  if (ratio <= 0) return;
  const double mb = t.counter("BM_AppLogin", "rss_MB"), bareMb = t.counter("BM_BareWindow", "rss_MB");
  const double cpu = t.counter("BM_AppLogin", "cpu_ms"), bareCpu = t.counter("BM_BareWindow", "cpu_ms");
  std::printf(
      "first frame of the login screen / bare window with a label and a field: %.2fx (goal 2x: %s); "
      "app %.1f ms, bare %.1f ms\n"
      "CPU time to that frame: app %.1f ms, bare %.1f ms (%.2fx); resident: app %.1f MB, bare %.1f MB "
      "(goal under 90 MB: %s)\n",
      ratio, ratio <= 2.0 ? "met" : "missed", t.real("BM_AppLogin"), t.real("BM_BareWindow"), cpu, bareCpu,
      bareCpu > 0 ? cpu / bareCpu : 0.0, mb, bareMb, mb < 90 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--child=bare") == 0) return bareChild(argc, argv);
    if (std::strcmp(argv[i], "--child=app") == 0) return appChild(argc, argv);
  }
  QCoreApplication app(argc, argv);
  self = QCoreApplication::applicationFilePath();
  QTemporaryDir dir;
  home = &dir;
  runChild("app");  // the first start makes the vault and the preferences; the runs measure a usual start
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int nargs = int(args.size());
  runBenchmarks(&nargs, args.data(), summary);
  home = nullptr;
  return 0;
}
