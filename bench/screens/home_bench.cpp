// One frame of the home screen at 480x816: the floor of three walking characters stepped and repainted
// under the header, the room bar and the controls laid over it; against the same floor alone in a window of
// the same size. The ratio is what the screen adds to the floor (goal: under 25%).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/config/fonts.h"
#include "app/core/runtime.h"
#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "app/screens/home_floor.h"
#include "app/screens/home_header.h"
#include "app/screens/home_room_bar.h"
#include "bench/support/times_reporter.h"

namespace {

constexpr int kW = 480, kH = 816;

std::shared_ptr<const SpriteImages> doll(QRgb colour) {
  auto s = std::make_shared<SpriteImages>();
  for (QImage* frame : {&s->stand, &s->walk}) {
    *frame = QImage(200, 280, QImage::Format_ARGB32_Premultiplied);
    frame->fill(Qt::transparent);
    QPainter p(frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3B, 0x3A, 0x36), 6));
    p.setBrush(QColor::fromRgba(colour));
    p.drawEllipse(QRectF(40, 10, 120, 120));
    p.drawRoundedRect(QRectF(50, 120, 100, 110), 30, 30);
  }
  return s;
}

void populate(FloorScene& scene) {
  scene.setLocal(1, doll(0xFFE4572E));
  scene.setName(1, QStringLiteral("나"));
  for (int id : {2, 3}) {
    scene.setRemote(id, doll(id == 2 ? 0xFF5BA14A : 0xFF4A7BA1));
    scene.setName(id, QStringLiteral("친구 %1").arg(id));
    scene.updateRemote(id, ScenePos{0.25 * id, 0, 1, QStringLiteral("walk")});
  }
}

// A window with the floor, stepped by hand one frame at a time.
struct Frame {
  FloorScene scene{Runtime::system(), 7};
  QWidget window;
  FloorView* view = nullptr;
  std::chrono::microseconds t{0};

  explicit Frame(bool home) {
    populate(scene);
    if (!home) {
      view = new FloorView(scene, FloorArea::kBottomInset, false, Runtime::system(), &window);
      view->setGeometry(0, 0, kW, kH);
    } else {
      auto* col = new QVBoxLayout(&window);
      col->setContentsMargins(0, 0, 0, 0);
      col->setSpacing(0);
      auto* header = new HomeHeader;
      header->set(HeaderState{.pending = 2, .unread = 3, .incoming = 1, .signedIn = true, .charVersion = 1});
      col->addWidget(header);
      auto* bar = new RoomBar;
      RoomBarState st;
      st.hasRoom = true;
      st.roomName = QStringLiteral("우리 거실");
      st.anyFloor = true;
      for (int id : {1, 2, 3})
        st.members << BarMember{id, 0, true, true, id == 1, Status::online, QStringLiteral("m")};
      bar->set(st);
      col->addWidget(bar);
      auto* area = new FloorArea(scene, Runtime::system());
      area->chat()->setUnread(4);
      area->setHint(QString());  // friends on the floor: no hint
      area->chat()->setAction([] {});
      area->throwButton()->setAction([] {});
      col->addWidget(area, 1);
      view = area->view();
    }
    window.resize(kW, kH);
    window.show();
    QCoreApplication::processEvents();
    step();
  }
  // One frame: the scene steps, then the window repaints what changed.
  void step() {
    t += std::chrono::microseconds(16'667);
    view->tick(t);
    QCoreApplication::sendPostedEvents();
  }
};

std::unique_ptr<Frame> floorAlone, home;

void BM_FloorAlone(benchmark::State& state) {
  if (!floorAlone) floorAlone = std::make_unique<Frame>(false);
  for (auto _ : state)
    floorAlone->step();
}

void BM_HomeFrame(benchmark::State& state) {
  if (!home) home = std::make_unique<Frame>(true);
  for (auto _ : state)
    home->step();
}

BENCHMARK(BM_FloorAlone)->Unit(benchmark::kMicrosecond)->Repetitions(6)->ReportAggregatesOnly(true);
BENCHMARK(BM_HomeFrame)->Unit(benchmark::kMicrosecond)->Repetitions(6)->ReportAggregatesOnly(true);

void summary(const TimesReporter& t) {
  const double ratio = t.ratio("BM_HomeFrame", "BM_FloorAlone");
  if (ratio <= 0) return;
  std::printf(
      "home frame %.3f ms / floor alone %.3f ms at %dx%d: %.2fx, the screen adds %.0f%% (goal under 25%%: "
      "%s)\n",
      t.real("BM_HomeFrame") / 1000.0, t.real("BM_FloorAlone") / 1000.0, kW, kH, ratio, (ratio - 1) * 100,
      ratio < 1.25 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  fonts::registerRound();
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int nargs = int(args.size());
  runBenchmarks(&nargs, args.data(), summary);
  floorAlone.reset();
  home.reset();
  return 0;
}
