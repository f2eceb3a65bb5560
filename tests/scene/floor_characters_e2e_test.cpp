// End to end: a seeded floor with a fake wall clock; the local character walks and falls, a remote one
// replays its reported positions, and the painted floor shows the layers in order.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_runtime.h"

using namespace floor_scene;
using scenetest::CharView;

namespace {

constexpr double kW = 360, kH = 480;
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

struct Report {
  ScenePos pos;
  int frame;
};

// A floor driven like the view drives it: 60 updates a second, the wall clock moving with them.
class LiveFloor {
 public:
  LiveFloor() : scene(rt.runtime, 1234), probe(scene) {
    clock.setWallMs(1'000'000);
    subs.push_back(scene.callbacks.onLocalPos.listen([this](const ScenePos& p) {
      EXPECT_FALSE(scene.inStep()) << "a report ran inside a step";
      reports.push_back({p, frame});
    }));
    scene.resize(kW, kH, 1);
  }

  // One frame of 1/60 s; `due` lets samples arrive at their exact times on the way.
  void frame60(const std::function<void(qint64 elapsedMs)>& due = {}) {
    ++frame;
    const qint64 target = qint64(std::llround(frame * 1000.0 / 60));
    if (due) {
      for (qint64 t = elapsed + 1; t <= target; ++t) {
        clock.advance(1);
        elapsed = t;
        due(t);
      }
    } else {
      clock.advance(target - elapsed);
      elapsed = target;
    }
    scene.update(1.0 / 60);
  }

  FakeRuntime rt;
  FakeClock& clock = rt.clock;
  ProbedScene scene;
  std::vector<StreamSubscription> subs;  // the reports listened to
  FloorSceneProbe probe;
  std::vector<Report> reports;
  int frame = 0;
  qint64 elapsed = 0;  // ms since the start
};

// Linear interpolation of (ms, fx) samples at time b, held at the ends.
double replayed(const std::vector<std::pair<qint64, double>>& samples, double b) {
  if (b <= samples.front().first) return samples.front().second;
  for (size_t i = 0; i + 1 < samples.size(); ++i) {
    const auto [t0, x0] = samples[i];
    const auto [t1, x1] = samples[i + 1];
    if (t0 <= b && b <= t1) return x0 + (x1 - x0) * (b - double(t0)) / double(t1 - t0);
  }
  return samples.back().second;
}

}  // namespace

