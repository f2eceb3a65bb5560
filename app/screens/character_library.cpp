// The character page's saved library: the card, loading, keeping, using, the entry's menu, renaming and
// deleting.
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "app/core/api.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/screens/character_gallery_grid.h"
#include "app/screens/character_page_parts.h"
#include "app/screens/character_screen.h"
#include "app/screens/character_tile.h"
#include "app/state/session.h"
#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

using namespace character_screen;
using character_page::cardOf;
using character_page::hint;

namespace {

// Draws the saved library's card and runs its requests. _syncLibrary copies the model's state into
// the widgets, and its setCount has the grid call _bindLibTile for the tiles in sight, whose taps
// launch _useLib or _libMenu. The menu leads on to editing, renaming or deleting. Each request
// changes the model after the server has answered and then syncs again, so the widgets hold no
// state of their own. The page can close during any wait, so the coroutines reach it through a
// QPointer or through alive().
QDateTime nowLocal(Runtime& rt) {
  return QDateTime::fromMSecsSinceEpoch(rt.clock.nowMs());
}

}  // namespace

// Fills the member pointers that _syncLibrary uses without a null check, so the card must be built
// before the first sync. The error row, spinner, grid and empty note are all made here; which of
// them shows is left to _syncLibrary.
QWidget* CharacterScreen::_buildLibrary() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* trailing = new QWidget;
  auto* tr = new QHBoxLayout(trailing);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->setSpacing(8);
  _libCount = ui::plainLabel({}, ui::roundFont(textstyle::bodyHeavy), pal::ink);
  tr->addWidget(_libCount);
  _keepButton = new PaperButton;
  _keepButton->setSmall(true);
  _keepButton->setPrimary(true);
  _keepButton->setIcon(Icon::book);
  _keepButton->setAction([this] { launch(_keepCurrent(), QStringLiteral("library keep")); });
  tr->addWidget(_keepButton);
  col->addWidget(new SectionTitle(QStringLiteral("내 그림 보관함"), trailing));
  _libHint =
      hint(QStringLiteral("보관하기를 누른 그림만 남아요 — 눌러서 바꾸고, ⋯ 로 그림판에 불러와 고쳐요"));
  col->addWidget(_libHint);

  _libErrorRow = new QWidget;
  auto* er = new QHBoxLayout(_libErrorRow);
  er->setContentsMargins(0, 0, 0, 0);
  _libErrorText = ui::plainLabel({}, ui::roundFont(textstyle::body), pal::danger);
  _libErrorText->setWordWrap(true);
  er->addWidget(_libErrorText, 1);
  auto* retry = new TextButton(QStringLiteral("다시 시도"));
  retry->setAction([this] { launch(_loadLibrary(), QStringLiteral("library retry")); });
  er->addWidget(retry);
  col->addWidget(_libErrorRow);
  _libSpinner = new Spinner;
  col->addWidget(_libSpinner, 0, Qt::AlignHCenter);
  // Tiles only for the entries in and near sight, as the gallery's.
  _libGrid = new GalleryGrid(_runtime.timers, 60, 3, 0.74);
  _libGrid->setObjectName(QStringLiteral("library"));
  // The grid passes only an index; the entry is looked up in the model at the time of binding, so
  // a changed list needs no new bind function.
  _libGrid->setBind([this](CharTile* tile, int i) { _bindLibTile(tile, i); });
  col->addWidget(_libGrid);
  _libEmpty =
      new EmptyNote(QStringLiteral("아직 보관한 그림이 없어요. 지금 캐릭터를 남기려면 보관하기를 눌러요."));
  col->addWidget(_libEmpty);
  _libCard = cardOf(body);
  return _libCard;
}

// Must follow each change to the library or to the keeping flag, as nothing here watches the
// model. The error row, spinner, empty note and grid hang on the one value of shown(), so no two
// of them show together.
void CharacterScreen::_syncLibrary() {
  _libCard->setVisible(!_model.lib().unavailable);
  _libCount->setText(_model.lib().count());
  _keepButton->setLabel(_model.keeping() ? QStringLiteral("넣는 중…") : QStringLiteral("보관하기"));
  _keepButton->setBusy(_model.keeping());
  // The hint follows the list itself, not shown(): it appears as soon as one entry is held.
  _libHint->setVisible(!_model.lib().lib.isEmpty());
  const LibState::Shown shown = _model.lib().shown();
  _libErrorRow->setVisible(shown == LibState::Shown::error);
  _libErrorText->setText(QStringLiteral("보관함을 못 불러왔어요 — ") + _model.lib().error);
  _libSpinner->setVisible(shown == LibState::Shown::loading);
  _libEmpty->setVisible(shown == LibState::Shown::empty);
  _libGrid->setVisible(shown == LibState::Shown::grid);

  // Marks follow in place: the tiles in sight are bound again.
  _libGrid->setCount(int(_model.lib().lib.size()));
}

