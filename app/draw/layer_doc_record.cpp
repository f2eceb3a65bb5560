// The drawing document's server stroke record: writing it, its size, and loading a stored one.
#include <cmath>
#include <exception>

#include "app/core/kinds.h"
#include "app/draw/draw_limits.h"
#include "app/draw/layer_doc.h"
#include "app/draw/layer_doc_texts.h"
#include "app/draw/stroke_record.h"

using draw::Layer;

using models::ReadError;

namespace {

RLayer recorded(const Layer& l, const QString& frame) {
  const StrokeList list = l.at(frame);
  return RLayer{.name = l.name,
                .vis = l.visible,
                .op = int(std::lround(l.opacity * 100)),
                .shared = l.shared,
                .src = l.src,
                .strokes = list ? list : makeStrokeList()};
}

QCoro::Task<bool> failed(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return false;
}

}  // namespace

// ---- writing ----

Json LayerDoc::_layersJson(const DocState& s, const QString& frame) const {
  Json layers = Json::array();
  for (const Layer& l : s.layers)
    layers.push_back(recorded(l, frame).toJson());
  return layers;
}

Json LayerDoc::frameRecord(const QString& frame) const {
  Json j = {{"v", 1}, {"w", _w}, {"h", _h}};
  if (!_derived.isEmpty()) j["derived"] = _derived.toStdString();
  j["frame"] = frame.toStdString();
  j["layers"] = _layersJson(*_s, frame);
  return j;
}

Json LayerDoc::record() const {
  Json j = {{"v", 1}, {"w", _w}, {"h", _h}, {"app", "mobile"}};
  if (!_derived.isEmpty()) j["derived"] = _derived.toStdString();
  j["drawMs"] = _drawMs;
  Json frames = Json::object();
  for (const QString& f : _frames)
    frames[f.toStdString()] = Json{{"layers", _layersJson(*_s, f)}};
  j["frames"] = std::move(frames);
  return j;
}

bool LayerDoc::_walkAsStand(const DocState& s) const {
  return _frames.size() == 2 && s.noStrokesAt(_frames[1]);
}

Json LayerDoc::recordForSave() const {
  Json j = record();
  if (_walkAsStand(*_s)) {
    Json& frames = j["frames"];
    frames[_frames[1].toStdString()] = frames[_frames[0].toStdString()];
  }
  return j;
}

// ---- size ----

qint64 LayerDoc::_strokeBytes(const StrokeRef& s) {
  const auto it = _strokeSizes.find(s.get());
  if (it != _strokeSizes.end() && !it->second.first.expired()) return it->second.second;
  const qint64 n = qint64(compactJson(strokeToJson(*s)).size());
  _strokeSizes[s.get()] = {s, n};
  return n;
}

// The record's skeleton (every stroke list empty) encoded, plus each list's strokes and commas.
qint64 LayerDoc::_recordBytesOf(const DocState& s, const QString& derived) {
  const bool walkAsStand = _walkAsStand(s);
  const auto frameOf = [&](const QString& f) { return walkAsStand && f == _frames[1] ? _frames[0] : f; };

  Json skeleton = {{"v", 1}, {"w", _w}, {"h", _h}, {"app", "mobile"}};
  if (!derived.isEmpty()) skeleton["derived"] = derived.toStdString();
  skeleton["drawMs"] = _drawMs;
  Json frames = Json::object();
  qint64 bytes = 0;
  std::size_t seen = 0;
  for (const QString& f : _frames) {
    Json layers = Json::array();
    for (const Layer& l : s.layers) {
      RLayer r = recorded(l, frameOf(f));
      const StrokeList list = std::exchange(r.strokes, makeStrokeList());
      layers.push_back(r.toJson());
      for (const StrokeRef& stroke : *list)
        bytes += _strokeBytes(stroke);
      if (!list->empty()) bytes += qint64(list->size()) - 1;
      seen += list->size();
    }
    frames[f.toStdString()] = Json{{"layers", std::move(layers)}};
  }
  skeleton["frames"] = std::move(frames);

  // Forget strokes no state holds any more, once they outnumber the live ones.
  if (_strokeSizes.size() > 2 * seen + 256)
    std::erase_if(_strokeSizes, [](const auto& e) { return e.second.first.expired(); });
  return bytes + qint64(compactJson(skeleton).size());
}

