#include "app/core/chat_store.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QHashFunctions>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "app/core/chat_log.h"
#include "app/core/chat_store_appender.h"
#include "app/core/models.h"
#include "app/core/random.h"
#include "app/core/text_bound.h"

using models::asFlag;
using models::asInt;
using models::asStr;
using models::field;

// ---- Conv ----

QString Conv::key() const {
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

std::optional<Conv> Conv::fromKey(const QString& key) {
  if (key.size() < 2 || key.size() > 19) return std::nullopt;  // 18 digits at most: see maxId
  const QChar kind = key.at(0);
  if (kind != u'r' && kind != u'd') return std::nullopt;
  if (key.at(1) == u'0') return std::nullopt;
  qint64 id = 0;
  for (qsizetype i = 1; i < key.size(); ++i) {
    const char16_t c = key.at(i).unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    id = id * 10 + (c - u'0');  // at most 18 digits: no overflow
  }
  return kind == u'r' ? Conv{id, 0} : Conv{0, id};
}

std::optional<Conv> Conv::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Conv c{asInt(field(value, "room")), asInt(field(value, "dm"))};
  if (c.valid() && (c.room == 0 || c.dm == 0)) return c;
  return std::nullopt;
}

std::optional<Conv> Conv::fromWire(const Json& value, qint64 from, qint64 me) {
  std::optional<Conv> c = fromJson(value);
  if (!c || c->room > 0) return c;
  if (from != me) {
    c->dm = from;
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

// QThreadPool hands work to its thread under a lock inside Qt that the thread sanitizer cannot see, so
// the work's captures would read as written by one thread and read by another unordered. This lock,
// held while the work is handed over and taken by the work before it reads them, is one it sees.
std::mutex handOver;

template <class Work>
void startSeen(QThreadPool& pool, Work work) {
  const std::lock_guard hold(handOver);
  pool.start([work = std::move(work)]() mutable {
    { const std::lock_guard seen(handOver); }
    work();
  });
}

// Cuts the text to ChatMsg::kTextMax code points.
void boundText(QString& text) {
  if (text.size() <= ChatMsg::kTextMax) return;  // never more code points than units
  const QChar* const s = text.constData();
  const qsizetype size = text.size();
  qsizetype i = 0;
  for (qsizetype n = 0; n < ChatMsg::kTextMax && i < size; ++n)
    i += s[i].isHighSurrogate() && i + 1 < size && s[i + 1].isLowSurrogate() ? 2 : 1;
  text.truncate(i);
}

// The message as it is stored: see ChatMsg::bounded.
void bound(ChatMsg& m) {
  boundText(m.text);
  m.text = text_bound::eachGrapheme(m.text);
  m.err = text_bound::sentence(m.err);
}

}  // namespace

ChatMsg ChatMsg::bounded() const {
  ChatMsg m = *this;
  bound(m);
  return m;
}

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

namespace {

void putNumber(QByteArray& out, qint64 n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
}

// "r12" or "d40", in quotes.
void putKey(QByteArray& out, const Conv& conv) {
  out += conv.room > 0 ? "\"r" : "\"d";
  putNumber(out, conv.room > 0 ? conv.room : conv.dm);
  out += '"';
}

}  // namespace

void ConvMeta::setLast(const ChatMsg& msg) {
  if (msg.text.size() <= kLastChars) {
    last = msg;
    return;
  }
  qsizetype n = kLastChars;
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

Json ConvMeta::toJson() const {
  Json j = Json::object();
  j["conv"] = conv.toJson();
  if (last) j["last"] = last->toJson();
  if (readUpTo != 0) j["readUpTo"] = readUpTo;
  if (!reads.empty()) {
    Json r = Json::object();
    for (const auto& [uid, mark] : reads)
      r[std::to_string(uid)] = mark;
    j["reads"] = std::move(r);
  }
  if (unread != 0) j["unread"] = unread;
  if (!title.isEmpty()) j["title"] = title;
  return j;
}

void ConvMeta::write(QByteArray& out) const {
  out += conv.room > 0 ? "{\"conv\":{\"room\":" : "{\"conv\":{\"dm\":";
  putNumber(out, conv.room > 0 ? conv.room : conv.dm);
  out += '}';
  if (last) {
    out += ",\"last\":";
    chat_log::write(out, *last);
    out.chop(1);  // its line end
  }
  if (readUpTo != 0) {
    out += ",\"readUpTo\":";
    putNumber(out, readUpTo);
  }
  if (!reads.empty()) {
    out += ",\"reads\":{";
    for (auto it = reads.begin(); it != reads.end(); ++it) {
      out += it == reads.begin() ? "\"" : ",\"";
      putNumber(out, it->first);
      out += "\":";
      putNumber(out, it->second);
    }
    out += '}';
  }
  if (unread != 0) {
    out += ",\"unread\":";
    putNumber(out, unread);
  }
  if (!title.isEmpty()) {
    out += ",\"title\":";
    chat_log::writeText(out, title);
  }
  out += '}';
}

ConvMeta ConvMeta::fromJson(const Json& j) {
  ConvMeta m(Conv::fromJson(field(j, "conv")).value_or(Conv{}));
  const Json& reads = field(j, "reads");
  if (reads.is_object()) {
    for (auto it = reads.begin(); it != reads.end(); ++it)
      m.reads[asInt(Json(it.key()))] = asInt(it.value());
  }
  const Json& last = field(j, "last");
  if (last.is_object()) m.setLast(ChatMsg::fromJson(last).bounded());
  m.readUpTo = asInt(field(j, "readUpTo"));
  m.unread = asInt(field(j, "unread"));
  m.title = models::boundedStr(field(j, "title"), text_bound::kNameGraphemes);
  return m;
}

// ---- ChatOut, ReadOut ----

Json ChatOut::toJson() const {
  Json j = Json::object();
  j["conv"] = conv.toJson();
  j["ts"] = ts;
  j["text"] = text;
  if (pending) j["pending"] = models::idsJson(*pending);
  j["got"] = models::idsJson(got);
  j["acked"] = acked;
  j["tries"] = tries;
  j["lastTry"] = lastTry;
  return j;
}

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
  auto it = _pos.constFind(key);
  return it == _pos.constEnd() ? nullptr : &_list[size_t(*it)];
}

const ConvMeta* ConvIndex::find(const QString& key) const {
  auto it = _pos.constFind(key);
  return it == _pos.constEnd() ? nullptr : &_list[size_t(*it)];
}

ConvMeta& ConvIndex::put(ConvMeta meta) {
  const QString key = meta.key();
  if (ConvMeta* old = find(key)) {
    *old = std::move(meta);
    return *old;
  }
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

const QString kIndex = QStringLiteral("index.json");
const QString kOutbox = QStringLiteral("outbox.json");
const QString kLogExt = QStringLiteral(".jsonl");
// The index's members that record each log's size and its tail; no conversation key can take these
// names.
constexpr const char* kLogsMember = "logs";
constexpr const char* kTailsMember = "tails";
constexpr qsizetype kTailMax = 4096;

bool isLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// Where the tail of these bytes begins; a last line of megabytes is not walked back through.
const char* tailStart(const char* begin, const char* end) {
  const char* const limit = end - begin > kTailMax ? end - kTailMax : begin;
  const char* p = end;
  while (p > limit && isLineEnd(p[-1]))
    --p;
  while (p > limit && !isLineEnd(p[-1]))
    --p;
  return p;
}

// The first line end at or after p, or end. A log's lines end in "\n"; "\r" only where a hand edited it.
const char* nextLineEnd(const char* p, const char* end) {
  const auto* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
  const char* const stop = nl ? nl : end;
  const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
  return cr ? cr : stop;
}

// FNV-1a: stable across runs and builds, which the index needs of it.
quint64 tailHash(const char* begin, const char* end) {
  quint64 h = 0xcbf29ce484222325ULL;
  for (const char* p = begin; p < end; ++p)
    h = (h ^ quint8(*p)) * 0x100000001b3ULL;
  return h;
}

QByteArray dumped(const Json& j) {
  const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

// A file of the store as JSON; a malformed UTF-8 sequence reads as U+FFFD, as in the vault's text reads.
std::optional<Json> parseBytes(const QByteArray& bytes) {
  Json j = json::parse(bytes);
  if (!j.is_discarded()) return j;
  const QByteArray mended = QString::fromUtf8(bytes).toUtf8();
  if (mended == bytes) return std::nullopt;
  j = json::parse(mended);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

bool isLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool before(const ChatMsg& a, const ChatMsg& b) {
  return ChatMsg::cmp(a, b) < 0;
}

}  // namespace

ChatStore::LogMark ChatStore::LogMark::of(const QByteArray& log) {
  LogMark m;
  m.grow(log);
  return m;
}

void ChatStore::LogMark::grow(const QByteArray& lines) {
  // Lines are appended whole after a line end, so their own tail is the log's.
  const char* const end = lines.constData() + lines.size();
  const char* const from = tailStart(lines.constData(), end);
  if (bytes >= 0) bytes += lines.size();
  tailBytes = end - from;
  tailHash = ::tailHash(from, end);
}

bool ChatStore::LogMark::tailKnown() const {
  return tailBytes >= 0 && tailBytes <= kTailMax && tailBytes <= bytes;
}

ChatStore::IdBits ChatStore::_bits(const QString& id) {
  const auto half = [&](qsizetype from) {
    quint64 v = 0;
    for (qsizetype i = from; i < from + 16; ++i) {
      const char16_t c = id.at(i).unicode();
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

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid) {
  return open(vault, uid, Limits());
}

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid, Limits limits) {
  return _opened(vault, uid, limits, nullptr);
}

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid, Timers& timers) {
  return open(vault, uid, timers, Limits());
}

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid, Timers& timers, Limits limits) {
  return _opened(vault, uid, limits, &timers);
}

std::shared_ptr<ChatStore> ChatStore::_opened(const VaultPtr& vault, qint64 uid, Limits limits,
                                              Timers* timers) {
  auto store = std::make_shared<ChatStore>(vault->sub(QStringLiteral("chats"))->sub(QString::number(uid)),
                                           uid, limits, timers);
  store->_checkLogs(store->_loadIndex());
  store->_loadOutbox();
  return store;
}

ChatStore::ChatStore(VaultPtr folder, qint64 uid) : ChatStore(std::move(folder), uid, Limits()) {}

ChatStore::ChatStore(VaultPtr folder, qint64 uid, Limits limits)
    : ChatStore(std::move(folder), uid, limits, nullptr) {}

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
      _worker(std::make_unique<QThreadPool>()),
      _checker(std::make_unique<QThreadPool>()) {
  _worker->setMaxThreadCount(1);
  _checker->setMaxThreadCount(1);
}

ChatStore::~ChatStore() {
  // What the checker has not read yet is read again at the next open: the index still records the marks
  // it was given.
  _closing->store(true);
  flush();
}

std::map<QString, ChatStore::LogMark> ChatStore::_loadIndex() {
  std::map<QString, LogMark> recorded;
  std::map<QString, std::pair<qint64, quint64>> tails;
  const std::optional<QByteArray> bytes = _vault->readBytes(kIndex);
  if (!bytes) return recorded;
  const std::optional<Json> j = parseBytes(*bytes);
  if (!j || !j->is_object()) return recorded;
  try {
    for (const auto& [key, value] : j->items()) {
      if (!value.is_object()) continue;
      if (key == kLogsMember) {
        for (const auto& [log, size] : value.items())
          if (size.is_number_integer()) recorded[QString::fromStdString(log)].bytes = size.get<qint64>();
        continue;
      }
      if (key == kTailsMember) {
        for (const auto& [log, tail] : value.items()) {
          if (!tail.is_array() || tail.size() != 2 || !tail[0].is_number_integer() || !tail[1].is_string())
            continue;
          bool ok = false;
          const quint64 hash = QString::fromStdString(tail[1].get<std::string>()).toULongLong(&ok, 16);
          if (ok) tails[QString::fromStdString(log)] = {tail[0].get<qint64>(), hash};
        }
        continue;
      }
      ConvMeta m = ConvMeta::fromJson(value);
      // The entry's own key plays no part: the conversation names it.
      if (m.conv.valid()) index.put(std::move(m));
    }
  } catch (const std::exception&) {
    // What was read so far stays.
  }
  // A log whose tail the index does not know (one written before tails were kept) is taken as changed.
  for (auto& [log, mark] : recorded) {
    const auto tail = tails.find(log);
    mark.tailBytes = tail == tails.end() ? -1 : tail->second.first;
    mark.tailHash = tail == tails.end() ? 0 : tail->second.second;
  }
  return recorded;
}

void ChatStore::_loadOutbox() {
  const std::optional<QByteArray> bytes = _vault->readBytes(kOutbox);
  if (!bytes) return;
  const std::optional<Json> j = parseBytes(*bytes);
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

// A log that is not the one the index recorded, or that has no entry, took lines the index never saw (a
// process ended before its coalesced write), lost some, or was written from outside: its entry is made
// again from it. Telling costs a status of each log here and a read of its last line on the checker.
void ChatStore::_checkLogs(const std::map<QString, LogMark>& recorded) {
  QStringList stale;
  Marks trusted;
  const QHash<QString, qint64> sizes = _vault->fileSizes();
  for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
    if (!it.key().endsWith(kLogExt)) continue;
    const QString key = it.key().chopped(kLogExt.size());
    if (!Conv::fromKey(key)) continue;
    const auto r = recorded.find(key);
    if (r != recorded.end() && r->second.bytes == it.value() && index.find(key) && r->second.tailKnown()) {
      _logMarks[key] = r->second;
      trusted.emplace_back(key, r->second);
    } else {
      stale << key;
    }
  }
  // A log the index recorded and that is gone leaves an entry that names messages nobody holds.
  for (const auto& [key, mark] : recorded)
    if (!sizes.contains(_convName(key)) && index.find(key)) stale << key;
  _indexedMarks = recorded;
  if (!stale.isEmpty()) {
    std::sort(stale.begin(), stale.end());
    for (const QString& key : stale)
      _rebuild(key);
    saveIndex();
  }
  if (!trusted.empty()) _checkTails(std::move(trusted));
}

bool ChatStore::_sameTail(Vault& vault, const QString& key, const LogMark& mark) {
  if (!mark.tailKnown()) return false;
  const std::optional<QByteArray> tail =
      vault.readRange(_convName(key), mark.bytes - mark.tailBytes, mark.tailBytes);
  return tail && tailHash(tail->constData(), tail->constData() + tail->size()) == mark.tailHash;
}

void ChatStore::_checkTails(Marks trusted) {
  _checking = true;
  auto promise = std::make_shared<QPromise<Marks>>();
  QFuture<Marks> found = promise->future();
  promise->start();
  // An append meanwhile only adds bytes after the tail read, and a compaction renames a new log of
  // another size into place: either renews the log's mark, which then differs from the one checked.
  startSeen(*_checker, [promise, trusted = std::move(trusted), vault = _vault, closing = _closing] {
    Marks changed;
    for (const auto& [key, mark] : trusted) {
      if (closing->load(std::memory_order_relaxed)) break;
      if (!_sameTail(*vault, key, mark)) changed.emplace_back(key, mark);
    }
    promise->addResult(std::move(changed));
    promise->finish();
  });
  std::weak_ptr<int> life = _life;
  found.then(QCoreApplication::instance(), [this, life](const Marks& changed) {
    if (!life.expired()) _tailsChecked(changed);
  });
}

void ChatStore::_tailsChecked(const Marks& changed) {
  _checking = false;
  for (const auto& [key, checked] : changed) {
    const auto now = _logMarks.find(key);
    // A log read or written since holds in memory what it holds on the disk, and its mark was renewed
    // from that: its entry is made again from memory. One untouched is read again, into the list
    // callers may hold.
    if (now != _logMarks.end() && now->second == checked && !_aside.contains(key)) {
      auto held = _msgs.extract(key);
      _idSets.erase(key);
      _lineCounts.remove(key);
      _torn.remove(key);
      messages(key);
      if (held) {
        held.mapped() = std::move(_msgs.at(key));
        _msgs.erase(key);
        _msgs.insert(std::move(held));
      }
    }
    _rebuild(key);
  }
  if (_indexDirty) _writeIndexSoon();
}

void ChatStore::_rebuild(const QString& key) {
  const std::optional<Conv> conv = Conv::fromKey(key);
  if (!conv) return;
  const QList<ChatMsg>& list = messages(key);
  ConvMeta* found = index.find(key);
  if (list.isEmpty() && !found) return;
  ConvMeta& m = found ? *found : index.put(ConvMeta(*conv));
  // The log as it is decides, also when it lost lines: the entry may not name a message it lacks.
  m.setLast(list.isEmpty() ? std::nullopt : std::optional<ChatMsg>(list.last()));
  // Every message of mine raised my read marker to its time when it was stored.
  for (const ChatMsg& msg : list)
    if (msg.from == _uid && msg.ts > m.readUpTo) m.readUpTo = msg.ts;
  recountUnread(key);
  _indexDirty = true;
}

const QList<ChatMsg>& ChatStore::messages(const QString& key) {
  static const QList<ChatMsg> kNone;
  if (auto it = _msgs.find(key); it != _msgs.end()) return it->second;
  if (!Conv::fromKey(key)) return kNone;

  QList<ChatMsg> list;
  QSet<IdBits> ids;
  qsizetype lines = 0;
  if (const std::optional<QByteArray> bytes = _vault->readBytes(_convName(key))) {
    const char* p = bytes->constData();
    const char* const end = p + bytes->size();
    // Lines are rarely shorter, and a log rarely holds more than compaction leaves; a log of a few huge
    // lines must not make room for millions.
    const qsizetype guess = std::min<qsizetype>(bytes->size() / 128, compactAt + 1);
    list.reserve(guess);
    ids.reserve(guess);
    while (p < end) {
      const char* const lineEnd = nextLineEnd(p, end);
      const char* e = lineEnd;
      if (e < end) e += (*e == '\r' && e + 1 < end && e[1] == '\n') ? 2 : 1;
      const char* const lineStart = p;
      p = e;
      if (std::all_of(lineStart, lineEnd, isLineSpace)) continue;
      ++lines;
      std::optional<ChatMsg> read = chat_log::read(lineStart, lineEnd);
      if (!read || !chat_store::isChatId(read->id)) continue;
      ChatMsg& m = *read;
      bound(m);  // a line written before messages were bounded
      const qsizetype had = ids.size();
      ids.insert(_bits(m.id));
      if (ids.size() == had) {
        // The later line wins; an id seen twice is a replacement, rare enough to look for.
        auto seen = std::find_if(list.rbegin(), list.rend(), [&](const ChatMsg& x) { return x.id == m.id; });
        *seen = std::move(m);
      } else {
        list.append(std::move(m));
      }
    }
    // A process killed in the middle of an append leaves the last line without its end; the next
    // append must not be glued to it.
    if (!bytes->isEmpty() && !bytes->endsWith('\n') && !bytes->endsWith('\r')) _torn.insert(key);
    _logMarks[key] = LogMark::of(*bytes);
  } else if (auto known = _logMarks.find(key); known != _logMarks.end() && known->second.bytes > 0) {
    known->second.bytes = -1;  // there but unreadable
  }
  if (!std::is_sorted(list.begin(), list.end(), before)) std::stable_sort(list.begin(), list.end(), before);
  _idSets.insert_or_assign(key, std::move(ids));
  _lineCounts.insert(key, lines);
  return _msgs.emplace(key, std::move(list)).first->second;
}

bool ChatStore::_append(const QString& key, QByteArray lines, qsizetype count) {
  if (_torn.contains(key)) lines.prepend('\n');
  return _appended(key, lines, count, _appender->append(_convName(key), lines));
}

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

ChatStore::Put ChatStore::put(const Conv& conv, const ChatMsg& given) {
  if (!chat_store::isChatId(given.id) || !conv.valid()) return Put::refused;
  const QString key = conv.key();
  messages(key);
  const IdBits bits = _bits(given.id);
  if (_idSets[key].contains(bits)) return Put::known;
  const ChatMsg msg = given.bounded();
  if (!_append(key, msg.line(), 1)) return Put::failed;

  QList<ChatMsg>& list = _msgs.at(key);
  qsizetype pos = list.size();
  while (pos > 0 && ChatMsg::cmp(list.at(pos - 1), msg) > 0)
    --pos;
  list.insert(pos, msg);
  _idSets[key].insert(bits);

  ConvMeta& m = meta(conv);
  if (!m.last || ChatMsg::cmp(*m.last, msg) <= 0) m.setLast(msg);
  if (msg.from != _uid && m.readUpTo < msg.ts) m.unread += 1;
  _indexChanged();
  if (_lineCounts.value(key) > compactAt) compact(key);
  return Put::added;
}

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

void ChatStore::_giveBack(const Fresh& f) {
  QSet<IdBits>& ids = _idSets[f.key];
  for (const ChatMsg& msg : f.msgs)
    ids.remove(_bits(msg.id));
}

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
  const bool inOrder = old == 0 || !before(fresh.first(), list.at(old - 1));
  list.append(std::move(fresh));
  if (!inOrder) std::inplace_merge(list.begin(), list.begin() + old, list.end(), before);
  _indexChanged();
  if (_lineCounts.value(f.key) > compactAt) compact(f.key);
  return added;
}

bool ChatStore::replace(const QString& key, const ChatMsg& given) {
  if (!Conv::fromKey(key)) return false;
  const ChatMsg msg = given.bounded();
  messages(key);
  QList<ChatMsg>& list = _msgs.at(key);
  auto it = std::find_if(list.begin(), list.end(), [&](const ChatMsg& m) { return m.id == msg.id; });
  if (it == list.end()) return false;
  if (!_append(key, msg.line(), 1)) return false;
  *it = msg;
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
  messages(key);
  QList<ChatMsg>& list = _msgs.at(key);
  const qsizetype from = std::max<qsizetype>(0, list.size() - keep);
  QByteArray text;
  for (qsizetype i = from; i < list.size(); ++i)
    text += list.at(i).line();
  // The index on the disk must not take the new log for the one it recorded, whatever happens before
  // its next write, nor may one on its way there: blank lines, which reading passes over, keep the sizes
  // apart.
  while (_mayRecord(key, text.size()))
    text += '\n';
  // When the rewrite fails the old log stays whole and so does memory; the next line past the limit
  // tries again.
  if (!_vault->writeBytes(_convName(key), text)) return;
  list.remove(0, from);
  QSet<IdBits> ids;
  ids.reserve(list.size());
  for (const ChatMsg& m : list)
    ids.insert(_bits(m.id));
  _idSets.insert_or_assign(key, std::move(ids));
  _lineCounts.insert(key, list.size());
  _logMarks[key] = LogMark::of(text);
  _torn.remove(key);
  // The count of unread messages is of those held.
  recountUnread(key);
  _indexChanged();
}

bool ChatStore::_mayRecord(const QString& key, qint64 bytes) const {
  const auto records = [&](const std::map<QString, LogMark>& marks) {
    const auto it = marks.find(key);
    return it != marks.end() && it->second.bytes == bytes;
  };
  if (records(_indexedMarks)) return true;
  for (const auto& [gen, marks] : _outMarks)
    if (records(marks)) return true;
  return false;
}

namespace {

// What the index records of one log, in plain numbers.
struct LogText {
  Conv conv;
  qint64 bytes = 0;
  qint64 tailBytes = 0;
  quint64 tailHash = 0;
};

// The index file's bytes: its entries, then each log's size and tail. No conversation's key can take the
// names of the last two members.
template <class Entries>
QByteArray indexText(const Entries& entries, const std::vector<LogText>& logs) {
  QByteArray out;
  out.reserve(qsizetype(std::size(entries)) * 320 + qsizetype(logs.size()) * 64 + 32);
  out += '{';
  for (const ConvMeta& m : entries) {
    if (out.size() > 1) out += ',';
    putKey(out, m.conv);
    out += ':';
    m.write(out);
  }
  out += out.size() > 1 ? ",\"" : "\"";
  out += kLogsMember;
  out += "\":{";
  for (size_t i = 0; i < logs.size(); ++i) {
    if (i > 0) out += ',';
    putKey(out, logs[i].conv);
    out += ':';
    putNumber(out, logs[i].bytes);
  }
  out += "},\"";
  out += kTailsMember;
  out += "\":{";
  char hex[20];
  for (size_t i = 0; i < logs.size(); ++i) {
    if (i > 0) out += ',';
    putKey(out, logs[i].conv);
    out += ":[";
    putNumber(out, logs[i].tailBytes);
    out += ",\"";
    out.append(hex, std::to_chars(hex, hex + sizeof hex, logs[i].tailHash, 16).ptr - hex);
    out += "\"]";
  }
  out += "}}";
  return out;
}

}  // namespace

QByteArray ChatStore::_indexBytes(const std::map<QString, LogMark>& marks) const {
  std::vector<LogText> logs;
  logs.reserve(marks.size());
  for (const auto& [key, mark] : marks)
    if (const std::optional<Conv> conv = Conv::fromKey(key); conv && mark.bytes >= 0)
      logs.push_back({*conv, mark.bytes, mark.tailBytes, mark.tailHash});
  return indexText(index, logs);
}

bool ChatStore::saveIndex() {
  // An index on its way on the worker must not land over this one.
  _worker->waitForDone();
  const QByteArray bytes = _indexBytes(_logMarks);
  const quint64 gen = ++_indexGen;
  if (!_vault->writeBytes(kIndex, bytes)) return false;
  _indexedMarks = _logMarks;
  _writtenGen = gen;
  _indexDirty = false;
  _indexAgain = false;
  _indexTimer.cancel();
  return true;
}

QFuture<bool> ChatStore::_indexAside() {
  const quint64 gen = ++_indexGen;
  // What the UI thread does is copy what the index holds; the worker makes the text and writes it.
  std::vector<LogText> logs;
  logs.reserve(_logMarks.size());
  for (const auto& [key, mark] : _logMarks)
    if (const std::optional<Conv> conv = Conv::fromKey(key); conv && mark.bytes >= 0)
      logs.push_back({*conv, mark.bytes, mark.tailBytes, mark.tailHash});
  auto snapshot = std::make_shared<std::pair<std::vector<ConvMeta>, std::vector<LogText>>>(
      std::vector<ConvMeta>(index.begin(), index.end()), std::move(logs));
  _outMarks[gen] = _logMarks;
  _indexDirty = false;
  _indexTimer.cancel();
  ++_indexOut;
  auto promise = std::make_shared<QPromise<bool>>();
  QFuture<bool> written = promise->future();
  promise->start();
  startSeen(*_worker, [promise, snapshot, vault = _vault] {
    promise->addResult(vault->writeBytes(kIndex, indexText(snapshot->first, snapshot->second)));
    promise->finish();
  });
  std::weak_ptr<int> life = _life;
  return written.then(QCoreApplication::instance(), [this, life, gen](bool ok) {
    if (!life.expired()) _indexWritten(gen, ok);
    return ok;
  });
}

void ChatStore::_indexWritten(quint64 gen, bool ok) {
  --_indexOut;
  auto marks = _outMarks.extract(gen);
  if (ok && gen > _writtenGen && !marks.empty()) {
    _writtenGen = gen;
    _indexedMarks = std::move(marks.mapped());
  } else if (!ok && gen > _writtenGen) {
    // Tried again with the next write, as a refused write at once would be.
    _indexDirty = true;
  }
  if (_indexAgain && _indexOut == 0) {
    _indexAgain = false;
    _writeIndexSoon();
  }
}

QCoro::Task<bool> ChatStore::saveIndexAside(std::shared_ptr<ChatStore> store) {
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  const QFuture<bool> written = store->_indexAside();
  co_return co_await written;
}

void ChatStore::_writeIndexSoon() {
  if (!_timers) {
    saveIndex();
    return;
  }
  if (_indexOut > 0) {
    _indexAgain = true;
    return;
  }
  if (_indexDirty) _indexAside();
}

void ChatStore::saveIndexLater() {
  if (!_timers) {
    saveIndex();
    return;
  }
  _indexChanged();
}

void ChatStore::saveIndexSoon() {
  _indexDirty = true;
  _writeIndexSoon();
}

void ChatStore::_indexChanged() {
  _indexDirty = true;
  if (_timers && !_indexTimer.active())
    _indexTimer = _timers->once(indexDelayMs, [this] { _writeIndexSoon(); });
}

bool ChatStore::flush() {
  return !indexWaiting() || saveIndex();
}

bool ChatStore::saveOutbox() {
  Json c = Json::object();
  for (const auto& [id, out] : chats)
    c[id.toStdString()] = out.toJson();
  Json r = Json::object();
  for (const auto& [key, out] : reads)
    r[key.toStdString()] = out.toJson();
  Json j = Json::object();
  j["chats"] = std::move(c);
  j["reads"] = std::move(r);
  return _vault->writeBytes(kOutbox, dumped(j));
}
