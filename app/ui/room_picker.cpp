/*
 * Draws the chip for a room's kind and builds the sheet that chooses which room is on the floor.
 * The RoomPicker constructor asks the hooks once, splits the rooms into floor rooms, which become
 * rows, and messenger rooms, which are only counted in a note. _rows is filled before the painted
 * list is given its count, and is not changed afterwards, since the list's hooks read it by index.
 * A tap goes through _pick, which first closes the sheet by way of _done and then joins. As
 * closing may delete the picker, whatever is needed afterwards is copied to the stack beforehand.
 */
#include "app/ui/room_picker.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/bidi.h"
#include "app/ui/overlay_host.h"
#include "app/ui/painted_rows.h"
#include "app/ui/plain_text.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr QRgb kMessengerFill = 0xFFDDEBFF;
constexpr QRgb kFloorFill = 0xFFFFF0C9;
constexpr double kTagBorder = 1.1;
constexpr double kTagPadX = 7, kTagPadY = 2;

QFont tagFont() {
  return ui::roundFont(11, 700);
}

constexpr int kRowHeight = 56;
constexpr double kRadio = 18;

}  // namespace

// ---- KindTag ----

KindTag::KindTag(RoomKind kind, QWidget* parent) : QWidget(parent) {
  setKind(kind);
}

// The text is set before the size, because sizeHint measures it; the tag then keeps that fixed
// size until the kind changes.
void KindTag::setKind(RoomKind kind) {
  _messenger = kind == RoomKind::messenger;
  _text = models::roomKindTag(kind);
  setFixedSize(sizeHint());
  update();
}

QString KindTag::text() const {
  return _text;
}

QSize KindTag::sizeHint() const {
  const QFontMetricsF fm(tagFont());
  // Padding and border count on both sides and the sum is rounded up, so the text is not clipped:
  // 40 px of text gives 40 + 2 * 8.1 = 56.2, hence 57.
  return QSize(int(std::ceil(fm.horizontalAdvance(_text) + 2 * (kTagPadX + kTagBorder))),
               int(std::ceil(fm.height() + 2 * (kTagPadY + kTagBorder))));
}

void KindTag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen paints half its width on either side of the outline, so an inset of half the border
  // keeps the whole stroke inside the widget.
  const QRectF r = QRectF(rect()).adjusted(kTagBorder / 2, kTagBorder / 2, -kTagBorder / 2, -kTagBorder / 2);
  p.setPen(QPen(pal::c(pal::faint), kTagBorder));
  p.setBrush(pal::c(_messenger ? kMessengerFill : kFloorFill));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setFont(tagFont());
  p.setPen(pal::c(pal::ink));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, _text);
}

// ---- the rows ----

QString rooms_screen::membersLine(const QList<User>& members) {
  QString line;
  for (const User& u : members) {
    if (!line.isEmpty()) line += QStringLiteral(", ");
    line += bidi::name(u.displayName());
    // Beyond this no line shows more; the rest of a crowded room is not even joined.
    if (line.size() > plain_text::kLineChars) break;
  }
  // The loop stops only once the line is past 400 characters, so a shortened line is still too
  // long here and gets its "…". With names of 30 characters it stops after 13, at 414. Line breaks
  // inside a name become blanks here too.
  return plain_text::oneLine(line);
}

