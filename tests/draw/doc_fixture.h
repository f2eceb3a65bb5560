// Documents on the fake clock, and an independent recomputation of what they should show.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QPointF>
#include <map>
#include <memory>
#include <vector>

#include "app/draw/layer_doc.h"
#include "tests/draw/render_reference.h"
#include "tests/support/fake_runtime.h"

struct DocFixture {
  FakeRuntime rt;

  // The character drawing's shape: 160 x 160, frames "stand" and "walk".
  std::unique_ptr<LayerDoc> charDoc() {
    return std::make_unique<LayerDoc>(
        rt.runtime, QStringLiteral("char"), 160, 160, 5,
        LayerDocOptions{.frames = {QStringLiteral("stand"), QStringLiteral("walk")}, .persist = false});
  }
  // The throw drawing's shape: 512 x 512, one frame, background baked in.
  std::unique_ptr<LayerDoc> throwDoc() {
    return std::make_unique<LayerDoc>(rt.runtime, QStringLiteral("throw"), 512, 512, 8,
                                      LayerDocOptions{.bake = true, .sendsRecord = false});
  }

  // A whole stroke through begin, extend and end, stepMs apart on the fake clock.
  bool stroke(LayerDoc& doc, const std::vector<QPointF>& points, qint64 stepMs = 16) {
    if (!doc.begin(points.front())) return false;
    for (std::size_t i = 1; i < points.size(); ++i) {
      rt.clock.advance(stepMs);
      doc.extend(points[i]);
    }
    doc.end();
    return true;
  }
};

inline std::vector<RStroke> strokesOf(const draw::Layer& layer, const QString& frame) {
  std::vector<RStroke> out;
  if (const StrokeList list = layer.at(frame))
    for (const StrokeRef& s : *list)
      out.push_back(*s);
  return out;
}

// What the frame must look like: each visible layer rasterised by the reference from its
// strokes (over its base, when given), composited bottom first.
inline Rgba recompute(const LayerDoc& doc, const QString& frame, const std::map<QString, Rgba>& bases = {}) {
  const int w = doc.pixelWidth(), h = doc.pixelHeight();
  Rgba out(std::size_t(w * h * 4), 0);
  for (const draw::Layer& l : doc.layers()) {
    if (!l.visible || l.opacity <= 0) continue;
    const auto base = bases.find(l.src + "|" + frame);
    const Rgba buf = ref::rasterise(w, h, strokesOf(l, frame), base == bases.end() ? nullptr : &base->second);
    ref::over(out, buf, int(std::lround(l.opacity * 100)));
  }
  return out;
}

inline QByteArray sha256(const Rgba& buf) {
  return QCryptographicHash::hash(
             QByteArrayView(reinterpret_cast<const char*>(buf.data()), qsizetype(buf.size())),
             QCryptographicHash::Sha256)
      .toHex();
}

// Points along a wavy line, one every `step` pixels, for strokes that look drawn.
inline std::vector<QPointF> wave(QPointF from, QPointF to, int n, double amp = 6) {
  std::vector<QPointF> pts;
  for (int i = 0; i < n; ++i) {
    const double t = n == 1 ? 0 : double(i) / (n - 1);
    const QPointF p = from + (to - from) * t;
    pts.push_back(p + QPointF(0, amp * std::sin(t * 9.0)));
  }
  return pts;
}
