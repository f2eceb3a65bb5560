/*
 * Keeps the list of conversations and paints its rows. ChatListModel holds the order in `_keys`
 * and the finished rows in `_made`; at() makes a missing row on demand, so a long list costs only
 * the rows that are asked for. ChatListDelegate paints a row and describes its look in rowKey,
 * which has to change whenever the picture would. Faces arrive later: painting calls face(), which
 * asks once and returns a doll, and `_readFace` stores the picture and announces the rows that
 * show it. ChatListView joins the two and reports a click by the conversation's key.
 */
#include "app/ui/chat_list_rows.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/core/bidi.h"
#include "app/core/launch.h"
#include "app/ui/char_avatar.h"
#include "app/ui/emoji_pictures_text.h"
#include "app/ui/icons.h"
#include "app/ui/picture_worker.h"
#include "app/ui/plain_text.h"
#include "app/ui/status_ui.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

// Builds the row's second line. In a room, "안녕" from 하늘 becomes "하늘: 안녕"; a message of mine
// carries no name, and with an error it becomes "못 보냄 · 안녕". Without any message a room shows an
// invitation and a conversation of two shows nothing.
QString chat_list_screen::preview(const std::optional<ChatMsg>& last, bool room, qint64 me,
                                  const std::function<QString(qint64)>& nameOf) {
  if (!last) return room ? QStringLiteral("대화를 시작해 보세요") : QString();
  // Only what one line can show is taken, however long the message is.
  QString text = plain_text::cut(last->text, plain_text::kLineChars);
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  const bool mine = last->from == me;
  if (room && !mine && nameOf)
    text = bidi::name(nameOf(last->from)) + QStringLiteral(": ") + bidi::isolate(text);
  if (mine && !last->err.isEmpty()) text = QStringLiteral("못 보냄 · ") + text;
  return plain_text::oneLine(text);
}

QString chat_list_screen::unreadText(qint64 unread) {
  return widgets::badgeText(unread, 999);
}

// ---- ChatListModel ----

namespace {

// User 42 with charVersion 3 gives "42:3". A new version is a new key, so the changed face is
// asked for anew and the old picture isn't found for it.
QString faceKey(const User& u) {
  return QString::number(u.id) + u':' + QString::number(u.charVersion);
}

// Tells whether a row needs repainting. Members are compared by id and charVersion, so a member's
// new name alone makes no difference; the sizes are compared first, which keeps the loop's index
// within both lists.
bool sameItem(const ChatListItem& a, const ChatListItem& b) {
  if (a.key != b.key || a.title != b.title || a.count != b.count || a.preview != b.preview ||
      a.hasLast != b.hasLast || a.time != b.time || a.unread != b.unread || a.statuses != b.statuses ||
      a.members.size() != b.members.size())
    return false;
  for (int i = 0; i < a.members.size(); ++i)
    if (faceKey(a.members[i]) != faceKey(b.members[i])) return false;
  return true;
}

}  // namespace

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {}

int ChatListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  if (role == Qt::DisplayRole) return at(index.row()).title;
  // The key is available without making the row, unlike the title above.
  if (role == Qt::UserRole) return _keys.at(index.row());
  return {};
}

namespace {

// A row shows one line of a title, however long the room's name is.
ChatListItem shown(ChatListItem it) {
  it.title = plain_text::oneLine(it.title);
  return it;
}

}  // namespace

void ChatListModel::setItems(QList<ChatListItem> items) {
  QStringList keys;
  keys.reserve(items.size());
  for (ChatListItem& it : items) {
    it = shown(std::move(it));
    keys << it.key;
  }
  // All rows are supplied here, so a maker left over from setKeys must not fill in for them.
  _make = nullptr;
  if (keys != _keys) {
    // The order follows the latest activity: a move is a fresh list.
    beginResetModel();
    _keys = std::move(keys);
    _made.clear();
    for (ChatListItem& it : items)
      _made.insert_or_assign(it.key, std::move(it));
    endResetModel();
    return;
  }
  for (int i = 0; i < items.size(); ++i) {
    const auto old = _made.find(items[i].key);
    // The comparison has to come before the next line, which moves the new item into the map over
    // the old one.
    const bool same = old != _made.end() && sameItem(items[i], old->second);
    _made.insert_or_assign(items[i].key, std::move(items[i]));
    if (!same) emit dataChanged(index(i), index(i));
  }
}

