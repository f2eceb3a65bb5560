/*
 * Holds the rows of a chat conversation and shows them in a scrolling list that keeps the reader's
 * place as rows come, go or grow. Built rows are remembered per conversation, so opening one again
 * need not build them anew. MessageModel matches new rows to old by id, caches heights for one
 * width, and fetches faces, item pictures and emoji on demand; an arrival touches the rows
 * concerned. MessageList wraps each change of the model so that the view either stays at the end
 * or keeps its top row still. afterUpdate is to be called after the change, as it relies on the
 * position noted there.
 */
#include "app/ui/message_list.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/core/launch.h"
#include "app/core/resets.h"
#include "app/ui/char_avatar.h"
#include "app/ui/emoji_pictures.h"
#include "app/ui/picture_worker.h"
#include "app/ui/tokens.h"
#include "app/ui/widgets.h"

namespace chat_screen {

// One cache for all conversations. An entry without bytes records that the item has no picture; an
// absent entry means it has not been loaded.
ItemImages& chatItemImages() {
  static ItemImages images;
  return images;
}

namespace {

// The rows together with what they were built from, so a later request can be checked against it.
struct Kept {
  RowsSource source;
  QList<MessageRow> rows;
};

// Most recently shown first.
QList<Kept>& kept() {
  static QList<Kept> entries;
  return entries;
}

// Registers the clearing while the program's statics are set up. The lambda reaches both caches
// through functions, so it does not depend on the order in which statics are made.
const bool kReset = resets::add([] {
  chatItemImages().clear();
  kept().clear();
});

// A shared list is the same without a look inside; one apart is compared only when the lengths agree.
bool sameMessages(const QList<ChatMsg>& a, const QList<ChatMsg>& b) {
  return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

bool sameSource(const RowsSource& a, const RowsSource& b) {
  // The cheap comparisons come first; messages and items are looked at only when the rest agrees.
  return a.key == b.key && a.zone == b.zone && a.looks == b.looks && sameMessages(a.messages, b.messages) &&
         a.items == b.items;
}

}  // namespace

// Returns the remembered rows when the source is unchanged, and calls make otherwise. There is at
// most one entry per key, because an outdated one is removed before its successor goes in.
QList<MessageRow> builtRows(const RowsSource& source, const std::function<QList<MessageRow>()>& make) {
  QList<Kept>& entries = kept();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (entries.at(i).source.key != source.key) continue;
    if (sameSource(entries.at(i).source, source)) {
      // Moved to the front, so the trimming below drops the conversation shown longest ago.
      entries.move(i, 0);
      return entries.first().rows;
    }
    entries.removeAt(i);  // the conversation changed: its old rows go
    break;
  }
  entries.prepend(Kept{source, make()});
  while (entries.size() > kKeptConversations)
    entries.removeLast();
  return entries.first().rows;
}

}  // namespace chat_screen

namespace {

// With the version in the key, as in "12:3", a changed face is fetched afresh and does not show
// the old one.
QString faceKey(qint64 uid, qint64 version) {
  return QString::number(uid) + u':' + QString::number(version);
}

// Decides whether a row is measured and painted again. A field that is drawn but not compared here
// would change in the model without showing, so keep this in step with what the delegate paints.
bool sameShown(const MessageRow& a, const MessageRow& b) {
  return a.row.first == b.row.first && a.row.last == b.row.last && a.mine == b.mine &&
         a.charVersion == b.charVersion && a.name == b.name && a.unread == b.unread && a.status == b.status &&
         a.inRoom == b.inRoom && a.row.msg == b.row.msg &&
         // A day line shows its date alone.
         a.row.date.has_value() == b.row.date.has_value() &&
         (!a.row.date || a.row.date->date() == b.row.date->date()) &&
         (a.row.item.has_value() == b.row.item.has_value()) &&
         (!a.row.item || (a.row.item->image == b.row.item->image && a.row.item->text == b.row.item->text &&
                          a.row.item->kind == b.row.item->kind && a.row.item->dur == b.row.item->dur));
}

}  // namespace

