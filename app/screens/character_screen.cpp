/*
 * Builds the character page's cards and keeps them in step with the session, the stored preset id
 * and the model. A _build function makes a card's widgets once, and the matching _sync function
 * fills them from the current state, so a change goes into the state first and a _sync call then
 * shows it. The first show of the page starts the loads. Choosing a preset or loading one into the
 * pad runs as a coroutine that may outlive the page, so it holds guarded pointers and tests them
 * again after waiting.
 */
#include "app/screens/character_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "app/core/api.h"
#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/draw/draw_docs.h"
#include "app/screens/character_page_parts.h"
#include "app/screens/character_tile.h"
#include "app/state/session.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

using namespace character_screen;
using character_page::cardOf;
using character_page::hint;

CharacterScreen::CharacterScreen(const ScreenContext& ctx, QWidget* parent)
    : CharacterScreen(ctx.session, ctx.runtime, parent) {}

CharacterScreen::CharacterScreen(Session& session, Runtime& runtime, QWidget* parent)
    : PaperPage(QStringLiteral("내 캐릭터"), parent),
      _session(session),
      _runtime(runtime),
      _model(DrawDocs::char_()) {
  // The cards come before listen and _sync, because _sync writes through the widget pointers these
  // builders set.
  addChild(_buildCurrent());
  addChild(_buildDoor());
  addChild(_buildPresets());
  addChild(_buildLibrary());
  addChild(_buildGallery());
  addChild(_buildPad());
  // Whichever part of the account changed, the whole page is brought up to date.
  _accountNotices = _session.account().listen([this](AccountPart) { _sync(); });
  _sync();
}

CharacterScreen::~CharacterScreen() {
  // The drawing doc is held by shared_ptr and can outlive the page, so the page's hook on it has
  // to come off here.
  _unhookDoc();
}

void CharacterScreen::showEvent(QShowEvent* event) {
  PaperPage::showEvent(event);
  _watchPad();
  // exchange returns the old value, so _open runs on the first show only, while _watchPad runs on
  // each one.
  if (std::exchange(_opened, true)) return;
  _open();
}

void CharacterScreen::_open() {
  QPointer<CharacterScreen> self(this);
  // The pointer goes in as a parameter, not a capture: parameters are copied into the coroutine's
  // frame, while captures would be gone with the temporary lambda when the coroutine resumes.
  launch(
      [](QPointer<CharacterScreen> self) -> QCoro::Task<> {
        // An unreadable list leaves the grid empty; the failure is logged as an uncaught one.
        QList<Preset> list = co_await alive(self, loadPresets());
        self->_model.setPresets(std::move(list));
        self->_syncPresets();
      }(self),
      QStringLiteral("character presets"));
  // None of these loads is awaited here, so a slow one does not hold up the next.
  launch(_loadGallery(true), QStringLiteral("character gallery"));
  launch(_loadMine(), QStringLiteral("character mine"));
  launch(_loadLibrary(), QStringLiteral("character library"));
  _hookDoc();
}

void CharacterScreen::_sync() {
  _syncCurrent();
  _syncDoor();
  _syncPresets();
  _syncLibrary();
  _syncGallery();
  _syncMine();
  _syncPad();
}

void CharacterScreen::_toast(const QString& text, bool bad) {
  _session.toast(text, std::nullopt, bad);
}

// ---- the current character ----

QWidget* CharacterScreen::_buildCurrent() {
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  _curPreview = new WalkPreview(_runtime.timers, 76);
  row->addWidget(_curPreview, 0, Qt::AlignVCenter);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(
      ui::plainLabel(QStringLiteral("지금 캐릭터"), ui::roundFont(textstyle::captionStrong), pal::muted));
  _curTitle = ui::plainLabel({}, ui::roundFont(textstyle::display), pal::ink);
  _curTitle->setWordWrap(true);
  col->addWidget(_curTitle);
  _curAuthor = ui::plainLabel({}, ui::roundFont(textstyle::caption), pal::muted);
  col->addWidget(_curAuthor);
  _curHint = ui::plainLabel(QStringLiteral("먼저 캐릭터를 골라요 👇"), ui::roundFont(textstyle::bodyStrong),
                            pal::danger);
  col->addWidget(_curHint);
  row->addLayout(col, 1);
  _publishButton = new PaperButton(QStringLiteral("갤러리에 올리기"));
  _publishButton->setIcon(Icon::upload);
  _publishButton->setSmall(true);
  _publishButton->setAction([this] { launch(_publish(), QStringLiteral("character publish")); });
  row->addWidget(_publishButton, 0, Qt::AlignVCenter);
  return cardOf(body);
}

void CharacterScreen::_syncCurrent() {
  const std::optional<User>& user = _session.user();
  const QString presetId = Prefs::presetId();
  _curPreview->setVisible(user.has_value());
  if (user) {
    const qint64 id = user->id, ver = user->charVersion;
    // The version is part of the key, so a changed character gets a new one: user 7 goes from
    // "u7:3" to "u7:4".
    _curPreview->frames().setSources(QStringLiteral("u%1:%2").arg(id).arg(ver), _session.charPng(id, ver),
                                     _session.charPng(id, ver, QStringLiteral("walk")));
  }
  _curTitle->setText(title(user, presetId));
  const bool hasAuthor = user && user->charBy;
  _curAuthor->setVisible(hasAuthor);
  if (hasAuthor) _curAuthor->setText(QStringLiteral("만든 사람 ") + bidi::name(user->charBy->displayName()));
  // Version 0 is the case for which title() gives the default doll's name, so the prompt to choose
  // shows beside that title.
  _curHint->setVisible(user && user->charVersion == 0);
  _publishButton->setVisible(_model.publishShown(user, presetId));
}

