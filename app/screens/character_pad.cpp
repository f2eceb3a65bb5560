// The character page's drawing card: the two frames on the shared character document, what the pad is
// loaded from (the own character, a library entry, a gallery character), and saving as the character.
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/core/api.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/draw/draw_pad.h"
#include "app/draw/layer_doc.h"
#include "app/screens/character_page_parts.h"
#include "app/screens/character_screen.h"
#include "app/screens/character_tile.h"
#include "app/state/session.h"
#include "app/ui/anim.h"
#include "app/ui/draw_canvas.h"
#include "app/ui/draw_tools.h"
#include "app/ui/layer_panel.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

using namespace character_screen;
using character_page::hint;

namespace {

// Builds the drawing card late and ties it to a document that outlives the page. _buildPad makes a
// title and an empty column; _watchPad and the event filter lead to _padIfInSight, which calls
// _ensurePad once the card is in view. Loading and saving work on the document, not on the canvas,
// so they run even before the tools exist. The coroutines share ownership of the document and hold
// the session through a QPointer, since page and session can go during a wait.
const QString kStand = QStringLiteral("stand");
const QString kWalk = QStringLiteral("walk");
const QString kNoBase = QStringLiteral("바탕 그림을 못 불러왔어요 — 빈 종이에서 시작할게요");

}  // namespace

QWidget* CharacterScreen::_buildPad() {
  auto* body = new QWidget;
  _padCol = new QVBoxLayout(body);
  _padCol->setContentsMargins(0, 0, 0, 0);
  _padCol->setSpacing(10);
  _loadMineButton = new TextButton(QStringLiteral("지금 캐릭터 불러오기"), pal::accent);
  _loadMineButton->setAction([this] { launch(_loadMyStrokes(), QStringLiteral("pad own strokes")); });
  _padCol->addWidget(new SectionTitle(QStringLiteral("직접 그리기"), _loadMineButton));
  // The canvas and its tools are made when the card comes into sight: half the page's widgets, which
  // most visits never scroll to.
  _padCard = character_page::cardOf(body);
  // The card's own moves and resizes matter because it can come into view without a scroll, when
  // cards above it shrink or hide.
  _padCard->installEventFilter(this);
  return _padCard;
}

// Does nothing until the page sits in a scroll area, so it has to be called once it does. Calling
// it again is harmless: the connection is unique, and Qt keeps one installation of the same filter
// object.
void CharacterScreen::_watchPad() {
  QScrollArea* area = scrollArea();
  if (_padBuilt() || !area) return;
  // Asked again as the page scrolls, as the card is placed or moves, and as the window changes size.
  connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &CharacterScreen::_padIfInSight,
          Qt::UniqueConnection);
  area->viewport()->installEventFilter(this);
  // Checked at once, as a card already in view may get no further event.
  _padIfInSight();
}

// Serves both the card and the viewport, and takes no event for itself: each goes on to the base
// class.
bool CharacterScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Move || type == QEvent::Resize) && !_padBuilt()) _padIfInSight();
  return PaperPage::eventFilter(watched, event);
}

void CharacterScreen::_padIfInSight() {
  QScrollArea* area = scrollArea();
  // The ancestor test comes before mapTo below, which Qt allows only towards a parent of the
  // widget.
  if (_padBuilt() || !area || !area->widget() || !area->widget()->isAncestorOf(_padCard)) return;
  // Cards stand above it: at the top of the column it is not placed yet.
  if (_padCard->y() <= 0) return;
  const int top = _padCard->mapTo(area->viewport(), QPoint(0, 0)).y();
  // Only the card's top edge is compared with the bottom of the view. With a view 800 high and the
  // card at 1500, a scroll of 700 gives 800 and builds nothing, while 701 gives 799 and builds. A
  // card scrolled past gives a negative top and counts too.
  if (top < area->viewport()->height()) _ensurePad();
}

