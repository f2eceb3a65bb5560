#include "app/screens/rooms_screen.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/screens/room_card.h"
#include "app/screens/room_dialogs.h"
#include "app/state/session.h"
#include "app/ui/widgets.h"

namespace {

// Rooms above and below the viewport that have cards too, in viewports: a tab to the next card finds it
// made, and a short scroll shows cards already measured.
constexpr double kAhead = 0.5;
// A card's height before any card was measured at this width.
constexpr int kFirstGuess = 190;
constexpr int kPasses = 4;

// What a card is built from: its room as listed.
bool sameRoom(const Room& a, const Room& b) {
  return a.id == b.id && a.name == b.name && a.ownerId == b.ownerId && a.kind == b.kind &&
         a.members == b.members;
}

}  // namespace

// ---- RoomCardList ----

RoomCardList::RoomCardList(const ScreenContext& ctx, QScrollArea* area, QWidget* parent)
    : QWidget(parent), _ctx(ctx), _area(area) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(0);
  QScrollBar* bar = _area->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { _schedule(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (_pendingValue < 0) return;
    bar->setValue(std::min(_pendingValue, max));
    if (max >= _pendingValue) _pendingValue = -1;
  });
  _area->viewport()->installEventFilter(this);
}

RoomCardList::Shape RoomCardList::_shape(const Room& room) const {
  return Shape{_me != 0 && room.ownerId == _me, _ctx.session.isMessengerRoom(room.id),
               int(std::min<qsizetype>(room.members.size(), bounds::kCardChips + 1))};
}

int RoomCardList::_estimate(const Room& room) const {
  const Shape shape = _shape(room);
  if (const auto it = _typical.constFind(shape); it != _typical.constEnd()) return *it;
  // Another count of chips: the nearest shape measured with the same rows around the chips.
  int best = -1, bestGap = 0;
  for (auto it = _typical.constBegin(); it != _typical.constEnd(); ++it) {
    if (it.key().owner != shape.owner || it.key().messenger != shape.messenger) continue;
    const int gap = std::abs(it.key().chips - shape.chips);
    if (best < 0 || gap < bestGap) {
      best = *it;
      bestGap = gap;
    }
  }
  return best >= 0 ? best : kFirstGuess;
}

void RoomCardList::setRooms(const QList<Room>& rooms) {
  const Session& s = _ctx.session;
  const qint64 me = s.user() ? s.user()->id : 0;
  const bool meChanged = me != _me;
  // The same list again (a presence or status notice): nothing to do for its rooms.
  if (!meChanged && rooms.isSharedWith(_rooms) && !_slots.empty()) return;
  _rooms = rooms;
  _me = me;
  QHash<qint64, size_t> old;
  old.reserve(qsizetype(_slots.size()));
  for (size_t i = 0; i < _slots.size(); ++i)
    old.insert(_slots[i].room.id, i);
  std::vector<Slot> next;
  next.reserve(size_t(rooms.size()));
  _at.clear();
  for (const Room& r : rooms) {
    if (_at.contains(r.id)) continue;  // a list naming a room twice shows it once
    _at.insert(r.id, qsizetype(next.size()));
    Slot slot;
    slot.room = r;
    if (const auto was = old.constFind(r.id); was != old.constEnd()) {
      Slot& before = _slots[*was];
      // The old height stands in until the card is measured again, so nothing moves meanwhile.
      slot.height = before.height;
      if (!meChanged && before.card && sameRoom(before.room, r)) {
        slot.card = before.card;
        slot.measured = before.measured;
        before.card = nullptr;
      }
    } else {
      slot.height = _estimate(r);
    }
    next.push_back(std::move(slot));
  }
  for (Slot& gone : _slots)
    _dropCard(gone);
  _slots = std::move(next);
  _dirty = true;
  _settle();
}

void RoomCardList::refreshCards() {
  for (const Slot& slot : _slots)
    if (slot.card) slot.card->refresh();
}

QList<RoomCard*> RoomCardList::cards() const {
  QList<RoomCard*> out;
  for (const Slot& slot : _slots)
    if (slot.card) out.append(slot.card);
  return out;
}