void CharacterScreen::_bindLibTile(CharTile* tile, int i) {
  // The index is checked against the list as it is now, so a call for a cell past its end leaves
  // the tile alone.
  if (i < 0 || i >= _model.lib().lib.size()) return;
  // A copy, since the actions below keep it: a tap acts on the entry the tile was bound to, even
  // if the list has been replaced or shortened since.
  const LibChar entry = _model.lib().lib[i];
  // A tile that showed this entry before keeps its pictures: they load again only for another key.
  tile->frames().setSources(QStringLiteral("l%1").arg(entry.id),
                            _session.libraryPng(entry.id, QStringLiteral("stand")),
                            _session.libraryPng(entry.id, QStringLiteral("walk")));
  tile->setName(entry.label());
  tile->setSubtitle(libDate(entry.createdAt, nowLocal(_runtime)));
  tile->setSelected(entry.isCurrent);
  // The busy key has a colon and the picture key above has none: entry 7 is "l:7" here and "l7"
  // there. The page holds a single busy key, so at most one entry matches.
  tile->setBusy(_model.busyKey() == CharacterModel::libKey(entry.id));
  tile->setOnTap([this, entry] { launch(_useLib(entry), QStringLiteral("library use")); });
  tile->setOnLongPress([this, entry] { launch(_libMenu(entry), QStringLiteral("library menu")); });
  tile->setOnMore([this, entry] { launch(_libMenu(entry), QStringLiteral("library menu")); });
}

// Serves the first reading, the retry button and the re-reading after a keep, a save or a use that
// found the entry gone. A failure is stored in the model and shown in the card, not thrown to the
// caller; only OwnerGone gets out.
QCoro::Task<> CharacterScreen::_loadLibrary() {
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  try {
    const LibraryPage page = co_await alive(self, session->library());
    self->_model.lib().answered(page);
  } catch (const OwnerGone&) {
    // Passed on before the catch-all can take it: with the page gone, self is null and the sync at
    // the end would go through it.
    throw;
  } catch (const ApiError& e) {
    self->_model.lib().failed(e);
  } catch (...) {
    self->_model.lib().failedOtherwise();
  }
  self->_syncLibrary();
}

QCoro::Task<> CharacterScreen::_keepCurrent() {
  // The flag is set before the first wait, so a second press while the first runs ends here and
  // sends nothing.
  if (_model.keeping()) co_return;
  // A reference into the session, so it is read only before the first co_await.
  const std::optional<User>& user = _session.user();
  if (!user || user->charVersion <= 0) {
    _toast(QStringLiteral("먼저 캐릭터를 골라 주세요"));
    co_return;
  }
  // Checked by hand, not by alive(): the kept character is told of even when the page closed meanwhile.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  _model.setKeeping(true);
  _syncLibrary();
  // Clears the flag on each way out, an exception included. It holds the QPointer and not this,
  // because it may run after the page is destroyed.
  const auto done = qScopeGuard([self] {
    if (!self) return;  // the page closed meanwhile
    self->_model.setKeeping(false);
    self->_syncLibrary();
  });
  try {
    co_await session->api().libraryKeep();
    // _loadLibrary throws OwnerGone if the page closes while it reads, and the catch below takes
    // only ApiError. The wrapper keeps that from skipping the toast for a character already kept.
    if (self) co_await outliving(self->_loadLibrary());
    if (session) session->toast(QStringLiteral("지금 캐릭터를 보관함에 넣었어요"));
  } catch (const ApiError& e) {
    // A 404 gets the page's own words; other errors show the server's message.
    if (session) session->toast(e.status == 404 ? QStringLiteral("보관할 캐릭터가 없어요") : e.message);
  }
}

// Takes the entry by value: the coroutine's own copy must last through the waits, when the tile
// that launched it may be bound to something else.
QCoro::Task<> CharacterScreen::_useLib(LibChar entry) {
  // Checked by hand, not by alive(): the character in use is reloaded and told of even when the page closed.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  _model.setBusy(CharacterModel::libKey(entry.id));
  _sync();
  const auto done = qScopeGuard([self] {
    if (!self) return;  // the page closed meanwhile
    self->_model.setBusy({});
    self->_sync();
  });
  // Noted here and acted on after the try block, because C++ allows no co_await inside a catch
  // handler.
  bool gone = false;
  try {
    co_await session->api().libraryUse(entry.id);
    // Stored only after the server has taken the change, so a refused use leaves the remembered
    // preset as it was.
    co_await Prefs::setPresetId(presetIdOfSrc(entry.src));
    if (!session) co_return;
    co_await session->reloadMe();
    if (self) {
      // Moves the current mark in the list without reading it again, and ends the just-saved
      // state, since the character is now the entry and not the drawing.
      self->_model.libUsed(entry);
      self->_sync();
    }
    if (session) session->toast(QStringLiteral("'") + entry.label() + QStringLiteral("' 로 바꿨어요"));
  } catch (const ApiError& e) {
    if (session) session->toast(e.message);
    gone = e.status == 404;
  }
  // The entry is no longer on the server: the list is read again.
  if (gone && self) co_await self->_loadLibrary();
}