void CharacterScreen::_ensurePad() {
  if (_padBuilt()) return;
  QVBoxLayout* col = _padCol;
  _legacyBox = new character_page::NoticeBox;
  auto* legacy = new QVBoxLayout(_legacyBox);
  legacy->setContentsMargins(metrics::inset.noticeBar);
  legacy->setSpacing(8);
  QLabel* legacyText = ui::plainLabel(
      QStringLiteral(
          "이 그림은 예전 방식이라 획 기록이 없어요. 지금 그림을 바탕으로 고쳐 그리면 위에 대고 그릴 수 "
          "있어요. (바탕을 쓰면 갤러리에는 못 올려요 — 처음부터 그리면 올릴 수 있어요.)"),
      ui::roundFont(textstyle::note), pal::ink);
  legacyText->setWordWrap(true);
  legacy->addWidget(legacyText);
  _legacyButton = new PaperButton(QStringLiteral("지금 그림을 바탕으로 고쳐 그리기"));
  _legacyButton->setSmall(true);
  _legacyButton->setIcon(Icon::layers);
  _legacyButton->setAction([this] { launch(_loadSelfBase(), QStringLiteral("pad self base")); });
  legacy->addWidget(_legacyButton, 0, Qt::AlignLeft);
  col->addWidget(_legacyBox);

  _frameSwitch =
      new Segments({{kStand, QStringLiteral("① 서 있기")}, {kWalk, QStringLiteral("② 걷기")}}, false);
  // The switch writes the frame to the document and _syncPad reads it back from there, so the
  // document alone holds which frame is shown.
  _frameSwitch->setOnChoose([this](const QString& frame) { _model.doc()->setFrame(frame); });
  col->addWidget(_frameSwitch);

  auto* canvas = new DrawCanvas(_model.doc());
  canvas->setPaper(pal::c(pal::white));
  canvas->setTransparent(true);
  canvas->setFixedWidth(260);
  col->addWidget(canvas, 0, Qt::AlignHCenter);
  QLabel* onion = hint(
      QStringLiteral("흐리게 보이는 건 다른 한 장이에요(어니언 스킨). 발 위치를 맞추면 자연스럽게 걸어요"));
  onion->setAlignment(Qt::AlignHCenter);
  col->addWidget(onion);

  const std::shared_ptr<LayerDoc> doc = _model.doc();
  col->addWidget(new BgPicker(doc, true, pal::c(pal::white), [doc](std::optional<QColor> colour) {
    doc->setBg(colour);
    // The colour goes in as a parameter and the inner lambda captures nothing: a coroutine keeps
    // its parameters in its frame, but captures would end with the temporary lambda. No colour is
    // stored as an empty string.
    launch(
        [](QString hex) -> QCoro::Task<> {
          try {
            co_await Prefs::setCharBg(hex);
          } catch (const std::exception&) {
            // only a viewing aid: the next start shows it transparent
          }
        }(colour ? draw_pad::colorToHex(*colour) : QString()),
        QStringLiteral("char background"));
  }));
  col->addWidget(hint(QStringLiteral("배경은 보기용이에요 — 캐릭터는 투명하게 저장돼요")));
  col->addWidget(new DrawTools(_model.doc(), {3, 5, 9, 16}));
  col->addWidget(new LayerBar(_model.doc()));

  _copyButton = new TextButton({}, pal::ink);
  _copyButton->setIcon(Icon::copy);
  // The source is worked out at the press, not when the button is made: on the standing frame it
  // copies from the walking one, and the other way round.
  _copyButton->setAction(
      [this] { _model.doc()->copyFrom(_model.doc()->frame() == kStand ? kWalk : kStand); });
  col->addWidget(_copyButton, 0, Qt::AlignLeft);
  _saveButton = new PaperButton(QStringLiteral("내 캐릭터로 저장"));
  _saveButton->setPrimary(true);
  _saveButton->setIcon(Icon::check);
  _saveButton->setAction([this] { launch(_saveDrawing(), QStringLiteral("pad save")); });
  col->addWidget(_saveButton);
  // _syncPad skips these widgets until they exist, so they take the present state here.
  _syncPad();
}

void CharacterScreen::_hookDoc() {
  // The hooks outlive the page on the shared document: they reach only the session.
  QPointer<Session> session(&_session);
  _model.doc()->onHiddenLayer = [session](const draw::Layer& layer) {
    if (session)
      session->toast(QStringLiteral("'") + layer.name +
                     QStringLiteral("' 은 숨겨져 있어요 — 레이어에서 눈을 켠 뒤 그려요"));
  };
  connect(_model.doc().get(), &LayerDoc::changed, this, &CharacterScreen::_onDoc);
  QPointer<CharacterScreen> self(this);
  launch(draw_pad::restoreDraftWithNotice(*_model.doc(),
                                          [self, session](const QString& text) {
                                            // Unlike the hooks set on the document, this notice is
                                            // dropped once the page that asked for the draft is
                                            // gone.
                                            if (self && session) session->toast(text);
                                          }),
         QStringLiteral("char draft"));
  _model.doc()->onNotice = [session](const QString& text) {
    if (session) session->toast(text);
  };
}

