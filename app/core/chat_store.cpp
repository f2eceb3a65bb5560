/*
 * Keeps one user's conversations as line logs in a vault, held in memory per conversation once
 * messages() has read them. New and replaced messages are appended to the log first and enter
 * memory when that succeeds; a log whose line count passes compactAt is then rewritten with its
 * newest messages. The list, id set, line count, log mark and torn flag of a conversation describe
 * the same log, so they have to change together. The outbox is written as one whole file, either
 * at once or after a delay on the worker, with a generation number ordering the writes.
 */
#include "app/core/chat_store.h"

#include <QHashFunctions>
#include <algorithm>
#include <stdexcept>

#include "app/core/chat_log.h"
#include "app/core/chat_store_appender.h"
#include "app/core/models.h"
#include "app/core/random.h"
#include "app/core/text_bound.h"
#include "app/core/worker.h"

using models::asFlag;
using models::asInt;
using models::asStr;
using models::field;

// ---- Conv ----

QString Conv::key() const {
  // The room wins when both are set. Conv{42, 0} gives "r42" and Conv{0, 7} gives "d7", which
  // fromKey() reads back.
  return room > 0 ? u'r' + QString::number(room) : u'd' + QString::number(dm);
}

Json Conv::toJson() const {
  Json j = Json::object();
  if (room > 0)
    j["room"] = room;
  else
    j["dm"] = dm;
  return j;
}

// Strict, so that a conversation has one spelling: "r042", "d0" and "r+4" are refused rather than
// read as a second key for the same log.
std::optional<Conv> Conv::fromKey(const QString& key) {
  if (key.size() < 2 || key.size() > 19) return std::nullopt;  // 18 digits at most: see maxId
  const QChar kind = key.at(0);
  if (kind != u'r' && kind != u'd') return std::nullopt;
  if (key.at(1) == u'0') return std::nullopt;
  qint64 id = 0;
  // For "r42", id goes 0, 4, then 4 * 10 + 2 = 42, and the result is Conv{42, 0}.
  for (qsizetype i = 1; i < key.size(); ++i) {
    const char16_t c = key.at(i).unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    id = id * 10 + (c - u'0');  // at most 18 digits: no overflow
  }
  return kind == u'r' ? Conv{id, 0} : Conv{0, id};
}

// An object that names both a room and a dm is refused: key() and toJson() would keep the room and
// silently lose the other.
std::optional<Conv> Conv::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Conv c{asInt(field(value, "room")), asInt(field(value, "dm"))};
  if (c.valid() && (c.room == 0 || c.dm == 0)) return c;
  return std::nullopt;
}

// In a direct chat the sender's dm names the receiver, so on my side the conversation is the one
// with the sender. When user 5 writes to me, user 9, {"dm": 9} becomes Conv{0, 5} with the key
// "d5". My own messages coming back already name the other side and stay as they are.
std::optional<Conv> Conv::fromWire(const Json& value, qint64 from, qint64 me) {
  std::optional<Conv> c = fromJson(value);
  if (!c || c->room > 0) return c;
  if (from != me) {
    c->dm = from;
    // `from` did not pass the check in fromJson(), so the conversation is checked again after
    // taking it.
    if (!c->valid()) return std::nullopt;
  }
  return c;
}

size_t qHash(const Conv& conv, size_t seed) noexcept {
  return qHash(conv.dm, qHash(conv.room, seed));  // seeded parts: see IdBits
}

// ---- ChatMsg ----

ChatMsg ChatMsg::copyWith(const QString& newErr) const {
  ChatMsg m = *this;
  m.err = newErr;
  return m;
}

