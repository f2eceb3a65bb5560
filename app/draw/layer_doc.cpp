// The drawing document: construction, changes and undo, strokes, brush, limits and queries.
#include "app/draw/layer_doc.h"

#include <cmath>
#include <limits>

#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc_texts.h"

using draw::Layer;

namespace {

// Points closer than 0.8 pixel (12.8 units, squared 163.84) to the last one are dropped.
constexpr std::int64_t kMinStep2 = 164;

}  // namespace

// The first layer goes straight into _s instead of through _commit, so a new document has nothing
// to undo and is not dirty. Width and height are kept as given, while buffers use the rounded
// pixel size.
LayerDoc::LayerDoc(Runtime& rt, QString id, double width, double height, double brushSize,
                   LayerDocOptions options)
    : _rt(rt),
      _id(std::move(id)),
      _width(width),
      _height(height),
      _w(int(std::lround(width))),
      _h(int(std::lround(height))),
      _frames(std::move(options.frames)),
      _bake(options.bake),
      _persist(options.persist),
      _sendsRecord(options.sendsRecord),
      _bg(options.bg),
      _color(QColor(0x1f, 0x1f, 0x1f)),
      _size(brushSize),
      _mask(std::make_unique<Mask>(int(std::lround(width)), int(std::lround(height)))) {
  Q_ASSERT_X(!_frames.isEmpty(), "LayerDoc", "a document needs at least one frame");
  _frame = _frames.value(0);
  const Layer first = _blankLayer(DrawTexts::firstLayer());
  _s = _withLayers({first}, first.id);
  connect(this, &LayerDoc::saveWanted, this, [this] { _scheduleSave(); });
}

LayerDoc::~LayerDoc() = default;

// ---- changes and undo ----

void LayerDoc::_changed(bool save) {
  // Raised before the signal, so a listener already sees the new version.
  ++_version;
  emit changed();
  if (save) emit saveWanted();
}

// Every undoable edit shown here ends in this method. It keeps the old state for undo, drops the
// oldest beyond kMaxUndo, and discards redo, whose states no longer follow from the new one. The
// signals come last, when state and history agree.
void LayerDoc::_commit(DocStatePtr state) {
  _undo.push_back(_s);
  if (int(_undo.size()) > kMaxUndo) _undo.erase(_undo.begin());
  _redo.clear();
  _dirty = true;
  _s = std::move(state);
  _pruneBufs();
  _changed(true);
}

DocStatePtr LayerDoc::_withLayers(QList<Layer> layers, QString activeId) const {
  return std::make_shared<const DocState>(DocState{std::move(layers), std::move(activeId)});
}

// Builds a new state with the layer of the same id replaced; an unknown id leaves the layers as
// they were.
DocStatePtr LayerDoc::_withLayer(const Layer& layer) const {
  QList<Layer> layers = _s->layers;
  for (Layer& l : layers)
    if (l.id == layer.id) l = layer;
  return _withLayers(std::move(layers), _s->activeId);
}

// The pointer leads into the current state's list, so it must not be kept once that state may have
// been released.
const Layer* LayerDoc::_byId(const QString& id) const {
  for (const Layer& l : _s->layers)
    if (l.id == id) return &l;
  return nullptr;
}

int LayerDoc::_indexOf(const QString& id) const {
  for (int i = 0; i < _s->layers.size(); ++i)
    if (_s->layers[i].id == id) return i;
  return -1;
}

const Layer& LayerDoc::active() const {
  const Layer* l = _byId(_s->activeId);
  // Falls back to the top layer when activeId names none; the list must not be empty.
  return l ? *l : _s->layers.last();
}

Layer LayerDoc::_blankLayer(const QString& name) {
  Layer l;
  // The counter is not set back by reset(), so an id is not reused for a different layer there.
  l.id = QStringLiteral("L%1").arg(++_nextId);
  l.name = name;
  for (const QString& f : _frames)
    l.strokes.insert(f, makeStrokeList());
  return l;
}

void LayerDoc::undo() {
  _travel(_undo, _redo);
}

void LayerDoc::redo() {
  _travel(_redo, _undo);
}

