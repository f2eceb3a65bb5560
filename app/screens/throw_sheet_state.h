// The throw sheet's panel: the widgets that show its model, and the work in flight that feeds the model.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/core/clock.h"
#include "app/core/envelope.h"
#include "app/core/event_stream.h"
#include "app/core/models.h"
#include "app/screens/screen_context.h"
#include "app/screens/throw_model.h"
#include "app/screens/throw_sheet.h"
#include "app/services/photo_prep.h"
#include "app/services/voice_io.h"

class AllChip;
class DrawCanvas;
class DrawTile;
class DndHint;
class EnvelopePicker;
class FilmBox;
class LayerDoc;
class LevelBars;
struct MemberView;
class NoteCard;
class PaperButton;
class PaperFill;
class PaperRow;
class PreviewRow;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class RecipientChip;
class RecordButton;
class Segments;
class TextButton;
class TextField;
class Session;

// Control runs in a circle: handlers change _model, and _sync() then writes the model into the
// widgets. Typed text goes the other way and is sure to be in the model only after
// _commitTyping(). The control getters hand out the widgets themselves, so a caller can operate
// them as a user would.
class ThrowSheetState : public QWidget {
  Q_OBJECT
 public:
  ThrowSheetState(ScreenContext ctx, ThrowSheet config, QWidget* parent = nullptr);
  ~ThrowSheetState() override;

  // The sheet has closed: everything it held for the process is let go (also run by the destructor).
  void closed();
  bool open() const { return _open; }

  // ---- what is shown ----
  const ThrowSheet& config() const { return _model.config(); }
  const ThrowModel& model() const { return _model; }
  bool msgRoom() const { return _model.msgRoom(); }
  ItemKind kind() const { return _model.kind(); }
  // Does nothing if the model turns the kind down. Otherwise it redraws and, for the kind whose
  // composer holds the note card, moves the keyboard focus there.
  void chooseKind(ItemKind kind);
  // Chosen recipients in the order they were chosen, also those who have left the room.
  QList<qint64> targets() const { return _model.targets(); }
  // The chosen who are still in the room, in the room's order: whom a throw goes to.
  QList<qint64> recipients() const { return _model.recipients(); }
  bool ready() const { return _model.ready(); }
  bool busy() const { return _model.busy(); }
  QString errorText() const { return _model.errorText(); }
  QString titleText() const;
  QString cta() const { return _model.cta(); }
  // The recipient hints shown, top to bottom.
  QStringList hintTexts() const;
  QString paper() const { return _model.paper(); }
  Envelope envelope() const { return _model.envelope(); }
  QString caption() const { return _model.caption(); }
  bool recording() const { return _model.recording(); }
  qint64 elapsedMs() const { return _model.elapsedMs(); }
  const std::optional<VoiceClip>& clip() const { return _model.clip(); }
  const std::optional<PickedPhoto>& photo() const { return _model.photo(); }
  QStringList drawIds() const { return _model.draws(); }
  std::optional<QString> pickedId() const { return _model.pickedId(); }
  std::shared_ptr<LayerDoc> doc() const { return _model.doc(); }

  // ---- controls, for a person's hand ----
  PaperButton* throwButton() const { return _throwButton; }
  Segments* kinds() const { return _kinds; }
  // The list is a copy, and the chips in it are deleted and replaced when the people in the room
  // or their order change, so the pointers should not be kept.
  QList<RecipientChip*> chips() const { return _chips; }
  AllChip* allChip() const { return _all; }
  QAbstractButton* closeButton() const { return _close; }
  PaperRow* paperRow() const { return _paperRow; }
  NoteCard* noteCard() const { return _note; }
  EnvelopePicker* envelopePicker() const { return _envPicker; }
  DrawCanvas* canvas() const { return _canvas; }
  TextButton* saveDrawButton() const { return _saveButton; }
  TextButton* unpickButton() const { return _unpick; }
  QList<DrawTile*> drawTiles() const { return _tiles; }
  QWidget* padBox() const { return _padBox; }
  PaperButton* photoButton() const { return _photoButton; }
  QLabel* photoLine() const { return _photoLine; }
  TextField* photoCaption() const { return _photoCaption; }
  TextField* voiceCaption() const { return _voiceCaption; }
  RecordButton* recordButton() const { return _recButton; }
  PaperButton* stopButton() const { return _stopButton; }
  TextButton* redoButton() const { return _redo; }
  PreviewRow* previewRow() const { return _preview; }
  LevelBars* levelBars() const { return _bars; }
  QLabel* recordingLabel() const { return _recLabel; }

  // Wrapped text makes the height depend on the width. sizeHint() is that same calculation taken
  // at a width of 420.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ---- frame (throw_sheet.cpp) ----
  void _build();
  QWidget* _buildHeader();
  void _begin();
  void _sync();
  void _syncRecipients();
  QList<MemberView> _others() const;
  // The room's other people in the form the model works with: an id and the here and online flags.
  // The model calls it through a function given to it at construction.
  QList<ThrowMember> _members() const;
  // What is being typed is committed and handed to the model.
  void _commitTyping();
  // Can outlive the panel: after each suspension it tests a QPointer before it touches a member
  // again.
  QCoro::Task<> _throw();
  void _setErr(const QString& text);
  void _finish();

