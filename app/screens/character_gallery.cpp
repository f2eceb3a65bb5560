// The character page's public gallery: pages in two orders, taking a character, its menu (use, rework,
// report, take down), the list of the user's own published characters, and publishing.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "app/core/api.h"
#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/core/prefs.h"
#include "app/core/runtime.h"
#include "app/screens/character_gallery_grid.h"
#include "app/screens/character_page_parts.h"
#include "app/screens/character_screen.h"
#include "app/screens/character_tile.h"
#include "app/state/session.h"
#include "app/ui/char_avatar.h"
#include "app/ui/dialogs.h"
#include "app/ui/overlay_host.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

using namespace character_screen;
using character_page::cardOf;

QWidget* CharacterScreen::_buildGallery() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  _sortSwitch = new Segments(
      {{QStringLiteral("popular"), QStringLiteral("인기")}, {QStringLiteral("new"), QStringLiteral("최신")}},
      true);
  _sortSwitch->setOnChoose([this](const QString& value) {
    _model.setSort(value);
    _syncGallery();
    launch(_loadGallery(true), QStringLiteral("gallery sort"));
  });
  col->addWidget(new SectionTitle(QStringLiteral("사람들이 만든 캐릭터"), _sortSwitch));
  _galleryEmpty =
      new EmptyNote(QStringLiteral("아직 올라온 캐릭터가 없어요. 직접 그려서 처음으로 올려 보세요!"));
  col->addWidget(_galleryEmpty);
  _galleryGrid = new GalleryGrid(_runtime.timers, 64);
  _galleryGrid->setObjectName(QStringLiteral("gallery"));
  _galleryGrid->setBind([this](CharTile* tile, int i) { _bindGalleryTile(tile, i); });
  col->addWidget(_galleryGrid);
  _gallerySpinner = new Spinner;
  col->addWidget(_gallerySpinner, 0, Qt::AlignHCenter);
  _moreButton = new PaperButton(QStringLiteral("더 보기"));
  _moreButton->setSmall(true);
  _moreButton->setAction([this] { launch(_loadGallery(), QStringLiteral("gallery more")); });
  col->addWidget(_moreButton, 0, Qt::AlignHCenter);

  _mineBox = new QWidget;
  auto* mine = new QVBoxLayout(_mineBox);
  mine->setContentsMargins(metrics::inset.topGap);
  mine->setSpacing(6);
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(pal::c(pal::faint).name()));
  mine->addWidget(line);
  _mineTitle = ui::plainLabel({}, ui::roundFont(textstyle::paragraphHeavy), pal::ink);
  mine->addWidget(_mineTitle);
  _mineList = new MineList;
  _mineList->setPictures([this](qint64 id) { return _session.galleryPng(id, QStringLiteral("stand")); });
  _mineList->setOnTakeDown(
      [this](const GalleryChar& item) { launch(_takeDown(item), QStringLiteral("gallery take down")); });
  mine->addWidget(_mineList);
  col->addWidget(_mineBox);
  return cardOf(body);
}

void CharacterScreen::_syncGallery() {
  _sortSwitch->setValue(_model.sort());
  _galleryEmpty->setVisible(_model.gallery().isEmpty() && !_model.galleryLoading());
  _gallerySpinner->setVisible(_model.galleryLoading());
  _moreButton->setVisible(!_model.cursor().isEmpty() && !_model.galleryLoading());
  _galleryGrid->setVisible(!_model.gallery().isEmpty());
  // Only the tiles in sight are filled; the others are when the page scrolls to them.
  _galleryGrid->setCount(int(_model.gallery().size()));
}

