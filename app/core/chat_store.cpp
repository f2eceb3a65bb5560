#include "app/core/chat_store.h"

#include <QHashFunctions>
#include <stdexcept>

#include "app/core/models.h"
#include "app/core/random.h"

using models::asFlag;
using models::asInt;
using models::asStr;
using models::field;

namespace {

std::optional<Json> parse(const QString& text) {
  Json j = Json::parse(text.toStdString(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace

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
  return qHashMulti(seed, conv.room, conv.dm);
}

// ---- ChatMsg ----

ChatMsg ChatMsg::copyWith(const QString& newErr) const {
  ChatMsg m = *this;
  m.err = newErr;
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

Json ConvMeta::toJson() const {
  Json j = Json::object();
  j["key"] = key();
  j["conv"] = conv.toJson();
  if (last) j["last"] = last->toJson();
  j["readUpTo"] = readUpTo;
  Json r = Json::object();
  for (const auto& [uid, mark] : reads)
    r[std::to_string(uid)] = mark;
  j["reads"] = std::move(r);
  j["unread"] = unread;
  if (!title.isEmpty()) j["title"] = title;
  return j;
}

ConvMeta ConvMeta::fromJson(const Json& j) {
  ConvMeta m(Conv::fromJson(field(j, "conv")).value_or(Conv{}));
  const Json& reads = field(j, "reads");
  if (reads.is_object()) {
    for (auto it = reads.begin(); it != reads.end(); ++it)
      m.reads[asInt(Json(it.key()))] = asInt(it.value());
  }
  const Json& last = field(j, "last");
  if (last.is_object()) m.last = ChatMsg::fromJson(last);
  m.readUpTo = asInt(field(j, "readUpTo"));
  m.unread = asInt(field(j, "unread"));
  m.title = asStr(field(j, "title"));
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

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid) {
  return open(vault, uid, Limits());
}

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid, Limits limits) {
  auto store = std::make_shared<ChatStore>(vault->sub(QStringLiteral("chats"))->sub(QString::number(uid)),
                                           uid, limits);
  store->_loadIndex();
  store->_loadOutbox();
  return store;
}

ChatStore::ChatStore(VaultPtr folder, qint64 uid) : ChatStore(std::move(folder), uid, Limits()) {}

ChatStore::ChatStore(VaultPtr folder, qint64 uid, Limits limits)
    : keep(limits.keep), compactAt(limits.compactAt), _vault(std::move(folder)), _uid(uid) {}

void ChatStore::_loadIndex() {
  const std::optional<QString> text = _vault->readText(QStringLiteral("index.json"));
  if (!text) return;
  const std::optional<Json> j = parse(*text);
  if (!j || !j->is_object()) return;
  try {
    for (const auto& [key, value] : j->items()) {
      if (!value.is_object()) continue;
      ConvMeta m = ConvMeta::fromJson(value);
      // The entry's own key plays no part: the conversation names it.
      if (m.conv.valid()) index.put(std::move(m));
    }
  } catch (const std::exception&) {
    // What was read so far stays.
  }
}

void ChatStore::_loadOutbox() {
  const std::optional<QString> text = _vault->readText(QStringLiteral("outbox.json"));
  if (!text) return;
  const std::optional<Json> j = parse(*text);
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

const QList<ChatMsg>& ChatStore::messages(const QString& key) {
  static const QList<ChatMsg> kNone;
  if (auto it = _msgs.find(key); it != _msgs.end()) return it->second;
  if (!Conv::fromKey(key)) return kNone;

  QList<ChatMsg> list;
  QHash<QString, qsizetype> at;
  qsizetype lines = 0;
  if (const std::optional<QString> text = _vault->readText(_convName(key))) {
    const QString& t = *text;
    qsizetype start = 0;
    const qsizetype n = t.size();
    while (start < n) {
      qsizetype end = start;
      while (end < n && t.at(end) != u'\n' && t.at(end) != u'\r')
        ++end;
      const QString line = t.mid(start, end - start).trimmed();
      start = end;
      if (start < n) start += (t.at(start) == u'\r' && start + 1 < n && t.at(start + 1) == u'\n') ? 2 : 1;
      if (line.isEmpty()) continue;
      ++lines;
      const std::optional<Json> j = parse(line);
      if (!j || !j->is_object()) continue;
      ChatMsg m = ChatMsg::fromJson(*j);
      if (!chat_store::isChatId(m.id)) continue;
      if (auto seen = at.constFind(m.id); seen != at.constEnd()) {
        list[*seen] = std::move(m);  // the later line wins
      } else {
        at.insert(m.id, list.size());
        list.append(std::move(m));
      }
    }
    // A process killed in the middle of an append leaves the last line without its end; the next
    // append must not be glued to it.
    if (n > 0 && t.at(n - 1) != u'\n' && t.at(n - 1) != u'\r') _torn.insert(key);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const ChatMsg& a, const ChatMsg& b) { return ChatMsg::cmp(a, b) < 0; });
  QSet<QString> ids;
  ids.reserve(list.size());
  for (const ChatMsg& m : list)
    ids.insert(m.id);
  _idSets.insert(key, std::move(ids));
  _lineCounts.insert(key, lines);
  return _msgs.emplace(key, std::move(list)).first->second;
}

void ChatStore::_append(const QString& key, const ChatMsg& msg) {
  QString line = QString::fromStdString(msg.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
  line += u'\n';
  if (_torn.remove(key)) line.prepend(u'\n');
  _vault->appendText(_convName(key), line);
  _lineCounts[key] += 1;
}

bool ChatStore::add(const Conv& conv, const ChatMsg& msg) {
  if (!chat_store::isChatId(msg.id) || !conv.valid()) return false;
  const QString key = conv.key();
  messages(key);
  QSet<QString>& ids = _idSets[key];
  if (ids.contains(msg.id)) return false;

  QList<ChatMsg>& list = _msgs.at(key);
  qsizetype pos = list.size();
  while (pos > 0 && ChatMsg::cmp(list.at(pos - 1), msg) > 0)
    --pos;
  list.insert(pos, msg);
  ids.insert(msg.id);
  _append(key, msg);

  ConvMeta& m = meta(conv);
  if (!m.last || ChatMsg::cmp(*m.last, msg) <= 0) m.last = msg;
  if (msg.from != _uid && m.readUpTo < msg.ts) m.unread += 1;

  if (_lineCounts.value(key) > compactAt) compact(key);
  saveIndex();
  return true;
}

bool ChatStore::replace(const QString& key, const ChatMsg& msg) {
  if (!Conv::fromKey(key)) return false;
  messages(key);
  QList<ChatMsg>& list = _msgs.at(key);
  auto it = std::find_if(list.begin(), list.end(), [&](const ChatMsg& m) { return m.id == msg.id; });
  if (it == list.end()) return false;
  *it = msg;
  _append(key, msg);
  if (ConvMeta* m = index.find(key); m && m->last && m->last->id == msg.id) m->last = msg;
  if (_lineCounts.value(key) > compactAt) compact(key);
  saveIndex();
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
  if (!Conv::fromKey(key)) return;
  messages(key);
  QList<ChatMsg>& list = _msgs.at(key);
  if (list.size() > keep) list.remove(0, list.size() - keep);
  QSet<QString> ids;
  ids.reserve(list.size());
  QString text;
  for (const ChatMsg& m : list) {
    ids.insert(m.id);
    text += QString::fromStdString(m.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    text += u'\n';
  }
  _idSets.insert(key, std::move(ids));
  // When the rewrite fails the old log stays, longer than counted; the next compaction tries again.
  if (_vault->writeText(_convName(key), text)) {
    _lineCounts.insert(key, list.size());
    _torn.remove(key);
  }
}

bool ChatStore::saveIndex() {
  Json j = Json::object();
  for (const ConvMeta& m : index)
    j[m.key().toStdString()] = m.toJson();
  return _vault->writeText(QStringLiteral("index.json"),
                           QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace)));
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
  return _vault->writeText(QStringLiteral("outbox.json"),
                           QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace)));
}