// One step through the history: the state on top of `from` comes back, the current one goes onto `to`.
void LayerDoc::_travel(std::vector<DocStatePtr>& from, std::vector<DocStatePtr>& to) {
  // Each step moves one state between the stacks, so their total stays the same and no cap is
  // needed here.
  if (from.empty() || drawing()) return;
  const DocStatePtr before = _s;
  to.push_back(_s);
  _s = from.back();
  from.pop_back();
  _followFrame(*before, *_s);
  _dirty = true;
  _changed(true);
}

// Undoing a stroke of the frame not shown switches to it, so the user sees what went.
void LayerDoc::_followFrame(const DocState& before, const DocState& after) {
  if (_frames.size() < 2) return;
  const auto changedIn = [&](const QString& f) {
    for (const Layer& a : after.layers) {
      StrokeList was;
      for (const Layer& b : before.layers)
        if (b.id == a.id) was = b.at(f);
      // Lists are compared by identity. A layer missing from `before` leaves `was` null, so its
      // lists count as changed.
      if (a.at(f) != was) return true;
    }
    return false;
  };
  // When the shown frame changed too, as with a shared layer, the view stays where it is.
  if (changedIn(_frame)) return;
  for (const QString& f : _frames) {
    if (f == _frame) continue;
    if (changedIn(f)) _frame = f;
    return;
  }
}

// ---- strokes ----

std::pair<std::int32_t, std::int32_t> LayerDoc::_toUnit(QPointF point) {
  const auto unit = [](double v) {
    // NaN would pass through clamp unchanged, and llround has no defined result for it.
    if (std::isnan(v)) return std::int32_t(0);
    const double lim = double(render::kMaxCoord);
    // Sixteen units make a pixel, so 10.5 becomes 168. Clamping before rounding also brings
    // infinities into range.
    return std::int32_t(std::llround(std::clamp(v * 16.0, -lim, lim)));  // halves away from zero
  };
  return {unit(point.x()), unit(point.y())};
}

// Starts a stroke on the active layer and the shown frame. A refusal returns before anything is
// replaced, so a stroke already running survives it.
bool LayerDoc::begin(QPointF point) {
  const Layer layer = active();  // a copy: the callbacks below may change the document
  if (!layer.visible) {
    if (onHiddenLayer) onHiddenLayer(layer);
    return false;
  }
  // One walk over every stroke answers both questions.
  const double fill = fillRatio();
  // A ratio of exactly 1 still starts a stroke; 0.95 starts one after the notice below.
  if (fill > kFullFill) {
    _notice(DrawTexts::full());
    return false;
  }
  if (fill >= kNearFill) _notice(DrawTexts::nearlyFull());

  const qint64 now = _rt.clock.nowMs();
  // The first stroke sets the origin of all stroke start times; 0 means that none has begun since
  // construction or reset().
  if (_startMs == 0) _startMs = now;
  const auto [x, y] = _toUnit(point);
  RStroke s;
  s.t = _eraser ? 1 : 0;
  s.c = draw_pad::colorToHex(_color).toStdString();
  // Width in sixteenths of a pixel: brush 5 gives 80. A size that is not finite gives the minimum,
  // 1.
  const double w = std::isfinite(_size) ? std::clamp(_size * 16.0, 1.0, double(render::kMaxWidth)) : 1.0;
  s.w = std::int32_t(std::llround(w));
  s.p = {x, y};
  s.s = std::max<qint64>(0, now - _startMs);

  // A stroke still running is replaced, not committed.
  const bool replaced = drawing();
  _dropStroke();
  // Whether the shown frame's composite is current: then it only needs the stroke patched in.
  const QString frame = _frame;
  const auto flat = _flat.find(frame);
  // Must be asked before _startLive, while the signature still describes the layers without the
  // new stroke.
  const bool flatWasCurrent = flat != _flat.end() && flat->buf && flat->sig == _flatSig(frame);

  _stroke = std::move(s);
  _strokeLayer = layer.id;
  _strokeFrame = frame;
  _lastMs = now;
  _strokeMs = 0;
  const auto dot = _startLive();
  if (flatWasCurrent) {
    // Takes over the signature that includes the live buffer; patching the dot then makes the
    // composite match it, without a full rebuild.
    _flat[frame].sig = _flatSig(frame);
    if (dot) _patchFlat(frame, *dot);
  }
  // A replaced stroke vanishes wherever it was drawn: that is no small change.
  if (replaced || !flatWasCurrent)
    _changed(false);
  else
    _strokeChanged(dot);
  return true;
}

