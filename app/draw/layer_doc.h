// An observable layered drawing over named frames: strokes, undo, limits, layer and frame
// operations, the pixels of its layers and frames, its stroke record and its local draft.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/clock.h"
#include "app/core/json.h"
#include "app/core/runtime.h"
#include "app/core/vault.h"
#include "app/draw/draw_limits.h"
#include "app/draw/layer.h"

class QPainter;

struct LayerDocOptions {
  bool bake = false;  // the background belongs to the exported image and the draft
  QStringList frames = {QStringLiteral("main")};
  bool persist = true;                      // keeps a local draft
  bool sendsRecord = true;                  // leaves as a stroke record, whose size counts towards the cap
  std::optional<QColor> bg = std::nullopt;  // the background it starts with
};

class LayerDoc : public QObject {
  Q_OBJECT

 public:
  using Layer = draw::Layer;

  // Layer and frame pixels, shared with the caches: read them, never write them.
  using Pixels = std::shared_ptr<const Rgba>;
  // Base image of a source in a frame: straight RGBA of exactly the document's pixel size, or
  // nothing when there is none.
  using BaseLoader = std::function<QCoro::Task<std::optional<QByteArray>>(QString src, QString frame)>;

  static constexpr int kMaxLayers = DrawLimits::kMaxLayers;
  static constexpr int kMaxUndo = 50;
  static constexpr int kMaxStrokePoints = DrawLimits::kMaxStrokePoints;
  static constexpr qint64 kMaxGapMs = 5000;
  static constexpr qint64 kNoticeGapMs = 5000;
  // The draft is written this long after the last change.
  static constexpr qint64 kDraftDelayMs = 900;
  // A draft file larger than this is not read (the caps keep a real one far below it).
  static constexpr qint64 kMaxDraftBytes = 16 << 20;

  LayerDoc(Runtime& rt, QString id, double width, double height, double brushSize,
           LayerDocOptions options = {});
  ~LayerDoc() override;

  // Fixed at construction.
  const QString& id() const { return _id; }
  double width() const { return _width; }
  double height() const { return _height; }
  // The size every buffer, record and image has.
  int pixelWidth() const { return _w; }
  int pixelHeight() const { return _h; }
  const QStringList& frames() const { return _frames; }
  bool bake() const { return _bake; }
  bool persist() const { return _persist; }
  bool sendsRecord() const { return _sendsRecord; }

  // Editing state.
  const QString& frame() const { return _frame; }
  const std::optional<QColor>& bg() const { return _bg; }
  const QString& derived() const { return _derived; }
  // The source the drawing was taken from; written to records and drafts.
  void setDerived(const QString& derived);
  qint64 drawMs() const { return _drawMs; }
  const QColor& color() const { return _color; }
  double size() const { return _size; }
  bool eraser() const { return _eraser; }
  // Changed since the last save; the character screen clears it after an upload.
  bool dirty() const { return _dirty; }
  void setDirty(bool dirty) { _dirty = dirty; }
  // Grows with every change announcement and every frame switch.
  qint64 version() const { return _version; }

  // Told when a stroke is started on a hidden layer.
  std::function<void(const Layer&)> onHiddenLayer;
  // Receives the limit notices, each text at most once per 5 s.
  std::function<void(const QString&)> onNotice;
  BaseLoader baseLoader;
  // The folder of drafts, asked at each save and restore; none (or no function) keeps no draft.
  std::function<VaultPtr()> draftsFolder;

  // Strokes, with points in canvas pixels: begin, any number of extend, then end (also when
  // the pointer is cancelled).
  bool begin(QPointF point);
  void extend(QPointF point);
  void end();
  bool drawing() const { return _stroke.has_value(); }
  // While `changed` is being emitted for a change that only moved the stroke in progress: the
  // rectangle of the shown frame it repainted, in document pixels. Empty for any other change, which
  // may have changed anything.
  QRect strokeDirty() const { return _strokeDirty; }

  // History; both refuse while a stroke is in progress.
  void undo();
  void redo();
  bool canUndo() const { return !_undo.empty() && !drawing(); }
  bool canRedo() const { return !_redo.empty() && !drawing(); }

