// The blend modes the scene uses, on QPainter's composition modes (they follow the standard formulas).
#pragma once

#include <QPainter>

enum class Blend { sourceOver, destinationIn, overlay, softLight };

inline QPainter::CompositionMode compositionOf(Blend b) {
  switch (b) {
    case Blend::destinationIn:
      return QPainter::CompositionMode_DestinationIn;
    case Blend::overlay:
      return QPainter::CompositionMode_Overlay;
    case Blend::softLight:
      return QPainter::CompositionMode_SoftLight;
    case Blend::sourceOver:
      break;
  }
  return QPainter::CompositionMode_SourceOver;
}

// Sets a blend mode on a painter for a scope and puts the previous one back.
class BlendScope {
 public:
  BlendScope(QPainter& p, Blend b) : _p(p), _previous(p.compositionMode()) {
    p.setCompositionMode(compositionOf(b));
  }
  ~BlendScope() { _p.setCompositionMode(_previous); }
  BlendScope(const BlendScope&) = delete;
  BlendScope& operator=(const BlendScope&) = delete;

 private:
  QPainter& _p;
  QPainter::CompositionMode _previous;
};