namespace {

// Cuts the text to ChatMsg::kTextMax code points.
void boundText(QString& text) {
  if (text.size() <= ChatMsg::kTextMax) return;  // never more code points than units
  const QChar* const s = text.constData();
  const qsizetype size = text.size();
  qsizetype i = 0;
  // A surrogate pair counts as one code point and is stepped over whole, so the cut never leaves
  // half of one; a lone surrogate counts as one too.
  for (qsizetype n = 0; n < ChatMsg::kTextMax && i < size; ++n)
    i += s[i].isHighSurrogate() && i + 1 < size && s[i + 1].isLowSurrogate() ? 2 : 1;
  text.truncate(i);
}

// The message as it is stored: see ChatMsg::bounded. Answers whether that changed it.
bool bound(ChatMsg& m) {
  // Change is told by buffer address and size, not by comparing the text. A new buffer with equal
  // text therefore counts as a change, which costs messages() a rewrite of the log.
  const QChar* const text = m.text.constData();
  const qsizetype textSize = m.text.size();
  const QChar* const err = m.err.constData();
  const qsizetype errSize = m.err.size();
  // The length is cut first, so the grapheme pass works on at most kTextMax code points.
  boundText(m.text);
  m.text = text_bound::eachGrapheme(m.text);
  m.err = text_bound::sentence(m.err);
  return m.text.constData() != text || m.text.size() != textSize || m.err.constData() != err ||
         m.err.size() != errSize;
}

}  // namespace

ChatMsg ChatMsg::bounded() const {
  ChatMsg m = *this;
  bound(m);
  return m;
}

// Orders by ts, then by id, so messages with an equal ts still have one fixed order. The sorted
// lists, the merge in _takeIn() and the choice of `last` all rest on this order.
int ChatMsg::cmp(const ChatMsg& a, const ChatMsg& b) {
  if (a.ts != b.ts) return a.ts < b.ts ? -1 : 1;
  return a.id.compare(b.id);
}

Json ChatMsg::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["from"] = from;
  j["text"] = text;
  j["ts"] = ts;
  j["at"] = at;
  if (!err.isEmpty()) j["err"] = err;
  return j;
}

ChatMsg ChatMsg::fromJson(const Json& j) {
  ChatMsg m;
  m.id = asStr(field(j, "id"));
  m.from = asInt(field(j, "from"));
  m.text = asStr(field(j, "text"));
  m.ts = asInt(field(j, "ts"));
  m.at = asInt(field(j, "at"));
  m.err = asStr(field(j, "err"));
  return m;
}

// ---- ConvMeta ----

void ConvMeta::setLast(const ChatMsg& msg) {
  if (msg.text.size() <= kLastChars) {
    last = msg;
    return;
  }
  qsizetype n = kLastChars;
  // The cut must not split a surrogate pair: if kLastChars were 100 and a pair sat at units 99 and
  // 100 counted from 0, 99 units would be kept.
  if (msg.text.at(n - 1).isHighSurrogate()) --n;
  ChatMsg head = msg;
  head.text = msg.text.left(n);  // the whole text stays in the log
  last = std::move(head);
}

void ConvMeta::setLast(const std::optional<ChatMsg>& msg) {
  if (msg)
    setLast(*msg);
  else
    last.reset();
}

// ---- ChatOut, ReadOut ----

Json ChatOut::toJson() const {
  Json j = Json::object();
  j["conv"] = conv.toJson();
  j["ts"] = ts;
  j["text"] = text;
  // An unset `pending` is not the same as an empty list: the field is left out for the first and
  // written as [] for the second, and fromJson() keeps them apart.
  if (pending) j["pending"] = models::idsJson(*pending);
  j["got"] = models::idsJson(got);
  j["acked"] = acked;
  j["tries"] = tries;
  j["lastTry"] = lastTry;
  return j;
}

// The id is the entry's key in the outbox object and not part of its value, so the caller hands it
// in. An unreadable conv becomes a default Conv and the entry is still returned.
ChatOut ChatOut::fromJson(const QString& id, const Json& j) {
  ChatOut o;
  o.id = id;
  o.conv = Conv::fromJson(field(j, "conv")).value_or(Conv{});
  o.ts = asInt(field(j, "ts"));
  o.text = asStr(field(j, "text"));
  const Json& pending = field(j, "pending");
  if (pending.is_array()) o.pending = models::asIntList(pending);
  for (qint64 uid : models::asIntList(field(j, "got")))
    o.got.insert(uid);
  o.acked = asFlag(field(j, "acked"));
  o.tries = asInt(field(j, "tries"));
  o.lastTry = asInt(field(j, "lastTry"));
  return o;
}

