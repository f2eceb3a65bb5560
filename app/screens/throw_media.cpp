// The throw sheet's photo and voice: picking and preparing a photo, the recorder's loop with its level
// bars and automatic stop, the preview of a clip, and the one caption both kinds share.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/item_records.h"
#include "app/core/launch.h"
#include "app/core/runtime.h"
#include "app/scene/textures.h"
#include "app/screens/screen_pickers.h"
#include "app/screens/throw_parts.h"
#include "app/screens/throw_sheet_state.h"
#include "app/state/session.h"
#include "app/ui/text_field.h"
#include "app/ui/widgets.h"

namespace {

// Builds the photo and voice parts of the throw sheet and runs the coroutines behind their
// buttons. The model holds the state: a button launches a coroutine, the coroutine reports to the
// model, and _syncMedia copies the model into the widgets. A recording goes from _recStart through
// _onTick to _recStop, which the stop button and the full minute both reach. The coroutines look
// at _open after a wait before they touch the model again. Both builders must have run before
// _syncMedia or _setCaption, since these use the widgets of both parts without a null check.
QRgb voicePaper(const QString& paper) {
  return textures::parsePaper(paper, ItemKind::note);
}

}  // namespace

// ---- photo ----

QWidget* ThrowSheetState::_buildPhoto() {
  auto* box = new QWidget(_body);
  auto* col = throw_parts::column(box, 10);
  _film = new FilmBox(box);
  col->addWidget(_film);
  _photoButton = new PaperButton(QStringLiteral("사진 파일"), box);
  _photoButton->setSmall(true);
  _photoButton->setIcon(Icon::image);
  _photoButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  col->addWidget(_photoButton);
  _photoCaption = new TextField(QStringLiteral("사진 아래 한 줄 (선택)"), box);
  _photoCaption->setHint(QStringLiteral("예: 제주 바다 다음엔 같이 가자!"));
  _photoCaption->setLimit(100, true);
  new Composition(_photoCaption->edit());
  connect(_photoCaption->edit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { _setCaption(text, _photoCaption); });
  col->addWidget(_photoCaption);
  _photoLine = ui::plainLabel(QString(), ui::roundFont(textstyle::footnote), pal::lighter, box);
  _photoLine->setAlignment(Qt::AlignRight);
  col->addWidget(_photoLine);
  return box;
}

// The picking flag is checked and set with no wait in between, so a second click during a pick
// returns at once.
QCoro::Task<> ThrowSheetState::_pick() {
  if (_model.picking()) co_return;
  _model.pickStarted();
  _sync();
  QPointer<ThrowSheetState> self(this);
  const std::shared_ptr<ImagePicker> picker = screen_pickers::images();
  QString failure;
  std::optional<PickedPhoto> photo;
  // A failure becomes text instead of leaving the coroutine, so pickEnded still runs on an open
  // sheet, clears the picking flag and shows the reason.
  try {
    photo = co_await alive(self, photo_prep::pickPhoto(*picker, ImageSource::gallery));
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!_open) co_return;
  const bool picked = photo.has_value();
  _model.pickEnded(std::move(photo), failure);
  // The photo has been moved into the model, so its bytes are read back from there. Decoding once
  // per pick spares _syncMedia from doing it at each refresh.
  if (picked) _film->set(QImage::fromData(_model.photo()->bytes), false);
  _sync();
}

void ThrowSheetState::_setCaption(const QString& text, TextField* from) {
  // One caption for both kinds: each field shows what the other took.
  if (_captionSyncing) return;
  // Setting the other field fires its textChanged, which calls back in here; while this flag is up
  // that call returns at the top. Typing under the photo thus stores the text once, fills the
  // voice field and ends there.
  _captionSyncing = true;
  _model.setCaption(text);
  // A null `from` updates both fields. One that already shows the text is left alone, as setting a
  // line edit's text moves its cursor to the end.
  for (TextField* f : {_photoCaption, _voiceCaption})
    if (f != from && f->text() != text) f->setText(text);
  _captionSyncing = false;
}

// ---- voice ----