// ---- MessageModel ----

MessageModel::MessageModel(QObject* parent)
    : QAbstractListModel(parent), _emoji(emoji_pictures::Maker::shared()) {
  connect(_emoji.get(), &emoji_pictures::Maker::arrived, this,
          [this](const QSet<QString>& graphemes) { _emojiArrived(graphemes); });
}

int MessageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

// A row holding none of the three, or another role, answers with an empty value.
QVariant MessageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _rows.size()) return {};
  const MessageRow& r = _rows.at(index.row());
  if (role == Qt::DisplayRole) {
    if (r.row.msg) return r.row.msg->text;
    if (r.row.item) return r.row.item->text;
    if (r.row.date) return chat_screen::dayLineText(r.row.date->date());
  }
  if (role == Qt::UserRole) return r.row.id();
  return {};
}

// Drops the index and leaves the rebuilding to indexOfId, so several changes in a row cost one
// build at most.
void MessageModel::_reindex() {
  _ids.clear();
  _idsBuilt = false;
}

// Builds the id index on first need. An unknown id gives -1.
int MessageModel::indexOfId(const QString& id) const {
  if (!_idsBuilt) {
    _ids.reserve(_rows.size());
    for (int i = 0; i < _rows.size(); ++i)
      _ids.insert(_rows.at(i).row.id(), i);
    _idsBuilt = true;
  }
  return _ids.value(id, -1);
}

void MessageModel::setRows(QList<MessageRow> rows) {
  if (_rows.isEmpty()) {
    // A list opened: the rows are taken as they are, shared with whoever built them.
    if (rows.isEmpty()) return;
    beginInsertRows({}, 0, int(rows.size() - 1));
    _rows = std::move(rows);
    // -1 marks a height not yet measured.
    _heights = QList<int>(_rows.size(), -1);
    // The index is dropped before the insert is announced as done, since a view may look up ids in
    // answer to it.
    _reindex();
    endInsertRows();
    return;
  }
  replaceRows(0, int(_rows.size()), std::move(rows));
}

// Replaces the half-open range from first to last with as few row moves as a common head and tail
// allow. Old A B C D and new A X C D give head 1 and tail 2: B is removed, X inserted in its
// place, and the others stay.
void MessageModel::replaceRows(int first, int last, QList<MessageRow> rows) {
  const qsizetype n = last - first, m = rows.size();
  qsizetype head = 0;
  while (head < n && head < m && _rows.at(first + head).row.id() == rows.at(head).row.id())
    ++head;
  // Limited to what the head left over, so that no row is counted in both. Old A and new A B give
  // head 1 and a limit of 0.
  qsizetype tail = 0;
  while (tail < n - head && tail < m - head &&
         _rows.at(last - 1 - tail).row.id() == rows.at(m - 1 - tail).row.id())
    ++tail;

  // A row that stays takes what it is made of now; it is measured and painted again only when what it
  // shows changed.
  QList<int> touched;
  // The comparison must come before the move, which overwrites the old row.
  const auto keep = [&](qsizetype at, MessageRow& row) {
    if (!sameShown(_rows.at(at), row)) {
      touched.append(int(at));
      _heights[at] = -1;
    }
    _rows[at] = std::move(row);
  };
  for (qsizetype i = 0; i < head; ++i)
    keep(first + i, rows[i]);

  const qsizetype oldMid = n - head - tail, newMid = m - head - tail;
  const int at = int(first + head);
  if (oldMid > 0) {
    // Ids are gathered before the rows go, and only if there is an index to take them from.
    QStringList gone;
    if (_idsBuilt)
      for (qsizetype i = at; i < at + oldMid; ++i)
        gone.append(_rows.at(i).row.id());
    // Qt wants the last row inclusive, hence the - 1.
    beginRemoveRows({}, at, int(at + oldMid - 1));
    _rows.remove(at, oldMid);
    _heights.remove(at, oldMid);
    // After the rows have moved but before the end is announced, so listeners find ids at their
    // new places.
    _reindexSplice(at, gone, 0);
    endRemoveRows();
  }
  if (newMid > 0) {
    beginInsertRows({}, at, int(at + newMid - 1));
    // Blank rows are put in with one insertion and then filled, so the rows behind are shifted
    // once.
    _rows.insert(at, newMid, MessageRow{});
    _heights.insert(at, newMid, -1);
    for (qsizetype i = 0; i < newMid; ++i)
      _rows[at + i] = std::move(rows[head + i]);
    _reindexSplice(at, {}, int(newMid));
    endInsertRows();
  }
  // The tail's rows now end at first + m, whatever was removed or inserted before them, so they
  // are addressed by their new numbers.
  for (qsizetype k = 0; k < tail; ++k)
    keep(first + m - 1 - k, rows[m - 1 - k]);
  // Sent last, when rows, heights and numbers are final.
  for (int i : touched)
    emit dataChanged(index(i), index(i));
}