Json ReadOut::toJson() const {
  Json j = Json::object();
  j["conv"] = conv.toJson();
  j["upTo"] = upTo;
  j["pending"] = models::idsJson(pending);
  return j;
}

ReadOut ReadOut::fromJson(const Json& j) {
  ReadOut r;
  r.conv = Conv::fromJson(field(j, "conv")).value_or(Conv{});
  r.upTo = asInt(field(j, "upTo"));
  r.pending = models::asIntList(field(j, "pending"));
  return r;
}

// ---- ConvIndex ----

ConvMeta* ConvIndex::find(const QString& key) {
  // The pointer leads into _list, so don't hold it across a put() of a new conversation, which
  // grows the list.
  auto it = _pos.constFind(key);
  return it == _pos.constEnd() ? nullptr : &_list[size_t(*it)];
}

const ConvMeta* ConvIndex::find(const QString& key) const {
  auto it = _pos.constFind(key);
  return it == _pos.constEnd() ? nullptr : &_list[size_t(*it)];
}

ConvMeta& ConvIndex::put(ConvMeta meta) {
  // Taken before `meta` is moved from. A known key is overwritten in place, so the positions in
  // _pos stay right.
  const QString key = meta.key();
  if (ConvMeta* old = find(key)) {
    *old = std::move(meta);
    return *old;
  }
  // The size before push_back is the position the new element gets.
  _pos.insert(key, qsizetype(_list.size()));
  _list.push_back(std::move(meta));
  return _list.back();
}

// ---- ids ----

namespace chat_store {

QString newChatId(SecureRandom& rng) {
  return QStringLiteral("c-") + rng.hex(16);
}

bool isChatId(const QString& text) {
  return isHexId(text, u'c');
}

}  // namespace chat_store

// ---- ChatStore ----