  // Layers, bottom first.
  const DocStatePtr& state() const { return _s; }
  const QList<Layer>& layers() const { return _s->layers; }
  const Layer& active() const;
  bool addLayer();
  void removeLayer(const QString& id);
  void clearLayer(const std::optional<QString>& id = std::nullopt);
  void moveLayer(const QString& id, int delta);
  void rename(const QString& id, const QString& text);
  void select(const QString& id);
  void setVisible(const QString& id, bool visible);
  void setShared(const QString& id, bool shared);
  void previewOpacity(const QString& id, double value);
  void commitOpacity();
  bool layerEmpty(const QString& id) const;
  bool otherFrameHasContent(const QString& id) const;

  // Frames.
  void setFrame(const QString& name);
  void copyFrom(const QString& name);

  // Brush and background.
  void setColor(const QColor& color);
  void setSize(double size);
  void setEraser(bool eraser);
  void setBg(std::optional<QColor> bg);

  // Whole document.
  void reset();
  QCoro::Task<bool> loadBaseSrc(QString src);

  // Queries; the frame defaults to the current one.
  bool looksEmpty(const std::optional<QString>& frame = std::nullopt) const;
  bool isEmptyExact(const std::optional<QString>& frame = std::nullopt);
  bool noStrokesAt(const QString& frame) const;

  // Limits.
  double fillRatio();
  static constexpr double kNearFill = 0.9;  // from here a stroke starts with a notice
  static constexpr double kFullFill = 1.0;  // beyond this none starts
  bool nearLimit() { return fillRatio() >= kNearFill; }
  bool overLimit() { return fillRatio() > kFullFill; }
  // Size in bytes of the stroke record as sent (compact UTF-8, the second frame standing in as
  // recordForSave sends it); kept per stroke, so a change costs only what it touched.
  qint64 recordBytes();

  // The server stroke record, version 1, of the current state.
  Json record() const;
  // One frame's record, as the server gives stored frames back.
  Json frameRecord(const QString& frame) const;
  // The record the character upload sends: with two frames and no stroke on the second, the second
  // frame is the first one's copy, so a character drawn only standing walks with that picture.
  Json recordForSave() const;
  // Replaces the drawing by the record's frames (frame name -> frame record) as one undo step, then
  // loads the base images: true when all loaded. Fails with models::ReadError before anything
  // changes when a frame is malformed or holds more than this document could have drawn.
  QCoro::Task<bool> loadRecord(const Json& frames);

  // The local draft: written kDraftDelayMs after the last change while dirty; restored at most once
  // per document (false when there was nothing to restore); dropped after sending.
  QCoro::Task<> saveDraft();
  void dropDraft();
  QCoro::Task<bool> restoreDraft();
  bool restoreTried() const { return _restoreTried; }
  // Whether restoring removed a draft of the earlier format; answers it once.
  bool takeOldDraftDropped() { return std::exchange(_oldDraftDropped, false); }

  // Pixels.
  QCoro::Task<bool> warmBases();
  Pixels flatRGBA(const QString& frame, bool withBg = false);
  // The frame as the pad shows it (premultiplied), brought up to date.
  QImage frameImage(const QString& frame);
  QImage toImage();
  QByteArray toPng();
  void paintFrame(QPainter& painter, const QString& frame);
  QRectF bounds() const { return {0, 0, _width, _height}; }

 signals:
  void changed();
  // A change that the local draft should follow (after a quiet moment).
  void saveWanted();

 private:
  // A layer buffer and what it was built from.
  struct BufSlot {
    StrokeList list;
    QString src;
    Pixels base;
    Pixels buf;
  };
  using FlatSig = std::vector<std::pair<Pixels, int>>;  // composited buffers and their percent
  struct FlatEntry {
    FlatSig sig;
    std::shared_ptr<Rgba> buf;
    quint64 serial = 0;  // changes when buf is rebuilt whole
    DirtyRect pending;   // patched since the image last looked
  };
  // A flattening's signature and what it was worked out from.
  struct SigMemo {
    QString frame;
    DocStatePtr s;
    std::shared_ptr<Rgba> live;
    quint64 bases = 0;
    FlatSig sig;
  };
  struct ImageEntry {
    quint64 serial = 0;
    QImage image;
  };