TEST(FloorCharactersE2e, WalkReplayFallAndPaintOrder) {
  LiveFloor f;
  ProbedScene& scene = f.scene;
  FloorSceneProbe& probe = f.probe;

  // 1. The local character reports once, before setLocal returns.
  scene.setLocal(7, scenetest::block(kRed));
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0].pos.y, 0);
  EXPECT_EQ(f.reports[0].pos.state, QStringLiteral("idle"));
  EXPECT_GE(f.reports[0].pos.x * kW, 18.5);
  EXPECT_LE(f.reports[0].pos.x * kW, 341.5);
  EXPECT_DOUBLE_EQ(probe.local().w, 25);

  // 2. Remotes: 9 looks blue, 12 has no look at all (there is no default doll here).
  scene.setRemote(9, scenetest::block(kBlue));
  scene.setRemote(12, nullptr);
  EXPECT_FALSE(probe.chr(12)->hasLook);

  // 3. Remote 9 reports a walk every 100 ms for 3 s at 0.007 of the width a step (25.2 px/s, under the
  //    playback's cap of 0.08 of the width a second); it is shown 180 ms late.
  std::vector<std::pair<qint64, double>> sent;
  auto send = [&](qint64 t) {
    if (t % 100 != 0 || t > 3000) return;
    const double fx = 0.25 + 0.007 * double(sent.size());
    sent.emplace_back(1'000'000 + t, fx);
    scene.updateRemote(9, ScenePos{fx, 0, 1, QStringLiteral("walk")});
  };
  send(0);
  struct Checkpoint {
    int frame;
    double x, phase;
  };
  std::vector<Checkpoint> seen;
  for (int i = 1; i <= 180; ++i) {
    f.frame60(send);
    if (i == 30 || i == 60 || i == 120 || i == 180) {
      const CharView r = *probe.chr(9);
      const double expected = kW * replayed(sent, double(f.clock.nowMs()) - 180);
      EXPECT_NEAR(r.x, expected, 0.25) << "at frame " << i;
      EXPECT_EQ(r.state, CharState::walk);
      seen.push_back({i, r.x, r.stride});
    }
  }
  for (size_t k = 1; k < seen.size(); ++k)
    EXPECT_NEAR(seen[k].phase - seen[0].phase, (seen[k].x - seen[0].x) / 8.8, 1e-6);

  // 4. The local character on its own for 20 s.
  f.reports.clear();
  int walkReports = 0;
  for (int i = 0; i < 1200; ++i) {
    const CharView before = probe.local();
    f.frame60();
    const CharView c = probe.local();
    ASSERT_GE(c.x, c.w / 2 + 6) << "inside its margins";
    ASSERT_LE(c.x, kW - c.w / 2 - 6);
    const bool turned = (c.dir >= 0) != (before.dir >= 0);
    if (c.state != before.state || turned) {
      ASSERT_FALSE(f.reports.empty());
      const Report& last = f.reports.back();
      EXPECT_EQ(last.frame, f.frame) << "a change was not reported in its own update";
      EXPECT_EQ(last.pos.state, stateName(c.state));
      EXPECT_EQ(last.pos.dir, c.dir >= 0 ? 1 : -1);
    }
  }
  for (size_t k = 1; k < f.reports.size(); ++k) {
    const Report& a = f.reports[k - 1];
    const Report& b = f.reports[k];
    if (a.pos.state == QStringLiteral("walk") && b.pos.state == QStringLiteral("walk") &&
        a.pos.dir == b.pos.dir) {
      ++walkReports;
      EXPECT_GE(b.frame - a.frame, 6) << "walk reports closer than 0.1 s";
    }
  }
  EXPECT_GT(walkReports, 3) << "the seeded character never walked for long";

  // 5. Dropped from 100 px: it lands at about 606.6 px/s, bounces with dust to 0.3² of the height (about
  //    9 px), and is idle within 1.5 s.
  probe.standStill(probe.local().x);
  probe.lift(7, 100);
  const size_t before = probe.particles().size();
  int landedAt = -1, idleAt = -1;
  double bounce = 0;
  for (int i = 1; i <= 90 && idleAt < 0; ++i) {
    f.frame60();
    const CharView me = probe.local();
    if (landedAt < 0 && probe.particles().size() > before) {
      landedAt = i;
      EXPECT_EQ(probe.particles().size(), before + 9) << "the dust of a hard landing";
      EXPECT_EQ(me.state, CharState::fall) << "bounces";
    }
    if (landedAt > 0) bounce = std::max(bounce, me.y);
    if (me.state == CharState::idle) idleAt = i;
  }
  ASSERT_GT(landedAt, 0) << "no dust";
  EXPECT_NEAR(landedAt / 60.0, std::sqrt(2 * 100 / 1840.0), 2.0 / 60) << "fell freely";
  EXPECT_NEAR(bounce, 0.09 * 100, 1.5);
  ASSERT_GT(idleAt, 0) << "still falling after 1.5 s";

  // 6. Paint. Everyone in place: 7 at 80, 9 (come again) at 340, 12 (placed by its first report) at 190.
  probe.standStill(80);
  scene.removeChar(9);
  scene.setRemote(9, scenetest::block(kBlue));
  scene.updateRemote(9, ScenePos{340 / kW, 0, 1, QStringLiteral("idle")});
  scene.updateRemote(12, ScenePos{190 / kW, 0, 1, QStringLiteral("idle")});
  for (int i = 0; i < 30; ++i)
    f.frame60();
  QImage floor = probe.render();
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, 80, kH - 5), kRed));
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, 340, kH - 5), kBlue));
  for (double y = kH - 60; y <= kH - 20; y += 5)
    EXPECT_EQ(qAlpha(scenetest::at(floor, 190, y)), 0) << "a character without a look painted at y " << y;

  // Remote 9 moves right under the local character (farther than 0.6 of the width: it jumps there). The
  // local character is drawn last.
  scene.updateRemote(9, ScenePos{80 / kW, 0, 1, QStringLiteral("idle")});
  f.clock.advance(200);
  scene.updateRemote(9, ScenePos{80 / kW, 0, 1, QStringLiteral("idle")});
  f.frame60();
  ASSERT_NEAR(probe.chr(9)->x, 80, 1e-9);
  floor = probe.render();
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, 80, kH - 5), kRed));

  // The name tag: its pill is filled (255, 253, 248) at 0.92 × 0.85 for a remote character.
  scene.setName(9, QStringLiteral("친구"));
  f.frame60();
  TextOptions one;
  one.maxWidth = 90;
  one.maxLines = 1;
  const TextLayout tag(QStringLiteral("친구"),
                       TextStyle{QStringLiteral("Round"), 10.5, 700, QColor(0x4A, 0x3A, 0x36)}, one);
  const double pillW = tag.width() + 12, pillH = tag.height() + 5;
  const QPointF head = probe.chr(9)->head;
  const double left = head.x() - pillW / 2, top = head.y() - pillH - 6;
  floor = probe.render();
  const QRgb fill = scenetest::at(floor, left + 3, top + pillH / 2);
  EXPECT_NEAR(qAlpha(fill), std::lround(0.92 * 0.85 * 255), 2);
  EXPECT_TRUE(scenetest::shows(fill, qRgba(255, 253, 248, qAlpha(fill)), 3))
      << scenetest::straight(fill).name(QColor::HexArgb).toStdString();

  // The share card: the frame at its centre, "LIVE" 4 px inside its top-left corner.
  QImage green(640, 480, QImage::Format_ARGB32_Premultiplied);
  green.fill(QColor(0, 255, 0));
  scene.setShare(9, green);
  for (int i = 0; i < 18; ++i)
    f.frame60();  // past the 0.25 s pop-in
  floor = probe.render();
  const QRectF card = probe.chr(9)->shareCard;
  EXPECT_NEAR(card.width(), 118.4, 1e-9);
  EXPECT_NEAR(card.height(), 90.4, 1e-9);
  EXPECT_TRUE(scenetest::shows(scenetest::at(floor, card.center().x(), card.center().y()), 0xFF00FF00));
  TextStyle live{QStringLiteral("Round"), 7.2, 900, Qt::white};
  live.letterSpacing = 0.5;
  const double badgeH = TextLayout(QStringLiteral("LIVE"), live).height() + 3.2;
  ASSERT_GT(badgeH, 6);
  EXPECT_TRUE(
      scenetest::shows(scenetest::at(floor, card.left() + 4 + 4.8, card.top() + 4 + 2.5), 0xFFE4572E));
}
