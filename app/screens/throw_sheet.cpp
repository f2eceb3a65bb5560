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
#include "app/core/bidi.h"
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
#include "app/ui/name_label.h"
#include "app/ui/overlay_host.h"
#include "app/ui/pad_parts.h"
#include "app/ui/status_ui.h"
#include "app/ui/text_field.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

// Process-wide: a source set once holds for later sheets too, and an empty string stands for the
// microphone.
QString& microphoneSlot() {
  static QString source;
  return source;
}
VoiceRec::MicrophoneCheck& microphoneCheckSlot() {
  static VoiceRec::MicrophoneCheck check;
  return check;
}

// The sheet's inner scroller asks for the whole height of its content, so the panel takes what it needs
// and only scrolls once the window is too short.
class BodyScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // Measures the content at the viewport's present width, because wrapped text grows taller as the
  // width shrinks. A viewport not yet laid out can be 0 wide, so the width is raised to at least
  // 1.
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

// Both slots are replaced together, so a check from an earlier call cannot stay behind with a new
// source: leaving out `present` stores an empty function.
void throw_sheet::setMicrophone(QString source, VoiceRec::MicrophoneCheck present) {
  microphoneSlot() = std::move(source);
  microphoneCheckSlot() = std::move(present);
}

QString throw_sheet::microphone() {
  return microphoneSlot().isEmpty() ? VoiceRec::kMicrophone : microphoneSlot();
}

// Goes with what microphone() returns. For a source set by hand the result may be an empty
// function, which has to be tested before it is called.
VoiceRec::MicrophoneCheck throw_sheet::microphoneCheck() {
  if (microphoneSlot().isEmpty()) return &VoiceRec::systemHasMicrophone;
  return microphoneCheckSlot();
}

// Builds the panel, has the overlay host show it and suspends until the popup has a result. With
// no host around `from` it completes at once and shows nothing.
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
    : QWidget(parent),
      _ctx(ctx),
      _session(ctx.session),
      _model(
          std::move(config), [this] { return _members(); }, DrawDocs::throwDoc()) {
  QString paper = _session.prefs().paper();
  _model.setPaper(paper.isEmpty() ? throw_parts::papers().first() : paper);
  _model.setEnvelope(_session.prefs().envelope());
  // The widgets must exist before _begin(), which writes the model's kind and the kept note text
  // straight into them.
  _build();
  _begin();
  // Outboxes change with the items: a throw waiting for its recipient shows on its face.
  anyOf({_ctx.roomChanges(), _ctx.presenceChanges(), _ctx.accountChanges(), _ctx.itemChanges()})(
      this, [this] { _sync(); });
  _sync();
}

// Covers a panel destroyed before its popup finished. _alive is then cleared through a shared
// pointer, so work holding a copy can still read it after the panel is gone.
ThrowSheetState::~ThrowSheetState() {
  closed();
  *_alive = false;
}

void ThrowSheetState::_begin() {
  _model.begin();
  _kinds->setValue(kinds::wire(_model.kind()));
  _note->setText(DrawDocs::note);
  _hookDoc();
  launch(_loadDraws(), QStringLiteral("[throw] 보관함"));
}

// Ends what would outlast the widgets: the recording with its timer and level subscription, the
// preview and the hook on the drawing. The _open flag makes the body run once, whether the popup's
// signal or the destructor comes first.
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
  _model.recordingCancelled();
  const std::shared_ptr<VoicePlayerService> voice = _session.services().voice;
  // The player comes from the session's services and may be playing something else, so it is
  // stopped only when its current id is the preview's.
  if (voice && voice->id() == PreviewRow::kId) launch(voice->stop(), QStringLiteral("[throw] 미리 듣기"));
  _unhookDoc();
}

// ---- layout ----