  // ---- note (throw_note.cpp) ----
  QWidget* _buildNote();
  void _syncNote();
  void _onEnvelope(std::optional<QString> style, std::optional<QString> seal);

  // ---- drawing (throw_drawing.cpp) ----
  QWidget* _buildDrawing();
  void _syncDrawing();
  QCoro::Task<> _loadDraws();
  QCoro::Task<> _pickDraw(QString id);
  QCoro::Task<> _deleteDraw(QString id);
  QCoro::Task<> _saveDraw();
  // Paired calls: _begin() hooks the drawing and closed() unhooks it, since the document is shared
  // and can outlive the sheet.
  void _hookDoc();
  void _unhookDoc();

  // ---- photo and voice (throw_media.cpp) ----
  QWidget* _buildPhoto();
  QWidget* _buildVoice();
  void _syncMedia();
  QCoro::Task<> _pick();
  QCoro::Task<> _recStart();
  QCoro::Task<> _recStop();
  void _onTick();
  void _togglePreview();
  void _setCaption(const QString& text, TextField* from);

  ScreenContext _ctx;
  // Taken from the context by reference, so the session has to outlive the panel. It is declared
  // before _model because members are initialised in this order and the model is handed a function
  // that reads the session.
  Session& _session;
  // Cleared by closed(), after which _sync() does nothing and a second closed() returns at once.
  bool _open = true;
  // Shared, so that a holder of a copy can read false after the destructor has run. _open cannot
  // serve for that, as it can be read only while the panel exists.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  // ---- the model, and the work in flight that feeds it ----
  ThrowModel _model;
  bool _loadingDraws = false;
  bool _reloadDraws = false;
  // May be null. When there is a recorder, closed() cancels it first and then disposes of it.
  std::shared_ptr<VoiceRec> _rec;
  bool _starting = false;
  bool _stopping = false;
  TimerHandle _tick;
  EventStream<double>::Subscription _levelSub;
  QMetaObject::Connection _docConn;
  // Set while _sync() writes into the widgets, so a callback set off by one of them does not start
  // a nested redraw.
  bool _syncing = false;

  // ---- widgets ----
  QScrollArea* _scroll = nullptr;
  QWidget* _body = nullptr;
  QLabel* _title = nullptr;
  AllChip* _all = nullptr;
  QAbstractButton* _close = nullptr;
  QLabel* _roomLine = nullptr;
  QScrollArea* _chipScroll = nullptr;
  QHBoxLayout* _chipRow = nullptr;
  // After _syncRecipients() these stand in the same order as _others(), so one index reaches a
  // person and their chip. Empty for a messenger room.
  QList<RecipientChip*> _chips;
  DndHint* _dndHint = nullptr;
  QLabel* _offHint = nullptr;
  QLabel* _keepHint = nullptr;
  Segments* _kinds = nullptr;
  PaperRow* _paperRow = nullptr;
  // All four are built in every sheet, and _sync() shows only the one whose key is the model's
  // kind.
  QMap<ItemKind, QWidget*> _boxes;  // each kind's composer
  NoteCard* _note = nullptr;
  EnvelopePicker* _envPicker = nullptr;
  QWidget* _padBox = nullptr;
  DrawCanvas* _canvas = nullptr;
  QWidget* _bgPicker = nullptr;
  QWidget* _pickedBox = nullptr;
  QLabel* _pickedImage = nullptr;
  TextButton* _unpick = nullptr;
  QLabel* _stripTitle = nullptr;
  TextButton* _saveButton = nullptr;
  QLabel* _stripEmpty = nullptr;
  QScrollArea* _stripScroll = nullptr;
  QHBoxLayout* _stripRow = nullptr;
  QList<DrawTile*> _tiles;
  FilmBox* _film = nullptr;
  PaperButton* _photoButton = nullptr;
  TextField* _photoCaption = nullptr;
  QLabel* _photoLine = nullptr;
  PaperFill* _voiceCard = nullptr;
  QWidget* _recBox = nullptr;
  QLabel* _recLabel = nullptr;
  LevelBars* _bars = nullptr;
  PaperButton* _stopButton = nullptr;
  QWidget* _clipBox = nullptr;
  QLabel* _clipTitle = nullptr;
  TextButton* _redo = nullptr;
  PreviewRow* _preview = nullptr;
  QWidget* _idleBox = nullptr;
  RecordButton* _recButton = nullptr;
  QLabel* _idleLabel = nullptr;
  TextField* _voiceCaption = nullptr;
  bool _captionSyncing = false;
  QLabel* _errLine = nullptr;
  PaperButton* _throwButton = nullptr;
};