// Takes the order only and leaves the rows to `make`, called from at() when a row is first needed.
// Rows made earlier are dropped even when the order is the same, since their contents may be out
// of date.
void ChatListModel::setKeys(QStringList keys, Maker make) {
  _make = std::move(make);
  if (keys != _keys) {
    beginResetModel();
    _keys = std::move(keys);
    _made.clear();
    endResetModel();
    return;
  }
  // Rows whose look did not change keep their kept pictures: the delegate tells them by their keys.
  _made.clear();
  if (!_keys.isEmpty()) emit dataChanged(index(0), index(count() - 1));
}

int ChatListModel::indexOf(const QString& key) const {
  return int(_keys.indexOf(key));
}

// Puts one conversation at row `to`, as a new row or by a move. Its finished item is dropped
// first, so that at() makes it again from current data.
void ChatListModel::place(const QString& key, int to) {
  _made.erase(key);
  const int from = indexOf(key);
  if (from < 0) {
    // An insertion may go one past the last row, a move further down may not: the limits are
    // count() here and count() - 1 there.
    to = std::clamp(to, 0, count());
    beginInsertRows({}, to, to);
    _keys.insert(to, key);
    endInsertRows();
    return;
  }
  to = std::clamp(to, 0, count() - 1);
  if (to != from) {
    // Qt wants the row before which the item lands, counted before the move. Going down from 1 to
    // 3 that is 4; going up from 3 to 1 it is 1.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    _keys.move(from, to);
    endMoveRows();
  }
  // Sent after a move too, because a move alone doesn't tell the view that the contents have
  // changed.
  emit dataChanged(index(to), index(to));
}

bool ChatListModel::remove(const QString& key) {
  const int i = indexOf(key);
  if (i < 0) return false;
  beginRemoveRows({}, i, i);
  _keys.removeAt(i);
  _made.erase(key);
  endRemoveRows();
  return true;
}

// Returns the finished row, making it on first use. The reference points into `_made`, so don't
// hold it across place, remove, setKeys or setItems, which erase or replace entries. Without a
// maker the row has nothing but its key.
const ChatListItem& ChatListModel::at(int i) const {
  const QString& key = _keys.at(i);
  auto it = _made.find(key);
  if (it == _made.end()) {
    ChatListItem made;
    if (_make) made = shown(_make(key));
    // The key of the list wins over whatever the maker wrote, so the row and its place in `_keys`
    // stay matched.
    made.key = key;
    it = _made.emplace(key, std::move(made)).first;
  }
  return it->second;
}

// Goes through at() for each row and so makes those that were not needed yet.
QList<ChatListItem> ChatListModel::items() const {
  QList<ChatListItem> out;
  out.reserve(count());
  for (int i = 0; i < count(); ++i)
    out.append(at(i));
  return out;
}

void ChatListModel::setAvatarSource(std::function<QFuture<QByteArray>(qint64, qint64)> source) {
  _avatar = std::move(source);
}

bool ChatListModel::hasFace(const User& user) const {
  return _faces.contains(faceKey(user));
}