// ---- the door style ----

QWidget* CharacterScreen::_buildDoor() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(new SectionTitle(QStringLiteral("문 모양")));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  _doorButton = new PaperButton(QStringLiteral("문"));
  _doorButton->setSmall(true);
  _doorButton->setAction([this] { _pick(DoorStyle::door); });
  _shutterButton = new PaperButton(QStringLiteral("셔터"));
  _shutterButton->setSmall(true);
  _shutterButton->setAction([this] { _pick(DoorStyle::shutter); });
  row->addWidget(_doorButton);
  row->addWidget(_shutterButton);
  row->addStretch(1);
  col->addLayout(row);
  col->addWidget(hint(QStringLiteral("접속 안 한 친구·방해금지인 친구가 들어가 있는 곳 모양이에요.")));
  return cardOf(body);
}

void CharacterScreen::_syncDoor() {
  // One of the two buttons is primary at a time; a style other than shutter shows as the door.
  const bool shutter = _session.scene().doorStyle == DoorStyle::shutter;
  _shutterButton->setPrimary(shutter);
  _doorButton->setPrimary(!shutter);
}

void CharacterScreen::_pick(DoorStyle style) {
  // What gets stored is the text the scene returns, not the one passed in.
  const QString kept = _session.scene().setDoorStyle(kinds::wire(style));
  // Storing never shows a failure: the scene already has the style for this run.
  launch(
      [](QString s) -> QCoro::Task<> {
        try {
          co_await Prefs::setDoorStyle(s);
        } catch (const std::exception&) {
        }
      }(kept),
      QStringLiteral("door style"));
  _syncDoor();
}

// ---- the presets ----

QWidget* CharacterScreen::_buildPresets() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(new SectionTitle(QStringLiteral("기본 캐릭터 고르기")));
  // The grid starts empty; _syncPresets adds the tiles once the model has the list.
  _presetGrid = new TileGrid(4, 0.82);
  col->addWidget(_presetGrid);
  col->addWidget(hint(QStringLiteral("길게 누르면 아래 그림판에 불러와서 고쳐 그릴 수 있어요")));
  return cardOf(body);
}

void CharacterScreen::_syncPresets() {
  QList<CharTile*> tiles = _presetGrid->tiles();
  // Only a differing count rebuilds the tiles, so the frequent _sync calls keep them and read no
  // picture again. Before the list arrives both counts are 0 and nothing is made.
  if (tiles.size() != _model.presets().size()) {
    tiles.clear();
    for (const Preset& preset : std::as_const(_model.presets())) {
      auto* tile = new CharTile(_runtime.timers, 56);
      tile->frames().setSources(QStringLiteral("p:") + preset.id,
                                presetPng(preset.id, QStringLiteral("stand")),
                                presetPng(preset.id, QStringLiteral("walk")));
      tile->setName(preset.name);
      // The preset is captured by copy, so the handler does not depend on the model's list.
      tile->setOnTap([this, preset] { launch(_usePreset(preset), QStringLiteral("use preset")); });
      tile->setOnLongPress(
          [this, preset] { launch(_presetIntoPad(preset), QStringLiteral("preset into pad")); });
      tiles.append(tile);
    }
    _presetGrid->setTiles(tiles);
  }
  const QString presetId = Prefs::presetId();
  // Tile i must belong to preset i; the loop above appends them in the model's order.
  for (int i = 0; i < tiles.size(); ++i) {
    tiles[i]->setSelected(presetSelected(_session.user(), presetId, _model.presets()[i].id));
    tiles[i]->setBusy(_model.busyKey() == CharacterModel::presetKey(_model.presets()[i].id));
  }
}

QCoro::Task<> CharacterScreen::_usePreset(Preset preset) {
  // Checked by hand, not by alive(): the character in use is reloaded and told of even when the page closed.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  _model.setBusy(CharacterModel::presetKey(preset.id));
  _sync();
  // Runs however the coroutine ends, after the catch, by the early co_return or through an
  // exception the catch does not take, so the tile does not stay busy.
  const auto done = qScopeGuard([self] {
    if (!self) return;  // the page closed meanwhile
    self->_model.setBusy({});
    self->_sync();
  });
  try {
    co_await session->api().putCharacterStrokes(presetRecord(preset.id), preset.name);
    // Stored only after the request went through: an ApiError skips this line and leaves the old
    // id. It comes before reloadMe because title and presetSelected read the stored id together
    // with the reloaded user.
    co_await Prefs::setPresetId(preset.id);
    if (!session) co_return;
    co_await session->reloadMe();
    // The library belongs to the page and is skipped once that has closed; the toast needs just
    // the session.
    if (self) co_await outliving(self->_loadLibrary());
    if (session) session->toast(preset.name + QStringLiteral("(으)로 바꿨어요"));
    if (self) self->_model.setJustSaved(false);
  } catch (const ApiError& e) {
    if (session) session->toast(e.message);
  }
}

QCoro::Task<> CharacterScreen::_presetIntoPad(Preset preset) {
  QPointer<Session> session(&_session);
  // This copy of the shared_ptr keeps the doc alive through the load, even when the page and its
  // model go meanwhile.
  const std::shared_ptr<LayerDoc> doc = _model.doc();
  const bool ok = co_await doc->loadBaseSrc(QStringLiteral("preset:") + preset.id);
  // Checked by hand, not by alive(): the base is laid and told of even when the page closed.
  if (!session) co_return;
  if (ok)
    session->toast(QStringLiteral("그림판에 불러왔어요 — 고친 뒤 저장해 주세요"));
  else
    session->toast(QStringLiteral("바탕 그림을 못 불러왔어요 — 빈 종이에서 시작할게요"), std::nullopt, true);
}
