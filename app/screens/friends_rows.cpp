/*
 * Turns users into display lines and paints them as a list of rows, each with a face, a badge, a
 * name, a status tag, a second line of text and buttons at the end. The list keeps no users of its
 * own: it asks a callback for the people each time and maps a row to a person through an order of
 * indices, or directly when all are shown. Keys, hit areas and painting are handed to the row base
 * as hooks, and the key carries the state that a row's picture depends on. Arriving faces and
 * emoji, a new order and the busy flag end in an update, which lets changed keys show.
 */
#include "app/screens/friends_rows.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/ui/char_avatar.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/face_shelf.h"
#include "app/ui/icons.h"
#include "app/ui/plain_text.h"
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace {

constexpr double kFace = 40, kFaceBox = 42, kDot = 9, kMark = 13, kTagSize = 11.5;
constexpr double kTextGap = 12, kButtonGap = 6, kMoreSide = 36, kPadY = 5;
const QString kMore = QStringLiteral("더 보기");

QFont nameFont() {
  return ui::roundFont(textstyle::nameStrong);
}
QFont subFont() {
  return ui::roundFont(textstyle::caption);
}

paper::ButtonLook lookOf(const QString& label, bool primary) {
  paper::ButtonLook look;
  look.label = label;
  look.primary = primary;
  look.small = true;
  return look;
}

}  // namespace

// A session status other than online overrides the user's own; an online one defers to it.
Status friends_screen::shownStatus(Status sessionStatus, const User& user) {
  return sessionStatus == Status::online ? user.status : sessionStatus;
}

// A user named abc who is online gives "@abc · 접속 중"; without a username the separator is dropped
// too.
QString friends_screen::PersonLine::sub() const {
  QString s = user.username.isEmpty() ? QString() : QStringLiteral("@") + user.username;
  if (user.online.value_or(false))
    s += s.isEmpty() ? QStringLiteral("접속 중") : QStringLiteral(" · 접속 중");
  return s;
}

// Empty for online, which the painting takes as no tag to draw.
QString friends_screen::PersonLine::tagText() const {
  return status == Status::online ? QString() : models::statusName(status);
}

friends_screen::PersonLine friends_screen::personLine(const User& user, Status sessionStatus) {
  PersonLine l;
  l.user = user;
  l.status = shownStatus(sessionStatus, user);
  // With presence unknown the badge keeps its default. Otherwise an online status gives a dot, lit
  // when the user is connected, and any other status gives a mark whatever the presence.
  if (user.online.has_value()) {
    l.badge = l.status == Status::online ? PersonLine::Badge::dot : PersonLine::Badge::mark;
    l.dotLit = l.badge == PersonLine::Badge::dot && *user.online;
  }
  return l;
}

// ---- PeopleList ----

PeopleList::PeopleList(Kind kind, People people, StatusOf statusOf, QWidget* parent)
    : PaintedRows(Qt::Vertical, parent),
      _kind(kind),
      _people(std::move(people)),
      _statusOf(std::move(statusOf)),
      _faces(new FaceShelf(kFace, this)),
      _emoji(emoji_pictures::Maker::shared()) {
  // Each button has a label, whether it is primary, and whether it is held, that is, disabled
  // while the list is busy. The friends' button is not held, so it keeps working then.
  switch (kind) {
    case Kind::incoming:
      _buttons = {{QStringLiteral("수락"), true, true}, {QStringLiteral("거절"), false, true}};
      break;
    case Kind::friends:
      _buttons = {{kMore, false, false}};
      break;
    case Kind::outgoing:
      _buttons = {{QStringLiteral("취소"), false, true}};
      break;
  }
  setCell(kLine, kGap);
  Hooks hooks;
  hooks.key = [this](int i) { return _key(i); };
  hooks.paint = [this](QPainter& p, int i, const QRect& r, const State& st) { _paint(p, i, r, st); };
  hooks.hits = [this](int, const QSize& size) {
    QList<Hit> hits;
    const QList<QRectF> rects = _buttonRects(size);
    for (int b = 0; b < _buttons.size(); ++b)
      hits.append(Hit{rects[b], _buttons[b].label, !(_busy && _buttons[b].holds)});
    return hits;
  };
  hooks.tapped = [this](int i, const QString& hit) {
    const User* person = _person(i);
    if (!person || hit.isEmpty() || !onButton) return;
    // The person and the callback are copied first, since the handler may change the people or
    // replace onButton while it runs.
    const User user = *person;
    const auto fn = onButton;
    fn(user, hit);
  };
  // The friends' button is drawn as an icon without its label, so the tip is where its words
  // appear.
  hooks.tip = [](int, const QString& hit) { return hit == kMore ? kMore : QString(); };
  setHooks(std::move(hooks));
  connect(_faces, &FaceShelf::arrived, this, [this] { update(); });
  // The lines whose emoji came have keys of their own now.
  connect(_emoji.get(), &emoji_pictures::Maker::arrived, this, [this] { update(); });
}

