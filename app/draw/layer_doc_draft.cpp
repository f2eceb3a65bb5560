// The drawing document's local draft: saved shortly after each change, restored once, dropped.
#include <QPointer>
#include <cmath>

#include "app/core/launch.h"
#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc.h"
#include "app/draw/layer_doc_texts.h"
#include "app/draw/stroke_record.h"

using draw::Layer;

using models::ReadError;

namespace {

// Keeps one JSON file per document in the vault that draftsFolder returns. A timer leads to
// saveDraft, which turns the layers, frames and settings into bytes before it waits for the write.
// dropDraft raises _draftGen, the counter by which a save still being written learns that it is
// outdated. Restoring checks version and canvas size, builds the layers aside and swaps them in
// only if the document has no unsaved drawing by then. _draftBytes and _installDraft must agree on
// the layout, so a change to one needs the other, and kDraftVersion tells old files apart.
constexpr int kDraftVersion = 2;

QString textOf(const Json& v) {
  return QString::fromStdString(v.get_ref<const std::string&>());
}

// Strokes read here count against the caller's budget, so the layers of one frame share a single
// allowance.
StrokeList readList(const Json& strokes, const QString& frame, FrameBudget& budget) {
  return strokeListFromJson(models::field(strokes, frame.toStdString()), &budget);
}

}  // namespace

// The gate for saving, dropping and restoring: without a name none of them touches the vault. An
// id of "a7" gives "a7.json". Callers use draftsFolder() without testing it again, so the null
// check here has to stay.
std::optional<QString> LayerDoc::_draftName() const {
  if (!_persist || _id.isEmpty() || !draftsFolder || !draftsFolder()) return std::nullopt;
  const QString name = _id + QStringLiteral(".json");
  if (!Vault::validName(name)) return std::nullopt;
  return name;
}

void LayerDoc::_scheduleSave() {
  if (!_draftName()) return;
  // Replacing the handle cancels the wait before it, so the draft follows the last change.
  _saveTimer = _rt.timers.once(kDraftDelayMs, [this] { launch(saveDraft(), QStringLiteral("draft save")); });
}

QByteArray LayerDoc::_draftBytes() const {
  Json j = {{"v", kDraftVersion}, {"w", _width}, {"h", _height}};
  Json frames = Json::array();
  for (const QString& f : _frames)
    frames.push_back(f.toStdString());
  j["frames"] = std::move(frames);
  j["frame"] = _frame.toStdString();
  j["bg"] = _bg ? draw_pad::colorToHex(*_bg).toStdString() : std::string();
  j["derived"] = _derived.toStdString();
  j["drawMs"] = _drawMs;
  Json layers = Json::array();
  for (const Layer& l : _s->layers) {
    Json strokes = Json::object();
    // A shared layer is written under the first frame only, which is the one list _installDraft
    // reads for it. With two frames, an unshared layer writes two lists.
    for (const QString& f : _frames) {
      Json list = Json::array();
      if (const StrokeList sl = l.at(f))
        for (const StrokeRef& s : *sl)
          list.push_back(strokeToJson(*s));
      strokes[f.toStdString()] = std::move(list);
      if (l.shared) break;  // one list serves every frame
    }
    // Layer ids are left out because a restore hands out new ones; the active layer is marked by a
    // flag instead.
    layers.push_back({{"name", l.name.toStdString()},
                      {"visible", l.visible},
                      {"opacity", l.opacity},
                      {"shared", l.shared},
                      {"src", l.src.toStdString()},
                      {"active", l.id == active().id},
                      {"strokes", std::move(strokes)}});
  }
  j["layers"] = std::move(layers);
  return QByteArray::fromStdString(compactJson(j));
}

QCoro::Task<> LayerDoc::saveDraft() {
  const std::optional<QString> name = _draftName();
  if (!name || !_dirty || drawing()) co_return;
  // Noted before the write: if dropDraft moves the counter from 4 to 5 during the wait, the values
  // differ and the finished file is removed again.
  const quint64 gen = _draftGen;
  // Held locally, so the vault can still be used after the wait when the document is gone.
  const VaultPtr vault = draftsFolder();
  QByteArray bytes;
  try {
    bytes = _draftBytes();
  } catch (const std::exception&) {
    co_return;  // nothing written; the next change tries again
  }
  const QPointer<LayerDoc> self(this);
  try {
    co_await vault->write(*name, std::move(bytes));
    // Dropped while it was written (or the document went with a logout): take it back.
    if (!self || self->_draftGen != gen) co_await vault->remove(*name);
  } catch (const std::exception&) {
    // Failures stay quiet; the next change tries again.
  }
}

// Covers a save at each stage: cancelling the timer stops one that has not begun, the counter
// makes one in progress undo itself, and the removal deletes one already on disk.
void LayerDoc::dropDraft() {
  _saveTimer.cancel();
  ++_draftGen;
  if (const auto name = _draftName()) launch(draftsFolder()->remove(*name), QStringLiteral("draft drop"));
}

QCoro::Task<bool> LayerDoc::restoreDraft() {
  // Set before the wait, so a second restoreDraftWithNotice does not start another read.
  _restoreTried = true;
  const std::optional<QString> name = _draftName();
  if (!name) co_return false;
  const VaultPtr vault = draftsFolder();
  const QPointer<LayerDoc> self(this);
  std::optional<QByteArray> bytes;
  try {
    bytes = co_await vault->readAtMost(*name, kMaxDraftBytes);
  } catch (const std::exception&) {
    bytes.reset();
  }
  if (!self || !bytes) co_return false;

  const Json draft = json::parse(*bytes);
  if (!draft.is_object()) co_return false;
  const Json& v = models::field(draft, "v");
  // Compared as a double, so 2.0 is accepted while 2.5 is refused rather than cut down to 2.
  if (!(v.is_number() && v.get<double>() == kDraftVersion)) {
    // Only version 1 sets the flag; a file with version 3, or with none, is removed without it.
    _oldDraftDropped = v.is_number() && v.get<double>() == 1;
    launch(vault->remove(*name), QStringLiteral("draft drop"));
    co_return false;
  }
  try {
    co_return _installDraft(draft);
  } catch (const ReadError&) {
    co_return false;
  }
}