// Runs the chosen action inside the same coroutine. alive() throws if the page closes under the
// open sheet, so self is valid in the switch.
QCoro::Task<> CharacterScreen::_libMenu(LibChar entry) {
  QPointer<CharacterScreen> self(this);
  QString line = libDate(entry.createdAt, nowLocal(_runtime));
  if (entry.isCurrent) line += QStringLiteral(" · 지금 쓰는 그림");
  enum class Action { edit, rename, remove };
  QList<character_page::SheetEntry> entries;
  entries.append({QStringLiteral("그림판에 불러와 고치기"), Action::edit, Icon::edit});
  entries.append({QStringLiteral("이름 바꾸기"), Action::rename, Icon::edit});
  entries.append({QStringLiteral("삭제"), Action::remove, Icon::bin, true});
  const std::optional<Action> result =
      resultAs<Action>(co_await alive(self, character_page::sheetMenu(this, entry.label(), line, entries)));
  // Without a choice nothing is run and nothing is said.
  if (!result) co_return;
  switch (*result) {
    case Action::edit:
      co_await self->_editLib(entry);
      break;
    case Action::rename:
      co_await self->_renameLib(entry);
      break;
    case Action::remove:
      co_await self->_deleteLib(entry);
      break;
  }
}

// Turns the outcome of loadLibIntoPad, which tells the user nothing itself, into a toast. Only a
// full load scrolls to the pad; in the other cases the page stays where it is.
QCoro::Task<> CharacterScreen::_editLib(LibChar entry) {
  QPointer<CharacterScreen> self(this);
  switch (co_await alive(self, loadLibIntoPad(entry))) {
    case PadLoad::loaded:
      co_await alive(self, _scrollToPad());
      _toast(QStringLiteral("그림판에 불러왔어요. 고친 뒤 저장해 주세요"));
      break;
    case PadLoad::noBase:
      _toast(QStringLiteral("바탕 그림을 못 불러왔어요 — 빈 종이에서 시작할게요"), true);
      break;
    case PadLoad::noRecord:
      _toast(QStringLiteral(
                 "이 그림은 예전 방식이라 붓질 기록이 없어요 — 먼저 이걸로 바꾼 뒤 '지금 그림을 바탕으로 "
                 "고쳐 그리기' 를 눌러 주세요"),
             true);
      break;
    case PadLoad::failed:
      _toast(QStringLiteral("붓질 기록을 못 불러왔어요"), true);
      break;
  }
}

QCoro::Task<> CharacterScreen::_renameLib(LibChar entry) {
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  dialogs::AskTextArgs args;
  args.title = QStringLiteral("이름 바꾸기");
  args.label = QStringLiteral("그림 이름");
  // Starts from the stored name, not from label(), the text the tile shows.
  args.initial = entry.name;
  args.maxChars = 20;
  args.ok = QStringLiteral("바꾸기");
  const std::optional<QString> text = co_await alive(self, dialogs::askText(this, args));
  if (!text) co_return;
  try {
    // Trimmed before it is sent, so "  cat " goes out as "cat". Text of spaces alone goes out
    // empty and is left to the server to judge.
    const LibChar renamed = co_await alive(self, session->api().libraryRename(entry.id, text->trimmed()));
    // The row is replaced by the server's answer, not by the typed text, so the list shows what
    // was really stored.
    self->_model.libRenamed(renamed);
    self->_syncLibrary();
    // Checked by hand, not by alive(): a rename is told of even when the page closed meanwhile.
    if (entry.isCurrent && session) co_await session->reloadMe();
    if (session) session->toast(QStringLiteral("이름을 바꿨어요"));
  } catch (const ApiError& e) {
    if (session) session->toast(e.message);
  }
}

QCoro::Task<> CharacterScreen::_deleteLib(LibChar entry) {
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  dialogs::ConfirmArgs args;
  args.title = QStringLiteral("'") + entry.label() + QStringLiteral("' 를 지울까요?");
  args.text = QStringLiteral("보관함에서 영영 지워요. 되돌릴 수 없어요.");
  args.yes = QStringLiteral("삭제");
  args.destructive = true;
  const bool yes = co_await alive(self, dialogs::confirm(this, args));
  if (!yes) co_return;
  try {
    co_await alive(self, session->api().libraryDelete(entry.id));
    // Removed from the list only after the server has confirmed, with no second reading. A refused
    // delete throws before this and the row stays.
    self->_model.libDeleted(entry.id);
    self->_syncLibrary();
    session->toast(QStringLiteral("지웠어요"));
  } catch (const ApiError& e) {
    session->toast(e.message, std::nullopt, true);
  }
}