void ThrowSheetState::_build() {
  // The outer column has two items in a fixed order: the scrolling body, then the bar with the
  // throw button, which stays in view while the body scrolls. heightForWidth() finds the bar by
  // its index 1.
  auto* outer = throw_parts::column(this, 0);

  _body = new QWidget;
  _body->setAutoFillBackground(false);
  auto* col = throw_parts::column(_body, 10, metrics::inset.sheetBody);
  col->addWidget(_buildHeader());

  // In a messenger room only the kinds that allow it are offered, although all four composers are
  // built below. The list shares its name with the kinds namespace, but a name before :: is not
  // looked up as a variable, so kinds::wire still reaches the namespace.
  QList<std::pair<QString, QString>> kinds;
  for (const ThrowComposer* c : throw_composers::all())
    if (!_model.msgRoom() || c->inMsgRoom()) kinds.append({kinds::wire(c->kind()), c->label()});
  _kinds = new Segments(kinds, false, _body);
  _kinds->setOnChoose([this](const QString& k) { chooseKind(kinds::itemKind(k)); });
  col->addWidget(_kinds);

  _paperRow = new PaperRow(
      [this](const QString& paper) {
        _model.setPaper(paper);
        _sync();
      },
      _body);
  col->addWidget(_paperRow);
  _boxes = {{ItemKind::note, _buildNote()},
            {ItemKind::drawing, _buildDrawing()},
            {ItemKind::photo, _buildPhoto()},
            {ItemKind::voice, _buildVoice()}};
  // _boxes is sorted by its key, so the order on screen is taken from throw_composers::all(), the
  // same order the segments use.
  for (const ThrowComposer* c : throw_composers::all())
    col->addWidget(_boxes.value(c->kind()));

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
  _title = new NameLabel(ui::roundFont(textstyle::title), pal::ink, box);
  titleRow->addWidget(_title, 1);
  _all = new AllChip(box);
  connect(_all, &QAbstractButton::clicked, this, [this] {
    _model.tapAll();
    _sync();
  });
  titleRow->addWidget(_all);
  auto* close = new pad_parts::IconButton(Icon::close, 20, QStringLiteral("닫기"), box);
  connect(close, &QAbstractButton::clicked, this, [this] {
    if (Popup* popup = Popup::of(this)) popup->maybeClose();
  });
  _close = close;
  titleRow->addWidget(close);
  col->addLayout(titleRow);

  _roomLine = hintLabel(box);
  _roomLine->setText(
      QStringLiteral("이 방 사람들 모두에게 (%1명) — 대화에 붙어요").arg(_model.config().tos.size()));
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
  // This stretch has to stay the last item: _syncRecipients() inserts each chip just before it,
  // which keeps the chips together at the start.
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

// The body's height at this width plus that of the bar. The body's layout is asked directly,
// because the scroller's own hint uses the viewport's present width and not the width in question.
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

QList<ThrowMember> ThrowSheetState::_members() const {
  QList<ThrowMember> out;
  for (const MemberView& m : _others())
    out.append({m.user.id, m.here, m.online});
  return out;
}

// Counts recipients() and not targets(), so someone chosen who then left is not counted. With
// three chosen and one gone the title says 2; with none or one it has no number.
QString ThrowSheetState::titleText() const {
  if (_model.msgRoom()) {
    const std::optional<Room> room = _session.roomById(_model.config().room);
    return QStringLiteral("💬 ") + (room ? room->name : QStringLiteral("메신저 방"));
  }
  const qsizetype n = recipients().size();
  return n < 2 ? QStringLiteral("누구에게") : QStringLiteral("누구에게 · %1명").arg(n);
}

// isHidden() is asked instead of isVisible(), because a label in a panel that is not on screen is
// not visible even when its hint applies.
QStringList ThrowSheetState::hintTexts() const {
  QStringList out;
  if (_model.msgRoom()) return out;
  if (!_dndHint->isHidden()) out << _dndHint->text();
  if (!_offHint->isHidden()) out << _offHint->text();
  if (!_keepHint->isHidden()) out << _keepHint->text();
  return out;
}

// _sync() has to show the composer before the focus moves, since a hidden widget cannot take it at
// once. The focus moves only for the kind whose box contains the note card.
void ThrowSheetState::chooseKind(ItemKind kind) {
  if (!_model.chooseKind(kind)) return;
  _sync();
  if (_boxes.value(kind)->isAncestorOf(_note)) _note->edit()->setFocus(Qt::OtherFocusReason);
}

void ThrowSheetState::_setErr(const QString& text) {
  _model.setError(text);
  _sync();
}

// Writes the whole model into the widgets; handlers change the model first and then call this. The
// guard turns away calls on a closed sheet, and calls that come back here from a widget's own
// callback, which would otherwise recurse.
void ThrowSheetState::_sync() {
  if (!_open || _syncing) return;
  _syncing = true;
  _title->setText(titleText());
  _syncRecipients();
  _kinds->setValue(kinds::wire(_model.kind()));
  _paperRow->setVisible(_model.composer().onPaper());
  _paperRow->set(_model.paper());
  for (auto it = _boxes.cbegin(); it != _boxes.cend(); ++it)
    it.value()->setVisible(it.key() == _model.kind());
  _syncNote();
  _syncDrawing();
  _syncMedia();
  const QString err = errorText();
  _errLine->setText(err);
  _errLine->setVisible(!err.isEmpty());
  _throwButton->setLabel(cta());
  _throwButton->setBusy(_model.busy());
  // Without an action the button cannot start a throw, so a second tap during one does nothing.
  // _throw() still checks busy() for itself.
  if (_model.ready() && !_model.busy())
    _throwButton->setAction([this] { launch(_throw(), QStringLiteral("[throw] 던지기")); });
  else
    _throwButton->setAction({});
  _syncing = false;
}

// ---- recipients ----

void ThrowSheetState::_syncRecipients() {
  const bool msgRoom = _model.msgRoom();
  _roomLine->setVisible(msgRoom);
  _chipScroll->setVisible(!msgRoom);
  const QList<MemberView> others = msgRoom ? QList<MemberView>{} : _others();
  _all->setVisible(!msgRoom && others.size() >= 2);
  _all->setAll(!msgRoom && _model.allChosen());

  // The chips follow the room: the same people keep their chips (and their animation).
  bool same = _chips.size() == others.size();
  // Ids are compared place by place, so a changed order also rebuilds the chips: 3, 5 against 5, 3
  // already differs at the first place.
  for (int i = 0; same && i < others.size(); ++i)
    same = _chips[i]->userId() == others[i].user.id;
  if (!same) {
    // A chip's own click can lead here through _sync(), with its handler still running.
    // deleteLater() puts the deletion off until control is back in the event loop.
    for (RecipientChip* c : std::as_const(_chips))
      c->deleteLater();
    _chips.clear();
    for (const MemberView& m : others) {
      auto* chip = new RecipientChip(m, _chipScroll->widget());
      const qint64 id = m.user.id;
      connect(chip, &QAbstractButton::clicked, this, [this, id] {
        _model.tapChip(id);
        _sync();
      });
      _chipRow->insertWidget(_chipRow->count() - 1, chip);
      _chips << chip;
    }
  }
  QHash<qint64, int> pending;
  for (const auto& [id, n] : _session.relay().pendingCounts(_session.roomId()))
    pending.insert(id, n);
  const QList<qint64> targets = _model.targets();
  for (int i = 0; i < others.size(); ++i)
    _chips[i]->set(others[i], pending.value(others[i].user.id), targets.contains(others[i].user.id));

  if (msgRoom) {
    _dndHint->hide();
    _offHint->hide();
    _keepHint->hide();
    return;
  }
  // Hints over the chosen, in the order they were chosen.
  const QList<qint64> chosen = recipients();
  // recipients() follows the room's order and targets() the order of choosing, so the second is
  // filtered by the first: with 7, 3, 9 chosen and 3 gone, the hints speak of 7, 9.
  QList<qint64> inOrder;
  for (qint64 id : targets)
    if (chosen.contains(id)) inOrder << id;
  QList<qint64> dnd, off;
  int waiting = 0;
  for (qint64 id : inOrder) {
    const bool online = _session.presence().value(id).online;
    // Do not disturb is asked first, so a person falls under one of the two lists at most. Someone
    // who has it on and is offline counts as the former, and their waiting throws are not added to
    // `waiting`.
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
      names << bidi::name(_session.nameOf(id));
    QString text = QStringLiteral("💤 ") +
                   (off.size() == 1 ? QStringLiteral("친구") : names.join(QStringLiteral(", "))) +
                   QStringLiteral(" 님은 지금 접속 안 했어요 — 던져 두면 발밑에 쌓였다가 접속할 때 도착해요");
    // The number is a sum over the offline people: with 2 and 3 already waiting it says 5, and at
    // 0 this part is left out.
    if (waiting >= 1) text += QStringLiteral(" (지금 %1통)").arg(waiting);
    _offHint->setText(text);
  }
  _offHint->setVisible(!off.isEmpty());
  _keepHint->setText(status_ui::keepHint(_model.kind()));
  _keepHint->setVisible(!dnd.isEmpty() || !off.isEmpty());
}

// ---- throwing ----

void ThrowSheetState::_commitTyping() {
  // The syllable still being composed belongs to the text.
  _note->composition()->commit();
  for (TextField* f : {_photoCaption, _voiceCaption})
    if (auto* ime = f->edit()->findChild<Composition*>()) ime->commit();
  _model.setNoteText(_note->text());
  _model.setCaption(_photoCaption->text());
}

QCoro::Task<> ThrowSheetState::_throw() {
  if (_model.busy()) co_return;
  _commitTyping();
  // The plan reads the model, so the typing has to be committed first. It is made once, before the
  // first suspension, and both the arguments sent and the later release step come from it.
  const ThrowPlan plan = _model.plan();
  if (!plan.error.isEmpty()) {
    _setErr(plan.error);
    co_return;
  }
  _model.throwStarted();
  _sync();

  QPointer<ThrowSheetState> self(this);
  // The panel may be destroyed during a co_await, so the session is reached through this local
  // pointer instead of the member.
  Session* session = &_session;
  // Kept even when the relay refuses the throw.
  try {
    co_await session->prefs().setPaper(_model.paper());
  } catch (const std::exception& e) {
    AppLog::e(QStringLiteral("[throw] 종이 저장 실패: ") + QString::fromUtf8(e.what()));
  }
  // Checked by hand, not by alive(): a failed write is logged even when the sheet closed.
  if (!self) co_return;

  // A sheet that is closed but not yet destroyed still gets here, and its throw is sent.
  // Exceptions become text in `failure`, and an empty text is read as success. ThrowError is
  // caught first because its text comes from its own field.
  QString failure;
  try {
    co_await session->throwItem(plan.args);
  } catch (const ThrowError& e) {
    failure = e.message;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // What the process keeps is let go even when the sheet closed meanwhile.
  if (failure.isEmpty() && plan.release) plan.release();
  // Checked by hand, not by alive(): the throw's outcome above is settled even when the sheet closed.
  if (!self || !_open) co_return;
  // After a failure the sheet stays open with the error shown and the draft not released, so the
  // user can try again.
  _model.throwEnded(plan.args.kind, failure);
  if (!failure.isEmpty()) {
    _sync();
    co_return;
  }
  _finish();
}

void ThrowSheetState::_finish() {
  _sync();
  // Finishing the popup completes the wait in showThrowSheet(), and its finished signal runs
  // closed().
  if (Popup* popup = Popup::of(this)) popup->finish();
}