RoomCard* RoomCardList::cardOf(qint64 roomId) const {
  const auto at = _at.constFind(roomId);
  return at == _at.constEnd() ? nullptr : _slots[size_t(*at)].card.data();
}

RoomCard* RoomCardList::bringIntoSight(qint64 roomId) {
  const auto at = _at.constFind(roomId);
  if (at == _at.constEnd()) return nullptr;
  const size_t row = size_t(*at);
  // Twice: the first scroll measures the cards around it, which may move it.
  for (int pass = 0; pass < 2; ++pass) {
    _offsets();
    const QPoint in = mapTo(_area->widget(), QPoint(0, int(_tops[row])));
    _area->ensureVisible(0, in.y() + _slots[row].height / 2, 0, _slots[row].height / 2);
    _settle();
  }
  return _slots[row].card;
}

bool RoomCardList::event(QEvent* event) {
  // A card's contents changed what it asks for (a line shown, a text wrapped anew): the cards there are
  // are measured again. Those settling makes (showing a card) measure the same.
  if (event->type() == QEvent::LayoutRequest && !_settling) {
    for (Slot& slot : _slots)
      if (slot.card) slot.measured = false;
    _schedule();
  }
  return QWidget::event(event);
}

void RoomCardList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (width() != _width) {
    _width = width();
    // Every card is measured again at the new width; until then the old heights stand in.
    _typical.clear();
    for (Slot& slot : _slots)
      slot.measured = false;
    _dirty = true;
  }
  _schedule();
}

void RoomCardList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _settle();
}

bool RoomCardList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _area->viewport() && event->type() == QEvent::Resize) _schedule();
  return QWidget::eventFilter(watched, event);
}

void RoomCardList::_schedule() {
  // At once while scrolling: a frame must not show the room before its card is there.
  _settle();
  if (_scheduled) return;
  // And once more after the page's layout has caught up with the heights measured now.
  _scheduled = true;
  QTimer::singleShot(0, this, [this] {
    _scheduled = false;
    _settle();
  });
}

void RoomCardList::_offsets() {
  if (!_dirty && _tops.size() == _slots.size() + 1) return;
  _tops.resize(_slots.size() + 1);
  qint64 y = 0;
  for (size_t i = 0; i < _slots.size(); ++i) {
    _tops[i] = y;
    y += _slots[i].height;
  }
  _tops.back() = y;
  _dirty = false;
}

int RoomCardList::_rowAt(qint64 y) const {
  const auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, y);
  return std::max(0, int(it - _tops.begin()) - 1);
}

int RoomCardList::_measure(RoomCard* card) const {
  card->ensurePolished();
  if (QLayout* l = card->layout()) l->activate();
  return card->hasHeightForWidth() ? card->heightForWidth(width()) : card->sizeHint().height();
}

RoomCard* RoomCardList::_make(size_t row) {
  auto* card = new RoomCard(_ctx, _slots[row].room, this);
  ++_made;
  return card;
}

void RoomCardList::_dropCard(Slot& slot) {
  if (!slot.card) return;
  RoomCard* card = slot.card;
  slot.card = nullptr;
  card->hide();
  card->deleteLater();
}

