// The throw sheet's frame: opening, recipients and their hints, the kind selector, the send path and
// what is let go when it closes. The composers live in throw_note, throw_drawing and throw_media.
#include "app/screens/throw_sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/core/applog.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/relay.h"
#include "app/draw/draw_docs.h"
#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc.h"
#include "app/screens/character_tile.h"
#include "app/screens/throw_parts.h"
#include "app/screens/throw_sheet_state.h"
#include "app/state/session.h"
#include "app/ui/overlay_host.h"
#include "app/ui/pad_parts.h"
#include "app/ui/status_ui.h"
#include "app/ui/text_field.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

const QString kNote = QStringLiteral("note");
const QString kDrawing = QStringLiteral("drawing");
const QString kPhoto = QStringLiteral("photo");
const QString kVoice = QStringLiteral("voice");
const QString kPickSomeone = QStringLiteral("받을 친구를 골라 주세요");

QString& microphoneSlot() {
  static QString source;
  return source;
}

// The sheet's inner scroller asks for the whole height of its content, so the panel takes what it needs
// and only scrolls once the window is too short.
class BodyScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    QWidget* w = widget();
    if (!w) return QScrollArea::sizeHint();
    const int width = std::max(1, viewport()->width());
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    return QSize(w->sizeHint().width(), h);
  }
  QSize minimumSizeHint() const override { return QSize(100, 80); }
};

QLabel* hintLabel(QWidget* parent) {
  QLabel* l = ui::plainLabel(QString(), ui::roundFont(textstyle::caption), pal::muted, parent);
  l->setWordWrap(true);
  return l;
}

}  // namespace

void throw_sheet::setMicrophone(QString source) {
  microphoneSlot() = std::move(source);
}

QString throw_sheet::microphone() {
  return microphoneSlot().isEmpty() ? VoiceRec::kMicrophone : microphoneSlot();
}

QCoro::Task<> throw_sheet::showThrowSheet(QWidget* from, ScreenContext ctx, ThrowSheet config) {
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return;
  auto* sheet = new ThrowSheetState(ctx, std::move(config));
  PopupOptions options;
  options.grabber = true;
  Popup* popup = host->openSheet(sheet, options);
  QPointer<ThrowSheetState> guard(sheet);
  QObject::connect(popup, &Popup::finished, sheet, [guard] {
    if (guard) guard->closed();
  });
  co_await popup->result();
}

// ---- opening ----

ThrowSheetState::ThrowSheetState(ScreenContext ctx, ThrowSheet config, QWidget* parent)
    : QWidget(parent), _ctx(ctx), _session(ctx.session), _config(std::move(config)) {
  _msgRoom = _config.room != 0 && !_config.tos.isEmpty();
  _paper = _session.prefs().paper();
  if (_paper.isEmpty()) _paper = throw_parts::papers().first();
  _env = _session.prefs().envelope();
  _doc = DrawDocs::throwDoc();
  _build();
  _begin();
  _ctx.changes()(this, [this] { _sync(); });
  _sync();
}

ThrowSheetState::~ThrowSheetState() {
  closed();
  *_alive = false;
}

void ThrowSheetState::_begin() {
  // The sheet's segments are keyed by the kinds' names.
  _kind = kinds::wire(_config.kind);
  if (_kind != kNote && _kind != kDrawing && _kind != kPhoto && _kind != kVoice) _kind = kNote;
  if (_msgRoom) {
    _targets = _config.tos;
    if (_kind == kNote) _kind = kDrawing;
  } else {
    const QList<MemberView> others = _others();
    bool found = false;
    for (const MemberView& m : others)
      if (_config.target != 0 && m.user.id == _config.target) found = true;
    if (found) {
      _targets = {_config.target};
    } else {
      // The best placed: on the floor, then online; ties keep the room's order.
      int best = -1;
      qint64 pick = 0;
      for (const MemberView& m : others) {
        const int rank = m.here ? 2 : m.online ? 1 : 0;
        if (rank > best) best = rank, pick = m.user.id;
      }
      if (pick != 0) _targets = {pick};
    }
  }
  _kinds->setValue(_kind);
  _note->setText(DrawDocs::note);
  _hookDoc();
  launch(_loadDraws(), QStringLiteral("[throw] 보관함"));
}