QWidget* ThrowSheetState::_buildVoice() {
  // The card holds three boxes, for recording, for a clip and for neither; they are built once
  // here and _syncMedia chooses which one shows.
  auto* box = new QWidget(_body);
  auto* col = throw_parts::column(box, 10);
  _voiceCard = new PaperFill(box);
  auto* card = throw_parts::column(_voiceCard, 0, metrics::inset.voiceCard);

  // Recording.
  _recBox = new QWidget(_voiceCard);
  auto* rec = throw_parts::column(_recBox, 10);
  auto* recRow = new QHBoxLayout;
  recRow->addStretch(1);
  auto* dot = new QLabel(_recBox);
  dot->setFixedSize(10, 10);
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(pal::c(pal::accent).name()));
  recRow->addWidget(dot);
  _recLabel = ui::plainLabel(QString(), ui::roundFont(textstyle::paragraphHeavy), pal::ink, _recBox);
  recRow->addWidget(_recLabel);
  recRow->addStretch(1);
  rec->addLayout(recRow);
  _bars = new LevelBars(_recBox);
  rec->addWidget(_bars);
  _stopButton = new PaperButton(QStringLiteral("멈추기"), _recBox);
  _stopButton->setPrimary(true);
  _stopButton->setIcon(Icon::stop);
  _stopButton->setAction([this] { launch(_recStop(), QStringLiteral("[throw] 녹음 멈춤")); });
  rec->addWidget(_stopButton, 0, Qt::AlignHCenter);
  card->addWidget(_recBox);

  // A clip.
  _clipBox = new QWidget(_voiceCard);
  auto* clip = throw_parts::column(_clipBox, 10);
  auto* clipRow = new QHBoxLayout;
  clipRow->setSpacing(6);
  auto* wave = new IconView(Icon::soundWave, 18, pal::ink, _clipBox);
  clipRow->addWidget(wave);
  _clipTitle =
      ui::plainLabel(QStringLiteral("음성 쪽지"), ui::roundFont(textstyle::leadHeavy), pal::ink, _clipBox);
  clipRow->addWidget(_clipTitle);
  clipRow->addStretch(1);
  _redo = new TextButton(QStringLiteral("다시 녹음"), pal::ink, _clipBox);
  _redo->setIcon(Icon::refresh);
  _redo->setTextStyle(13, 700);
  // Dropping the clip brings the idle box back at the sync; a new recording still needs a press on
  // the record button.
  _redo->setAction([this] {
    launch(_session.services().voice->stop(), QStringLiteral("[throw] 미리 듣기"));
    _model.resetClip();
    _sync();
  });
  clipRow->addWidget(_redo);
  clip->addLayout(clipRow);
  PreviewHooks hooks;
  const std::shared_ptr<VoicePlayerService> voice = _session.services().voice;
  // Position and change notices need a VoicePlayer. With another service the cast gives null: the
  // position stays 0 and no change source is set.
  auto* player = dynamic_cast<VoicePlayer*>(voice.get());
  const QPointer<VoicePlayer> playerGuard(player);
  // This hook owns a share of the service; the position hook holds a guarded pointer that turns
  // null once the player is destroyed.
  hooks.playing = [voice] { return voice ? voice->id() : QString(); };
  hooks.positionMs = [playerGuard] { return playerGuard ? playerGuard->positionMs() : 0; };
  hooks.toggle = [this] { _togglePreview(); };
  if (player) hooks.changes = changesOf(player, &VoicePlayer::changed);
  _preview = new PreviewRow(hooks, _clipBox);
  clip->addWidget(_preview);
  card->addWidget(_clipBox);

  // Nothing yet.
  _idleBox = new QWidget(_voiceCard);
  auto* idle = throw_parts::column(_idleBox, 8, metrics::inset.topGap);
  _recButton = new RecordButton(_idleBox);
  connect(_recButton, &QAbstractButton::clicked, this,
          [this] { launch(_recStart(), QStringLiteral("[throw] 녹음")); });
  idle->addWidget(_recButton, 0, Qt::AlignHCenter);
  _idleLabel = ui::plainLabel(QStringLiteral("눌러서 녹음 · 최대 1분"), ui::roundFont(textstyle::noteStrong),
                              pal::ink, _idleBox);
  _idleLabel->setAlignment(Qt::AlignHCenter);
  idle->addWidget(_idleLabel);
  card->addWidget(_idleBox);
  col->addWidget(_voiceCard);

  _voiceCaption = new TextField(QString(), box);
  _voiceCaption->setHint(QStringLiteral("한 줄 설명 (선택)"));
  _voiceCaption->setLimit(100, false);
  new Composition(_voiceCaption->edit());
  connect(_voiceCaption->edit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { _setCaption(text, _voiceCaption); });
  col->addWidget(_voiceCaption);
  return box;
}