// Called while painting, so it doesn't wait: it returns the stored face or the doll. A user with
// charVersion 0 is not asked for.
QImage ChatListModel::face(const User& user) const {
  const QString key = faceKey(user);
  if (auto it = _faces.constFind(key); it != _faces.constEnd()) return *it;
  if (_avatar && user.charVersion > 0 && !_asked.contains(key)) {
    // Marked before the answer is there, or each repaint in the meantime would ask again. The mark
    // stays after a failure, when the doll is stored as the face.
    _asked.insert(key);
    auto* self = const_cast<ChatListModel*>(this);
    // `self` is a bare pointer, so both callbacks test this handle before they touch it.
    std::weak_ptr<int> life = _life;
    const qint64 uid = user.id;
    // Answered through the application: a model gone before the picture is no context (its life says so).
    _avatar(user.id, user.charVersion)
        .then(QCoreApplication::instance(),
              [self, life, key, uid](const QByteArray& bytes) {
                if (!life.expired())
                  launch(self->_readFace(key, uid, bytes), QStringLiteral("[ui] 대화 얼굴"));
              })
        .onFailed(QCoreApplication::instance(), [self, life, key] {
          if (!life.expired()) self->_faces.insert(key, widgets::defaultCharImage());
        });
  }
  static const QImage doll = widgets::defaultCharImage();
  return doll;
}

// The arguments are taken by value because the coroutine goes on after its caller has returned.
// Empty bytes skip the reading and store the doll.
QCoro::Task<> ChatListModel::_readFace(QString key, qint64 uid, QByteArray bytes) {
  // On the kit's worker at twice the mosaic's size, for screens of two device pixels to one: the doll
  // stands until it is read, and for good when it is refused.
  const QSize shown(2 * ChatListDelegate::kMosaic, 2 * ChatListDelegate::kMosaic);
  QImage image;
  if (!bytes.isEmpty())
    image = (co_await alive(this, picture_worker::read(bytes, bounds::kFace, shown))).image;
  _faces.insert(key, image.isNull() ? widgets::defaultCharImage() : image);
  // Only rows made so far can show the face.
  QList<int> rows;
  for (const auto& [conv, item] : _made)
    if (std::ranges::any_of(item.members, [uid](const User& m) { return m.id == uid; }))
      rows << indexOf(conv);
  // Announced only after the loop over `_made`: a view that answers may call at(), which can
  // insert into the map being walked.
  for (int row : rows)
    if (row >= 0) emit dataChanged(index(row), index(row));
}

// Joins everything the row shows into one string. Key "r5", title "달", 3 members, preview "hi",
// time "12:30" and 2 unread begin as "r5|달|3|hi|112:30|2|", the 1 before the time being hasLast. A
// member adds "|42:3d", and the d turns into F when the face is there, so the row is painted
// again.
QString ChatListModel::rowKey(int i) const {
  const ChatListItem& it = at(i);
  QString key = it.key + u'|' + it.title + u'|' + QString::number(it.count) + u'|' + it.preview + u'|' +
                QString::number(int(it.hasLast)) + it.time + u'|' + QString::number(it.unread) + u'|';
  for (Status st : it.statuses)
    key += kinds::wire(st) + u',';
  for (const User& m : it.members)
    key += u'|' + faceKey(m) + (hasFace(m) ? u'F' : u'd');
  return key;
}

// ---- ChatListDelegate ----

namespace {

constexpr double kPadX = 14;
constexpr double kGap = 12;
// Least face width that carries a status mark: the single face of 42 gets one, the small ones of
// 20 do not.
constexpr double kFaceMarkFrom = 24;

QFont titleFont() {
  return ui::roundFont(15, 800, -0.3);
}
QFont previewFont() {
  return ui::roundFont(13);
}
QRgb previewColour(const ChatListItem& it) {
  return it.hasLast ? pal::muted : pal::lighter;
}

void paintFace(QPainter& p, const ChatListModel& model, const User& user, Status status, const QRectF& box) {
  CharAvatar::paintFitted(p, model.face(user), box);
  if (box.width() >= kFaceMarkFrom && status != Status::online) {
    // For a face of 42 the mark is 12.6 wide, and a quarter of it, 3.15, reaches past the right
    // and the bottom edge.
    const double s = 0.3 * box.width();
    StatusMark::paint(p, QRectF(box.right() - s * 0.75, box.bottom() - s * 0.75, s, s), status);
  }
}

}  // namespace

ChatListDelegate::ChatListDelegate(ChatListModel* model, QObject* parent)
    : RowDelegate(parent), _model(model) {}

