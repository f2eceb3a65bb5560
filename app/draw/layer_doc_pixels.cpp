// The drawing document's pixels: layer buffers, base images, flattened frames and their images.
//
// Every cached buffer remembers what it was built from (the stroke list, the base image and
// their identities), so an edit invalidates exactly what it changed: a commit keeps the buffers
// of untouched layers and frames, a layer whose list only grew is brought up to date by drawing
// the new strokes alone, and the stroke that just ended hands over its live buffer.
#include <QBuffer>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <cmath>
#include <exception>

#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc.h"

using draw::Layer;

namespace {

// The length of a when a's strokes are the first strokes of b, else -1.
qsizetype prefixLength(const StrokeList& a, const StrokeList& b) {
  const qsizetype na = a ? qsizetype(a->size()) : 0, nb = b ? qsizetype(b->size()) : 0;
  if (na > nb) return -1;
  for (qsizetype i = 0; i < na; ++i)
    if ((*a)[std::size_t(i)] != (*b)[std::size_t(i)]) return -1;
  return na;
}

QString keyOf(const QString& a, const QString& b) {
  return a + u'|' + b;
}

}  // namespace

LayerDoc::Pixels LayerDoc::_baseFor(const QString& src, const QString& frame) const {
  if (src.isEmpty()) return nullptr;
  return _bases.value(keyOf(src, frame));
}

LayerDoc::Pixels LayerDoc::_bufOf(const Layer& layer, const QString& frame) {
  const QString key = keyOf(layer.id, frame);
  const StrokeList list = layer.at(frame);
  const Pixels base = _baseFor(layer.src, frame);
  const auto same = [&](const BufSlot& s) { return s.src == layer.src && s.base == base; };

  QList<BufSlot>& held = _bufs[key];
  for (qsizetype i = 0; i < held.size(); ++i) {
    if (held[i].list == list && same(held[i])) {
      if (i > 0) held.move(i, 0);
      return held[0].buf;
    }
  }

  // The longest buffer of this layer (in any frame) whose strokes begin these ones.
  Pixels from;
  qsizetype done = 0;
  for (const QString& f : _frames) {
    for (const BufSlot& s : _bufs.value(keyOf(layer.id, f))) {
      const qsizetype n = same(s) ? prefixLength(s.list, list) : -1;
      if (n > done) {
        from = s.buf;
        done = n;
      }
    }
  }
  const std::size_t bytes = std::size_t(_w) * std::size_t(_h) * 4;
  auto buf = std::make_shared<Rgba>(from ? *from : base ? *base : Rgba(bytes, 0));
  if (list) {
    for (std::size_t i = std::size_t(done); i < list->size(); ++i) {
      const RStroke& s = *(*list)[i];
      _mask->reset();
      _mask->stroke(s);
      render::applyStroke(buf->data(), _w, *_mask, s);
    }
  }
  QList<BufSlot>& out = _bufs[key];
  out.prepend({list, layer.src, base, std::move(buf)});
  while (out.size() > 2)
    out.removeLast();
  return out[0].buf;
}

// Buffers of layers that are gone stay only while one undo or redo step could bring them back.
void LayerDoc::_pruneBufs() {
  QSet<QString> keep;
  const auto note = [&](const DocStatePtr& s) {
    if (s)
      for (const Layer& l : s->layers)
        keep.insert(l.id);
  };
  note(_s);
  note(_undo.empty() ? nullptr : _undo.back());
  note(_redo.empty() ? nullptr : _redo.back());
  _bufs.removeIf([&](const auto& it) { return !keep.contains(it.key().section(u'|', 0, 0)); });
  _sigMemo.clear();  // it holds buffers too
}

void LayerDoc::_dropCaches() {
  _bufs.clear();
  _flat.clear();
  _sigMemo.clear();
}

// ---- the stroke in progress ----

// (Re)starts the live buffer from the stroke's layer as it is now, with the whole stroke so far.
std::optional<DirtyRect> LayerDoc::_startLive() {
  const Layer* layer = _byId(_strokeLayer);
  if (!layer || !_stroke) return std::nullopt;
  _pristine = _bufOf(*layer, _strokeFrame);
  _strokeFrom = {layer->at(_strokeFrame), layer->src, _baseFor(layer->src, _strokeFrame), _pristine};
  _live = std::make_shared<Rgba>(*_pristine);
  _painter = std::make_unique<StrokePainter>(_w, _h);
  _liveSynced = {_s, _basesGen};
  return _painter->update(_live->data(), _pristine->data(), *_stroke);
}

// A layer cleared or given a base while a stroke runs: the stroke goes on over what it holds now.
void LayerDoc::_syncLive() {
  if (!_stroke) return;
  // Asked at every point: only a new state or new base images can have changed the layer.
  if (_liveSynced.first == _s && _liveSynced.second == _basesGen) return;
  _liveSynced = {_s, _basesGen};
  const Layer* layer = _byId(_strokeLayer);
  if (!layer) return;
  if (layer->at(_strokeFrame) == _strokeFrom.list && layer->src == _strokeFrom.src &&
      _baseFor(layer->src, _strokeFrame) == _strokeFrom.base)
    return;
  _startLive();
}

// ---- flattening ----