// For one row in place. The id index is left alone, so the new row must carry the same id as the
// old.
void MessageModel::setRow(int i, MessageRow row) {
  const bool shows = !sameShown(_rows.at(i), row);
  _rows[i] = std::move(row);
  if (!shows) return;
  _heights[i] = -1;
  emit dataChanged(index(i), index(i));
}

// Expects _rows to be changed already: at is where the change happened and added is how many rows
// now stand there.
void MessageModel::_reindexSplice(int at, const QStringList& removedIds, int added) {
  if (!_idsBuilt) return;
  // Rows behind the change. Two messages appended leave 0 to renumber; 30 older ones put before
  // 100 leave 100 of 130, more than half, and the index is dropped.
  const qsizetype moved = _rows.size() - (at + added);
  // Renumbering most of the list costs what building the index does: built when next asked instead.
  if (moved > _rows.size() / 2) {
    _reindex();
    return;
  }
  for (const QString& id : removedIds)
    _ids.remove(id);
  if (added != removedIds.size())
    for (qsizetype i = at + added; i < _rows.size(); ++i)
      _ids.insert(_rows.at(i).row.id(), int(i));
  for (int i = at; i < at + added; ++i)
    _ids.insert(_rows.at(i).row.id(), i);
}

// A playback change touches the voice rows; their keys carry the playing state, so they tell what
// is new.
void MessageModel::setHooks(MessageListHooks hooks) {
  _hooks = std::move(hooks);
  if (_hooks.voice.changes) {
    _hooks.voice.changes(this, [this] {
      _touchWhere([](const MessageRow& r) { return r.row.item && r.row.item->kind == ItemKind::voice; });
    });
  }
}

// Announces the rows without voiding their heights, so it suits changes that alter the picture and
// not the size.
void MessageModel::_touchWhere(const std::function<bool(const MessageRow&)>& test) {
  for (int i = 0; i < _rows.size(); ++i)
    if (test(_rows.at(i))) emit dataChanged(index(i), index(i));
}

// Also true when the doll was stored in place of a face that could not be read: it means the
// question is settled.
bool MessageModel::hasFace(qint64 uid, qint64 version) const {
  return _faces.contains(faceKey(uid, version));
}

