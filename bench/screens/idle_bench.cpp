// The home floor at rest over the real event loop: two characters breathing in a 480x816 window, visible and
// in a window that is shown but not exposed (as when unmapped or covered whole); the main thread's wake-ups a
// second and its own CPU time, against a peer that animates the same two character pictures at 60 Hz with
// plain QPainter in a window of the same size. Goals: hidden, no wake-ups for the floor; visible, within 1.5x
// the peer's CPU.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>

#include "app/config/fonts.h"
#include "app/core/runtime.h"
#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "app/screens/home_floor.h"

namespace {

constexpr int kW = 480, kH = 816;
constexpr int kSeconds = 4;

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

struct Cost {
  double cpuPct = 0, wakeupsPerS = 0;
};

double threadCpuS() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

long threadSleeps() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// Runs the event loop for kSeconds and answers what the main thread spent.
Cost measure() {
  QCoreApplication::processEvents();
  QEventLoop loop;
  QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
  const double cpu0 = threadCpuS();
  const long sleeps0 = threadSleeps();
  QElapsedTimer wall;
  wall.start();
  loop.exec();
  const double s = double(wall.nsecsElapsed()) / 1e9;
  // The quitting timer's own wake-up is not the floor's.
  return {100 * (threadCpuS() - cpu0) / s, double(threadSleeps() - sleeps0 - 1) / s};
}

// The home floor (its controls over it) of two characters standing and breathing.
Cost homeFloor(bool exposed) {
  FloorScene scene(Runtime::system(), 7);
  scene.setLocal(1, doll(0xFFE4572E));
  scene.setName(1, QStringLiteral("나"));
  scene.setRemote(2, doll(0xFF5BA14A));
  scene.setName(2, QStringLiteral("친구"));
  scene.updateRemote(2, ScenePos{0.7, 0, 1, QStringLiteral("idle")});
  QWidget window;
  if (!exposed) window.setAttribute(Qt::WA_DontShowOnScreen);
  auto* area = new FloorArea(scene, Runtime::system(), &window);
  area->setGeometry(0, 0, kW, kH);
  area->setHint(QString());
  window.resize(kW, kH);
  window.show();
  // Settle in: the characters have landed and stand.
  QEventLoop loop;
  QTimer::singleShot(1500, &loop, &QEventLoop::quit);
  loop.exec();
  return measure();
}

// The peer: the two pictures drawn at 60 Hz, rising and falling a little as a breath.
class Peer final : public QWidget {
 public:
  Peer() : _a(doll(0xFFE4572E)), _b(doll(0xFF5BA14A)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] {
      _t += 1.0 / 60;
      update(QRect(60, kH - 200, 360, 160));
    });
    _timer.start(16);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.fillRect(e->rect(), QColor(0xFA, 0xF5, 0xEB));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double breath = 1 + 0.02 * std::sin(2 * std::numbers::pi * _t / 3.2);
    p.drawImage(QRectF(100, kH - 180 * breath + 40, 80, 112 * breath), _a->stand);
    p.drawImage(QRectF(300, kH - 180 * breath + 40, 80, 112 * breath), _b->stand);
  }

 private:
  std::shared_ptr<const SpriteImages> _a, _b;
  QTimer _timer;
  double _t = 0;
};

Cost peer() {
  Peer w;
  w.resize(kW, kH);
  w.show();
  return measure();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  fonts::registerRound();
  const Cost bare = peer();
  const Cost visible = homeFloor(true);
  const Cost hidden = homeFloor(false);
  std::printf(
      "the home floor at rest, two characters breathing, %d s each over the event loop (main thread)\n",
      kSeconds);
  std::printf("  peer, two pictures at 60 Hz with QPainter: CPU %.2f%% of a core, %.1f wake-ups a second\n",
              bare.cpuPct, bare.wakeupsPerS);
  std::printf("  visible: CPU %.2f%% of a core, %.1f wake-ups a second\n", visible.cpuPct,
              visible.wakeupsPerS);
  std::printf("  shown, not exposed: CPU %.2f%% of a core, %.1f wake-ups a second\n", hidden.cpuPct,
              hidden.wakeupsPerS);
  const double ratio = bare.cpuPct > 0 ? visible.cpuPct / bare.cpuPct : 0;
  std::printf("  goal: visible within 1.5x the peer's CPU: %.2fx, %s\n", ratio,
              ratio <= 1.5 ? "met" : "missed");
  std::printf("  goal: hidden, no wake-ups: %s\n", hidden.wakeupsPerS < 0.5 ? "met" : "missed");
  return 0;
}