LayerDoc::FlatSig LayerDoc::_flatSig(const QString& frame) {
  // Asked several times per stroke point: the answer holds while the state, the live buffer and the
  // base images do (the buffers it names stay alive in it).
  for (const SigMemo& m : _sigMemo)
    if (m.frame == frame && m.s == _s && m.live == _live && m.bases == _basesGen) return m.sig;
  FlatSig sig;
  for (const Layer& l : _s->layers) {
    if (!l.visible || !(l.opacity > 0)) continue;
    const bool live = _live && l.id == _strokeLayer && frame == _strokeFrame;
    sig.emplace_back(live ? Pixels(_live) : _bufOf(l, frame), int(std::lround(l.opacity * 100)));
  }
  std::erase_if(_sigMemo, [&](const SigMemo& m) { return m.frame == frame; });
  _sigMemo.push_back({frame, _s, _live, _basesGen, sig});
  return sig;
}

LayerDoc::FlatEntry& LayerDoc::_flatOf(const QString& frame) {
  FlatSig sig = _flatSig(frame);
  FlatEntry& e = _flat[frame];
  if (e.buf && e.sig == sig) return e;
  const std::size_t pixels = std::size_t(_w) * std::size_t(_h);
  auto buf = std::make_shared<Rgba>(pixels * 4, 0);
  for (const auto& [px, pct] : sig)
    render::over(buf->data(), px->data(), pixels, pct);
  e = {std::move(sig), std::move(buf), ++_flatSerial, DirtyRect::none(_w, _h)};
  return e;
}

// Recomposites one rectangle of a frame whose only change is the live stroke there.
void LayerDoc::_patchFlat(const QString& frame, const DirtyRect& rect) {
  const auto it = _flat.find(frame);
  if (it == _flat.end() || !it->buf) return;
  if (it->sig != _flatSig(frame)) {
    _flat.erase(it);
    return;
  }
  // A caller may still hold the old pixels: they stay as they were.
  if (it->buf.use_count() > 1) it->buf = std::make_shared<Rgba>(*it->buf);
  std::uint8_t* dst = it->buf->data();
  for (int y = rect.y0; y < rect.y1; ++y)
    std::fill_n(dst + (std::size_t(y) * std::size_t(_w) + std::size_t(rect.x0)) * 4,
                std::size_t(rect.x1 - rect.x0) * 4, std::uint8_t(0));
  for (const auto& [px, pct] : it->sig)
    render::overRect(dst, px->data(), _w, rect, pct);
  it->pending.add(rect);
}

LayerDoc::Pixels LayerDoc::flatRGBA(const QString& frame, bool withBg) {
  _syncLive();
  if (!withBg || !_bg) return _flatOf(frame).buf;
  const std::size_t pixels = std::size_t(_w) * std::size_t(_h);
  auto buf = std::make_shared<Rgba>(pixels * 4);
  const QColor c = _bg->toRgb();
  const std::uint8_t px[4] = {std::uint8_t(std::lround(c.redF() * 255)),
                              std::uint8_t(std::lround(c.greenF() * 255)),
                              std::uint8_t(std::lround(c.blueF() * 255)), 255};
  for (std::size_t i = 0; i < pixels; ++i)
    std::copy(px, px + 4, buf->data() + 4 * i);
  for (const auto& [layerPx, pct] : _flatSig(frame))
    render::over(buf->data(), layerPx->data(), pixels, pct);
  return buf;
}

// ---- images ----

QImage LayerDoc::frameImage(const QString& frame) {
  _syncLive();
  FlatEntry& flat = _flatOf(frame);
  ImageEntry& img = _images[frame];
  if (img.image.isNull() || img.serial != flat.serial) {
    img.image = draw_pad::rgbaToImage(*flat.buf, _w, _h);
    img.serial = flat.serial;
  } else {
    draw_pad::rgbaToImageRect(img.image, *flat.buf, _w, flat.pending);
  }
  flat.pending = DirtyRect::none(_w, _h);
  return img.image;
}

QImage LayerDoc::toImage() {
  return draw_pad::rgbaToImage(*flatRGBA(_frame, _bake), _w, _h);
}

QByteArray LayerDoc::toPng() {
  // Straight pixels go to the encoder as they are, so every 8-bit value survives.
  const Pixels px = flatRGBA(_frame, _bake);
  const QImage image(px->data(), _w, _h, _w * 4, QImage::Format_RGBA8888);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return bytes;
}

void LayerDoc::paintFrame(QPainter& painter, const QString& frame) {
  const QImage image = frameImage(frame);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(bounds(), image);
  painter.restore();
}

// ---- base images ----

QCoro::Task<bool> LayerDoc::warmBases() {
  QStringList sources;
  for (const Layer& l : _s->layers)
    if (!l.src.isEmpty() && !sources.contains(l.src)) sources << l.src;
  if (sources.isEmpty()) co_return true;
  if (!baseLoader) co_return false;

  const QPointer<LayerDoc> self(this);
  const BaseLoader loader = baseLoader;
  const QStringList frames = _frames;
  const qsizetype bytes = qsizetype(_w) * _h * 4;
  bool ok = true, loaded = false;
  for (const QString& src : sources) {
    for (const QString& frame : frames) {
      const QString key = keyOf(src, frame);
      if (_bases.contains(key)) continue;
      std::optional<QByteArray> got;
      try {
        got = co_await loader(src, frame);
      } catch (const std::exception&) {
        got.reset();  // a loader that throws has no picture for us
      }
      if (!self) co_return false;
      if (!got || got->size() != bytes) {
        ok = false;
        continue;
      }
      _bases.insert(key, std::make_shared<const Rgba>(got->cbegin(), got->cend()));
      ++_basesGen;
      loaded = true;
    }
  }
  if (loaded) _changed(false);
  co_return ok;
}