void RoomCardList::_settle() {
  if (_settling) return;
  _settling = true;
  _offsets();
  if (_slots.empty() || width() <= 0 || !isVisible()) {
    setFixedHeight(int(std::min<qint64>(_tops.back(), QWIDGETSIZE_MAX)));
    _settling = false;
    return;
  }
  QWidget* viewport = _area->viewport();
  bool linked = false;
  int first = 0, last = -1;
  for (int pass = 0; pass < kPasses; ++pass) {
    _offsets();
    const qint64 total = _tops.back();
    // Where the viewport is over this list, and the row the reader is on with how far into it.
    const int viewTop = mapFrom(viewport, QPoint(0, 0)).y();
    const int viewH = viewport->height();
    const int ahead = int(kAhead * viewH);
    const int anchor = viewTop > 0 ? _rowAt(viewTop) : -1;
    const qint64 anchorTop = anchor >= 0 ? _tops[size_t(anchor)] : 0;
    first = _rowAt(std::max(0, viewTop - ahead));
    last = _rowAt(std::clamp<qint64>(viewTop + viewH + ahead, 0, std::max<qint64>(0, total - 1)));
    bool changed = false;
    for (int r = first; r <= last; ++r) {
      Slot& slot = _slots[size_t(r)];
      if (!slot.card) {
        slot.card = _make(size_t(r));
        linked = true;
      }
      if (slot.measured) continue;
      const int h = _measure(slot.card);
      slot.measured = true;
      _typical.insert(_shape(slot.room), h);
      if (h == slot.height) continue;
      slot.height = h;
      changed = true;
    }
    if (!changed) break;
    _dirty = true;
    _offsets();
    setFixedHeight(int(std::min<qint64>(_tops.back(), QWIDGETSIZE_MAX)));
    if (anchor >= 0 && _tops[size_t(anchor)] != anchorTop) _keepPlace(int(_tops[size_t(anchor)] - anchorTop));
  }
  // Qt caps a widget's height: rooms beyond it could never be reached.
  setFixedHeight(int(std::min<qint64>(_tops.back(), QWIDGETSIZE_MAX)));
  // Cards out of reach go, unless one holds the focus: a person's place in the tab order stays.
  const QWidget* focus = QApplication::focusWidget();
  for (int r = 0; r < int(_slots.size()); ++r) {
    Slot& slot = _slots[size_t(r)];
    if (!slot.card) continue;
    if ((r < first || r > last) && !(focus && (slot.card == focus || slot.card->isAncestorOf(focus)))) {
      _dropCard(slot);
      continue;
    }
    slot.card->setGeometry(0, int(_tops[size_t(r)]), width(), slot.height);
    if (!slot.card->isVisible()) slot.card->show();
  }
  if (linked) _linkTabs();
  _settling = false;
}

void RoomCardList::_keepPlace(int delta) {
  QScrollBar* bar = _area->verticalScrollBar();
  const int want = (_pendingValue >= 0 ? _pendingValue : bar->value()) + delta;
  // The page's column takes the new height first, so that the bar can reach the new place.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  bar->setValue(want);
  _pendingValue = bar->value() == want ? -1 : want;
}

void RoomCardList::_linkTabs() {
  // A card made after the page's other widgets would come last in the tab order: each of its stops goes
  // after the card before it, and the widget after the list after the last card.
  QWidget* prev = this;
  for (const Slot& slot : _slots) {
    if (!slot.card) continue;
    for (QWidget* stop : slot.card->tabStops()) {
      QWidget::setTabOrder(prev, stop);
      prev = stop;
    }
  }
  if (_next && prev != this) QWidget::setTabOrder(prev, _next);
}

// ---- RoomsScreen ----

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

  _list = new RoomCardList(_ctx, scrollArea());
  addChild(_list);
  _listNew = new PaperButton(QStringLiteral("새 방 만들기"));
  _listNew->setIcon(Icon::add);
  _listNew->setAction([self] {
    if (self) self->_create();
  });
  addChild(_listNew);
  column()->setAlignment(_listNew, Qt::AlignHCenter);
  _list->setNextInTabs(_listNew);

  anyOf({_ctx.accountChanges({AccountPart::user}), _ctx.roomChanges(), _ctx.presenceChanges()})(
      this, [this] { _refresh(); });
  _refresh();
  launch(ctx.session.refreshRooms(), QStringLiteral("[app] 방 목록"));
  launch(ctx.session.refreshFriends(), QStringLiteral("[app] 친구 목록"));
}

PaperButton* RoomsScreen::newRoomButton() const {
  return _list->count() == 0 ? _emptyNew : _listNew;
}

QList<RoomCard*> RoomsScreen::cards() const {
  return _list->cards();
}

RoomCard* RoomsScreen::cardOf(qint64 roomId) const {
  return _list->cardOf(roomId);
}

void RoomsScreen::_refresh() {
  const Session& s = _ctx.session;
  _list->setRooms(s.rooms());
  _list->refreshCards();
  _emptyCard->setVisible(_list->count() == 0);
  _listNew->setVisible(_list->count() > 0);
}

void RoomsScreen::_create() {
  launch(rooms_screen::showCreateRoom(this, _ctx.session), QStringLiteral("[app] 새 방"));
}
