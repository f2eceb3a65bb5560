// History sync: pages of /sync merged into the chat store and the item store, and the sync mark.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/chat_store.h"
#include "app/core/envelope.h"
#include "app/core/item_records.h"
#include "app/core/item_store.h"
#include "app/core/models.h"

class Api;
class Clock;
struct Runtime;

// An item from the server's history, as the item store keeps it; what the history does not carry
// (names, media file, error, per-recipient times, voice length) stays empty.
using SyncedItem = StoredItem;

// What history sync needs of the item store.
class SyncItemSink {
 public:
  virtual ~SyncItemSink() = default;
  virtual bool holds(qint64 owner, const QString& id) const = 0;
  // Stores, in one write, those of the batch not held yet, each with its media when given; answers how
  // many. Throws VaultError when the disk refuses some, the others stored.
  virtual QCoro::Task<qint64> putAll(QList<ItemStore::Put> batch) = 0;
};

// The item store itself as the sink.
class ItemStoreSink final : public SyncItemSink {
 public:
  explicit ItemStoreSink(std::shared_ptr<ItemStore> store) : _store(std::move(store)) {}
  bool holds(qint64 owner, const QString& id) const override;
  QCoro::Task<qint64> putAll(QList<ItemStore::Put> batch) override;

 private:
  std::shared_ptr<ItemStore> _store;
};

struct SyncResult {
  qint64 chats = 0;  // chat messages newly stored
  qint64 items = 0;  // items newly stored
  qint64 pages = 0;
  qint64 since = 0;  // the new sync mark
};

// One run. The service may be dropped while a run goes on: the run holds what it uses.
class SyncService {
 public:
  static constexpr int maxPages = 20;

  SyncService(Api& api, std::shared_ptr<SyncItemSink> items, std::shared_ptr<ChatStore> chats, qint64 myUid,
              Runtime& runtime);

  // Asked whenever a page has come, before any of it is stored: false ends the run there, with what
  // earlier pages merged (the one who asked for it has gone, say). None: always wanted.
  std::function<bool()> wanted;

  // Fetches pages from the mark on (at most maxPages) and merges them. A failed page fails the run
  // with its ApiError (a page whose chats the disk refused, with the VaultError); what earlier pages
  // merged stays stored, and the caller keeps its old mark.
  QCoro::Task<SyncResult> run(qint64 since);

  // Messages newly stored; read markers follow what was read elsewhere. Answers only once both are on
  // the disk; throws VaultError when the disk refuses them. A page may carry megabytes: its lines are
  // written on the store's worker.
  static QCoro::Task<qint64> mergeChats(std::shared_ptr<ChatStore> chats, QList<SyncChat> list, qint64 nowMs);
  // Items newly stored, each with its media when the download gives any, in as few writes as the media
  // allow. A disk that refuses some fails the run with the VaultError once the rest are stored, so that
  // the mark stays before them.
  static QCoro::Task<qint64> mergeItems(Api& api, std::shared_ptr<SyncItemSink> items, QList<SyncItem> list,
                                        qint64 myUid, const Clock& clock);
  // The item as the store keeps it; its event time (at, else createdAt, else now) stands for the
  // opening and the delivery it reports.
  static SyncedItem stored(const SyncItem& item, qint64 myUid, qint64 nowSec);

 private:
  struct Deps {
    Api& api;
    std::shared_ptr<SyncItemSink> items;
    std::shared_ptr<ChatStore> chats;
    qint64 myUid;
    const Clock& clock;
    std::function<bool()> wanted;
  };
  static QCoro::Task<SyncResult> _run(Deps deps, qint64 since);

  Deps _deps;
};