void ThrowSheetState::closed() {
  if (!_open) return;
  // A syllable still being composed is part of the draft that outlives the sheet.
  _note->composition()->commit();
  _open = false;
  _tick.cancel();
  _levelSub.cancel();
  if (_rec) {
    _rec->cancel();
    _rec->dispose();
  }
  _recording = false;
  const std::shared_ptr<VoicePlayerService> voice = _session.services().voice;
  if (voice && voice->id() == PreviewRow::kId) launch(voice->stop(), QStringLiteral("[throw] 미리 듣기"));
  _unhookDoc();
}

// ---- layout ----

void ThrowSheetState::_build() {
  auto* outer = throw_parts::column(this, 0);

  _body = new QWidget;
  _body->setAutoFillBackground(false);
  auto* col = throw_parts::column(_body, 10, metrics::inset.sheetBody);
  col->addWidget(_buildHeader());

  _kinds = new Segments(_msgRoom ? QList<std::pair<QString, QString>>{{kDrawing, QStringLiteral("그림")},
                                                                      {kPhoto, QStringLiteral("사진")},
                                                                      {kVoice, QStringLiteral("음성")}}
                                 : QList<std::pair<QString, QString>>{{kNote, QStringLiteral("쪽지")},
                                                                      {kDrawing, QStringLiteral("그림")},
                                                                      {kPhoto, QStringLiteral("사진")},
                                                                      {kVoice, QStringLiteral("음성")}},
                        false, _body);
  _kinds->setOnChoose([this](const QString& k) { chooseKind(k); });
  col->addWidget(_kinds);

  _paperRow = new PaperRow(
      [this](const QString& paper) {
        _paper = paper;
        _sync();
      },
      _body);
  col->addWidget(_paperRow);
  col->addWidget(_noteBox = _buildNote());
  col->addWidget(_drawBox = _buildDrawing());
  col->addWidget(_photoBox = _buildPhoto());
  col->addWidget(_voiceBox = _buildVoice());

  _errLine = ui::plainLabel(QString(), ui::roundFont(textstyle::noteStrong), pal::danger, _body);
  _errLine->setWordWrap(true);
  col->addWidget(_errLine);
  col->addStretch(1);

  _scroll = new BodyScroll(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _scroll->setWidget(_body);
  _body->setAutoFillBackground(false);  // setWidget turned it on
  _scroll->setFocusPolicy(Qt::NoFocus);
  _body->installEventFilter(this);
  outer->addWidget(_scroll, 1);

  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(metrics::inset.sheetActions);
  _throwButton = new PaperButton(QString(), bar);
  _throwButton->setPrimary(true);
  _throwButton->setIcon(Icon::send);
  _throwButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  barRow->addWidget(_throwButton);
  outer->addWidget(bar);
}

QWidget* ThrowSheetState::_buildHeader() {
  auto* box = new QWidget(_body);
  auto* col = throw_parts::column(box, 8);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  _title = ui::plainLabel(QString(), ui::roundFont(textstyle::title), pal::ink, box);
  _title->setTextFormat(Qt::PlainText);
  titleRow->addWidget(_title, 1);
  _all = new AllChip(box);
  connect(_all, &QAbstractButton::clicked, this, [this] { _tapAll(); });
  titleRow->addWidget(_all);
  auto* close = new pad_parts::IconButton(Icon::close, 20, QStringLiteral("닫기"), box);
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (Popup* popup = Popup::of(this)) popup->maybeClose();
  });
  _close = close;
  titleRow->addWidget(close);
  col->addLayout(titleRow);

  _roomLine = hintLabel(box);
  _roomLine->setText(QStringLiteral("이 방 사람들 모두에게 (%1명) — 대화에 붙어요").arg(_config.tos.size()));
  col->addWidget(_roomLine);

  _chipScroll = new QScrollArea(box);
  _chipScroll->setFrameShape(QFrame::NoFrame);
  _chipScroll->setFixedHeight(80);
  _chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _chipScroll->setWidgetResizable(true);
  _chipScroll->setFocusPolicy(Qt::NoFocus);
  _chipScroll->viewport()->setAutoFillBackground(false);
  _chipScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* chips = new QWidget;
  chips->setAutoFillBackground(false);
  _chipRow = new QHBoxLayout(chips);
  _chipRow->setContentsMargins(0, 0, 0, 0);
  _chipRow->setSpacing(6);
  _chipRow->addStretch(1);
  _chipScroll->setWidget(chips);
  chips->setAutoFillBackground(false);
  col->addWidget(_chipScroll);

  _dndHint = new DndHint(QString(), 0, false, box);
  col->addWidget(_dndHint);
  _offHint = hintLabel(box);
  col->addWidget(_offHint);
  _keepHint = hintLabel(box);
  col->addWidget(_keepHint);
  return box;
}