void ThrowSheetState::_syncMedia() {
  _photoButton->setBusy(false);
  if (_model.picking())
    _photoButton->setAction({});
  else
    _photoButton->setAction([this] { launch(_pick(), QStringLiteral("[throw] 사진")); });
  const std::optional<PickedPhoto>& photo = _model.photo();
  // Only the empty film is set here. While a new pick runs over an earlier photo, that photo stays
  // on the film.
  if (!photo) _film->set(QImage(), _model.picking());
  _photoLine->setVisible(photo.has_value());
  if (photo) _photoLine->setText(throw_parts::photoLine(*photo));
  // One caption for both kinds; a throw may have emptied it.
  _setCaption(_model.caption(), nullptr);

  const std::optional<VoiceClip>& clip = _model.clip();
  const bool recording = _model.recording();
  const QRgb paper = voicePaper(_model.paper());
  // The ink follows from the paper colour, so a change of paper must recolour the labels, bars and
  // preview together.
  const QRgb ink = textures::inkFor(paper);
  _voiceCard->setPaper(paper);
  _recBox->setVisible(recording);
  // Recording wins over a clip, and a clip over the idle box, so exactly one of the three is
  // visible.
  _clipBox->setVisible(!recording && clip.has_value());
  _idleBox->setVisible(!recording && !clip.has_value());
  _voiceCaption->setVisible(!recording && clip.has_value());
  _recLabel->setText(throw_parts::recordingText(_model.elapsedMs()));
  for (QLabel* l : {_recLabel, _clipTitle, _idleLabel}) {
    QPalette pl = l->palette();
    pl.setColor(QPalette::WindowText, pal::a(ink, l == _recLabel ? 1.0 : l == _clipTitle ? 0.7 : 0.75));
    l->setPalette(pl);
  }
  _redo->setColour(ink);
  _bars->setInk(ink);
  _bars->setLevel(_model.level());
  if (clip) _preview->set(clip->durationMs, ink);
}

QCoro::Task<> ThrowSheetState::_recStart() {
  if (_model.recording() || _starting || _stopping) co_return;
  // The model says it is recording only after both waits below; until then this flag turns away a
  // second press.
  _starting = true;
  QPointer<ThrowSheetState> self(this);
  const std::shared_ptr<VoicePlayerService> voice = _session.services().voice;
  // Whatever plays ends before the microphone opens.
  co_await alive(self, voice->stop());
  if (!_open) co_return;
  // The recorder is made at the first recording and used again for later ones.
  if (!_rec)
    _rec = std::make_shared<VoiceRec>(_ctx.runtime, throw_sheet::microphone(), QString(),
                                      throw_sheet::microphoneCheck());
  const std::shared_ptr<VoiceRec> rec = _rec;
  const RecStart started = co_await alive(self, rec->start());
  if (!_open) co_return;
  // Lowered before the result is read, so a refused start can be tried again.
  _starting = false;
  if (!started) {
    _setErr(started.failure == RecStart::Failure::noMicrophone
                ? QStringLiteral("마이크를 찾을 수 없어요 — 연결됐는지 확인해 주세요")
                : QStringLiteral("마이크를 쓸 수 없어요 — 권한을 켜 주세요"));
    co_return;
  }
  _model.recordingStarted();
  _tick = _ctx.runtime.timers.every(ThrowModel::kTickMs, [this] { _onTick(); });
  // Levels go straight to the bars without a full sync; the model keeps the value so that the next
  // _syncMedia sets the same one.
  _levelSub = rec->levels().listen([this](double level) {
    if (!_open) return;
    _model.setLevel(level);
    _bars->setLevel(level);
  });
  _sync();
}

void ThrowSheetState::_onTick() {
  if (!_open || !_model.recording()) return;
  const bool full = _model.tick();
  _sync();
  // The stop runs up to its first wait inside this call, so the timer is already cancelled when
  // the tick returns.
  if (full) launch(_recStop(), QStringLiteral("[throw] 녹음 1분"));
}

QCoro::Task<> ThrowSheetState::_recStop() {
  // The model keeps saying it is recording until the recorder hands back its clip, so _stopping is
  // what turns away a second stop, such as a click just after the automatic one.
  if (!_model.recording() || _stopping) co_return;
  _stopping = true;
  // Ticks and levels end before the wait, so the shown time stands still while the recorder
  // finishes.
  _tick.cancel();
  _levelSub.cancel();
  QPointer<ThrowSheetState> self(this);
  const std::shared_ptr<VoiceRec> rec = _rec;
  std::optional<VoiceClip> clip = co_await alive(self, rec->stop());
  if (!_open) co_return;
  _stopping = false;
  _model.recorded(std::move(clip));
  _sync();
}

void ThrowSheetState::_togglePreview() {
  const std::optional<VoiceClip>& clip = _model.clip();
  if (!clip) return;
  const std::shared_ptr<VoicePlayerService> voice = _session.services().voice;
  // The service plays one id at a time as seen here: if it is the preview's, the tap stops it,
  // otherwise the clip's bytes start from memory under that id.
  if (voice->id() == PreviewRow::kId)
    launch(voice->stop(), QStringLiteral("[throw] 미리 듣기"));
  else
    launch(
        voice->playBytes(PreviewRow::kId, clip->bytes, QStringLiteral(".m4a"), QStringLiteral("audio/mp4")),
        QStringLiteral("[throw] 미리 듣기"));
  _preview->update();
}