void LayerDoc::extend(QPointF point) {
  if (!_stroke) return;
  RStroke& s = *_stroke;
  const auto [x, y] = _toUnit(point);
  const std::size_t n = s.p.size();
  // Points lie flat as x, y, x, y, so the last one is at n - 2 and n - 1. The differences are
  // widened before they are squared.
  const std::int64_t dx = std::int64_t(x) - s.p[n - 2], dy = std::int64_t(y) - s.p[n - 1];
  // A move of 12 units (144) is dropped, one of 13 (169) is kept. A dropped point leaves _lastMs
  // alone, so its time goes into the next kept gap.
  if (dx * dx + dy * dy < kMinStep2 || s.pointCount() >= kMaxStrokePoints) return;

  const qint64 now = _rt.clock.nowMs();
  // A pause of 12 s counts as 5000 ms, both in the stroke and in the drawing time; a clock set
  // back counts as 0.
  const qint64 gap = std::clamp<qint64>(now - _lastMs, 0, kMaxGapMs);
  s.p.push_back(x);
  s.p.push_back(y);
  s.d.push_back(std::int32_t(gap));
  _strokeMs += gap;
  _lastMs = now;

  // A layer that changed under the stroke restarts the live buffer: then anything may have moved.
  const std::shared_ptr<Rgba> live = _live;
  // `live` keeps the former buffer alive across this call, so the pointer comparison below is
  // reliable.
  _syncLive();
  std::optional<DirtyRect> rect;
  if (_painter) {
    rect = _painter->update(_live->data(), _pristine->data(), s);
    if (rect) _patchFlat(_strokeFrame, *rect);
  }
  if (_live == live)
    _strokeChanged(rect);
  else
    _changed(false);
}

// Announces a change made only by the stroke in progress, naming the rectangle it repainted.
void LayerDoc::_strokeChanged(const std::optional<DirtyRect>& rect) {
  // Set only while the signal runs and cleared right after it, so a listener has to read
  // strokeDirty() during the emission.
  if (rect && !rect->empty() && _strokeFrame == _frame)
    _strokeDirty = QRect(rect->x0, rect->y0, rect->x1 - rect->x0, rect->y1 - rect->y0);
  _changed(false);
  _strokeDirty = QRect();
}

void LayerDoc::end() {
  if (!_stroke) return;
  _syncLive();
  // Looked up again by id, because the layer may have been renamed, altered or removed since
  // begin().
  const Layer* layer = _byId(_strokeLayer);
  if (!layer) {
    // Its layer went away while it was drawn (the drawing was replaced): nothing to draw on.
    _dropStroke();
    _changed(false);
    return;
  }
  const QString frame = _strokeFrame;
  const StrokeList old = layer->at(frame);
  // Copies the references, not the strokes; the old list stays intact for the undo states that
  // hold it.
  std::vector<StrokeRef> strokes = old ? *old : std::vector<StrokeRef>{};
  strokes.push_back(std::make_shared<const RStroke>(std::move(*_stroke)));
  const StrokeList list = makeStrokeList(std::move(strokes));
  FrameStrokes map;
  // A shared layer refers to the very same list from every frame, which keeps its frames
  // identical.
  if (layer->shared) {
    for (const QString& f : _frames)
      map.insert(f, list);
  } else {
    map = layer->strokes;
    map.insert(frame, list);
  }
  // The live buffer holds exactly the old strokes and this one: it becomes the layer's buffer.
  if (_live) {
    QList<BufSlot>& held = _bufs[layer->id + u'|' + frame];
    // The slot records the list, source and base it was made from, so it can be checked later. An
    // earlier slot moves to second place.
    held.prepend({list, layer->src, _strokeFrom.base, _live});
    while (held.size() > 2)
      held.removeLast();
  }

  // Added only here, so a stroke that was replaced or dropped leaves no drawing time.
  _drawMs += _strokeMs;
  const Layer updated = layer->copyWith({.strokes = map});
  // Must come before the commit: its signals reach listeners that may ask drawing() or canUndo(),
  // and the stroke must be over by then. It must also follow the uses of _strokeFrom and _live
  // above.
  _dropStroke();
  _commit(_withLayer(updated));
}

// Forgets the stroke silently; announcing the change is left to the caller.
void LayerDoc::_dropStroke() {
  _stroke.reset();
  _strokeLayer.clear();
  _strokeFrame.clear();
  _strokeFrom = {};
  _pristine.reset();
  _live.reset();
  _painter.reset();
}