namespace {

// A log is read in pieces of this size: a log of a few huge lines never costs its whole size at once.
constexpr qsizetype kLogPiece = 256 * 1024;

// Compact form on one line. Text that is not valid UTF-8 gets replacement characters, where the
// default handler would throw.
QByteArray dumped(const Json& j) {
  const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

bool isLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool before(const ChatMsg& a, const ChatMsg& b) {
  return ChatMsg::cmp(a, b) < 0;
}

}  // namespace

// Tries the bytes as they are, then once more after a round trip through QString, which turns
// broken UTF-8 into replacement characters. One bad byte thus costs a character and not the whole
// file. When the round trip changes nothing, the encoding was not the cause and a second parse
// would fail as well.
std::optional<Json> chat_store_files::parse(const QByteArray& bytes) {
  Json j = json::parse(bytes);
  if (!j.is_discarded()) return j;
  const QByteArray mended = QString::fromUtf8(bytes).toUtf8();
  if (mended == bytes) return std::nullopt;
  j = json::parse(mended);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Packs the 32 hex digits after "c-" into two 64-bit halves, so an id set holds 16 bytes an id
// instead of a string. The id must have passed isChatId(): neither length nor digits are checked
// here.
ChatStore::IdBits ChatStore::_bits(const QString& id) {
  const auto half = [&](qsizetype from) {
    quint64 v = 0;
    for (qsizetype i = from; i < from + 16; ++i) {
      const char16_t c = id.at(i).unicode();
      // Letters are taken as lower case. "7c" gives 7, then 7 << 4 | 12 = 124.
      v = v << 4 | quint64(c <= u'9' ? c - u'0' : c - u'a' + 10);
    }
    return v;
  };
  return {half(2), half(18)};
}

QByteArray ChatMsg::line() const {
  QByteArray out;
  chat_log::write(out, *this);
  return out;
}

ChatStore::ChatStore(VaultPtr folder, qint64 uid) : ChatStore(std::move(folder), uid, Limits()) {}

// With no timers nothing can be put off, so saveOutboxLater() writes at once.
ChatStore::ChatStore(VaultPtr folder, qint64 uid, Limits limits)
    : ChatStore(std::move(folder), uid, limits, nullptr) {}

// Slice sizes below 1 are raised to 1. The outbox writer is shared because a job on the worker
// holds it too and may outlast the store.
ChatStore::ChatStore(VaultPtr folder, qint64 uid, Limits limits, Timers* timers)
    : keep(limits.keep),
      compactAt(limits.compactAt),
      indexDelayMs(limits.indexDelayMs),
      sliceConvs(std::max<qsizetype>(1, limits.sliceConvs)),
      sliceMsgs(std::max<qsizetype>(1, limits.sliceMsgs)),
      _vault(std::move(folder)),
      _uid(uid),
      _timers(timers),
      _appender(std::make_shared<Appender>(_vault)),
      _indexWriter(std::make_shared<WholeWriter>(_vault, chat_store_files::kIndex)),
      _outboxWriter(std::make_shared<WholeWriter>(_vault, chat_store_files::kOutbox)),
      _worker(std::make_unique<Worker>()) {}

// Runs in the destructor's body, while the worker, the timers and the writers still exist.
ChatStore::~ChatStore() {
  flush();
}

// An absent or unreadable outbox leaves both maps as they were. An entry with a bad id or a value
// that is no object is skipped alone, and what was read before an exception stays.
void ChatStore::_loadOutbox() {
  const std::optional<QByteArray> bytes = _vault->readBytes(chat_store_files::kOutbox);
  if (!bytes) return;
  const std::optional<Json> j = chat_store_files::parse(*bytes);
  if (!j || !j->is_object()) return;
  try {
    const Json& c = field(*j, "chats");
    if (c.is_object()) {
      for (const auto& [key, value] : c.items()) {
        const QString id = QString::fromStdString(key);
        if (value.is_object() && chat_store::isChatId(id)) chats[id] = ChatOut::fromJson(id, value);
      }
    }
    const Json& r = field(*j, "reads");
    if (r.is_object()) {
      for (const auto& [key, value] : r.items())
        if (value.is_object()) reads[QString::fromStdString(key)] = ReadOut::fromJson(value);
    }
  } catch (const std::exception&) {
  }
}

// Reads the log on first use and answers from memory afterwards, also when the read failed and the
// list is empty. An invalid key gets a shared empty list and no state, so callers that go on to
// _msgs.at() have to check the key first.
const QList<ChatMsg>& ChatStore::messages(const QString& key) {
  static const QList<ChatMsg> kNone;
  if (auto it = _msgs.find(key); it != _msgs.end()) return it->second;
  if (!Conv::fromKey(key)) return kNone;

  QList<ChatMsg> list;
  QSet<IdBits> ids;
  qsizetype lines = 0;
  // A line cut or dropped as it was read, or a message bounded only now: the log holds more than the
  // store keeps, and is written again as memory holds it.
  bool beyond = false;
  // The mark's tail: the last line that is not empty, with the line ends after it.
  qint64 tailBytes = 0;
  quint64 tailHash = chat_log::kHashStart;
  chat_log::Lines reader([&](const chat_log::Line& line) {
    const qint64 endBytes = line.end.size();
    if (line.form != chat_log::Line::Form::whole || !line.text.isEmpty()) {
      const bool whole = line.form == chat_log::Line::Form::whole;
      // For "abc\n\n" the first line sets 3 + 1 = 4 and the empty one adds 1, so the tail is 5
      // bytes. A line that was cut or dropped makes it -1, unknown, until the next whole line
      // starts a new tail.
      tailBytes = whole ? line.text.size() + endBytes : -1;
      if (whole) tailHash = chat_log::hash(line.text.begin(), line.text.end());
    } else if (tailBytes >= 0) {
      tailBytes += endBytes;
    }
    if (tailBytes > LogMark::kTailMax) tailBytes = -1;
    if (tailBytes >= 0) tailHash = chat_log::hash(line.end.begin(), line.end.end(), tailHash);

    if (line.form == chat_log::Line::Form::dropped) {
      ++lines;  // counted as a broken line is
      beyond = true;
      return;
    }
    // Blank lines, such as those _rewrite() pads with, stay out of the count that leads to
    // compaction. Lines that fail to parse below are in it, so they bring on the rewrite that
    // removes them.
    if (std::all_of(line.text.begin(), line.text.end(), isLineSpace)) return;
    ++lines;
    beyond = beyond || line.form == chat_log::Line::Form::cut;
    std::optional<ChatMsg> read = chat_log::read(line.text.begin(), line.text.end());
    if (!read || !chat_store::isChatId(read->id)) return;
    ChatMsg& m = *read;
    // bound() stands first because `||` stops at the first true: the other way round, messages
    // after the first `beyond` would stay unbounded.
    beyond = bound(m) || beyond;  // a line written before messages were bounded
    const qsizetype had = ids.size();
    ids.insert(_bits(m.id));
    if (ids.size() == had) {
      // The later line wins; an id seen twice is a replacement, rare enough to look for.
      auto seen = std::find_if(list.rbegin(), list.rend(), [&](const ChatMsg& x) { return x.id == m.id; });
      *seen = std::move(m);
    } else {
      list.append(std::move(m));
    }
  });
  const bool read = _vault->readPieces(_convName(key), kLogPiece, [&](QByteArrayView piece) {
    // Lines are rarely shorter, and a log rarely holds more than compaction leaves.
    if (list.isEmpty()) {
      // A full first piece of 256 KiB gives 262144 / 128 = 2048 messages, unless compactAt + 1 is
      // lower.
      const qsizetype guess = std::min<qsizetype>(piece.size() / 128, compactAt + 1);
      list.reserve(guess);
      ids.reserve(guess);
    }
    reader.add(piece);
    return true;
  });
  if (read) {
    reader.finish();
    // A process killed in the middle of an append leaves the last line without its end; the next
    // append must not be glued to it.
    if (reader.torn()) _torn.insert(key);
    LogMark& mark = _logMarks[key];
    mark.bytes = reader.bytes();
    mark.tailBytes = tailBytes;
    mark.tailHash = tailBytes >= 0 ? tailHash : 0;
  } else {
    // The read may have failed halfway, so what was gathered is dropped. `beyond` is cleared
    // because a rewrite now would replace the log with less than it holds.
    list.clear();
    ids.clear();
    lines = 0;
    beyond = false;
    if (auto known = _logMarks.find(key); known != _logMarks.end() && known->second.bytes > 0)
      known->second.bytes = -1;  // there but unreadable
  }
  // The log is in order of arrival, and a late message or a replacement stands further down than
  // its ts says.
  if (!std::is_sorted(list.begin(), list.end(), before)) std::stable_sort(list.begin(), list.end(), before);
  _idSets.insert_or_assign(key, std::move(ids));
  _lineCounts.insert(key, lines);
  // Stored before the rewrite, which takes the list from _msgs.
  const QList<ChatMsg>& held = _msgs.emplace(key, std::move(list)).first->second;
  // Lines on their way to the log are not in memory yet: a rewrite now would lose them.
  if (beyond && !_aside.contains(key)) _rewrite(key, 0);
  return held;
}

// A newline in front closes a torn last line, so that only the torn one is lost. It becomes part
// of `lines`, since the log mark has to grow by exactly the bytes written.
bool ChatStore::_append(const QString& key, QByteArray lines, qsizetype count) {
  if (_torn.contains(key)) lines.prepend('\n');
  return _appended(key, lines, count, _appender->append(_convName(key), lines));
}

// Books the outcome of an append. `lines` must be the bytes as written and `count` the messages in
// them; the lists and id sets are left to the caller.
bool ChatStore::_appended(const QString& key, const QByteArray& lines, qsizetype count, bool ok) {
  LogMark& mark = _logMarks[key];
  if (!ok) {
    // Part of the lines may be there: the size is unknown and the next line starts on its own.
    mark.bytes = -1;
    _torn.insert(key);
    return false;
  }
  _torn.remove(key);
  mark.grow(lines);
  _lineCounts[key] += count;
  return true;
}

// The line goes to the log before memory changes, so after Put::failed the message is still
// unknown and can be given again.
ChatStore::Put ChatStore::put(const Conv& conv, const ChatMsg& given) {
  if (!chat_store::isChatId(given.id) || !conv.valid()) return Put::refused;
  const QString key = conv.key();
  // Loads the conversation, so that its id set and list exist for the lookups below.
  messages(key);
  const IdBits bits = _bits(given.id);
  if (_idSets[key].contains(bits)) return Put::known;
  const ChatMsg msg = given.bounded();
  if (!_append(key, msg.line(), 1)) return Put::failed;

  QList<ChatMsg>& list = _msgs.at(key);
  // Searched from the end, where new messages mostly belong. With ts 10, 20, 30 held, 25 passes
  // 30, stops at 20 and goes in at position 2.
  qsizetype pos = list.size();
  while (pos > 0 && ChatMsg::cmp(list.at(pos - 1), msg) > 0)
    --pos;
  list.insert(pos, msg);
  _idSets[key].insert(bits);

  ConvMeta& m = meta(conv);
  if (!m.last || ChatMsg::cmp(*m.last, msg) <= 0) m.setLast(msg);
  // A late message from before the read marker does not count as unread.
  if (msg.from != _uid && m.readUpTo < msg.ts) m.unread += 1;
  _indexChanged();
  // Comes last, as the rewrite is made from memory and has to include the new message.
  if (_lineCounts.value(key) > compactAt) compact(key);
  return Put::added;
}

// A conversation whose append fails does not stop the others; the error is thrown after all were
// tried. The same batch may then be given again, because what was stored is known by its id.
qsizetype ChatStore::addAll(const QList<std::pair<Conv, ChatMsg>>& msgs) {
  qsizetype added = 0;
  std::optional<QString> failed;
  for (Fresh& f : _byConv(msgs)) {
    if (!_keepNew(f)) continue;
    QByteArray lines;
    lines.reserve(f.msgs.size() * 160);
    for (const ChatMsg& msg : f.msgs)
      chat_log::write(lines, msg);
    if (!_append(f.key, std::move(lines), f.msgs.size())) {
      _giveBack(f);
      failed = _convName(f.key);
      continue;
    }
    added += _takeIn(f);
  }
  if (failed) throw VaultError(*failed, QStringLiteral("the lines did not reach the disk"));
  return added;
}

// Groups the batch by conversation, keeping the order within each, so that a conversation costs
// one append. `slot` holds positions and not pointers, since `out` moves as it grows.
std::vector<ChatStore::Fresh> ChatStore::_byConv(const QList<std::pair<Conv, ChatMsg>>& msgs) {
  std::vector<Fresh> out;
  QHash<Conv, size_t> slot;
  for (const auto& [conv, msg] : msgs) {
    if (!conv.valid() || !chat_store::isChatId(msg.id)) continue;
    auto at = slot.constFind(conv);
    if (at == slot.constEnd()) {
      out.push_back(Fresh{conv, conv.key(), {}});
      at = slot.insert(conv, out.size() - 1);
    }
    out[*at].msgs.append(msg);
  }
  return out;
}

// Leaves in f.msgs only what the store does not hold, bounded. If b is stored, a batch of a, b, a
// keeps the first a.
bool ChatStore::_keepNew(Fresh& f) {
  messages(f.key);
  // Taken into the id set at once, so that a later copy in the batch (or a live one) is known; given
  // back when the disk refuses the lines.
  QSet<IdBits>& ids = _idSets[f.key];
  QList<ChatMsg> fresh;
  for (const ChatMsg& msg : f.msgs) {
    const qsizetype had = ids.size();
    ids.insert(_bits(msg.id));
    if (ids.size() != had) fresh.append(msg.bounded());
  }
  f.msgs = std::move(fresh);
  return !f.msgs.isEmpty();
}

// f.msgs holds just the messages _keepNew() found new, so no id of a stored message is removed.
void ChatStore::_giveBack(const Fresh& f) {
  QSet<IdBits>& ids = _idSets[f.key];
  for (const ChatMsg& msg : f.msgs)
    ids.remove(_bits(msg.id));
}

// Expects the lines in the log and the ids in the set already. Leaves f.msgs moved from, which is
// why `last`, the unread count and the size are taken before the append.
qsizetype ChatStore::_takeIn(Fresh& f) {
  QList<ChatMsg>& fresh = f.msgs;
  if (!std::is_sorted(fresh.begin(), fresh.end(), before))
    std::stable_sort(fresh.begin(), fresh.end(), before);
  ConvMeta& m = meta(f.conv);
  if (!m.last || ChatMsg::cmp(*m.last, fresh.last()) <= 0) m.setLast(fresh.last());
  for (const ChatMsg& msg : fresh)
    if (msg.from != _uid && m.readUpTo < msg.ts) m.unread += 1;
  const qsizetype added = fresh.size();

  QList<ChatMsg>& list = _msgs.at(f.key);
  const qsizetype old = list.size();
  // Both runs are sorted, so a plain append will do unless the first new message belongs before
  // the last old one. Old 10, 30 with new 20, 40 needs the merge, giving 10, 20, 30, 40.
  const bool inOrder = old == 0 || !before(fresh.first(), list.at(old - 1));
  list.append(std::move(fresh));
  if (!inOrder) std::inplace_merge(list.begin(), list.begin() + old, list.end(), before);
  _indexChanged();
  if (_lineCounts.value(f.key) > compactAt) compact(f.key);
  return added;
}

// Appends the new version under the same id; on reading, the later line wins. The list is not
// sorted again, so `given` has to keep the ts of the message it replaces.
bool ChatStore::replace(const QString& key, const ChatMsg& given) {
  if (!Conv::fromKey(key)) return false;
  const ChatMsg msg = given.bounded();
  messages(key);
  QList<ChatMsg>& list = _msgs.at(key);
  auto it = std::find_if(list.begin(), list.end(), [&](const ChatMsg& m) { return m.id == msg.id; });
  if (it == list.end()) return false;
  if (!_append(key, msg.line(), 1)) return false;
  *it = msg;
  // The index holds its own shortened copy of the newest message, which would otherwise keep
  // showing the old version.
  if (ConvMeta* m = index.find(key); m && m->last && m->last->id == msg.id) m->setLast(msg);
  _indexChanged();
  if (_lineCounts.value(key) > compactAt) compact(key);
  return true;
}

std::optional<ChatMsg> ChatStore::find(const QString& key, const QString& id) {
  const QList<ChatMsg>& list = messages(key);
  for (auto it = list.crbegin(); it != list.crend(); ++it)
    if (it->id == id) return *it;
  return std::nullopt;
}

// Creates the entry on first use. The reference leads into the index, so don't keep it while other
// conversations are added.
ConvMeta& ChatStore::meta(const Conv& conv) {
  if (!conv.valid()) throw std::invalid_argument("not a conversation");
  if (ConvMeta* m = index.find(conv.key())) return *m;
  return index.put(ConvMeta(conv));
}

qint64 ChatStore::recountUnread(const QString& key) {
  ConvMeta* m = index.find(key);
  if (!m) return 0;
  qint64 n = 0;
  for (const ChatMsg& msg : messages(key))
    if (msg.from != _uid && msg.ts > m->readUpTo) ++n;
  m->unread = n;
  return n;
}

void ChatStore::compact(const QString& key) {
  // Lines on their way to the log are not in memory yet: a rewrite now would lose them.
  if (!Conv::fromKey(key) || _aside.contains(key)) return;
  // If keep were 1000, 1200 held messages would be written from position 200 on. With 300 held the
  // start is 0, and just the replaced and unreadable lines go.
  const qsizetype held = messages(key).size();
  // When the rewrite fails the old log stays whole and so does memory; the next line past the limit
  // tries again.
  if (!_rewrite(key, std::max<qsizetype>(0, held - keep))) return;
  // The count of unread messages is of those held.
  recountUnread(key);
}

// Writes the messages from position `from` on as the whole new log, and drops the earlier ones
// from memory after the write succeeded. The conversation must be loaded and `from` must not
// exceed its size.
bool ChatStore::_rewrite(const QString& key, qsizetype from) {
  QList<ChatMsg>& list = _msgs.at(key);
  QByteArray text;
  text.reserve((list.size() - from) * 160);
  for (qsizetype i = from; i < list.size(); ++i)
    chat_log::write(text, list.at(i));
  // The index on the disk must not take the new log for the one it recorded, whatever happens before
  // its next write, nor may one on its way there: blank lines, which reading passes over, keep the sizes
  // apart.
  while (_mayRecord(key, text.size()))
    text += '\n';
  if (!_vault->writeBytes(_convName(key), text)) return false;
  list.remove(0, from);
  // Built anew so that the ids of dropped messages go as well.
  QSet<IdBits> ids;
  ids.reserve(list.size());
  for (const ChatMsg& m : list)
    ids.insert(_bits(m.id));
  _idSets.insert_or_assign(key, std::move(ids));
  // Each message now has exactly one line, and the blank padding is not counted.
  _lineCounts.insert(key, list.size());
  _logMarks[key] = LogMark::of(text);
  _torn.remove(key);
  _indexChanged();
  return true;
}

QByteArray ChatStore::_outboxBytes() const {
  Json c = Json::object();
  for (const auto& [id, out] : chats)
    c[id.toStdString()] = out.toJson();
  Json r = Json::object();
  for (const auto& [key, out] : reads)
    r[key.toStdString()] = out.toJson();
  Json j = Json::object();
  j["chats"] = std::move(c);
  j["reads"] = std::move(r);
  return dumped(j);
}

// Writes at once, on the calling thread. The new generation also keeps a late failure of an older
// write on the worker from marking the outbox dirty again. On failure the dirty flag and an armed
// timer stay as they were.
bool ChatStore::saveOutbox() {
  if (!_outboxWriter->write(++_outboxGen, _outboxBytes())) return false;
  _outboxDirty = false;
  _outboxTimer.cancel();
  return true;
}

void ChatStore::saveOutboxLater() {
  if (!_timers) {
    saveOutbox();
    return;
  }
  _outboxDirty = true;
  // An armed timer is not restarted: changes within the delay share one write, and a steady stream
  // of them can't put it off forever.
  if (!_outboxTimer.active()) _outboxTimer = _timers->once(indexDelayMs, [this] { _outboxAside(); });
}

void ChatStore::_outboxAside() {
  if (!_outboxDirty) return;
  const quint64 gen = ++_outboxGen;
  // Cleared before the write is posted, so that a change made while it runs marks the outbox dirty
  // again.
  _outboxDirty = false;
  ++_outboxesOut;
  // The bytes are made here, so the worker never touches the maps, which may change meanwhile.
  // `self` is used only back on the UI thread and after `life` shows that the store still exists.
  _worker->post(
      [gen, bytes = _outboxBytes(), writer = _outboxWriter, life = std::weak_ptr<int>(_life), self = this] {
        const bool ok = writer->write(gen, bytes);
        Worker::toUiThread([life, self, gen, ok] {
          if (life.expired()) return;
          --self->_outboxesOut;
          // Tried again with the next write, unless a newer one went meanwhile.
          if (!ok && gen == self->_outboxGen) self->_outboxDirty = true;
        });
      });
}