// The order holds indices into the people list, one per row: with {4, 0}, row 0 shows person 4 and
// row 1 shows person 0.
void PeopleList::setOrder(QList<int> order) {
  _all = false;
  _order = std::move(order);
  setCount(int(_order.size()));
  // The lines whose person changed are painted again; the rest keep their pictures.
  update();
}

void PeopleList::showAll() {
  _all = true;
  _order = {};
  // The count is taken now, so people added later get no row until this is called again.
  setCount(int(_people().size()));
  update();
}

const User* PeopleList::_person(int i) const {
  if (i < 0 || i >= count()) return nullptr;
  const QList<User>& people = _people();
  const qsizetype at = _all ? i : _order.at(i);
  // The people may have shrunk since the count was set, so a row can be left without a person;
  // callers must take null. The pointer leads into the people list and should not be kept across a
  // change to it.
  return at < people.size() ? &people.at(at) : nullptr;
}

friends_screen::PersonLine PeopleList::line(int i) const {
  const User* person = _person(i);
  return person ? friends_screen::personLine(*person, _statusOf(person->id)) : friends_screen::PersonLine{};
}

QList<friends_screen::PersonLine> PeopleList::lines() const {
  QList<friends_screen::PersonLine> out;
  out.reserve(count());
  for (int i = 0; i < count(); ++i)
    out.append(line(i));
  return out;
}

// Answers the row, not the index in the people list, or -1 when no row shows the user.
int PeopleList::indexOf(qint64 userId) const {
  const QList<User>& people = _people();
  for (int i = 0; i < count(); ++i) {
    const qsizetype at = _all ? i : _order.at(i);
    if (at < people.size() && people.at(at).id == userId) return i;
  }
  return -1;
}

void PeopleList::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  // The flag is part of each row's key, so the update is enough to redraw the held buttons.
  update();
}

QStringList PeopleList::buttons() const {
  QStringList out;
  for (const Button& b : _buttons)
    out << b.label;
  return out;
}

QRect PeopleList::buttonRect(qint64 userId, const QString& label) const {
  return hitRect(indexOf(userId), label);
}

// False also for a label this kind of list doesn't have.
bool PeopleList::buttonEnabled(const QString& label) const {
  for (const Button& b : _buttons)
    if (b.label == label) return !(_busy && b.holds);
  return false;
}

QList<QRectF> PeopleList::_buttonRects(const QSize& size) const {
  QList<QRectF> out;
  double right = size.width();
  QList<QRectF> reversed;
  // Placed from the right edge leftwards, then prepended so that rects[b] belongs to _buttons[b].
  // In a width of 300, two buttons 50 wide take 250 to 300 and 194 to 244.
  for (int b = int(_buttons.size()) - 1; b >= 0; --b) {
    const QSizeF s = _kind == Kind::friends
                         ? QSizeF(kMoreSide, kMoreSide)
                         : QSizeF(paper::buttonSize(lookOf(_buttons[b].label, _buttons[b].primary)));
    reversed.prepend(QRectF(right - s.width(), (size.height() - s.height()) / 2, s.width(), s.height()));
    right -= s.width() + kButtonGap;
  }
  out = reversed;
  return out;
}

// What lies between the face and the first button. For friends at width 300 the button starts at
// 264, so the text ends at 252 and, starting at 54, has 198.
double PeopleList::_textRoom(const QSize& size) const {
  const QList<QRectF> rects = _buttonRects(size);
  const double right = rects.isEmpty() ? size.width() : rects.first().left() - kTextGap;
  return std::max(0.0, right - (kFaceBox + kTextGap));
}

QString PeopleList::shownName(int i) const {
  if (!_person(i)) return {};
  return _nameText(line(i), width()).shown();
}

// Names and user names may be of emoji: they are laid out with placeholders and drawn from pictures, so
// that a line costs what one of letters does.
emoji_pictures::Text PeopleList::_nameText(const friends_screen::PersonLine& l, int width) const {
  const double room = _textRoom(QSize(width, kLine));
  const double tagW = StatusTag::paintedWidth(l.status, kTagSize);
  emoji_pictures::Text t(plain_text::oneLine(l.name()), nameFont(), pal::ink);
  // The tag's width comes off the room first, so a long name gives way instead of pushing the tag
  // towards the buttons.
  t.layOut(std::max(0.0, room - tagW), true);
  return t;
}

