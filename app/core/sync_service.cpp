#include "app/core/sync_service.h"

#include "app/core/runtime.h"

#include <QHash>

#include "app/core/api.h"
#include "app/core/clock.h"
#include "app/core/item_store.h"
#include "app/core/vault.h"

bool ItemStoreSink::holds(qint64 owner, const QString& id) const {
  return _store->get(owner, id).has_value();
}

QCoro::Task<qint64> ItemStoreSink::putAll(QList<ItemStore::Put> batch) {
  auto store = _store;  // the sink may go while the write runs
  co_return co_await store->putAll(std::move(batch));
}

namespace {

// The media a batch holds before it is written: a page of photos never sits whole in memory.
constexpr qsizetype kMediaPerWrite = 32 * 1'048'576;

// The batch written, or the disk's refusal kept for the end of the page.
QCoro::Task<qint64> putBatch(std::shared_ptr<SyncItemSink> items, QList<ItemStore::Put> batch,
                             std::exception_ptr& refused) {
  try {
    co_return co_await items->putAll(std::move(batch));
  } catch (...) {
    if (!refused) refused = std::current_exception();
  }
  co_return 0;
}

}  // namespace

SyncService::SyncService(Api& api, std::shared_ptr<SyncItemSink> items, std::shared_ptr<ChatStore> chats,
                         qint64 myUid, Runtime& runtime)
    : _deps{api, std::move(items), std::move(chats), myUid, runtime.clock, {}} {}

QCoro::Task<SyncResult> SyncService::run(qint64 since) {
  Deps deps = _deps;
  deps.wanted = wanted;
  return _run(std::move(deps), since);
}

QCoro::Task<SyncResult> SyncService::_run(Deps deps, qint64 since) {
  SyncResult r;
  r.since = since;
  bool more = true;
  while (more && r.pages < maxPages) {
    const SyncPage page = co_await deps.api.sync(r.since);
    const auto unwanted = [&] { return deps.wanted && !deps.wanted(); };
    if (unwanted()) co_return r;
    r.chats += co_await mergeChats(deps.chats, page.chats, deps.clock.nowMs());
    if (unwanted()) co_return r;
    r.items += co_await mergeItems(deps.api, deps.items, page.items, deps.myUid, deps.clock);
    const qint64 position = page.next > 0 ? page.next : page.now;
    r.since = std::max(r.since, position);  // never back
    more = page.more;
    r.pages += 1;
  }
  co_return r;
}

QCoro::Task<qint64> SyncService::mergeChats(std::shared_ptr<ChatStore> chats, QList<SyncChat> list,
                                            qint64 nowMs) {
  if (list.isEmpty()) co_return 0;
  QList<std::pair<Conv, ChatMsg>> batch;
  batch.reserve(list.size());
  QHash<QString, qint64> readUpTo;  // conversation key -> newest message of others read elsewhere
  for (const SyncChat& c : list) {
    const std::optional<Conv> conv = Conv::fromKey(c.conv);
    if (!conv) continue;
    batch.append({*conv, ChatMsg{c.id, c.from, c.text, c.ts, nowMs, {}}});
    if (!c.mine && c.read) {
      qint64& mark = readUpTo[conv->key()];
      mark = std::max(mark, c.ts);
    }
  }
  // One flushed append per conversation; the lines are on the disk before the caller moves the sync
  // mark past them. A disk that refuses fails the run, so that the mark stays.
  list.clear();
  const qint64 added = co_await ChatStore::addAllAside(chats, std::move(batch));
  bool marked = false;
  for (auto it = readUpTo.cbegin(); it != readUpTo.cend(); ++it) {
    ConvMeta* m = chats->index.find(it.key());
    if (!m || m->readUpTo >= it.value()) continue;
    m->readUpTo = it.value();
    chats->recountUnread(it.key());
    marked = true;
  }
  // Markers read elsewhere are not in the logs: they are on the disk before the mark moves too.
  if (marked) {
    const bool saved = co_await ChatStore::saveIndexAside(chats);
    if (!saved) throw VaultError(QStringLiteral("index.json"), QStringLiteral("not written"));
  }
  co_return added;
}

SyncedItem SyncService::stored(const SyncItem& item, qint64 myUid, qint64 nowSec) {
  const qint64 event = item.at != 0 ? item.at : item.createdAt != 0 ? item.createdAt : nowSec;
  SyncedItem s;
  s.id = item.id;
  s.owner = myUid;
  s.room = item.room;
  s.kind = item.kind;
  s.from = item.from;
  s.to = item.to;
  s.paper = item.paper;
  s.text = item.text;
  s.createdAt = item.createdAt != 0 ? item.createdAt : event;
  s.openedAt = item.opened ? event : 0;
  s.deliveredAt = item.mine ? event : 0;
  if (item.tos.size() >= 2) s.tos = item.tos;
  s.env = item.env;
  return s;
}

QCoro::Task<qint64> SyncService::mergeItems(Api& api, std::shared_ptr<SyncItemSink> items,
                                            QList<SyncItem> list, qint64 myUid, const Clock& clock) {
  qint64 added = 0;
  std::exception_ptr refused;
  QList<ItemStore::Put> batch;
  qsizetype media = 0;
  for (const SyncItem& item : list) {
    if (!item_store::isItemId(item.id) || items->holds(myUid, item.id)) continue;
    std::optional<QByteArray> bytes;
    if (item.hasImage) {
      try {
        bytes = co_await api.itemImage(item.id);
      } catch (...) {
        bytes.reset();  // stored without its media
      }
    }
    media += bytes ? bytes->size() : 0;
    batch.append(ItemStore::Put{stored(item, myUid, clock.nowSec()), std::move(bytes)});
    if (media < kMediaPerWrite) continue;
    added += co_await putBatch(items, std::exchange(batch, {}), refused);
    media = 0;
  }
  if (!batch.isEmpty()) added += co_await putBatch(items, std::move(batch), refused);
  if (refused) std::rethrow_exception(refused);
  co_return added;
}
