// Layer values.
#include "app/draw/layer.h"

using draw::Layer;

// The default argument gives an empty list, not a null one. Each call makes a new pointer, so two
// empty lists still differ by identity.
StrokeList makeStrokeList(std::vector<StrokeRef> strokes) {
  return std::make_shared<const std::vector<StrokeRef>>(std::move(strokes));
}

QString layerNameOf(const QString& text) {
  QString out = text.trimmed();
  if (out.size() <= kMaxLayerName) return out;
  out.truncate(kMaxLayerName);
  // A high surrogate at the end has lost its other half to the cut, so it goes too and 19 units
  // remain.
  if (out.back().isHighSurrogate()) out.chop(1);
  return out;
}

Layer Layer::copyWith(Change change) const {
  Layer out = *this;
  if (change.name) out.name = *change.name;
  if (change.opacity) out.opacity = *change.opacity;
  if (change.shared) out.shared = *change.shared;
  if (change.src) out.src = *change.src;
  if (change.strokes) out.strokes = *change.strokes;
  if (change.visible) out.visible = *change.visible;
  return out;
}

// Hidden layers count as well.
bool DocState::noStrokesAt(const QString& frame) const {
  for (const Layer& l : layers) {
    const StrokeList list = l.at(frame);
    if (list && !list->empty()) return false;
  }
  return true;
}

bool Layer::blankAt(const QString& frame) const {
  // A source alone counts as content, whether or not its picture has been loaded.
  if (!src.isEmpty()) return false;
  const StrokeList list = at(frame);
  return !list || list->empty();
}