// Answers at once, with the doll while the face is on its way. It is called on const paths, so the
// fetch it starts goes through const_cast.
QImage MessageModel::face(qint64 uid, qint64 version) const {
  const QString key = faceKey(uid, version);
  if (auto it = _faces.constFind(key); it != _faces.constEnd()) return *it;
  // A version of 0 or less is not fetched and keeps the doll. Noting the key before the call means
  // repeated paintings do not ask again.
  if (_hooks.avatar && version > 0 && !_facesAsked.contains(key)) {
    _facesAsked.insert(key);
    QFuture<QByteArray> png = _hooks.avatar(uid, version);
    auto* self = const_cast<MessageModel*>(this);
    // The callbacks hold a raw pointer, so they must check this before touching the model.
    std::weak_ptr<int> life = _life;
    // Answered through the application: a model gone before the picture is no context (its life says so).
    png.then(QCoreApplication::instance(),
             [self, life, key, uid](const QByteArray& bytes) {
               if (!life.expired()) launch(self->_readFace(key, uid, bytes), QStringLiteral("[chat] face"));
             })
        .onFailed(QCoreApplication::instance(), [self, life, key] {
          if (!life.expired()) self->_faces.insert(key, widgets::defaultCharImage());
        });
  }
  static const QImage doll = widgets::defaultCharImage();
  return doll;
}

// Empty both while loading and when there is no picture; rowKey looks into the cache itself to
// tell the two apart.
std::optional<QByteArray> MessageModel::itemImage(const QString& id) const {
  const auto& cache = chat_screen::chatItemImages();
  if (auto it = cache.constFind(id); it != cache.constEnd()) return *it;
  if (_hooks.itemImage && !_imagesAsked.contains(id)) {
    _imagesAsked.insert(id);
    launch(const_cast<MessageModel*>(this)->_loadImage(id), QStringLiteral("[chat] item picture"));
  }
  return std::nullopt;
}

namespace {

// Owner-less: the picture goes to the cache every conversation shares, even when this list closed meanwhile.
QCoro::Task<> cacheItemImage(decltype(MessageListHooks::itemImage) hook, QString id) {
  // The hook and the id are parameters by value and so live in the coroutine's own frame, whatever
  // becomes of the model.
  std::optional<QByteArray> bytes;
  try {
    bytes = co_await hook(id);
  } catch (...) {
    bytes.reset();  // unreadable: remembered as a picture that is not there
  }
  auto& cache = chat_screen::chatItemImages();
  // Emptied whole when past the bound. Pictures still needed are asked for again as their rows are
  // painted.
  if (cache.size() > chat_screen::kMaxImages) cache.clear();
  // Empty bytes are stored as no picture, the same as a failed load.
  cache.insert(id, bytes && !bytes->isEmpty() ? bytes : std::nullopt);
}

}  // namespace

QCoro::Task<> MessageModel::_loadImage(QString id) {
  co_await alive(this, cacheItemImage(_hooks.itemImage, id));
  // Released once answered, so an item whose picture was later cleared from the shared cache can
  // be loaded again.
  _imagesAsked.remove(id);
  // Only rows that still show this item take the picture.
  _touchWhere([&id](const MessageRow& r) { return r.row.item && r.row.item->id == id; });
}

QCoro::Task<> MessageModel::_readFace(QString key, qint64 uid, QByteArray bytes) {
  // On the kit's worker, as the avatars are: the doll stands until it is read, and for good if refused.
  QImage image;
  // Empty bytes skip the worker and fall through to the doll.
  if (!bytes.isEmpty())
    image = (co_await alive(this, picture_worker::read(bytes, bounds::kFace, QSize(320, 320)))).image;
  _faces.insert(key, image.isNull() ? widgets::defaultCharImage() : image);
  // Touches this person's rows whatever version they show.
  _touchWhere([uid](const MessageRow& r) { return r.row.from() == uid; });
}

// Gives the picture for a width, or a null image while it is fetched or read. The first call
// starts the fetch, its arrival touches the row, the next painting starts the reading, and that
// touches the row again.
QImage MessageModel::decoded(const QString& id, int width) const {
  const QString key = id + u'@' + QString::number(width);
  if (auto it = _decoded.constFind(key); it != _decoded.constEnd()) return *it;
  const std::optional<QByteArray> bytes = itemImage(id);
  // itemImage has to be called first, as it is what starts the fetch; the second test keeps one
  // reading per key.
  if (!bytes || _decoding.contains(key)) return {};
  _decoding.insert(key);
  launch(const_cast<MessageModel*>(this)->_decode(id, width, *bytes), QStringLiteral("[chat] item picture"));
  return {};
}