// Reads the draft whole and installs it; false (or a ReadError) leaves the document as it was.
bool LayerDoc::_installDraft(const Json& draft) {
  const auto sameSize = [](const Json& v, double size) { return v.is_number() && v.get<double>() == size; };
  if (!sameSize(models::field(draft, "w"), _width) || !sameSize(models::field(draft, "h"), _height))
    return false;
  const Json& entries = models::field(draft, "layers");
  if (!entries.is_array() || entries.empty()) return false;

  const bool multi = _frames.size() >= 2;
  QList<Layer> layers;
  // One budget per frame, running across all layers, since the limits apply to a frame as a whole.
  std::vector<FrameBudget> budgets(std::size_t(_frames.size()));
  int activeAt = -1;
  for (const Json& e : entries) {
    // Layers beyond the limit are ignored; the ones before them are still restored.
    if (layers.size() >= kMaxLayers) break;
    if (!e.is_object()) throw ReadError("a layer is not an object");
    Layer l;
    l.shared = models::field(e, "shared") == true && multi;
    const Json& strokes = models::field(e, "strokes");
    if (!strokes.is_null() && !strokes.is_object()) throw ReadError("\"strokes\" is not an object");
    const StrokeList first = readList(strokes, _frames[0], budgets[0]);
    // The first frame's list is parsed once. A shared layer puts that same list into every frame
    // and charges it to each frame's budget, as if it had been drawn in each.
    for (qsizetype k = 0; k < _frames.size(); ++k) {
      FrameBudget& budget = budgets[std::size_t(k)];
      if (l.shared && k > 0)
        for (const StrokeRef& s : *first)
          budget.add(*s);
      l.strokes.insert(_frames[k], k == 0 || l.shared ? first : readList(strokes, _frames[k], budget));
    }
    const Json& name = models::field(e, "name");
    const QString position = DrawTexts::layerPrefix() + QString::number(layers.size() + 1);
    l.name = name.is_null()     ? position
             : name.is_string() ? layerNameFromUtf8(name.get_ref<const std::string&>())
                                : layerNameOf(models::asStr(name));
    if (l.name.isEmpty()) l.name = position;
    // Anything but an explicit false leaves the layer visible, a missing value included.
    l.visible = models::field(e, "visible") != false;
    const Json& opacity = models::field(e, "opacity");
    if (!opacity.is_null() && !opacity.is_number()) throw ReadError("\"opacity\" is not a number");
    l.opacity = opacity.is_null() ? 1.0 : std::clamp(opacity.get<double>(), 0.0, 1.0);
    l.src = textField(e, "src", QString());
    // The size before the append is this layer's index. If several layers carry the flag, the last
    // one wins.
    if (models::field(e, "active") == true) activeAt = int(layers.size());
    layers.append(std::move(l));
  }
  const Json& frame = models::field(draft, "frame");
  const QString bg = textField(draft, "bg", QString());
  const QString derived = textField(draft, "derived", QString());
  const Json& drawMs = models::field(draft, "drawMs");
  if (!drawMs.is_null() && !drawMs.is_number()) throw ReadError("\"drawMs\" is not a number");
  // Within what a double holds exactly, so the conversion is defined.
  const qint64 ms = drawMs.is_null() ? 0 : qint64(std::clamp(drawMs.get<double>(), 0.0, 9007199254740992.0));
  // The layers have no ids yet, so this state gets an empty active id and serves only for the
  // check. A ReadError here still finds the document unchanged.
  if (_sendsRecord) _checkFrames(*_withLayers(layers, {}), derived);

  // The user drew while the file was read: that drawing wins.
  if (_dirty) return false;

  // Ids are taken after the last possible refusal, so a rejected draft does not advance the
  // counter.
  for (Layer& l : layers)
    l.id = QStringLiteral("L%1").arg(++_nextId);
  // Without a flagged layer the topmost one becomes active.
  const QString activeId = layers[activeAt >= 0 ? activeAt : layers.size() - 1].id;
  // Otherwise a later commitOpacity would bring back the state from before the restore as its
  // starting point.
  _previewBase.reset();
  _s = _withLayers(std::move(layers), activeId);
  // A saved frame that this document does not have is ignored, and the current one stays.
  if (frame.is_string() && _frames.contains(textOf(frame))) _frame = textOf(frame);
  if (_bake) _bg = draw_pad::hexToColor(bg);
  _derived = derived;
  _drawMs = ms;
  _undo.clear();
  _redo.clear();
  _dirty = true;  // restored, not yet sent
  _dropCaches();
  _changed(false);
  launch(warmBases(), QStringLiteral("draft bases"));
  return true;
}

namespace draw_pad {

// The document may be destroyed during the wait, so afterwards it is reached only through the
// guarded pointer. If a restore was already tried, the read is skipped but a pending notice is
// still given.
QCoro::Task<> restoreDraftWithNotice(LayerDoc& doc, std::function<void(const QString&)> notice) {
  const QPointer<LayerDoc> self(&doc);
  if (!doc.restoreTried()) (void)co_await doc.restoreDraft();
  if (!self) co_return;
  if (self->takeOldDraftDropped() && notice) notice(DrawTexts::oldDraftDropped());
}

}  // namespace draw_pad