// Needed because the document lives on after the page. Only connections to this page are cut;
// those of other receivers stay.
void CharacterScreen::_unhookDoc() {
  if (!_model.doc()) return;
  disconnect(_model.doc().get(), nullptr, this, nullptr);
  _model.doc()->onNotice = nullptr;
}

void CharacterScreen::_onDoc() {
  _syncPad();
}

// Can be called before the pad is built: the load button is made with the card and is set first,
// while the rest waits for _ensurePad.
void CharacterScreen::_syncPad() {
  const std::optional<User>& user = _session.user();
  _loadMineButton->setEnabled(user && user->charVersion != 0);
  if (!_padBuilt()) return;
  _legacyBox->setVisible(_model.legacyShown(user));
  // Stricter than the test for the load button: a version of -1 would enable that one but hide
  // this.
  _legacyButton->setVisible(user && user->charVersion > 0);
  _legacyButton->setBusy(_model.baseBusy());
  _frameSwitch->setValue(_model.doc()->frame());
  const QString copy = _model.doc()->frame() == kStand ? QStringLiteral("걷기 장에서 복사해 오기")
                                                       : QStringLiteral("서 있기 장에서 복사해 오기");
  // This runs on each change of the document, so the text and the layout are touched only when the
  // wording really differs.
  if (_copyButton->text() != copy) {
    _copyButton->setText(copy);
    _copyButton->updateGeometry();
  }
  _saveButton->setBusy(_model.saving());
}

QCoro::Task<> CharacterScreen::_saveDrawing() {
  if (_model.saving()) co_return;
  const std::shared_ptr<LayerDoc> doc = _model.doc();
  // Only the standing frame is required; an empty walking frame is let through. The pad turns to
  // the missing frame so the user can draw it straight away.
  if (doc->isEmptyExact(kStand)) {
    _toast(QStringLiteral("서 있는 그림을 먼저 그려 주세요"));
    doc->setFrame(kStand);
    co_return;
  }
  // Checked by hand, not by alive(): a saved drawing is marked saved and told of even when the page closed.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  _model.setSaving(true);
  _syncPad();
  // Read before the upload, to be compared after it. If it is 41 here and a stroke makes it 42
  // meanwhile, the two differ, and the drawing stays dirty with its draft kept.
  const qint64 version = doc->version();
  const auto done = qScopeGuard([self] {
    if (!self) return;  // the page closed meanwhile
    self->_model.setSaving(false);
    self->_syncPad();
  });
  try {
    co_await session->api().putCharacterStrokes(doc->recordForSave(), QStringLiteral("내가 그린 캐릭터"));
    // A drawing of one's own is no preset, so the remembered one is cleared, but only after the
    // upload has succeeded.
    co_await Prefs::setPresetId(QString());
    if (!session) co_return;
    co_await session->reloadMe();
    // A stroke or a frame switch during the upload keeps the drawing marked as changed.
    if (doc->version() == version) {
      doc->setDirty(false);
      doc->dropDraft();
    }
    if (self) co_await self->_loadLibrary();
    if (session) session->toast(QStringLiteral("내 캐릭터를 저장했어요 — 바닥에서 걸어다녀요"));
    if (self) {
      // Opens the way to publishing through publishShown, even where publishable() alone would say
      // no.
      self->_model.setJustSaved(true);
      self->_syncCurrent();
    }
  } catch (const ApiError& e) {
    if (session) session->toast(e.message);
  }
}

QCoro::Task<> CharacterScreen::_loadMyStrokes() {
  // Checked by hand, not by alive(): the document is loaded and the outcome told even when the page closed.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  const std::shared_ptr<LayerDoc> doc = _model.doc();
  try {
    const StrokeRecord record = co_await session->api().myStrokes();
    // False means the record was read but its base picture was not, which gets its own notice
    // below.
    const bool ok = co_await doc->loadRecord(record.frames);
    if (!session) co_return;
    if (ok)
      session->toast(QStringLiteral("그림판에 불러왔어요 — 되돌리기로 전 그림을 되찾을 수 있어요"));
    else
      session->toast(kNoBase, std::nullopt, true);
  } catch (const ApiError& e) {
    if (e.known == ErrorCode::noStrokes) {
      if (self) {
        // The server knows a character but has no strokes for it. The mark makes _syncPad show the
        // notice that offers to draw over the present picture.
        self->_model.setLegacy();
        self->_syncPad();
      }
      if (session)
        session->toast(
            QStringLiteral("예전 방식으로 저장된 캐릭터라 그림판에 불러올 수 없어요. 새로 그려 주세요"));
    } else if (session) {
      session->toast(e.message);
    }
  }
}

