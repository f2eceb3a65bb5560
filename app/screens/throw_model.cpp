// The throw sheet's model and the composer of each kind: recipients, readiness and building a throw.
#include "app/screens/throw_model.h"

#include "app/draw/draw_docs.h"
#include "app/draw/layer_doc.h"

namespace {

// Decides whom a throw goes to, when it is ready and what it carries. The model keeps the state of
// the sheet, while a stateless composer for each kind reads it to judge readiness and fill a plan.
// A throw runs plan, throwStarted and then throwEnded, which on success lets the composer clear
// what it used. Recipients are worked out afresh from the chosen ids and the current members, so
// someone who leaves drops out of a throw without being unchosen. begin must run once before the
// choices mean anything.
const QString kPickSomeone = QStringLiteral("받을 친구를 골라 주세요");

class NoteComposer final : public ThrowComposer {
 public:
  ItemKind kind() const override { return ItemKind::note; }
  QString label() const override { return QStringLiteral("쪽지"); }
  QString cta() const override { return QStringLiteral("접어서 던지기"); }
  bool inMsgRoom() const override { return false; }
  bool ready(const ThrowModel& m) const override { return !m.noteText().trimmed().isEmpty(); }
  QString fill(const ThrowModel& m, ThrowPlan& plan) const override {
    // Leading white space is the writer's; trailing space and line breaks are not.
    QString text = m.noteText();
    // Testing for empty first keeps back() off an empty string. For example "  hi \n" becomes "
    // hi".
    while (!text.isEmpty() && text.back().isSpace())
      text.chop(1);
    plan.args.text = text;
    plan.args.env = m.envelope();
    plan.release = [] { DrawDocs::note.clear(); };
    return {};
  }
};

class DrawingComposer final : public ThrowComposer {
 public:
  ItemKind kind() const override { return ItemKind::drawing; }
  QString label() const override { return QStringLiteral("그림"); }
  QString cta() const override { return QStringLiteral("구겨서 던지기"); }
  // Only the cheap look: readiness is asked at every change of the pad.
  bool ready(const ThrowModel& m) const override {
    // A picked drawing counts as ready even when the pad is blank, because fill sends the picked
    // one.
    return m.pickedId().has_value() || !m.doc()->looksEmpty();
  }
  QString fill(const ThrowModel& m, ThrowPlan& plan) const override {
    // A picked drawing goes ahead of the pad and sets no release, so an unsent sketch and its
    // draft survive the throw.
    if (const std::optional<QByteArray> png = m.pickedPng()) {
      plan.args.image = *png;
      return {};
    }
    const std::shared_ptr<LayerDoc> doc = m.doc();
    // The exact test can still refuse a pad that passed the cheap one in ready.
    if (doc->isEmptyExact()) return QStringLiteral("그림을 그려 주세요");
    plan.args.image = doc->toPng();
    // The lambda holds its own share of the document, so it can run after the model is gone.
    plan.release = [doc] {
      doc->reset();
      doc->dropDraft();
    };
    return {};
  }
  void thrown(ThrowModel& m) const override { m.unpickDraw(); }
};

class PhotoComposer final : public ThrowComposer {
 public:
  ItemKind kind() const override { return ItemKind::photo; }
  QString label() const override { return QStringLiteral("사진"); }
  QString cta() const override { return QStringLiteral("휙 던지기"); }
  bool onPaper() const override { return false; }
  bool ready(const ThrowModel& m) const override { return m.photo().has_value(); }
  QString fill(const ThrowModel& m, ThrowPlan& plan) const override {
    if (m.photo()) plan.args.image = m.photo()->bytes;
    plan.args.text = m.caption().trimmed();
    return {};
  }
};

class VoiceComposer final : public ThrowComposer {
 public:
  ItemKind kind() const override { return ItemKind::voice; }
  QString label() const override { return QStringLiteral("음성"); }
  QString cta() const override { return QStringLiteral("휙 던지기"); }
  // The clip alone is not enough: a running recording blocks the throw.
  bool ready(const ThrowModel& m) const override { return m.clip().has_value() && !m.recording(); }
  QString fill(const ThrowModel& m, ThrowPlan& plan) const override {
    if (!m.clip()) return QStringLiteral("먼저 녹음해 주세요");
    plan.args.audio = m.clip()->bytes;
    plan.args.audioMs = m.clip()->durationMs;
    plan.args.text = m.caption().trimmed();
    return {};
  }
  void thrown(ThrowModel& m) const override {
    m.resetClip();
    m.setCaption(QString());
  }
};

}  // namespace

