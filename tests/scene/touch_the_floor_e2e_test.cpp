// End to end: a home floor view in an offscreen window with a button over its corner, driven by the fake
// clock and real mouse events; then two overlay views and desktop mode's hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/scene/floor_scene.h"
#include "app/scene/floor_view.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

using std::chrono::microseconds;
constexpr double kPi = std::numbers::pi;
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
constexpr QRgb kPaper = 0xFFFFFDF7;

QPoint pt(const QPointF& p) {
  return p.toPoint();
}

int showing(const QImage& image, const QPointF& centre, double radius, QRgb colour, int& total) {
  int n = 0;
  total = 0;
  for (int y = int(centre.y() - radius); y <= int(centre.y() + radius); ++y)
    for (int x = int(centre.x() - radius); x <= int(centre.x() + radius); ++x) {
      if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > radius) continue;
      ++total;
      if (scenetest::shows(image.pixel(x, y), colour)) ++n;
    }
  return n;
}

}  // namespace

TEST(TouchTheFloorE2e, ViewTicksPaintsAndRoutesThePointer) {
  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene(rt.runtime, 1234);
  FloorSceneProbe probe(scene);
  std::vector<ScenePos> reports;
  std::vector<int> charTaps, sayTaps;
  auto onLocalPos = scene.callbacks.onLocalPos.listen([&](const ScenePos& p) { reports.push_back(p); });
  auto onCharTap = scene.callbacks.onCharTap.listen([&](int id) { charTaps.push_back(id); });
  auto onSayTap = scene.callbacks.onSayTap.listen([&](int id) { sayTaps.push_back(id); });
  scene.setLocal(7, scenetest::block(kRed));
  scene.setRemote(9, scenetest::block(kBlue));

  QWidget window;
  window.resize(360, 534);
  auto* view = new FloorView(scene, 54, false, rt.runtime, &window);
  view->setGeometry(0, 0, 360, 534);
  auto* button = new QPushButton(QStringLiteral("채팅"), &window);
  button->setGeometry(280, 8, 72, 32);
  button->raise();
  QSignalSpy clicked(button, &QPushButton::clicked);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QWindow* win = window.windowHandle();
  auto run = [&](double seconds) { clock.advance(qint64(std::lround(seconds * 1000))); };

  // 1. The floor is the view less its bottom inset; another layout changes nothing.
  EXPECT_EQ(scene.width, 360);
  EXPECT_EQ(scene.height, 480);
  ASSERT_TRUE(view->ticking());
  const double x7 = probe.local().x;
  QResizeEvent again(view->size(), view->size());
  QApplication::sendEvent(view, &again);
  EXPECT_EQ(scene.height, 480);
  EXPECT_EQ(probe.local().x, x7);

  // 2. The frame cap: at 24 a tick closer than 40.17 ms to the last processed one is skipped.
  FloorView::fpsCap = 24;
  struct Tick {
    qint64 us;
    double dt;  // 0: skipped
  };
  const Tick ticks[] = {{0, 1.0 / 60}, {16'667, 1.0 / 60}, {33'333, 0},     {50'000, 0},  {66'667, 0.05},
                        {83'333, 0},   {100'000, 0},       {116'667, 0.05}, {156'667, 0}, {157'667, 0.041}};
  for (const Tick& t : ticks) {
    const double before = probe.time();
    view->tick(microseconds(t.us));
    EXPECT_NEAR(probe.time() - before, t.dt, 1e-9) << "tick at " << t.us << " us";
  }
  FloorView::fpsCap = 60;
  for (qint64 us = 158'667; us < 163'667; us += 1000) {
    const double before = probe.time();
    view->tick(microseconds(us));
    EXPECT_NEAR(probe.time() - before, 0.001, 1e-9) << "uncapped, every tick counts";
  }

  // Quiet the floor: 7 stands at 90, 9 (placed by its first report) at 270.
  probe.standStill(90);
  scene.updateRemote(9, ScenePos{0.75, 0, 1, QStringLiteral("idle")});
  run(0.5);
  ASSERT_NEAR(probe.chr(9)->x, 270, 1e-9);

  // 3. Drag my character: 7 px, then 120 px up, and let go. It falls; the drag and the fall are reported.
  reports.clear();
  const QPointF grab = probe.local().body();
  QTest::mousePress(win, Qt::LeftButton, {}, pt(grab));
  QTest::mouseMove(win, pt(grab + QPointF(7, 0)));
  QTest::mouseMove(win, pt(grab + QPointF(7, -120)));
  EXPECT_TRUE(scene.pressing);
  QTest::mouseRelease(win, Qt::LeftButton, {}, pt(grab + QPointF(7, -120)));
  EXPECT_EQ(probe.local().state, CharState::fall);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].state, QStringLiteral("drag"));
  EXPECT_EQ(reports[1].state, QStringLiteral("fall"));
  EXPECT_TRUE(charTaps.empty());
  run(1.2);
  EXPECT_EQ(probe.local().y, 0);
  probe.standStill(probe.local().x);

  // A friend is tapped with up to 12 px of slop.
  for (const int slop : {10, 13}) {
    charTaps.clear();
    const QPointF at = probe.chr(9)->body();
    QTest::mousePress(win, Qt::LeftButton, {}, pt(at));
    QTest::mouseMove(win, pt(at + QPointF(slop, 0)));
    QTest::mouseRelease(win, Qt::LeftButton, {}, pt(at + QPointF(slop, 0)));
    EXPECT_EQ(charTaps, slop == 10 ? std::vector<int>{9} : std::vector<int>{}) << "moved " << slop;
    run(0.2);
  }

  // 4. A bubble: 30 characters and "…"; a real layer at half opacity; a tap fades it out.
  const QString said = QStringLiteral("abcdefghij").repeated(3) + QStringLiteral("k");
  ASSERT_TRUE(scene.say(9, said));
  EXPECT_EQ(probe.bubble(9)->text, said.left(30) + QStringLiteral("…"));
  run(0.128);  // halfway through its fade-in
  QImage floor = probe.render();
  const scenetest::BubbleView bubble = *probe.bubble(9);
  ASSERT_GT(bubble.alpha, 0.4);
  ASSERT_LT(bubble.alpha, 0.6);
  const QRectF box = bubble.rect.adjusted(4, 4, -4, -4);
  const QRgb bodyAlone = scenetest::at(floor, box.center().x(), box.top() + 1.5);
  const QRgb overShadow = scenetest::at(floor, box.center().x() - 20, box.bottom() - 3);
  EXPECT_NEAR(qAlpha(bodyAlone), bubble.alpha * 255, 1);
  EXPECT_NEAR(qAlpha(overShadow), bubble.alpha * 255, 1) << "shadow and body add up: no layer";

  const double sayAt = probe.time();
  QTest::mouseClick(win, Qt::LeftButton, {}, pt(box.center()));
  EXPECT_EQ(sayTaps, std::vector<int>{9});
  while (probe.bubble(9) && probe.time() < sayAt + 2)
    run(0.016);
  EXPECT_NEAR(probe.time() - sayAt, 0.6, 0.02) << "the tapped bubble fades out over 0.6 s";

  // 5. Do not disturb: a navy disc with a paper crescent; a wave shows its badge and hides the mark.
  scene.setStatus(9, Status::dnd);
  run(0.35);
  floor = probe.render();
  CharView nine = *probe.chr(9);
  const double r = 7.6;
  const double f = nine.dir;
  QPointF P = nine.at(0.94 * nine.w, 0.17 * nine.h);
  double u = P.x() + 0.95 * r * f;
  if (u + r + 3 > 360 || u - r - 3 < 0) {
    P = nine.at(0.06 * nine.w, 0.17 * nine.h);
    u = P.x() - 0.95 * r * f;
  }
  const QPointF badge(u, std::max(r + 3, P.y() - 0.15 * r) + 1.2 * std::sin(2 * kPi * nine.clock / 2.6));
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, badge.x(), badge.y()), 0xFF2B3E72));
  // Inside the crescent: (-0.7, 0) of its radius, turned with the moon by -0.25 rad.
  const QPointF moon(-0.7 * 0.66 * r * std::cos(0.25), 0.7 * 0.66 * r * std::sin(0.25));
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, badge.x() + moon.x(), badge.y() + moon.y()), kPaper));

  scene.emote(9, Emote::wave);
  run(0.2);
  floor = probe.render();
  nine = *probe.chr(9);
  const double side = nine.dir;
  const QPointF anchor = nine.at(nine.w / 2 + 0.42 * nine.w * side, 0.08 * nine.h);
  const QPointF wave(anchor.x() + 0.95 * 15.2 * side, anchor.y() - 1.2 * 15.2 - 3.2);
  const double scale = floor_scene::waveBadge(1.6 - nine.waveLeft).first;
  int total = 0;
  EXPECT_GT(showing(floor, wave, 0.85 * 15.2 * scale, kPaper, total), total / 2) << "no wave badge";
  EXPECT_EQ(showing(floor, badge, r, 0xFF2B3E72, total), 0) << "the status mark still shows while waving";

  // 6. The button over the floor's corner takes its own click; the floor never sees a press.
  QTest::mousePress(win, Qt::LeftButton, {}, QPoint(316, 24));
  EXPECT_FALSE(scene.pressing);
  QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(316, 24));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_FALSE(scene.pressing);

  // 7. Two overlay views of the same size. The newest drives the scene.
  auto older = std::make_unique<FloorView>(scene, 0, true, rt.runtime);
  older->resize(360, 480);
  older->show();
  auto newer = std::make_unique<FloorView>(scene, 0, true, rt.runtime);
  newer->resize(360, 480);
  newer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(newer.get()));
  EXPECT_TRUE(newer->ticking());
  EXPECT_FALSE(older->ticking());
  EXPECT_FALSE(view->ticking());
  EXPECT_EQ(rt.clock.armed(), 1) << "one frame timer for the scene";

  // With the home view and an overlay view shown, 60 ticks of each advance the scene by 1 s, not 2 s.
  const double before = probe.time();
  for (int k = 0; k < 60; ++k) {
    view->tick(microseconds(qint64(std::lround(k * 1e6 / 60))));
    newer->tick(microseconds(qint64(std::lround(k * 1e6 / 60))));
  }
  EXPECT_NEAR(probe.time() - before, 1.0, 1e-3);

  older.reset();
  EXPECT_TRUE(newer->ticking());
  newer.reset();
  EXPECT_TRUE(view->ticking()) << "the home view drives the scene again";
}