namespace {

// The radio mark and the texts use only the size of rect, so the painter's origin has to be the
// row's top left corner.
void paintPickRow(QPainter& p, const RoomPickRow& row, const QRect& rect, const PaintedRows::State& st) {
  if (st.hovered || st.downCell) {
    p.setPen(Qt::NoPen);
    p.setBrush(pal::a(pal::ink, 0.05));
    p.drawRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 10, 10);
  }
  // The radio mark: a filled ring for the room on the floor, an empty grey one otherwise.
  const QRectF radio(12, (rect.height() - kRadio) / 2, kRadio, kRadio);
  if (row.current) {
    p.setPen(QPen(pal::c(pal::accent), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(radio.adjusted(1, 1, -1, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(pal::c(pal::accent));
    p.drawEllipse(radio.adjusted(5, 5, -5, -5));
  } else {
    p.setPen(QPen(pal::c(pal::lighter), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(radio.adjusted(1, 1, -1, -1));
  }
  const double x = radio.right() + 14;
  // The text starts at 12 + 18 + 14 = 44 and leaves 12 px free on the right: a row 360 wide has
  // 304 for it.
  const double w = rect.width() - x - 12;
  const QFont nameFont = ui::roundFont(15, 700);
  const QFont lineFont = ui::roundFont(12);
  const QFontMetricsF nm(nameFont), lm(lineFont);
  // Centres the two lines and the 2 px between them as one block: heights of 20 and 16 in a row of
  // 56 leave 9 above.
  const double top = (rect.height() - nm.height() - 2 - lm.height()) / 2;
  p.setPen(pal::c(pal::ink));
  p.setFont(nameFont);
  // The name is cut to a bounded single line before it is measured and elided; the members' line
  // was already cut by membersLine.
  p.drawText(QRectF(x, top, w, nm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             nm.elidedText(plain_text::oneLine(row.name), Qt::ElideRight, w));
  p.setPen(pal::c(pal::muted));
  p.setFont(lineFont);
  p.drawText(QRectF(x, top + nm.height() + 2, w, lm.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             lm.elidedText(row.members, Qt::ElideRight, w));
}

}  // namespace

// ---- RoomPicker ----

RoomPicker::RoomPicker(RoomPickerHooks hooks, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), _hooks(std::move(hooks)), _onDone(std::move(onDone)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 6, 16, 18);
  col->setSpacing(8);
  col->addWidget(ui::plainLabel(QStringLiteral("바닥에 띄울 방"), ui::roundFont(16, 800), pal::ink));

  const QList<Room> all = _hooks.rooms ? _hooks.rooms() : QList<Room>{};
  // 0 stands for no room, so no row is marked then.
  const qint64 current = _hooks.current ? _hooks.current() : 0;
  QList<Room> floor;
  int messengers = 0;
  for (const Room& r : all) {
    // The session's own note of the kind goes before what the room says; the room is asked only
    // when there is no such hook.
    if (_hooks.messenger ? _hooks.messenger(r) : r.messenger())
      ++messengers;
    else
      floor << r;
  }

  if (floor.isEmpty()) {
    // Having no rooms at all reads differently from having messenger rooms only; in the second
    // case the note further down gives their number.
    _empty = ui::plainLabel(all.isEmpty() ? QStringLiteral("아직 방이 없어요")
                                          : QStringLiteral("띄울 수 있는 캐릭터 방이 없어요"),
                            ui::roundFont(13), pal::muted);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(6, 14, 6, 14);
    col->addWidget(_empty);
  } else {
    _rows.reserve(floor.size());
    for (const Room& r : floor)
      _rows.append(RoomPickRow{r.id, r.name, r.id == current, rooms_screen::membersLine(r.members)});
    _list = new PaintedRows(Qt::Vertical);
    _list->setCell(kRowHeight, 2);
    PaintedRows::Hooks h;
    // Joins the id with all that paintPickRow reads from the row, so a change in any of it gives
    // another key. A field newly painted belongs in here too.
    h.key = [this](int i) {
      const RoomPickRow& r = _rows.at(i);
      return QString::number(r.id) + u'|' + QString::number(int(r.current)) + u'|' + r.name + u'|' +
             r.members;
    };
    h.paint = [this](QPainter& p, int i, const QRect& rect, const PaintedRows::State& st) {
      paintPickRow(p, _rows.at(i), rect, st);
    };
    // One default hit for each row, whose name tapped ignores: a row does the same thing wherever
    // it is tapped.
    h.hits = [](int, const QSize&) { return QList<PaintedRows::Hit>{PaintedRows::Hit{}}; };
    h.tapped = [this](int i, const QString&) { _pick(_rows.at(i).id); };
    _list->setHooks(std::move(h));
    _list->setCount(int(_rows.size()));
    _list->setAccessibleName(QStringLiteral("바닥에 띄울 방"));
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->setWidget(_list);
    // The rows lie on the sheet's paper (setWidget made them opaque).
    _scroll->viewport()->setAutoFillBackground(false);
    _list->setAutoFillBackground(false);
    // No limit yet: the list takes its natural height until the owner of the sheet sets one.
    setListMaxHeight(QWIDGETSIZE_MAX);
    col->addWidget(_scroll);
  }

  if (messengers > 0) {
    _messengers = ui::plainLabel(QStringLiteral("💬 메신저 방 ") + QString::number(messengers) +
                                     QStringLiteral("개는 채팅 탭에 있어요 — ") +
                                     QStringLiteral("메신저 방은 채팅만 돼요"),
                                 ui::roundFont(12), pal::muted);
    _messengers->setWordWrap(true);
    col->addWidget(_messengers);
  }

  auto* manage = new PaperButton(QStringLiteral("방 관리 · 새 방 만들기"));
  manage->setIcon(Icon::door);
  manage->setAction([this] {
    // Copied before _done, which may delete the picker and _hooks with it.
    const auto manage = _hooks.manage;
    _done();
    if (manage) manage();
  });
  _manage = manage;
  col->addSpacing(4);
  col->addWidget(manage);
}

QRect RoomPicker::rowRect(int i) const {
  return _list ? _list->cellRect(i) : QRect();
}

QString RoomPicker::emptyText() const {
  return _empty ? _empty->text() : QString();
}

QString RoomPicker::messengerLine() const {
  return _messengers ? _messengers->text() : QString();
}

void RoomPicker::setListMaxHeight(int px) {
  // With no floor rooms there is neither a scroll area nor a list to size.
  if (!_scroll) return;
  // Shrinks to the rows, up to the limit.
  const int natural = _list->sizeHint().height();
  _scroll->setFixedHeight(std::min(natural, px));
}

void RoomPicker::_done() {
  if (_onDone) {
    // A copy is called, as the callback may delete the picker and the member with it while still
    // running.
    const auto fn = _onDone;
    fn();
  } else if (Popup* p = Popup::of(this)) {
    p->maybeClose();
  }
}

void RoomPicker::_pick(qint64 room) {
  // The hooks outlive the sheet, which closing may delete.
  const auto hooks = _hooks;
  // Asked again at the tap rather than read from the row, whose mark dates from when the sheet was
  // built. A tap on the room already on the floor just closes the sheet.
  const bool current = hooks.current && hooks.current() == room;
  _done();
  if (!current && hooks.join) hooks.join(room);
}

QCoro::Task<> rooms_screen::showRoomPicker(QWidget* from, RoomPickerHooks hooks) {
  OverlayHost* host = OverlayHost::of(from);
  if (!host) co_return;
  auto* picker = new RoomPicker(std::move(hooks), {});
  // At most half the host's height: on a host of 800 the rows get 400 and scroll beyond that.
  picker->setListMaxHeight(host->height() / 2);
  PopupOptions options;
  options.grabber = true;
  Popup* popup = host->openSheet(picker, options);
  // The result is not used, because _pick and the manage button have already acted through the
  // hooks.
  co_await popup->result();
}