QCoro::Task<> MessageModel::_decode(QString id, int width, QByteArray bytes) {
  // Read on the kit's worker at three times the shown width, never at full size; a picture past the bound
  // stays a placeholder.
  const QSize shown(3 * std::max(1, width), bounds::kConversationPicture.side);
  const picture_read::Read read =
      co_await alive(this, picture_worker::read(bytes, bounds::kConversationPicture, shown));
  const QString key = id + u'@' + QString::number(width);
  _decoding.remove(key);
  // Both are cleared together, since rowKey takes an id in _decodedIds to mean that a read picture
  // is at hand.
  if (_decoded.size() > 2 * chat_screen::kMaxImages) {
    _decoded.clear();
    _decodedIds.clear();
  }
  // A null result is stored too, so a picture that was refused is not read again at each painting.
  _decoded.insert(key, read.image);
  _decodedIds.insert(id);
  _touchWhere([&id](const MessageRow& r) { return r.row.item && r.row.item->id == id; });
}

VoicePlayback MessageModel::playback() const {
  return _hooks.voice.playback ? _hooks.voice.playback() : VoicePlayback{};
}

// Uses the measured height if there is one for this very width, and otherwise a guess that leaves
// the cache as it was.
int MessageModel::estimate(int i, int width) const {
  if (width == _heightsWidth && _heights.at(i) >= 0) return _heights.at(i);
  return MessageDelegate::estimate(_rows.at(i), width, _zone);
}

// Heights are kept for one width at a time; asking with another voids them all.
int MessageModel::height(int i, int width) const {
  if (width != _heightsWidth) {
    _heightsWidth = width;
    _heights.fill(-1);
  }
  int& h = _heights[i];
  if (h < 0) {
    const MessageGeometry g = MessageDelegate::geometry(_rows.at(i), width, _zone);
    h = g.height;
    // A row laid out while some emoji widths were unknown is noted, to be measured again when they
    // come.
    if (!g.emojiWaits.isEmpty()) waitForEmoji(i, g.emojiWaits);
  }
  return h;
}

// Filed under the row's id, since its number shifts as rows come and go.
void MessageModel::waitForEmoji(int i, const QStringList& graphemes) const {
  QSet<QString>& waits = _emojiWaits[_rows.at(i).row.id()];
  for (const QString& g : graphemes)
    waits.insert(g);
}

// Gathers the waiting rows first and signals afterwards: a listener may measure at once, and that
// adds to _emojiWaits. A row leaves the list at its first arrival; measuring it again files
// whatever is still lacking.
void MessageModel::_emojiArrived(const QSet<QString>& graphemes) {
  QStringList touched;
  for (auto it = _emojiWaits.begin(); it != _emojiWaits.end();) {
    if (it.value().intersects(graphemes)) {
      touched.append(it.key());
      it = _emojiWaits.erase(it);
    } else {
      ++it;
    }
  }
  bool any = false;
  for (const QString& id : touched) {
    const int i = indexOfId(id);
    // The row may have been removed while its emoji were on their way.
    if (i < 0) continue;
    any = true;
    // Measured and painted anew: the text may now stand on its emoji's own widths, and a new key keeps
    // the picture painted without them from being shown again.
    ++_emojiTurns[id];
    _heights[i] = -1;
    emit dataChanged(index(i), index(i));
  }
  // Sent once after the whole batch, so the list restores its place a single time.
  if (any) emit emojiCame();
}