qint64 LayerDoc::recordBytes() {
  if (_bytesVersion == _version) return _bytes;
  _bytes = _recordBytesOf(*_s, _derived);
  _bytesVersion = _version;
  return _bytes;
}

// ---- loading ----

// Refuses a drawing that this document could not have made: any frame over the fill caps (with
// the reader's slack), or for a document that sends records, a record over its size cap.
void LayerDoc::_checkFrames(const DocState& s, const QString& derived) {
  for (const QString& f : _frames) {
    FrameBudget budget;
    for (const Layer& l : s.layers)
      if (const StrokeList list = l.at(f))
        for (const StrokeRef& stroke : *list)
          budget.add(*stroke);
  }
  if (_sendsRecord &&
      double(_recordBytesOf(s, derived)) > DrawLimits::kCapRecordBytes * DrawLimits::kReadSlack)
    throw ReadError("the record is larger than a drawing may be");
}

void LayerDoc::_installRecord(const Json& frames) {
  // 1. Every frame read before anything changes; each stops at the first thing out of bounds.
  std::vector<QList<RLayer>> read;
  for (const QString& f : _frames) {
    const Json& frame = models::field(frames, f.toStdString());
    FrameBudget budget;
    read.push_back(frame.is_object() ? RFrameRecord::fromJson(frame, &budget).layers : QList<RLayer>{});
  }

  // 2, 3. One layer per index, its settings from the first frame that has that layer.
  qsizetype n = 1;
  for (const QList<RLayer>& layers : read)
    n = std::max(n, layers.size());
  n = std::min<qsizetype>(n, kMaxLayers);
  const bool multi = _frames.size() >= 2;
  QList<Layer> layers;
  for (qsizetype i = 0; i < n; ++i) {
    RLayer tpl;
    for (const QList<RLayer>& frame : read) {
      if (i < frame.size()) {
        tpl = frame[i];
        break;
      }
    }
    Layer l;
    l.name = tpl.name.isEmpty() ? DrawTexts::layerPrefix() + QString::number(i + 1) : tpl.name;
    l.visible = tpl.vis;
    l.opacity = std::clamp(tpl.op / 100.0, 0.0, 1.0);
    l.shared = tpl.shared && multi;
    l.src = tpl.src;
    const auto own = [&](std::size_t k) {
      return i < read[k].size() ? read[k][i].strokes : makeStrokeList();
    };
    if (kinds::baseSrc(tpl.src).kind == BaseKind::self) {
      // The user's own picture already holds what was drawn on it.
      const StrokeList empty = makeStrokeList();
      for (const QString& f : _frames)
        l.strokes.insert(f, l.shared ? empty : makeStrokeList());
    } else if (l.shared) {
      const StrokeList first = own(0);
      for (const QString& f : _frames)
        l.strokes.insert(f, first);
    } else {
      for (qsizetype k = 0; k < _frames.size(); ++k)
        l.strokes.insert(_frames[k], own(std::size_t(k)));
    }
    layers.append(std::move(l));
  }

  // 4. The first source named by a frame.
  QString derived;
  for (const QString& f : _frames) {
    const Json& d = models::field(models::field(frames, f.toStdString()), "derived");
    if (d.is_string() && !d.get_ref<const std::string&>().empty()) {
      derived = QString::fromStdString(d.get_ref<const std::string&>());
      break;
    }
  }

  _checkFrames(*_withLayers(layers, {}), derived);

  // 5. Ids only now, so a refused record leaves the counter as it was too.
  for (Layer& l : layers)
    l.id = QStringLiteral("L%1").arg(++_nextId);
  _derived = derived;
  const QString top = layers.last().id;
  _commit(_withLayers(std::move(layers), top));
}

QCoro::Task<bool> LayerDoc::loadRecord(const Json& frames) {
  // Read here, before any wait, so the caller's JSON need not outlive the call.
  try {
    _installRecord(frames);
  } catch (...) {
    return failed(std::current_exception());
  }
  return warmBases();
}