int ThrowSheetState::heightForWidth(int width) const {
  const int inner = std::max(1, width);
  QLayout* l = _body->layout();
  const int body = l->hasHeightForWidth() ? l->totalHeightForWidth(inner) : l->totalSizeHint().height();
  return body + layout()->itemAt(1)->sizeHint().height();
}

QSize ThrowSheetState::sizeHint() const {
  return QSize(420, heightForWidth(420));
}

bool ThrowSheetState::eventFilter(QObject* watched, QEvent* event) {
  // The body changed what it needs: the panel grows or shrinks with it.
  if (watched == _body && event->type() == QEvent::LayoutRequest)
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
  return QWidget::eventFilter(watched, event);
}

// ---- what is shown ----

QList<MemberView> ThrowSheetState::_others() const {
  QList<MemberView> out;
  for (const MemberView& m : _session.members())
    if (!m.isMe) out << m;
  return out;
}

QList<qint64> ThrowSheetState::recipients() const {
  if (_msgRoom) return _config.tos;
  QList<qint64> out;
  for (const MemberView& m : _others())
    if (_targets.contains(m.user.id)) out << m.user.id;
  return out;
}

bool ThrowSheetState::ready() const {
  if (recipients().isEmpty()) return false;
  if (_kind == kNote) return !_note->text().trimmed().isEmpty();
  if (_kind == kDrawing) return _pickedId.has_value() || !_doc->looksEmpty();
  if (_kind == kPhoto) return _photo.has_value();
  return _clip.has_value() && !_recording;
}

QString ThrowSheetState::errorText() const {
  // Everyone chosen has left the room: nobody to fall back on, and the line says so.
  if (_err.isEmpty() && !_msgRoom && !_targets.isEmpty() && recipients().isEmpty()) return kPickSomeone;
  return _err;
}

QString ThrowSheetState::titleText() const {
  if (_msgRoom) {
    const std::optional<Room> room = _session.roomById(_config.room);
    return QStringLiteral("💬 ") + (room ? room->name : QStringLiteral("메신저 방"));
  }
  const qsizetype n = recipients().size();
  return n < 2 ? QStringLiteral("누구에게") : QStringLiteral("누구에게 · %1명").arg(n);
}

QString ThrowSheetState::cta() const {
  if (_msgRoom) return QStringLiteral("대화에 보내기");
  if (_kind == kNote) return QStringLiteral("접어서 던지기");
  if (_kind == kDrawing) return QStringLiteral("구겨서 던지기");
  return QStringLiteral("휙 던지기");
}

QStringList ThrowSheetState::hintTexts() const {
  QStringList out;
  if (_msgRoom) return out;
  if (!_dndHint->isHidden()) out << _dndHint->text();
  if (!_offHint->isHidden()) out << _offHint->text();
  if (!_keepHint->isHidden()) out << _keepHint->text();
  return out;
}

void ThrowSheetState::chooseKind(const QString& kind) {
  if (_msgRoom && kind == kNote) return;
  _kind = kind;
  _err.clear();
  _sync();
  if (kind == kNote) _note->edit()->setFocus(Qt::OtherFocusReason);
}