void CharacterScreen::_bindGalleryTile(CharTile* tile, int i) {
  if (i < 0 || i >= _model.gallery().size()) return;
  const GalleryChar item = _model.gallery()[i];
  const qint64 source = _session.user() ? _session.user()->charSource : 0;
  // A tile that showed this character before keeps its pictures: they load again only for another key.
  tile->frames().setSources(QStringLiteral("g%1").arg(item.id),
                            _session.galleryPng(item.id, QStringLiteral("stand")),
                            _session.galleryPng(item.id, QStringLiteral("walk")));
  tile->setName(item.name);
  tile->setSubtitle(gallerySubtitle(item));
  tile->setSelected(source == item.id);
  tile->setBusy(_model.busyKey() == CharacterModel::galleryKey(item.id));
  tile->setDim(item.hidden);
  tile->setOnTap([this, item] { launch(_useGallery(item), QStringLiteral("gallery use")); });
  tile->setOnLongPress([this, item] { launch(_galleryMenu(item), QStringLiteral("gallery menu")); });
  tile->setOnMore([this, item] { launch(_galleryMenu(item), QStringLiteral("gallery menu")); });
}

void CharacterScreen::_syncMine() {
  _mineBox->setVisible(!_model.mine().isEmpty());
  _mineTitle->setText(QStringLiteral("내가 올린 캐릭터 ") + QString::number(_model.mine().size()) +
                      QStringLiteral("/10"));
  // Painted a row at a time: a list of any length costs what the rows in sight cost.
  const auto same = [](const QList<GalleryChar>& a, const QList<GalleryChar>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const GalleryChar& x, const GalleryChar& y) {
      return x.id == y.id && x.uses == y.uses && x.hidden == y.hidden && x.name == y.name;
    });
  };
  if (!same(_mineList->rows(), _model.mine())) _mineList->setRows(_model.mine());
}

QCoro::Task<> CharacterScreen::_loadGallery(bool reset) {
  // One load at a time. A reset asked for meanwhile runs when the load ends, and a page of an order
  // that is no longer chosen is dropped, so the list never mixes two orders.
  const std::optional<GalleryQuery> query = _model.galleryLoadStarts(reset);
  if (!query) co_return;
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  _syncGallery();
  bool again = false;
  {
    const auto done = qScopeGuard([self, &again] {
      if (!self) return;  // unwinding after the page died during the load
      again = self->_model.galleryLoadEnded(again);
      self->_syncGallery();
    });
    try {
      const GalleryPage page = co_await alive(self, session->api().gallery(*query));
      again = !self->_model.galleryAnswered(*query, reset, page);
    } catch (const ApiError& e) {
      session->toast(QStringLiteral("갤러리를 못 불러왔어요: ") + bidi::isolate(e.message));
    }
  }
  if (again) co_await self->_loadGallery(true);
}

QCoro::Task<> CharacterScreen::_loadMine() {
  QPointer<CharacterScreen> self(this);
  GalleryQuery query;
  query.mine = true;
  try {
    const GalleryPage page = co_await alive(self, _session.api().gallery(query));
    self->_model.setMine(page.items);
    self->_syncMine();
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    // the list stays as it was
  }
}

QCoro::Task<> CharacterScreen::_useGallery(GalleryChar item) {
  // Checked by hand, not by alive(): the character in use is reloaded and told of even when the page closed.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  _model.setBusy(CharacterModel::galleryKey(item.id));
  _sync();
  const auto done = qScopeGuard([self] {
    if (!self) return;  // the page closed meanwhile
    self->_model.setBusy({});
    self->_sync();
  });
  try {
    co_await session->api().galleryUse(item.id);
    co_await Prefs::setPresetId(QString());
    if (!session) co_return;
    co_await session->reloadMe();
    if (self) co_await outliving(self->_loadLibrary());
    if (session)
      session->toast(QStringLiteral("바꿨어요 — 만든 사람: ") + bidi::name(item.creator.displayName()));
    if (self) self->_model.setJustSaved(false);
  } catch (const ApiError& e) {
    if (session) session->toast(e.message);
  }
}

