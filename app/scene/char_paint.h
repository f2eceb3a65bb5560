// Painting characters: body, shadow, name tag, live-share card, status marks, the wave badge.
#pragma once

#include <QLineF>
#include <QRgb>
#include <QString>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/core/seeded_hash.h"
#include "app/gfx/text_layout.h"

class QPainter;

namespace floor_scene {

class SceneContext;
struct Char;

class CharPainter {
 public:
  explicit CharPainter(const SceneContext& ctx) : _ctx(ctx) {}

  void body(QPainter& p, const Char& c) const;
  void shadow(QPainter& p, const Char& c) const;
  void tag(QPainter& p, const Char& c);
  // Records where the card was drawn: it takes taps.
  void share(QPainter& p, Char& c) const;
  void wave(QPainter& p, const Char& c) const;
  void status(QPainter& p, const Char& c) const;
  // The own invisible character's dashed rim.
  void hideRim(QPainter& p, const Char& c) const;
  // The height of its name tag's text, once drawn.
  std::optional<double> tagHeight(const Char& c) const;

 private:
  const TextLayout& _tagText(const Char& c);

  const SceneContext& _ctx;
  std::unordered_map<int, std::pair<QString, TextLayout>, seeded_hash::Hash>
      _tags;  // user id → its name, laid out
};

// The status mark's pop-in scale x seconds after a change.
double statusPop(double x);
// The wave badge's (scale, alpha) e seconds into the wave, and the hand's swing.
std::pair<double, double> waveBadge(double e);
double waveHand(double e, double side);
void paintWaveHand(QPainter& p, double unit, double outline, double mirror);
// `extra` is the half width beyond the line; the capsule is 2·extra wide.
void capsule(QPainter& p, const QLineF& segment, QRgb colour, double unit, double extra, double mirror);

}  // namespace floor_scene
