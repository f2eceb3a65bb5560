// What the throw sheet holds apart from its widgets: recipients, the kind and what each kind has made,
// the recorder's and the saved drawings' state, and the throw each kind's composer builds from them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/envelope.h"
#include "app/core/relay.h"
#include "app/screens/throw_sheet.h"
#include "app/services/photo_prep.h"
#include "app/services/voice_io.h"

class LayerDoc;
class ThrowComposer;

// A room member as the sheet ranks and lists them.
struct ThrowMember {
  qint64 id = 0;
  bool here = false;
  bool online = false;
};

// A throw ready to go, or why there is none.
struct ThrowPlan {
  QString error;  // not empty: nothing is thrown and the error line says this
  ThrowArgs args;
  // What the process lets go once the throw is accepted, run even when the sheet has closed meanwhile.
  std::function<void()> release;
};

class ThrowModel {
 public:
  // `others` lists the room's members other than me, in the room's order, whenever asked.
  ThrowModel(ThrowSheet config, std::function<QList<ThrowMember>()> others, std::shared_ptr<LayerDoc> doc);

  static constexpr qint64 kTickMs = 200;
  static constexpr qint64 kLimitMs = 60'000;
  static constexpr qint64 kShortestMs = 300;

  // Chooses the kind and the first recipients; run once as the sheet opens.
  void begin();

  const ThrowSheet& config() const { return _config; }
  bool msgRoom() const { return _msgRoom; }
  QList<ThrowMember> others() const { return _others(); }

  // ---- recipients ----
  // Chosen recipients in the order they were chosen, also those who have left the room.
  QList<qint64> targets() const { return _targets; }
  // The chosen who are still in the room, in the room's order: whom a throw goes to.
  QList<qint64> recipients() const;
  bool allChosen() const;
  // A tap on a chip: chooses, or unchooses while someone else present stays chosen.
  void tapChip(qint64 id);
  // A tap on the "all" chip: everyone, or back to the first when everyone was chosen.
  void tapAll();

  // ---- kind and what every kind shares ----
  ItemKind kind() const { return _kind; }
  const ThrowComposer& composer() const;
  // False when the kind is not offered (a note in a messenger room).
  bool chooseKind(ItemKind kind);
  bool ready() const;
  QString cta() const;
  QString paper() const { return _paper; }
  void setPaper(QString paper) { _paper = std::move(paper); }
  Envelope envelope() const { return _env; }
  void setEnvelope(Envelope env) { _env = env; }
  QString noteText() const { return _noteText; }
  void setNoteText(QString text) { _noteText = std::move(text); }
  QString caption() const { return _caption; }
  void setCaption(QString text) { _caption = std::move(text); }
  QString errorText() const;
  void setError(QString text) { _err = std::move(text); }
  bool busy() const { return _busy; }

  // ---- throwing ----
  // The throw of the chosen kind from what is made; the error line's text when it cannot go.
  ThrowPlan plan() const;
  // A throw starts: the button is busy and the error line cleared.
  void throwStarted();
  // The throw of that kind ended on a sheet still open: a failure is shown, a success lets go of what
  // was thrown.
  void throwEnded(ItemKind kind, const QString& failure);

  // ---- drawing ----
  const std::shared_ptr<LayerDoc>& doc() const { return _doc; }
  QStringList draws() const { return _draws; }
  void setDraws(QStringList ids) { _draws = std::move(ids); }
  std::optional<QByteArray> thumb(const QString& id) const;
  void setThumb(const QString& id, QByteArray png) { _thumbs.insert(id, std::move(png)); }
  std::optional<QString> pickedId() const { return _pickedId; }
  std::optional<QByteArray> pickedPng() const { return _pickedPng; }
  void pickDraw(const QString& id, QByteArray png);
  void unpickDraw();
  // A saved drawing was deleted on the server.
  void drawDeleted(const QString& id);
  bool saving() const { return _saving; }
  void setSaving(bool saving) { _saving = saving; }
  // The pad can be saved to the saved drawings now.
  bool canSaveDraw() const;

  // ---- photo ----
  const std::optional<PickedPhoto>& photo() const { return _photo; }
  bool picking() const { return _picking; }
  void pickStarted();
  void pickEnded(std::optional<PickedPhoto> photo, const QString& failure);

  // ---- voice ----
  const std::optional<VoiceClip>& clip() const { return _clip; }
  bool recording() const { return _recording; }
  qint64 elapsedMs() const { return _elapsedMs; }
  double level() const { return _level; }
  void setLevel(double level) { _level = level; }
  void recordingStarted();
  // One tick of a running recording; true once the minute is full and the recording must stop.
  bool tick();
  // The recorder handed back what it made (none when it made nothing).
  void recorded(std::optional<VoiceClip> clip);
  void recordingCancelled() { _recording = false; }
  // "다시 녹음": the clip is dropped.
  void resetClip();

 private:
  QList<ThrowMember> _others() const;

  ThrowSheet _config;
  std::function<QList<ThrowMember>()> _othersOf;
  bool _msgRoom = false;
  QList<qint64> _targets;
  ItemKind _kind = ItemKind::note;
  QString _paper;
  Envelope _env;
  QString _noteText;
  QString _caption;
  QString _err;
  bool _busy = false;
  std::shared_ptr<LayerDoc> _doc;
  QStringList _draws;
  QHash<QString, QByteArray> _thumbs;
  std::optional<QByteArray> _pickedPng;
  std::optional<QString> _pickedId;
  bool _saving = false;
  std::optional<PickedPhoto> _photo;
  bool _picking = false;
  std::optional<VoiceClip> _clip;
  bool _recording = false;
  qint64 _elapsedMs = 0;
  double _level = 0;
};

// One kind of thing thrown: how it is offered, when it is ready, and how its throw is built.
class ThrowComposer {
 public:
  virtual ~ThrowComposer() = default;
  virtual ItemKind kind() const = 0;
  virtual QString label() const = 0;  // the segment's text
  virtual QString cta() const = 0;    // the throw button's text outside a messenger room
  virtual bool inMsgRoom() const { return true; }
  // Thrown on the chosen paper (a photo is not).
  virtual bool onPaper() const { return true; }
  virtual bool ready(const ThrowModel& m) const = 0;
  // Fills the kind's part of the throw; the error line's text when there is nothing to throw.
  virtual QString fill(const ThrowModel& m, ThrowPlan& plan) const = 0;
  // After an accepted throw on a sheet still open.
  virtual void thrown(ThrowModel& m) const { (void)m; }
};

namespace throw_composers {

// Every kind in the selector's order.
const QList<const ThrowComposer*>& all();
// The composer of that kind; null for a kind the sheet does not make.
const ThrowComposer* of(ItemKind kind);

}  // namespace throw_composers
