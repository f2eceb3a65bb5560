#include "app/screens/rooms_screen.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/core/launch.h"
#include "app/screens/room_card.h"
#include "app/screens/room_dialogs.h"
#include "app/state/session.h"
#include "app/ui/widgets.h"

namespace {

// What a card is built from: any change of it builds the cards again.
QString roomKey(const Room& r) {
  QStringList parts{QString::number(r.id), r.name, QString::number(r.ownerId), kinds::wire(r.kind)};
  for (const User& m : r.members)
    parts << QString::number(m.id) << m.username << m.nickname << QString::number(m.charVersion);
  return parts.join(u'\x1f') + u'\x1e';
}

}  // namespace

RoomsScreen::RoomsScreen(const ScreenContext& ctx, QWidget* parent)
    : PaperPage(QStringLiteral("방"), parent), _ctx(ctx) {
  QPointer<Session> s(&ctx.session);
  QPointer<RoomsScreen> self(this);
  setOnRefresh([s]() -> QCoro::Task<> {
    if (s) co_await s->refreshRooms(false, 3'000);
  });
  _newAction = new RoundIconButton(Icon::add, QStringLiteral("새 방"));
  _newAction->setAction([self] {
    if (self) self->_create();
  });
  addAction(_newAction);

  auto* emptyBody = new QWidget;
  auto* emptyCol = new QVBoxLayout(emptyBody);
  emptyCol->setContentsMargins(0, 0, 0, 0);
  emptyCol->setSpacing(12);
  emptyCol->addWidget(new EmptyNote(QStringLiteral("방을 만들면 그 방 친구들 캐릭터가 바닥에 같이 서요")));
  _emptyNew = new PaperButton(QStringLiteral("새 방 만들기"));
  _emptyNew->setPrimary(true);
  _emptyNew->setIcon(Icon::add);
  _emptyNew->setAction([self] {
    if (self) self->_create();
  });
  emptyCol->addWidget(_emptyNew, 0, Qt::AlignHCenter);
  _emptyCard = new PaperCard(emptyBody);
  addChild(_emptyCard);

  auto* listBox = new QWidget;
  _list = new QVBoxLayout(listBox);
  _list->setContentsMargins(0, 0, 0, 0);
  _list->setSpacing(0);
  addChild(listBox);
  _listNew = new PaperButton(QStringLiteral("새 방 만들기"));
  _listNew->setIcon(Icon::add);
  _listNew->setAction([self] {
    if (self) self->_create();
  });
  addChild(_listNew);
  column()->setAlignment(_listNew, Qt::AlignHCenter);

  anyOf({_ctx.accountChanges({AccountPart::user}), _ctx.roomChanges(), _ctx.presenceChanges()})(
      this, [this] { _refresh(); });
  _refresh();
  launch(ctx.session.refreshRooms(), QStringLiteral("[app] 방 목록"));
  launch(ctx.session.refreshFriends(), QStringLiteral("[app] 친구 목록"));
}

PaperButton* RoomsScreen::newRoomButton() const {
  return _cards.isEmpty() ? _emptyNew : _listNew;
}

RoomCard* RoomsScreen::cardOf(qint64 roomId) const {
  for (RoomCard* c : _cards)
    if (c->room().id == roomId) return c;
  return nullptr;
}

void RoomsScreen::_refresh() {
  const Session& s = _ctx.session;
  QString key = QString::number(s.user() ? s.user()->id : 0) + u'@';
  for (const Room& r : s.rooms())
    key += roomKey(r);
  if (key != _shownKey) {
    _shownKey = key;
    for (RoomCard* c : std::as_const(_cards)) {
      c->hide();
      c->deleteLater();
    }
    _cards.clear();
    for (const Room& r : s.rooms()) {
      auto* card = new RoomCard(_ctx, r);
      _list->addWidget(card);
      _cards.append(card);
    }
  }
  for (RoomCard* c : std::as_const(_cards))
    c->refresh();
  _emptyCard->setVisible(_cards.isEmpty());
  _listNew->setVisible(!_cards.isEmpty());
}

void RoomsScreen::_create() {
  launch(rooms_screen::showCreateRoom(this, _ctx.session), QStringLiteral("[app] 새 방"));
}
