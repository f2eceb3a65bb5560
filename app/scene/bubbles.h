// Speech bubbles over the characters.
#pragma once

#include <QRectF>
#include <QString>
#include <optional>

#include "app/gfx/text_layout.h"
#include "app/scene/insertion_map.h"

class QPainter;

namespace floor_scene {

class Cast;
class SceneContext;

// One speech bubble.
struct Say {
  int from = 0;
  QString text;
  double age = 0;
  std::optional<TextLayout> layout;
  QRectF rect;  // as last painted, grown by 4 px

  static constexpr double kLife = 5;

  // Fades in over 0.25 s and out over the last 0.6 s.
  double alpha() const;
};

class Bubbles {
 public:
  Bubbles(const SceneContext& ctx, const Cast& cast) : _ctx(ctx), _cast(cast) {}

  // A new message replaces the speaker's bubble in its place; false without a character standing on the
  // floor (none, or behind the door) or without a text.
  bool say(int speakerId, const QString& text);
  void remove(int speakerId) { _says.erase(speakerId); }
  Say* find(int speakerId) const { return _says.find(speakerId); }
  // A tap fades the bubble out from now.
  void tapped(int speakerId);
  // Ages the bubbles; answers whether the one of `pressed` went.
  bool step(double dt, int pressed);
  // The speaker of the bubble at a point, 0 for none; a bubble faded to 0.3 or less is not there.
  int at(double x, double y) const;
  // dim: how far an item of mine lies open over the floor.
  void paint(QPainter& p, double dim);

  const InsertionMap<int, Say>& all() const { return _says; }

 private:
  bool _onFloor(int userId) const;
  void _paint(QPainter& p, Say& say, double dim) const;

  const SceneContext& _ctx;
  const Cast& _cast;
  InsertionMap<int, Say> _says;  // speaker id → bubble
};

// Speech: white space folded, cut to 30 code points with "…".
QString sayText(const QString& text);

}  // namespace floor_scene