const QList<const ThrowComposer*>& throw_composers::all() {
  // These live until the program ends, so the pointers handed out stay valid. The note must stay
  // first, as composer() falls back on the first entry.
  static const NoteComposer note;
  static const DrawingComposer drawing;
  static const PhotoComposer photo;
  static const VoiceComposer voice;
  static const QList<const ThrowComposer*> kinds{&note, &drawing, &photo, &voice};
  return kinds;
}

const ThrowComposer* throw_composers::of(ItemKind kind) {
  for (const ThrowComposer* c : all())
    if (c->kind() == kind) return c;
  return nullptr;
}

ThrowModel::ThrowModel(ThrowSheet config, std::function<QList<ThrowMember>()> others,
                       std::shared_ptr<LayerDoc> doc)
    : _config(std::move(config)), _othersOf(std::move(others)), _doc(std::move(doc)) {
  // A messenger room needs both a room id and recipients; with either missing the sheet works on
  // the room's members instead.
  _msgRoom = _config.room != 0 && !_config.tos.isEmpty();
  _kind = _config.kind;
}

void ThrowModel::begin() {
  _kind = throw_composers::of(_config.kind) ? _config.kind : ItemKind::note;
  if (_msgRoom) {
    _targets = _config.tos;
    // The note is the one kind refused in a messenger room, so a sheet opened for it starts on the
    // drawing.
    if (!composer().inMsgRoom()) _kind = ItemKind::drawing;
    return;
  }
  const QList<ThrowMember> others = _others();
  for (const ThrowMember& m : others)
    if (_config.target != 0 && m.id == _config.target) {
      _targets = {_config.target};
      return;
    }
  // The best placed: on the floor, then online; ties keep the room's order.
  int best = -1;
  qint64 pick = 0;
  for (const ThrowMember& m : others) {
    // With ranks 1, 2, 2 the second member is picked: the strict comparison keeps the third from
    // replacing it. Starting from -1 lets a member of rank 0 be picked when nobody ranks higher.
    const int rank = m.here ? 2 : m.online ? 1 : 0;
    if (rank > best) best = rank, pick = m.id;
  }
  _targets.clear();
  if (pick != 0) _targets = {pick};
}

QList<ThrowMember> ThrowModel::_others() const {
  return _othersOf ? _othersOf() : QList<ThrowMember>{};
}

// ---- recipients ----

QList<qint64> ThrowModel::recipients() const {
  if (_msgRoom) return _config.tos;
  // Walking the members rather than the targets gives the room's order and leaves out those who
  // are gone.
  QList<qint64> out;
  for (const ThrowMember& m : _others())
    if (_targets.contains(m.id)) out << m.id;
  return out;
}

bool ThrowModel::allChosen() const {
  const QList<ThrowMember> others = _others();
  // An empty room counts as not all chosen.
  bool all = !others.isEmpty();
  for (const ThrowMember& m : others)
    all = all && _targets.contains(m.id);
  return all;
}

void ThrowModel::tapChip(qint64 id) {
  if (!_targets.contains(id)) {
    _targets << id;
    return;
  }
  // The last one present stays: a sheet always has someone to throw at.
  const QList<qint64> here = recipients();
  // With 3 and 5 present and chosen, a tap on 5 leaves 3, and a tap on 3 then changes nothing. A
  // chosen id that has left can be removed at any time.
  if (here.size() > 1 || !here.contains(id)) _targets.removeAll(id);
}

void ThrowModel::tapAll() {
  const QList<ThrowMember> others = _others();
  if (others.isEmpty()) return;
  if (allChosen()) {
    _targets = {others.first().id};
    return;
  }
  // Missing ids are appended, so earlier choices keep their place: {8} in a room of 3, 5, 8
  // becomes {8, 3, 5}.
  for (const ThrowMember& m : others)
    if (!_targets.contains(m.id)) _targets << m.id;
}

// ---- kind ----

const ThrowComposer& ThrowModel::composer() const {
  const ThrowComposer* c = throw_composers::of(_kind);
  return c ? *c : *throw_composers::all().first();
}

bool ThrowModel::chooseKind(ItemKind kind) {
  const ThrowComposer* c = throw_composers::of(kind);
  // A refused kind leaves both the current kind and the error line as they were.
  if (!c || (_msgRoom && !c->inMsgRoom())) return false;
  _kind = kind;
  _err.clear();
  return true;
}

bool ThrowModel::ready() const {
  return !recipients().isEmpty() && composer().ready(*this);
}