// ---- brush, background, whole document ----

void LayerDoc::setColor(const QColor& color) {
  _color = color;
  _eraser = false;
  emit changed();
}

void LayerDoc::setSize(double size) {
  _size = size;
  emit changed();
}

void LayerDoc::setEraser(bool eraser) {
  _eraser = eraser;
  emit changed();
}

void LayerDoc::setDerived(const QString& derived) {
  _derived = derived;
  // Versions start at 0 and only grow, so -1 matches none and forces a new count.
  _bytesVersion = -1;  // the record's size changes with it
}

void LayerDoc::setBg(std::optional<QColor> bg) {
  _bg = std::move(bg);
  // A draft is asked for only when the background is part of it. The background is not in
  // DocState, so undo does not bring it back.
  _changed(_bake);
}

// Cannot be undone, since both histories are emptied. Frame, background and brush stay as they
// are, and no draft save is requested.
void LayerDoc::reset() {
  _dropStroke();
  _previewBase.reset();
  const Layer first = _blankLayer(DrawTexts::firstLayer());
  _s = _withLayers({first}, first.id);
  _undo.clear();
  _redo.clear();
  _dirty = false;
  _derived.clear();
  _drawMs = 0;
  _startMs = 0;
  _dropCaches();
  _changed(false);
}

QCoro::Task<bool> LayerDoc::loadBaseSrc(QString src) {
  // The separator keeps "preset:1" from also matching the entries of "preset:12".
  const QString prefix = src + u'|';
  _bases.removeIf([&](const auto& it) { return it.key().startsWith(prefix); });
  ++_basesGen;
  Layer layer = _blankLayer(DrawTexts::firstLayer());
  layer.src = src;
  _derived = src;
  // Replaces all layers as one undo step. Listeners hear of it before the base pictures are
  // loaded; the awaited result tells whether that worked.
  _commit(_withLayers({layer}, layer.id));
  co_return co_await warmBases();
}

// ---- queries, limits, notices ----

bool LayerDoc::looksEmpty(const std::optional<QString>& frame) const {
  const QString f = frame.value_or(_frame);
  for (const Layer& l : _s->layers)
    if (l.visible && l.opacity > 0 && !l.blankAt(f)) return false;
  return true;
}

bool LayerDoc::isEmptyExact(const std::optional<QString>& frame) {
  const QString f = frame.value_or(_frame);
  if (looksEmpty(f)) return true;
  const Pixels px = flatRGBA(f);
  // Looks at the alpha bytes only, every fourth from index 3; one that is not zero is enough.
  for (std::size_t i = 3; i < px->size(); i += 4)
    if ((*px)[i] != 0) return false;
  return true;
}

bool LayerDoc::noStrokesAt(const QString& frame) const {
  return _s->noStrokesAt(frame);
}

// Takes the largest share, not the sum: 30000 points (0.5) and 3600 strokes (0.9) give 0.9. A
// shared list counts once per frame, so 100 strokes over two frames are 200.
double LayerDoc::fillRatio() {
  std::int64_t points = 0, strokes = 0, work = 0;
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  for (const QString& f : _frames) {
    for (const Layer& l : _s->layers) {
      const StrokeList list = l.at(f);
      if (!list) continue;
      for (const StrokeRef& s : *list) {
        points += s->pointCount();
        ++strokes;
        const std::int64_t w = render::strokeWork(*s);
        // Stops at the largest value instead of overflowing, which would turn a huge drawing into
        // a small ratio.
        work = w > kTop - work ? kTop : work + w;
      }
    }
  }
  double ratio = std::max({double(points) / DrawLimits::kCapPoints, double(strokes) / DrawLimits::kCapStrokes,
                           double(work) / DrawLimits::kCapWork});
  if (_sendsRecord) ratio = std::max(ratio, double(recordBytes()) / DrawLimits::kCapRecordBytes);
  return ratio;
}

void LayerDoc::_notice(const QString& text) {
  const qint64 now = _rt.clock.nowMs();
  const auto it = _noticeAt.constFind(text);
  // A suppressed notice does not renew the time, so a condition that persists is told again after
  // 5 s. Each text has its own clock.
  if (it != _noticeAt.cend() && now - *it < kNoticeGapMs) return;
  _noticeAt.insert(text, now);
  if (onNotice) onNotice(text);
}