// Describes the row's look as a string. Whatever is painted and can change must be in it, or a
// picture kept under the old key would be shown.
QString MessageModel::rowKey(int i) const {
  const MessageRow& r = _rows.at(i);
  QString key = r.row.id();
  // Four flags as digits, first, last, mine and inRoom: "1011" is the first of a run, not its
  // last, mine and in the room.
  key += u'|' + QString::number(int(r.row.first)) + QString::number(int(r.row.last)) +
         QString::number(int(r.mine)) + QString::number(int(r.inRoom)) + u'|' + QString::number(r.unread) +
         u'|' + QString::number(int(r.status)) + u'|' + r.name + u'|' + QString::number(r.charVersion) + u'|';
  // The face counts for the first row of another person's run; F once it is settled, d while the
  // doll stands in.
  if (!r.mine && r.row.first) key += hasFace(r.row.from(), r.charVersion) ? u'F' : u'd';
  if (!_emojiTurns.isEmpty())
    if (const auto turn = _emojiTurns.constFind(r.row.id()); turn != _emojiTurns.constEnd())
      key += QString::number(*turn) + u'|';
  // A message's text never changes under its id; an item's picture does.
  if (r.row.msg) key += r.row.msg->err.isEmpty() ? u'm' : u'e';
  if (r.row.item) {
    const StoredItem& it = *r.row.item;
    key += kinds::wire(it.kind) + u'|' + it.image;
    if (!it.image.isEmpty() && it.kind != ItemKind::voice) {
      const auto& cache = chat_screen::chatItemImages();
      auto c = cache.constFind(it.id);
      // "|?" is not loaded yet, "|p" has bytes and "|-" has none; a d follows once the picture has
      // been read at some width.
      key +=
          c == cache.constEnd() ? QStringLiteral("|?") : (*c ? QStringLiteral("|p") : QStringLiteral("|-"));
      if (_decodedIds.contains(it.id)) key += u'd';
    }
    if (it.kind == ItemKind::voice) key += u'|' + voice_ui::stateOf(it, playback()).key();
  }
  return key;
}

// ---- MessageList ----

namespace {

const QString kPill = QStringLiteral("새 메시지 ↓");

QFont pillFont() {
  return ui::roundFont(textstyle::bodyStrong);
}

}  // namespace

MessageList::MessageList(QWidget* parent)
    : QWidget(parent),
      _model(new MessageModel(this)),
      _view(new RowListView(this)),
      _delegate(new MessageDelegate(_model, this)),
      _empty(new EmptyNote(QString(), this)),
      _pillButton(new QWidget(this)),
      _scroll(this, 0, [this] { _stepScroll(); }) {
  _view->setModel(_model);
  _view->setItemDelegate(_delegate);
  // Rows far from sight stand at a guessed height until they come near: opening a long conversation
  // lays out only what shows.
  _view->setEstimate([this](int row, int width) { return _model->estimate(row, width); });
  _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // rows keep one width
  _view->setFocusPolicy(Qt::NoFocus);
  _view->verticalScrollBar()->setSingleStep(24);
  _view->viewport()->setAutoFillBackground(false);
  _view->setAutoFillBackground(false);
  _view->setAttribute(Qt::WA_TranslucentBackground);
  // Taps on messages are picked up from the viewport in eventFilter.
  _view->viewport()->installEventFilter(this);
  _empty->hide();
  _pillButton->setCursor(Qt::PointingHandCursor);
  _pillButton->hide();
  _pillButton->installEventFilter(this);
  connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _scrolled(); });
  // A bubble laid out again on its emoji's widths may grow: the reader keeps the place as with any change.
  connect(_model, &MessageModel::emojiCame, this, [this] { change([](MessageModel&) {}); });
  // Follows the end when the content grows below a reader who is there. While an animated scroll
  // runs, _stepScroll does this itself.
  connect(_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    if (_sticky && !_scroll.running())
      _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->maximum());
  });
}

void MessageList::setHooks(MessageListHooks hooks) {
  _model->setHooks(std::move(hooks));
}

// A text replaces the list with the note; an empty one brings the list back.
void MessageList::setEmptyText(const QString& text) {
  _empty->setText(text);
  _empty->setVisible(!text.isEmpty());
  _view->setVisible(text.isEmpty());
  _place();
}

