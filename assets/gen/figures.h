// The preset characters: each drawn standing and mid-step in a 160 x 160 box, feet on one ground line,
// facing right (the floor mirrors a character that walks left).
#pragma once

#include <QPointF>
#include <vector>

#include "assets/gen/sketch.h"

namespace art {

enum class Pose { stand, walk };

// Where the feet stand: the lowest ink of every character ends just below this line.
constexpr double kGround = 155;

// Two legs from hips at backX and frontX: straight down when standing; mid-step the back foot trails and
// the front one reaches forward by `stride`, both on the ground, so the hips (and the body on them) sink
// by `bob`.
struct Legs {
  QPointF backHip, frontHip, backFoot, frontFoot;
  double bob = 0;
};
Legs legs(Pose pose, double backX, double frontX, double length, double stride);

struct Figure {
  const char* id;
  const char* name;  // shown under the tile, UTF-8
  quint64 seed;
  void (*draw)(Sketch&, Pose);
};

void drawDoll(Sketch& s, Pose pose);
void drawCat(Sketch& s, Pose pose);
void drawGhost(Sketch& s, Pose pose);
void drawRobot(Sketch& s, Pose pose);
void drawSprout(Sketch& s, Pose pose);
void drawFrog(Sketch& s, Pose pose);
void drawPenguin(Sketch& s, Pose pose);
void drawMushroom(Sketch& s, Pose pose);

// Every preset in the order of the character page; the doll also serves as the default character.
const std::vector<Figure>& figures();

}  // namespace art
