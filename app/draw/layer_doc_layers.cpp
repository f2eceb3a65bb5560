// The drawing document's operations on single layers and on frames.
#include <cmath>

#include "app/draw/layer_doc.h"
#include "app/draw/layer_doc_texts.h"

using draw::Layer;

// Edits layers by building a new state beside the current one and passing it to _commit, so the
// old state object is not modified. Selecting a layer and previewing an opacity replace the state
// directly instead, and setFrame changes only which frame is current. An id that matches no layer
// changes nothing. Calls to previewOpacity must end with commitOpacity, which turns the whole
// series into one commit.
QString LayerDoc::_nextName() const {
  for (int n = int(_s->layers.size()) + 1;; ++n) {
    const QString name = DrawTexts::layerPrefix() + QString::number(n);
    bool taken = false;
    for (const Layer& l : _s->layers)
      taken = taken || l.name == name;
    if (!taken) return name;
  }
}

Layer LayerDoc::_newLayer() {
  return _blankLayer(_nextName());
}

bool LayerDoc::addLayer() {
  if (_s->layers.size() >= kMaxLayers) return false;
  const Layer layer = _newLayer();
  QList<Layer> layers = _s->layers;
  layers.insert(_indexOf(_s->activeId) + 1, layer);  // above the active one; at the bottom without one
  _commit(_withLayers(std::move(layers), layer.id));
  return true;
}

void LayerDoc::removeLayer(const QString& id) {
  // A document keeps at least one layer, so the last one is emptied instead of removed.
  if (_s->layers.size() < 2) {
    clearLayer(id);
    return;
  }
  const int index = _indexOf(id);
  if (index < 0) return;
  QList<Layer> layers = _s->layers;
  layers.removeAt(index);
  // The layer below takes over: removing b from a, b, c activates a. Removing a, which has none
  // below, activates b, now at index 0.
  const QString activeId = id == _s->activeId ? layers[std::max(index - 1, 0)].id : _s->activeId;
  _commit(_withLayers(std::move(layers), activeId));
}

// Without an id the active layer is cleared.
void LayerDoc::clearLayer(const std::optional<QString>& id) {
  const Layer* layer = id ? _byId(*id) : &active();
  if (!layer || layer->blankAt(_frame)) return;
  FrameStrokes map = layer->strokes;
  // All frames of a shared layer must keep referring to one list, so they get the same empty one.
  if (layer->shared) {
    const StrokeList empty = makeStrokeList();
    for (const QString& f : _frames)
      map.insert(f, empty);
  } else {
    map.insert(_frame, makeStrokeList());
  }
  _commit(_withLayer(layer->copyWith({.src = QString(), .strokes = map})));
}

void LayerDoc::moveLayer(const QString& id, int delta) {
  const int index = _indexOf(id);
  if (index < 0) return;
  // Added in the wider type so a large delta cannot overflow int. A target outside the list is
  // ignored, not clamped.
  const qsizetype target = qsizetype(index) + delta;
  if (target < 0 || target >= _s->layers.size()) return;
  QList<Layer> layers = _s->layers;
  layers.move(index, target);
  _commit(_withLayers(std::move(layers), _s->activeId));
}

void LayerDoc::rename(const QString& id, const QString& text) {
  const Layer* layer = _byId(id);
  const QString name = layerNameOf(text);
  if (!layer || name.isEmpty() || name == layer->name) return;
  _commit(_withLayer(layer->copyWith({.name = name})));
}

void LayerDoc::select(const QString& id) {
  if (!_byId(id)) return;
  _s = _withLayers(_s->layers, id);
  _changed(false);
}

void LayerDoc::setVisible(const QString& id, bool visible) {
  const Layer* layer = _byId(id);
  if (!layer) return;
  _commit(_withLayer(layer->copyWith({.visible = visible})));
}

void LayerDoc::setShared(const QString& id, bool shared) {
  const Layer* layer = _byId(id);
  if (_frames.size() < 2 || !layer || layer->shared == shared) return;
  const StrokeList current = layer->at(_frame) ? layer->at(_frame) : makeStrokeList();
  FrameStrokes map;
  for (const QString& f : _frames) {
    // Sharing: every frame refers to this frame's list (undo brings the others back).
    // Unsharing: every other frame gets a copy of its own.
    map.insert(f, shared || f == _frame ? current : makeStrokeList(*current));
  }
  _commit(_withLayer(layer->copyWith({.shared = shared, .strokes = map})));
}

void LayerDoc::previewOpacity(const QString& id, double value) {
  const Layer* layer = _byId(id);
  // NaN has to be stopped here because std::clamp would let it through.
  if (!layer || std::isnan(value)) return;
  // Only the first preview stores the base: dragging from 1.0 through 0.8 to 0.5 still keeps the
  // state with 1.0.
  if (!_previewBase) _previewBase = _s;
  _s = _withLayer(layer->copyWith({.opacity = std::clamp(value, 0.0, 1.0)}));
  _changed(false);
}

void LayerDoc::commitOpacity() {
  if (!_previewBase) return;
  DocStatePtr previewed = _s;
  // The state from before the drag goes back first, so _commit sees a single step from 1.0 to 0.5
  // and not the last small move.
  _s = std::move(_previewBase);
  _previewBase.reset();
  _commit(std::move(previewed));
}

bool LayerDoc::layerEmpty(const QString& id) const {
  const Layer* layer = _byId(id);
  if (!layer) return true;
  for (const QString& f : _frames)
    if (!layer->blankAt(f)) return false;
  return true;
}

bool LayerDoc::otherFrameHasContent(const QString& id) const {
  const Layer* layer = _byId(id);
  if (!layer || _frames.size() < 2) return false;
  for (const QString& f : _frames)
    if (f != _frame) return !layer->blankAt(f);
  return false;
}

void LayerDoc::setFrame(const QString& name) {
  if (!_frames.contains(name) || name == _frame) return;
  _frame = name;
  ++_version;
  emit changed();
}

void LayerDoc::copyFrom(const QString& name) {
  if (!_frames.contains(name)) return;
  QList<Layer> layers = _s->layers;
  for (Layer& l : layers) {
    // Shared layers already show the same list in every frame.
    if (l.shared) continue;
    const StrokeList from = l.at(name);
    l.strokes.insert(_frame, from ? makeStrokeList(*from) : makeStrokeList());
  }
  _commit(_withLayers(std::move(layers), _s->activeId));
}