QString ChatListDelegate::rowKey(const QModelIndex& index) const {
  // A row whose emoji came since it was painted has a key of its own.
  const ChatListItem& it = _model->at(index.row());
  const double dpr = emoji_pictures::likelyDpr();
  // Fonts and colours are the ones paintRow uses, so the counts describe the same texts that are
  // painted.
  return _model->rowKey(index.row()) + u'|' +
         QString::number(emoji_pictures::Text(it.title, titleFont(), pal::ink).made(dpr)) + u',' +
         QString::number(emoji_pictures::Text(it.preview, previewFont(), previewColour(it)).made(dpr));
}

int ChatListDelegate::rowHeight(const QModelIndex&, int) const {
  return kRowHeight;
}

void ChatListDelegate::paintMosaic(QPainter& p, const QRectF& sq, const ChatListModel& model,
                                   const ChatListItem& item) {
  const QPainterPath face = paper::rounded(sq, 16, 18, 17, 15);
  paper::paintFace(p, face, pal::card, 2, 1.3);
  const QRectF inner = sq.adjusted(3, 3, -3, -3);
  const int n = int(std::min<qsizetype>(item.members.size(), 4));
  // A list of statuses shorter than the members counts the rest as online, which draws no mark.
  auto statusOf = [&item](int i) { return item.statuses.value(i, Status::online); };
  if (n == 0) {
    icons::paint(p, Icon::forum, inner.adjusted(8, 8, -8, -8), pal::c(pal::lighter));
    return;
  }
  if (n == 1) {
    const double s = 42;
    // The mark reaches past the face's corner: drawn outside the paper's clip.
    paintFace(p, model, item.members[0], statusOf(0),
              QRectF(inner.center().x() - s / 2, inner.center().y() - s / 2, s, s));
    return;
  }
  p.save();
  p.setClipPath(face);
  const double s = 20;
  // Three members give (3 + 1) / 2 = 2 rows. The last row holds min(2, 3 - 2) = 1 face, and its
  // left edge is set half a face left of the centre, so it stands in the middle below the other
  // two.
  const int rowsN = (n + 1) / 2;
  const double top = inner.center().y() - rowsN * s / 2;
  for (int i = 0; i < n; ++i) {
    const int r = i / 2;
    const int inRow = std::min(2, n - r * 2);
    const double left = inner.center().x() - inRow * s / 2;
    paintFace(p, model, item.members[i], statusOf(i), QRectF(left + (i % 2) * s, top + r * s, s, s));
  }
  p.restore();
}