QString MessageList::emptyText() const {
  return _empty->isVisible() ? _empty->text() : QString();
}

int MessageList::fromBottom() const {
  const QScrollBar* bar = _view->verticalScrollBar();
  return bar->maximum() - bar->value();
}

// Looser than _sticky, which asks for the exact end: being within kNearBottom is enough to be
// taken along to a new message.
bool MessageList::atBottom() const {
  return fromBottom() < kNearBottom;
}

void MessageList::setRows(QList<MessageRow> rows) {
  change([&rows](MessageModel& model) { model.setRows(std::move(rows)); });
}

// Changes to the rows go through here so that the view does not jump. It notes where the reader
// is, runs fn, lays out, and then goes to the end or puts the former top row back at its old
// offset.
void MessageList::change(const std::function<void(MessageModel&)>& fn) {
  QScrollBar* bar = _view->verticalScrollBar();
  // Noted before the rows change, for afterUpdate, which could not tell it afterwards.
  _nearBefore = atBottom();
  _sticky = _sticky || fromBottom() == 0;
  // Keep the row at the top of the view where it stands.
  QString anchorId;
  int anchorY = 0;
  if (!_sticky && _model->rowCount() > 0) {
    const QModelIndex top = _view->indexAt(QPoint(4, 1));
    if (top.isValid()) {
      anchorId = _model->at(top.row()).row.id();
      anchorY = _view->visualRect(top).top();
    }
  }
  fn(*_model);
  // A hidden list lays out once it is shown, at its real width: measuring now would measure twice.
  if (!_view->isVisible()) return;
  // The view keeps its top row in place as rows grow; that is no scroll of the reader's.
  const bool sticky = _sticky;
  // Laying out moves the scroll bar, and _scrolled would then reset _sticky; hence it is saved
  // around the call.
  _view->layoutNow();
  _sticky = sticky;
  if (_sticky) {
    if (!_scroll.running()) bar->setValue(bar->maximum());
  } else if (!anchorId.isEmpty()) {
    const int i = _model->indexOfId(anchorId);
    // If the row stood at -10 and now stands at 90 because 100 px came in above, the bar moves on
    // by 100. A top row that was itself removed leaves the bar alone.
    if (i >= 0) bar->setValue(bar->value() + _view->visualRect(_model->index(i)).top() - anchorY);
  }
}

// Takes the reader to a new message or shows the pill. While _seenCount is negative nothing counts
// as new, so the first filling neither scrolls nor shows it.
void MessageList::afterUpdate(int messageCount, const QString& newestId, bool newestMine) {
  if (_seenCount >= 0 && newestId != _seenLastId && messageCount > 0) {
    // Near the bottom as the reader left it, before the new rows came in below.
    if (newestMine || _nearBefore)
      toBottom();
    else if (!_pill)
      _setPill(true);
  }
  _seenCount = messageCount;
  _seenLastId = newestId;
}

void MessageList::toBottom(bool animated) {
  QScrollBar* bar = _view->verticalScrollBar();
  // Nothing to scroll yet: staying sticky brings the view to the end once the range grows.
  if (bar->maximum() <= 0) {
    _sticky = true;
    return;
  }
  _sticky = true;
  if (!animated) {
    bar->setValue(bar->maximum());
    return;
  }
  // The animation runs from 0 to 1 as a share of the way, because the end may still move.
  _scrollFrom = bar->value();
  _scroll.set(0);
  _scroll.to(1, kToBottomMs, Ease::outCubic);
}

void MessageList::_stepScroll() {
  // The end is read at every step: rows may still come while the list moves.
  QScrollBar* bar = _view->verticalScrollBar();
  // From 400 to an end of 1000, halfway gives 700; should the end grow to 1100 meanwhile, the same
  // half gives 750.
  bar->setValue(int(std::lround(_scrollFrom + (bar->maximum() - _scrollFrom) * _scroll.value())));
}