QCoro::Task<> CharacterScreen::_galleryMenu(GalleryChar item) {
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  QList<character_page::SheetEntry> entries;
  for (const GalleryAction action : galleryMenu(item.mine, _model.admin())) {
    switch (action) {
      case GalleryAction::use:
        entries.append({QStringLiteral("이 캐릭터 쓰기"), action, Icon::check});
        break;
      case GalleryAction::edit:
        entries.append({QStringLiteral("이걸로 그려서 고치기"), action, Icon::edit});
        break;
      case GalleryAction::report:
        entries.append({QStringLiteral("신고하기"), action, Icon::warning});
        break;
      case GalleryAction::takeDown:
        entries.append({QStringLiteral("내리기"), action, Icon::bin, true});
        break;
    }
  }
  const QString line = QStringLiteral("✎ ") + bidi::name(item.creator.displayName()) + QStringLiteral(" · ") +
                       QString::number(item.uses) + QStringLiteral("명 사용");
  const std::optional<GalleryAction> result = resultAs<GalleryAction>(
      co_await alive(self, character_page::sheetMenu(this, item.name, line, entries)));
  if (!result) co_return;
  // Checked by hand, not by alive(): from here a report or a take-down is told of even when the page closed.
  try {
    if (*result == GalleryAction::use) {
      co_await self->_useGallery(item);
    } else if (*result == GalleryAction::edit) {
      const bool ok = co_await self->loadGalleryIntoPad(item);
      if (!session) co_return;
      if (ok)
        session->toast(QStringLiteral("아래 그림판에 불러왔어요"));
      else
        session->toast(QStringLiteral("바탕 그림을 못 불러왔어요 — 빈 종이에서 시작할게요"), std::nullopt,
                       true);
    } else if (*result == GalleryAction::report) {
      const bool hidden = co_await session->api().galleryReport(item.id);
      if (!session) co_return;
      session->toast(hidden ? QStringLiteral("신고했어요 — 여러 번 신고돼서 숨겨졌어요")
                            : QStringLiteral("신고했어요"));
      if (self) co_await self->_loadGallery(true);
    } else if (*result == GalleryAction::takeDown) {
      co_await session->api().galleryDelete(item.id);
      if (!session) co_return;
      session->toast(QStringLiteral("내렸어요"));
      if (self) co_await self->_loadGallery(true);
      if (self) co_await self->_loadMine();
    }
  } catch (const ApiError& e) {
    if (session) session->toast(galleryRefusal(e));
  }
}

QCoro::Task<> CharacterScreen::_takeDown(GalleryChar item) {
  // Checked by hand, not by alive(): a take-down's refusal is told even when the page closed.
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  try {
    co_await session->api().galleryDelete(item.id);
    if (self) co_await self->_loadMine();
    if (self) co_await self->_loadGallery(true);
  } catch (const ApiError& e) {
    if (session) session->toast(e.message);
  }
}

QCoro::Task<> CharacterScreen::_publish() {
  QPointer<CharacterScreen> self(this);
  QPointer<Session> session(&_session);
  dialogs::AskTextArgs args;
  args.title = QStringLiteral("갤러리에 올리기");
  args.label = QStringLiteral("캐릭터 이름");
  args.maxChars = 20;
  args.ok = QStringLiteral("올리기");
  const std::optional<QString> typed = co_await alive(self, dialogs::askText(this, args));
  if (!typed) co_return;
  const QString name = typed->trimmed();
  if (name.isEmpty()) co_return;
  // Checked by hand, not by alive(): a publish is told of even when the page closed meanwhile.
  try {
    co_await session->api().galleryPublish(name);
  } catch (const ApiError& e) {
    if (session) session->toast(publishRefusal(e));
    co_return;
  }
  if (!session) co_return;
  session->toast(u'"' + name + u'"' + QStringLiteral(" 을(를) 올렸어요"));
  co_await alive(self, session->reloadMe());
  co_await self->_loadMine();
  self->_model.setSort(QStringLiteral("new"));
  co_await self->_loadGallery(true);
}