// Positions are counted from 0,0 and take only width and height from `rect`, so the painter's
// origin has to be the row's top left corner. The right column is measured first, and the middle
// gets what is left.
void ChatListDelegate::paintRow(QPainter& p, const QModelIndex& index, const QRect& rect,
                                bool hovered) const {
  const ChatListItem& it = _model->at(index.row());
  if (hovered) p.fillRect(rect, pal::a(pal::ink, 0.03));
  const double h = rect.height();
  const QRectF sq(kPadX, (h - kMosaic) / 2, kMosaic, kMosaic);
  paintMosaic(p, sq, *_model, it);
  const double textLeft = sq.right() + kGap + 2;

  // Right column: time over the unread pill.
  const QFont timeFont = ui::roundFont(11);
  const QFont pillFont = ui::roundFont(11, 800);
  const QString pill = chat_list_screen::unreadText(it.unread);
  // At least 20 wide, so that a single digit sits in a round pill: a text of 7 gives 19 and is
  // raised to 20, one of 15 gives 27.
  const double pillW =
      pill.isEmpty() ? 0 : std::max(20.0, QFontMetricsF(pillFont).horizontalAdvance(pill) + 12);
  const double timeW = QFontMetricsF(timeFont).horizontalAdvance(it.time);
  const double rightW = std::ceil(std::max(pillW, timeW));
  const double right = rect.width() - kPadX;
  p.setFont(timeFont);
  p.setPen(pal::c(pal::muted));
  p.drawText(QRectF(right - rightW, h / 2 - 20, rightW, 16), Qt::AlignRight | Qt::AlignVCenter, it.time);
  if (!pill.isEmpty()) {
    const QRectF pr(right - pillW, h / 2 + 2, pillW, 20);
    p.setPen(QPen(pal::c(pal::ink), 1.2));
    p.setBrush(pal::c(pal::accent));
    p.drawRoundedRect(pr.adjusted(0.6, 0.6, -0.6, -0.6), 10, 10);
    p.setFont(pillFont);
    p.setPen(pal::c(pal::white));
    p.drawText(pr, Qt::AlignCenter, pill);
  }

  // Middle: title with the size or the status, and the preview.
  const double middleW = std::max(20.0, right - rightW - 10 - textLeft);
  QString side;
  QFont sideFont = ui::roundFont(13);
  // A room counts as online here, which keeps the mark and the status name away and leaves the
  // place beside the title to its size.
  const Status status = it.room ? Status::online : it.statuses.value(0, Status::online);
  if (it.room) {
    side = QString::number(it.count);
  } else if (status != Status::online) {
    side = models::statusName(status);
    sideFont = ui::roundFont(11.5, 700);
  }
  const QFontMetricsF sfm(sideFont);
  const double sideW =
      side.isEmpty() ? 0 : sfm.horizontalAdvance(side) + (status == Status::online ? 6 : 6 + 14);
  // Names and messages may be of emoji: laid out with placeholders and drawn from pictures made aside, so
  // that a row costs what one of letters does.
  emoji_pictures::Text title(it.title, titleFont(), pal::ink);
  // The side text takes its share first. With 200 for the middle and a status name 40 wide,
  // `sideW` is 40 + 6 + 14 = 60 and the title gets 140; the lower limit of 10 keeps the width
  // positive in a narrow window.
  title.layOut(std::max(10.0, middleW - sideW), true);
  const double titleY = h / 2 - 22;
  title.paint(p, QPointF(textLeft, titleY + (22 - title.height()) / 2));
  double x = textLeft + title.width() + 6;
  if (status != Status::online) {
    StatusMark::paint(p, QRectF(x, titleY + 11 - 6.5, 13, 13), status);
    x += 15;
  }
  if (!side.isEmpty()) {
    p.setFont(sideFont);
    p.setPen(pal::c(pal::muted));
    p.drawText(QRectF(x, titleY, sfm.horizontalAdvance(side) + 2, 22), Qt::AlignLeft | Qt::AlignVCenter,
               side);
  }
  emoji_pictures::Text preview(it.preview, previewFont(), previewColour(it));
  preview.layOut(middleW, true);
  preview.paint(p, QPointF(textLeft, h / 2 + 2 + (20 - preview.height()) / 2));

  // The divider starts after the picture column.
  p.fillRect(QRectF(textLeft, h - 1, rect.width() - textLeft, 1), pal::c(pal::faint));
}

// ---- ChatListView ----

ChatListView::ChatListView(QWidget* parent)
    : QListView(parent), _model(new ChatListModel(this)), _emoji(emoji_pictures::Maker::shared()) {
  setModel(_model);
  setItemDelegate(new ChatListDelegate(_model, this));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  // Lets the view measure one row for all. It holds because rowHeight gives the same height for
  // every index; rows of differing heights would need this off.
  setUniformItemSizes(true);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    // The key is sent rather than the row number, which may belong to another conversation after
    // the next move.
    if (index.isValid()) emit opened(_model->keyAt(index.row()));
  });
  // The rows whose emoji came have keys of their own now.
  connect(_emoji.get(), &emoji_pictures::Maker::arrived, viewport(), [this] { viewport()->update(); });
}

// In the viewport's coordinates and thus dependent on the scroll position; a row outside the list
// gives an empty rectangle.
QRect ChatListView::rowRect(int i) const {
  return visualRect(_model->index(i));
}