void MessageList::_scrolled() {
  // Scrolling away from the exact end lets go of it. An animated scroll passes through positions
  // above the end, so it must not count.
  if (!_scroll.running()) _sticky = atBottom() && fromBottom() == 0;
  if (_pill && atBottom()) _setPill(false);
}

// Returns early when nothing changes, so pillChanged is sent for real changes alone.
void MessageList::_setPill(bool on) {
  if (_pill == on) return;
  _pill = on;
  _pillButton->setVisible(on);
  _place();
  update();
  emit pillChanged(on);
}

// Centred, 14 px of room on either side of the text, 10 px above the lower edge: in a list 300
// high its top is at 258.
QRect MessageList::pillRect() const {
  const QFontMetrics fm(pillFont());
  const int w = fm.horizontalAdvance(kPill) + 28, h = 32;
  return QRect((width() - w) / 2, height() - 10 - h, w, h);
}

void MessageList::_place() {
  _view->setGeometry(rect());
  _empty->setGeometry(rect().adjusted(24, 0, -24, 0));
  _pillButton->setGeometry(pillRect());
  // Raised last, so that it lies above the view that fills the same area.
  _pillButton->raise();
}

void MessageList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Asked before _place, which resizes the view and with it the scroll range.
  const bool bottom = atBottom();
  _place();
  if (bottom || _sticky) _view->verticalScrollBar()->setValue(_view->verticalScrollBar()->maximum());
}

// Nothing of its own is drawn; the view, the note and the pill paint themselves.
void MessageList::paintEvent(QPaintEvent*) {}

// Serves two widgets: the pill, a bare QWidget painted and clicked from here, and the view's
// viewport, whose left-button releases become taps. What is not used goes on as usual.
bool MessageList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _pillButton) {
    if (event->type() == QEvent::Paint) {
      QPainter p(_pillButton);
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF r = QRectF(_pillButton->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
      p.setPen(Qt::NoPen);
      p.setBrush(pal::c(pal::ink));
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
      p.setFont(pillFont());
      p.setPen(pal::c(pal::white));
      p.drawText(r, Qt::AlignCenter, kPill);
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      _setPill(false);
      toBottom();
      return true;
    }
    // Taken here so that the press goes no further than the pill.
    if (event->type() == QEvent::MouseButtonPress) return true;
  }
  if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::LeftButton && _tap(e->position().toPoint())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Returns whether the tap hit something. The geometry is worked out again at the row's present
// width, so the hit areas match what is drawn.
bool MessageList::_tap(const QPoint& pos) {
  const QModelIndex index = _view->indexAt(pos);
  if (!index.isValid()) return false;
  const MessageRow& row = _model->at(index.row());
  const QRect r = _view->visualRect(index);
  const MessageGeometry g = MessageDelegate::geometry(row, r.width(), _model->zone());
  const QPointF at = QPointF(pos - r.topLeft());
  const MessageListHooks& hooks = _model->hooks();
  // The failed mark is small, so 4 px around it count as well. The tap is used up even when no
  // retry hook is set.
  if (row.row.msg && row.status == MsgStatus::failed && g.mark.adjusted(-4, -4, 4, 4).contains(at)) {
    if (hooks.retry) hooks.retry(*row.row.msg);
    return true;
  }
  if (row.row.item && g.bubble.contains(at)) {
    // Copied, since a hook may change the rows while row still refers into the model.
    const StoredItem item = *row.row.item;
    // On a voice bubble the button plays and the rest opens the item, like other bubbles. A hit on
    // the button without a play hook does nothing.
    if (item.kind == ItemKind::voice && voice_ui::hitsButton(g.voiceRow(), true, at)) {
      if (hooks.voice.play) launch(hooks.voice.play(item), QStringLiteral("[chat] voice"));
    } else if (hooks.openItem) {
      hooks.openItem(item);
    }
    return true;
  }
  return false;
}
