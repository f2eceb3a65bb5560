// A 360 × 480 floor on a still wall clock, stepped at 1/60 s, with friends as blue blocks: the door's and
// the piles' tests share it.
#pragma once

#include <cmath>
#include <functional>

#include "app/scene/floor_scene.h"
#include "tests/scene/scene_probe.h"
#include "tests/scene/scene_testing.h"
#include "tests/support/fake_runtime.h"

namespace scenetest {

struct StillFloor {
  static constexpr double kW = 360, kH = 480, kStep = 1.0 / 60;
  static constexpr QRgb kBlue = 0xFF0000FF;

  StillFloor() : scene(rt.runtime, 5), probe(scene) {
    rt.clock.setWallMs(1'000'000);
    scene.resize(kW, kH, 1);
  }
  // A friend standing still at x (a 25 × 70 blue block).
  CharView remote(int id, double x) {
    scene.setRemote(id, block(kBlue));
    scene.updateRemote(id, ScenePos{x / kW, 0, 1, QStringLiteral("idle")});
    return *probe.chr(id);
  }
  void run(double seconds) {
    for (int i = 0; i < int(std::lround(seconds / kStep)); ++i)
      scene.update(kStep);
  }
  bool runUntil(const std::function<bool()>& done, double limit = 10) {
    for (int i = 0; i < int(limit / kStep) && !done(); ++i)
      scene.update(kStep);
    return done();
  }

  NoGrains noGrains;
  FakeRuntime rt;
  ProbedScene scene;
  FloorSceneProbe probe;
};

}  // namespace scenetest