  // Changes and undo.
  void _commit(DocStatePtr state);
  void _changed(bool save = true);
  DocStatePtr _withLayer(const Layer& layer) const;
  DocStatePtr _withLayers(QList<Layer> layers, QString activeId) const;
  const Layer* _byId(const QString& id) const;
  int _indexOf(const QString& id) const;
  void _travel(std::vector<DocStatePtr>& from, std::vector<DocStatePtr>& to);
  void _followFrame(const DocState& before, const DocState& after);
  Layer _blankLayer(const QString& name);
  Layer _newLayer();
  QString _nextName() const;
  void _notice(const QString& text);
  static std::pair<std::int32_t, std::int32_t> _toUnit(QPointF point);
  void _dropStroke();
  void _strokeChanged(const std::optional<DirtyRect>& rect);

  // Pixels.
  Pixels _bufOf(const Layer& layer, const QString& frame);
  Pixels _baseFor(const QString& src, const QString& frame) const;
  std::optional<DirtyRect> _startLive();
  void _syncLive();
  FlatSig _flatSig(const QString& frame);
  FlatEntry& _flatOf(const QString& frame);
  void _patchFlat(const QString& frame, const DirtyRect& rect);
  void _pruneBufs();
  void _dropCaches();

  // Record and draft.
  Json _layersJson(const DocState& s, const QString& frame) const;
  qint64 _recordBytesOf(const DocState& s, const QString& derived);
  qint64 _strokeBytes(const StrokeRef& s);
  bool _walkAsStand(const DocState& s) const;
  void _installRecord(const Json& frames);
  void _checkFrames(const DocState& s, const QString& derived);
  std::optional<QString> _draftName() const;
  void _scheduleSave();
  QByteArray _draftBytes() const;
  bool _installDraft(const Json& draft);

  Runtime& _rt;
  const QString _id;
  const double _width, _height;
  const int _w, _h;
  const QStringList _frames;
  const bool _bake, _persist, _sendsRecord;

  DocStatePtr _s;
  QString _frame;
  std::optional<QColor> _bg;
  QString _derived;
  qint64 _drawMs = 0;
  QColor _color;
  double _size;
  bool _eraser = false;
  std::vector<DocStatePtr> _undo, _redo;
  DocStatePtr _previewBase;
  bool _dirty = false;
  qint64 _version = 0;
  QHash<QString, qint64> _noticeAt;
  qint64 _startMs = 0;
  int _nextId = 0;

  // The stroke in progress.
  std::optional<RStroke> _stroke;
  QString _strokeLayer;  // id
  QString _strokeFrame;
  BufSlot _strokeFrom;  // the layer as _pristine shows it
  Pixels _pristine;
  std::shared_ptr<Rgba> _live;
  std::unique_ptr<StrokePainter> _painter;
  qint64 _lastMs = 0;
  qint64 _strokeMs = 0;
  QRect _strokeDirty;                           // see strokeDirty()
  std::pair<DocStatePtr, quint64> _liveSynced;  // the state and bases _syncLive last looked at

  // Caches, checked against what they were built from, so a commit needs to drop nothing.
  QHash<QString, QList<BufSlot>> _bufs;  // "id|frame" -> newest slot first, at most two
  QHash<QString, Pixels> _bases;         // "src|frame"
  quint64 _basesGen = 0;                 // grows with every change of _bases
  QHash<QString, FlatEntry> _flat;
  QHash<QString, ImageEntry> _images;
  quint64 _flatSerial = 0;
  std::vector<SigMemo> _sigMemo;  // one per frame asked
  std::unique_ptr<Mask> _mask;

  // Record size: valid for one version; the compact JSON size of each stroke seen, by identity (an
  // entry whose stroke has gone is never trusted, so a reused address cannot mislead it).
  qint64 _bytes = 0;
  qint64 _bytesVersion = -1;
  std::unordered_map<const RStroke*, std::pair<std::weak_ptr<const RStroke>, qint64>> _strokeSizes;

  // Draft.
  TimerHandle _saveTimer;
  bool _restoreTried = false;
  quint64 _draftGen = 0;  // grows on every drop; a save in flight that sees it change undoes itself
  bool _oldDraftDropped = false;
};