// Lays the present character's picture under the drawing as a base. The busy mark goes up before
// the wait, and the guard takes it down however the coroutine ends.
QCoro::Task<> CharacterScreen::_loadSelfBase() {
  // Checked by hand, not by alive(): the base is laid and told of even when the page closed.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  const std::shared_ptr<LayerDoc> doc = _model.doc();
  _model.setBaseBusy(true);
  _syncPad();
  const auto done = qScopeGuard([self] {
    if (!self) return;  // the page closed meanwhile
    self->_model.setBaseBusy(false);
    self->_syncPad();
  });
  const bool ok = co_await doc->loadBaseSrc(QStringLiteral("self"));
  if (!session) co_return;
  if (ok)
    session->toast(QStringLiteral(
        "지금 그림을 바탕으로 깔았어요 — 위에 대고 고쳐 그린 뒤 저장해 주세요 (갤러리에는 못 올려요)"));
  else
    session->toast(kNoBase, std::nullopt, true);
}

// Tries the strokes first and falls back to the picture as a base. It leaves telling the user to
// the caller, and after the first wait it uses only its own copies and pointers, never the page.
QCoro::Task<CharacterScreen::PadLoad> CharacterScreen::loadLibIntoPad(LibChar entry) {
  QPointer<Session> session(&_session);
  const std::shared_ptr<LayerDoc> doc = _model.doc();
  if (entry.hasStrokes) {
    try {
      const StrokeRecord record = co_await session->api().libraryStrokes(entry.id);
      const bool ok = co_await doc->loadRecord(record.frames);
      co_return ok ? PadLoad::loaded : PadLoad::noBase;
    } catch (const ApiError& e) {
      // Only a missing record goes on to the fallback below, as if hasStrokes had been false.
      // Other errors end here, so a failed request is not mistaken for an old entry.
      if (e.known != ErrorCode::noStrokes) co_return PadLoad::failed;
    }
  }
  // The base "self" is the character in use, so it can stand in for this entry only while the
  // entry is that character. For another it would lay the wrong picture.
  if (!entry.isCurrent) co_return PadLoad::noRecord;
  const bool ok = co_await doc->loadBaseSrc(QStringLiteral("self"));
  co_return ok ? PadLoad::loaded : PadLoad::noBase;
}

QCoro::Task<bool> CharacterScreen::loadGalleryIntoPad(GalleryChar item) {
  QPointer<Session> session(&_session);
  const std::shared_ptr<LayerDoc> doc = _model.doc();
  if (item.hasStrokes) {
    try {
      const StrokeRecord record = co_await session->api().galleryStrokes(item.id);
      const bool ok = co_await doc->loadRecord(record.frames);
      // The drawing keeps its origin: item 12 is marked "gallery:12", the same text that names the
      // base picture in the fallback below.
      doc->setDerived(QStringLiteral("gallery:%1").arg(item.id));
      co_return ok;
    } catch (const ApiError&) {
      // the pictures stand in for a record the server cannot give
    }
  }
  co_return co_await doc->loadBaseSrc(QStringLiteral("gallery:%1").arg(item.id));
}

// Starts the scroll and returns without waiting for its end, so a caller's toast appears while the
// page is still moving.
QCoro::Task<> CharacterScreen::_scrollToPad() {
  QScrollArea* area = scrollArea();
  if (!_padCard || !area || !area->widget()) co_return;
  if (!_padBuilt()) {
    _ensurePad();
    // Its height counts in the scroll's range before the scroll starts.
    if (QLayout* layout = area->widget()->layout()) layout->activate();
  }
  QScrollBar* bar = area->verticalScrollBar();
  // Measured in the content widget, not the viewport, so the present scroll position does not
  // enter into it.
  const int top = _padCard->mapTo(area->widget(), QPoint(0, 0)).y();
  // Leaves a twentieth of the view above the card: a top of 1500 in a view 800 high gives 1460.
  // The clamp keeps a card near the end within the bar's range.
  const int target = std::clamp(top - int(area->viewport()->height() * 0.05), bar->minimum(), bar->maximum());
  const int from = bar->value();
  QPointer<QScrollBar> guard(bar);
  // The new animation replaces a running one, so two never pull at the bar. Going from 200 to
  // 1460, a value of 0.5 sets 830. The callback reads through _scrollAnim, so to() is called only
  // after the pointer is stored.
  _scrollAnim = std::make_unique<Anim>(this, 0.0, [this, guard, from, target] {
    if (guard) guard->setValue(from + int(std::lround((target - from) * _scrollAnim->value())));
  });
  _scrollAnim->to(1.0, 300);
  co_return;
}