QString ThrowModel::cta() const {
  return _msgRoom ? QStringLiteral("대화에 보내기") : composer().cta();
}

QString ThrowModel::errorText() const {
  // Everyone chosen has left the room: nobody to fall back on, and the line says so.
  if (_err.isEmpty() && !_msgRoom && !_targets.isEmpty() && recipients().isEmpty()) return kPickSomeone;
  return _err;
}

// ---- throwing ----

ThrowPlan ThrowModel::plan() const {
  ThrowPlan plan;
  const QList<qint64> to = recipients();
  if (to.isEmpty()) {
    plan.error = kPickSomeone;
    return plan;
  }
  const ThrowComposer& c = composer();
  plan.args.kind = _kind;
  plan.error = c.fill(*this, plan);
  if (!plan.error.isEmpty()) {
    // A refused plan must not carry a release, or running it would clear work that was never
    // thrown.
    plan.release = nullptr;
    return plan;
  }
  plan.args.paper = c.onPaper() ? _paper : QString();
  plan.args.room = _msgRoom ? _config.room : 0;
  plan.args.to = to.first();
  // One recipient fills only `to`; for {4, 9}, `to` is 4 and `tos` holds both.
  if (to.size() >= 2) plan.args.tos = to;
  return plan;
}

void ThrowModel::throwStarted() {
  _busy = true;
  _err.clear();
}

void ThrowModel::throwEnded(ItemKind kind, const QString& failure) {
  _busy = false;
  if (!failure.isEmpty()) {
    _err = failure;
    return;
  }
  // The kind comes from the caller because chooseKind works during a throw, so the current kind
  // may no longer be the one thrown.
  if (const ThrowComposer* c = throw_composers::of(kind)) c->thrown(*this);
}

// ---- drawing ----

std::optional<QByteArray> ThrowModel::thumb(const QString& id) const {
  const auto it = _thumbs.constFind(id);
  if (it == _thumbs.constEnd()) return std::nullopt;
  return *it;
}

void ThrowModel::pickDraw(const QString& id, QByteArray png) {
  // The bytes and the id are set and reset together: ready and canSaveDraw look at the id, fill at
  // the bytes.
  _pickedPng = std::move(png);
  _pickedId = id;
  _err.clear();
}

void ThrowModel::unpickDraw() {
  _pickedId.reset();
  _pickedPng.reset();
}

void ThrowModel::drawDeleted(const QString& id) {
  // With nothing picked the comparison is false, even for an empty id.
  if (_pickedId == id) unpickDraw();
  _thumbs.remove(id);
}

bool ThrowModel::canSaveDraw() const {
  return !_saving && !_pickedId && !_doc->looksEmpty();
}

// ---- photo ----

void ThrowModel::pickStarted() {
  _picking = true;
  _err.clear();
}

void ThrowModel::pickEnded(std::optional<PickedPhoto> photo, const QString& failure) {
  _picking = false;
  // A pick that brings no photo keeps the earlier one.
  if (photo) _photo = std::move(photo);
  if (!failure.isEmpty()) _err = QStringLiteral("사진을 가져오지 못했어요: ") + failure;
}

// ---- voice ----

void ThrowModel::recordingStarted() {
  _recording = true;
  _elapsedMs = 0;
  _level = 0;
  _err.clear();
  // The old clip goes as soon as a new recording starts, so a failed one does not bring it back.
  _clip.reset();
}

bool ThrowModel::tick() {
  if (!_recording) return false;
  _elapsedMs += kTickMs;
  // At 200 ms a tick, the 300th reaches 60,000 and returns true.
  return _elapsedMs >= kLimitMs;
}

void ThrowModel::recorded(std::optional<VoiceClip> clip) {
  _recording = false;
  _level = 0;
  if (!clip) {
    _clip.reset();
    _err = QStringLiteral("녹음이 안 됐어요 — 다시 해 주세요");
  } else if (clip->durationMs < kShortestMs) {
    _clip.reset();
    _err = QStringLiteral("너무 짧아요 — 다시 녹음해 주세요");
  } else {
    // The automatic stop comes on a timer tick, a little after the minute the recorder measures from
    // its own start: that lateness is the timer's, not the speaker's, so the clip counts as one minute.
    clip->durationMs = std::min(clip->durationMs, kLimitMs);
    _elapsedMs = clip->durationMs;
    _clip = std::move(clip);
  }
}

void ThrowModel::resetClip() {
  _clip.reset();
  _elapsedMs = 0;
  _err.clear();
}