void ThrowSheetState::_setErr(const QString& text) {
  _err = text;
  _sync();
}

void ThrowSheetState::_sync() {
  if (!_open || _syncing) return;
  _syncing = true;
  _title->setText(titleText());
  _syncRecipients();
  _kinds->setValue(_kind);
  _paperRow->setVisible(_kind != kPhoto);
  _paperRow->set(_paper);
  _noteBox->setVisible(_kind == kNote);
  _drawBox->setVisible(_kind == kDrawing);
  _photoBox->setVisible(_kind == kPhoto);
  _voiceBox->setVisible(_kind == kVoice);
  _syncNote();
  _syncDrawing();
  _syncMedia();
  const QString err = errorText();
  _errLine->setText(err);
  _errLine->setVisible(!err.isEmpty());
  _throwButton->setLabel(cta());
  _throwButton->setBusy(_busy);
  if (ready() && !_busy)
    _throwButton->setAction([this] { launch(_throw(), QStringLiteral("[throw] 던지기")); });
  else
    _throwButton->setAction({});
  _syncing = false;
}

// ---- recipients ----

void ThrowSheetState::_syncRecipients() {
  _roomLine->setVisible(_msgRoom);
  _chipScroll->setVisible(!_msgRoom);
  const QList<MemberView> others = _msgRoom ? QList<MemberView>{} : _others();
  _all->setVisible(!_msgRoom && others.size() >= 2);
  bool all = !others.isEmpty();
  for (const MemberView& m : others)
    all = all && _targets.contains(m.user.id);
  _all->setAll(all);

  // The chips follow the room: the same people keep their chips (and their animation).
  bool same = _chips.size() == others.size();
  for (int i = 0; same && i < others.size(); ++i)
    same = _chips[i]->userId() == others[i].user.id;
  if (!same) {
    for (RecipientChip* c : std::as_const(_chips))
      c->deleteLater();
    _chips.clear();
    for (const MemberView& m : others) {
      auto* chip = new RecipientChip(m, _chipScroll->widget());
      const qint64 id = m.user.id;
      connect(chip, &QAbstractButton::clicked, this, [this, id] { _tapChip(id); });
      _chipRow->insertWidget(_chipRow->count() - 1, chip);
      _chips << chip;
    }
  }
  QHash<qint64, int> pending;
  for (const auto& [id, n] : _session.relay().pendingCounts(_session.roomId))
    pending.insert(id, n);
  for (int i = 0; i < others.size(); ++i)
    _chips[i]->set(others[i], pending.value(others[i].user.id), _targets.contains(others[i].user.id));

  if (_msgRoom) {
    _dndHint->hide();
    _offHint->hide();
    _keepHint->hide();
    return;
  }
  // Hints over the chosen, in the order they were chosen.
  const QList<qint64> chosen = recipients();
  QList<qint64> inOrder;
  for (qint64 id : _targets)
    if (chosen.contains(id)) inOrder << id;
  QList<qint64> dnd, off;
  int waiting = 0;
  for (qint64 id : inOrder) {
    const bool online = _session.presence().value(id).online;
    if (_session.isDnd(id)) {
      dnd << id;
    } else if (!online) {
      off << id;
      waiting += pending.value(id);
    }
  }
  _dndHint->set(dnd.size() == 1 ? _session.nameOf(dnd.first()) : QString(), int(dnd.size()), false);
  _dndHint->setVisible(!dnd.isEmpty());
  if (!off.isEmpty()) {
    QStringList names;
    for (qint64 id : off)
      names << _session.nameOf(id);
    QString text = QStringLiteral("💤 ") +
                   (off.size() == 1 ? QStringLiteral("친구") : names.join(QStringLiteral(", "))) +
                   QStringLiteral(" 님은 지금 접속 안 했어요 — 던져 두면 발밑에 쌓였다가 접속할 때 도착해요");
    if (waiting >= 1) text += QStringLiteral(" (지금 %1통)").arg(waiting);
    _offHint->setText(text);
  }
  _offHint->setVisible(!off.isEmpty());
  _keepHint->setText(status_ui::keepHint(_kind));
  _keepHint->setVisible(!dnd.isEmpty() || !off.isEmpty());
}

