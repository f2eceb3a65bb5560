// Drawing layers and the immutable document snapshots that undo steps between.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/draw/render.h"

// Strokes and stroke lists are never changed once placed in a document state; an edit builds new
// lists and carries the unchanged ones over by reference, so identity tells what changed.
using StrokeRef = std::shared_ptr<const RStroke>;
using StrokeList = std::shared_ptr<const std::vector<StrokeRef>>;
using FrameStrokes = QMap<QString, StrokeList>;

StrokeList makeStrokeList(std::vector<StrokeRef> strokes = {});

// Layer names are trimmed and kept to this many characters (UTF-16 units).
inline constexpr int kMaxLayerName = 20;
// A text as a layer name: trimmed, cut to kMaxLayerName without splitting a surrogate pair.
QString layerNameOf(const QString& text);

// In a namespace: "Layer" is a name other parts of the app may want for their own.
namespace draw {

struct Layer {
  QString id;  // "L" and a number, unique in its document
  QString name;
  bool visible = true;
  bool shared = false;  // one list that every frame refers to
  double opacity = 1.0;
  QString src;  // base image source: "", "self", "preset:<id>", "gallery:<n>"
  FrameStrokes strokes;

  struct Change {
    std::optional<QString> name = std::nullopt;
    std::optional<double> opacity = std::nullopt;
    std::optional<bool> shared = std::nullopt;
    std::optional<QString> src = std::nullopt;
    std::optional<FrameStrokes> strokes = std::nullopt;
    std::optional<bool> visible = std::nullopt;
  };
  // The same layer (same id) with the given fields replaced.
  Layer copyWith(Change change) const;

  // The frame's list, or null when the layer has none for it.
  StrokeList at(const QString& frame) const { return strokes.value(frame); }
  // No content in the frame: no base image and no strokes.
  bool blankAt(const QString& frame) const;
};

}  // namespace draw

// One snapshot of a document: the unit of undo.
struct DocState {
  QList<draw::Layer> layers;  // bottom first
  QString activeId;

  // No layer has a stroke in the frame (base images are not looked at).
  bool noStrokesAt(const QString& frame) const;
};
using DocStatePtr = std::shared_ptr<const DocState>;
