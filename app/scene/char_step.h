// One step of a character: its clocks, walking on its own or playing back reported positions, falls and
// hops, the springs of its body, and its layout on the floor.
#pragma once

#include <optional>
#include <utility>

namespace floor_scene {

class Door;
class Particles;
class SceneContext;
struct Char;

class CharStepper {
 public:
  CharStepper(SceneContext& ctx, Door& door, Particles& particles)
      : _ctx(ctx), _door(door), _particles(particles) {}

  void step(Char& c, double dt);
  // The sprite's transform, frame and head point from its pose; a held character hangs from the pointer.
  void layOut(Char& c) const;

 private:
  double _local(Char& c, double dt);
  std::pair<double, std::optional<double>> _remote(Char& c, double dt);
  void _pickNext(Char& c, double lo, double hi);

  SceneContext& _ctx;
  Door& _door;
  Particles& _particles;
};

}  // namespace floor_scene