emoji_pictures::Text PeopleList::_subText(const friends_screen::PersonLine& l, int width) const {
  emoji_pictures::Text t(plain_text::oneLine(l.sub()), subFont(), pal::muted);
  t.layOut(_textRoom(QSize(width, kLine)), true);
  return t;
}

// Whatever changes a row's picture must be in here, or an old picture could stay: a new thing
// drawn in _paint needs its part in the key. The separators keep neighbouring fields apart, so id
// 1 with name "23" differs from id 12 with name "3". The F or d tells whether the face has come.
QString PeopleList::_key(int i) const {
  if (!_person(i)) return {};
  const friends_screen::PersonLine l = line(i);
  return QString::number(l.user.id) + u'\x1f' + l.user.username + u'\x1f' + l.user.nickname + u'\x1f' +
         QString::number(l.user.charVersion) + u'\x1f' + kinds::wire(l.status) + u'\x1f' +
         QString::number(int(l.badge)) + QString::number(int(l.dotLit)) +
         QString::number(int(l.user.online.value_or(false))) + QString::number(int(_busy)) +
         (_faces->has(l.user.id, l.user.charVersion) ? u'F' : u'd') + u'\x1f' +
         QString::number(emoji_pictures::Text(l.name(), nameFont(), pal::ink).made(devicePixelRatioF())) +
         u'\x1f' +
         QString::number(emoji_pictures::Text(l.sub(), subFont(), pal::muted).made(devicePixelRatioF()));
}

void PeopleList::_paint(QPainter& p, int i, const QRect& rect, const State& st) {
  if (!_person(i)) return;
  const friends_screen::PersonLine l = line(i);
  const double h = rect.height();

  // The face with its badge at the lower right; the badge may stand a little outside the face.
  const QRectF box(0, (h - kFaceBox) / 2, kFaceBox, kFaceBox);
  CharAvatar::paintFitted(p, _faces->face(l.user.id, l.user.charVersion),
                          QRectF(box.topLeft(), QSizeF(kFace, kFace)));
  if (l.badge == friends_screen::PersonLine::Badge::dot) {
    // 9 + 4 gives 13, the mark's side, so dot and mark share a centre 6.5 in from the box's
    // corner.
    const double s = kDot + 4;
    StatusDot::paint(p, QPointF(box.right() - s / 2, box.bottom() - s / 2), kDot, l.dotLit);
  } else if (l.badge == friends_screen::PersonLine::Badge::mark) {
    StatusMark::paint(p, QRectF(box.right() - kMark, box.bottom() - kMark, kMark, kMark), l.status);
  }

  // The buttons at the end.
  const QList<QRectF> rects = _buttonRects(rect.size());
  for (int b = 0; b < _buttons.size(); ++b) {
    const Button& button = _buttons[b];
    const bool down = st.down == button.label;
    // Friends get a bare icon: in the 36 square the hover circle is 32 across and the icon 20.
    // Pressed is twice as dark as hovered and wins over it.
    if (_kind == Kind::friends) {
      const bool over = st.over == button.label;
      if (over || down) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal::a(pal::ink, down ? 0.1 : 0.05));
        p.drawEllipse(rects[b].adjusted(2, 2, -2, -2));
      }
      icons::paint(p, Icon::moreHoriz, rects[b].adjusted(8, 8, -8, -8), pal::c(pal::ink));
      continue;
    }
    paper::ButtonLook look = lookOf(button.label, button.primary);
    // The same condition as in the hits hook, so a button looks disabled exactly when its hit is.
    look.enabled = !(_busy && button.holds);
    look.sink = down ? 1 : 0;
    paper::paintButton(p, rects[b], look);
  }

  // The name with the status tag after it, and the "@" line under them.
  const double x = kFaceBox + kTextGap;
  const QFontMetricsF nm(nameFont());
  const emoji_pictures::Text name = _nameText(l, rect.width()), sub = _subText(l, rect.width());
  // As the line's column lays them out: the name at the top, the "@" line centred in what is left.
  const double nameH = std::ceil(nm.height());
  // With h 50 and a name height of 20, the second line starts at 5 + 20 + 1 = 26 and has 50 - 5 -
  // 26 = 19 to be centred in.
  const double top = kPadY, subTop = top + nameH + 1, subH = std::max(0.0, h - kPadY - subTop);
  const double nameW = name.width();
  name.paint(p, QPointF(x, top + (nameH - name.height()) / 2));
  if (!l.tagText().isEmpty()) StatusTag::paint(p, x + nameW, top + nameH / 2, l.status, kTagSize);
  sub.paint(p, QPointF(x, subTop + (subH - sub.height()) / 2));
}