void ThrowSheetState::_tapChip(qint64 id) {
  if (!_targets.contains(id)) {
    _targets << id;
  } else {
    // The last one present stays: a sheet always has someone to throw at.
    const QList<qint64> here = recipients();
    if (here.size() > 1 || !here.contains(id)) _targets.removeAll(id);
  }
  _sync();
}

void ThrowSheetState::_tapAll() {
  const QList<MemberView> others = _others();
  if (others.isEmpty()) return;
  bool all = true;
  for (const MemberView& m : others)
    all = all && _targets.contains(m.user.id);
  if (all) {
    _targets = {others.first().user.id};
  } else {
    for (const MemberView& m : others)
      if (!_targets.contains(m.user.id)) _targets << m.user.id;
  }
  _sync();
}

// ---- throwing ----

QCoro::Task<> ThrowSheetState::_throw() {
  if (_busy) co_return;
  // The syllable still being composed belongs to the text.
  _note->composition()->commit();
  for (TextField* f : {_photoCaption, _voiceCaption})
    if (auto* ime = f->edit()->findChild<Composition*>()) ime->commit();

  const QList<qint64> to = recipients();
  if (to.isEmpty()) {
    _setErr(kPickSomeone);
    co_return;
  }
  _busy = true;
  _err.clear();
  _sync();

  QPointer<ThrowSheetState> self(this);
  Session* session = &_session;
  const QString kind = _kind;
  const std::shared_ptr<LayerDoc> doc = _doc;
  ThrowArgs args;
  args.kind = kinds::itemKind(kind);
  bool padThrown = false;
  if (kind == kNote) {
    QString text = _note->text();
    while (!text.isEmpty() && text.back().isSpace())
      text.chop(1);
    args.text = text;
    args.env = _env;
  } else if (kind == kDrawing) {
    if (_pickedPng) {
      args.image = *_pickedPng;
    } else if (_doc->isEmptyExact()) {
      _busy = false;
      _setErr(QStringLiteral("그림을 그려 주세요"));
      co_return;
    } else {
      args.image = _doc->toPng();
      padThrown = true;
    }
  } else if (kind == kPhoto) {
    if (_photo) args.image = _photo->bytes;
    args.text = caption().trimmed();
  } else if (kind == kVoice) {
    if (!_clip) {
      _busy = false;
      _setErr(QStringLiteral("먼저 녹음해 주세요"));
      co_return;
    }
    args.audio = _clip->bytes;
    args.audioMs = _clip->durationMs;
    args.text = caption().trimmed();
  }
  args.paper = kind == kPhoto ? QString() : _paper;
  args.room = _msgRoom ? _config.room : 0;
  args.to = to.first();
  if (to.size() >= 2) args.tos = to;

  // Kept even when the relay refuses the throw.
  try {
    co_await session->prefs().setPaper(_paper);
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[throw] 종이 저장 실패: ") + QString::fromUtf8(e.what()));
  }
  // Checked here, not by alive(): a failed write is logged even when the sheet closed.
  if (!self) co_return;

  QString failure;
  try {
    co_await session->throwItem(args);
  } catch (const ThrowError& e) {
    failure = e.message;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure.isEmpty()) {
    // What the process keeps is let go even when the sheet closed meanwhile.
    if (kind == kNote) DrawDocs::note.clear();
    if (padThrown) {
      doc->reset();
      doc->dropDraft();
    }
  }
  // Checked here, not by alive(): the throw's outcome above is settled even when the sheet closed.
  if (!self || !_open) co_return;
  _busy = false;
  if (!failure.isEmpty()) {
    _setErr(failure);
    co_return;
  }
  if (kind == kVoice) {
    _clip.reset();
    _setCaption(QString(), nullptr);
  }
  if (kind == kDrawing) {
    _pickedId.reset();
    _pickedPng.reset();
  }
  _finish();
}

void ThrowSheetState::_finish() {
  _sync();
  if (Popup* popup = Popup::of(this)) popup->finish();
}
