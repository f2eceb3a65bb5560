// Opening the chat store: its index and outbox read, and its logs checked against what the index
// recorded of them (the size and the whole last line), an entry made again from each log that changed.
#include <QStringList>
#include <algorithm>

#include "app/core/chat_store_appender.h"
#include "app/core/worker.h"

namespace {

const QString kLogExt = QStringLiteral(".jsonl");

bool isLineEnd(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

// ---- the marks of logs ----

ChatStore::LogMark ChatStore::LogMark::of(const QByteArray& log) {
  LogMark m;
  m.tailHash = chat_log::kHashStart;  // the empty tail's, which line ends alone lengthen
  m.grow(log);
  return m;
}

void ChatStore::LogMark::grow(const QByteArray& lines) {
  // Lines are appended whole after a line end, so their own tail is the log's; a last line of megabytes
  // is not walked back through.
  const char* const begin = lines.constData();
  const char* const end = begin + lines.size();
  const char* p = end;
  while (p > begin && isLineEnd(p[-1]))
    --p;
  if (bytes >= 0) bytes += lines.size();
  if (p == begin) {
    // Only line ends: they lengthen the tail there was.
    if (tailBytes >= 0 && tailBytes + lines.size() <= kTailMax) {
      tailBytes += lines.size();
      tailHash = chat_log::hash(begin, end, tailHash);
    } else {
      tailBytes = -1;
    }
    return;
  }
  const char* const limit = end - begin > kTailMax ? end - kTailMax : begin;
  while (p > limit && !isLineEnd(p[-1]))
    --p;
  if (p > begin && !isLineEnd(p[-1])) {
    tailBytes = -1;  // a line longer than a mark holds
    tailHash = 0;
    return;
  }
  tailBytes = end - p;
  tailHash = chat_log::hash(p, end);
}

bool ChatStore::LogMark::tailKnown() const {
  return tailBytes >= 0 && tailBytes <= kTailMax && tailBytes <= bytes;
}

// ---- opening ----

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid) {
  return open(vault, uid, Limits());
}

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid, Limits limits) {
  return _opened(vault, uid, limits);
}

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid, Timers& timers) {
  return open(vault, uid, timers, Limits());
}

std::shared_ptr<ChatStore> ChatStore::open(const VaultPtr& vault, qint64 uid, Timers& timers, Limits limits) {
  std::shared_ptr<ChatStore> store = _opened(vault, uid, limits);
  store->_timers = &timers;
  return store;
}

QCoro::Task<std::shared_ptr<ChatStore>> ChatStore::openAside(Worker& worker, VaultPtr vault, qint64 uid,
                                                             Timers& timers) {
  return openAside(worker, std::move(vault), uid, timers, Limits());
}

QCoro::Task<std::shared_ptr<ChatStore>> ChatStore::openAside(Worker& worker, VaultPtr vault, qint64 uid,
                                                             Timers& timers, Limits limits) {
  // The store, and its worker with it, is made on the worker: nothing else holds it before it comes
  // back, so nothing waits for the opening but its caller.
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  QCoro::Task<std::optional<std::shared_ptr<ChatStore>>> made = worker.compute(
      [vault, uid, limits, stop = worker.stopping()] { return _opened(vault, uid, limits, stop.get()); });
  std::optional<std::shared_ptr<ChatStore>> store = co_await std::move(made);
  if (!store || !*store) throw VaultError(QString::number(uid), QStringLiteral("the opening was given up"));
  (*store)->_timers = &timers;
  co_return std::move(*store);
}

std::shared_ptr<ChatStore> ChatStore::_opened(const VaultPtr& vault, qint64 uid, Limits limits,
                                              const std::atomic<bool>* stop) {
  auto store = std::make_shared<ChatStore>(vault->sub(QStringLiteral("chats"))->sub(QString::number(uid)),
                                           uid, limits, nullptr);
  if (!store->_checkLogs(store->_loadIndex(), stop)) return nullptr;
  store->_loadOutbox();
  return store;
}

// ---- the check ----

// A log that is not the one the index recorded, or that has no entry, took lines the index never saw (a
// process ended before its coalesced write), lost some, or was written from outside: its entry is made
// again from it. Telling costs a status of each log and a read of its last line.
bool ChatStore::_checkLogs(const std::map<QString, LogMark>& recorded, const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  QStringList stale;
  const QHash<QString, qint64> sizes = _vault->fileSizes();
  for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
    if (stopped()) return false;
    if (!it.key().endsWith(kLogExt)) continue;
    const QString key = it.key().chopped(kLogExt.size());
    if (!Conv::fromKey(key)) continue;
    const auto r = recorded.find(key);
    if (r != recorded.end() && r->second.bytes == it.value() && index.find(key) && _sameTail(key, r->second))
      _logMarks[key] = r->second;
    else
      stale << key;
  }
  // A log the index recorded and that is gone leaves an entry that names messages nobody holds.
  for (const auto& [key, mark] : recorded)
    if (!sizes.contains(_convName(key)) && index.find(key)) stale << key;
  _indexedMarks = recorded;
  if (stale.isEmpty()) return true;
  std::sort(stale.begin(), stale.end());
  for (const QString& key : stale) {
    if (stopped()) return false;
    _rebuild(key);
  }
  saveIndex();
  return true;
}

bool ChatStore::_sameTail(const QString& key, const LogMark& mark) {
  if (!mark.tailKnown()) return false;
  // With the byte before it, which must end a line: a mark of part of a line (as an index written before
  // marks held whole lines may hold) is no mark of it.
  const qint64 from = mark.bytes - mark.tailBytes;
  const qint64 lead = from > 0 ? 1 : 0;
  const std::optional<QByteArray> tail =
      _vault->readRange(_convName(key), from - lead, mark.tailBytes + lead);
  if (!tail || (lead > 0 && !isLineEnd(tail->front()))) return false;
  return chat_log::hash(tail->constData() + lead, tail->constData() + tail->size()) == mark.tailHash;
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
