// Every item this installation sent or received, with its media, and the item outbox, on disk and in memory.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "app/core/item_records.h"
#include "app/core/vault.h"
#include "app/core/write_chain.h"

class Worker;

// Files: items/<id>.json and its media items/<id><ext>; outbox/<type>-<id>.json. Several accounts
// can share one installation, and a sender and its recipient may both hold the same item id, so an
// entry is known by its owner and id. The first holder of an id keeps the plain names; a later
// holder of the same id gets "<id>.<owner>" as its stem (items/<id>.<owner>.json and its media,
// outbox/<type>-<id>.<owner>.json). Loading takes the owner and id from a file's content, never its
// name, so files of either form read back.
//
// Reads come from memory. Writes run one after another through one chain, and each changes memory
// only after its file is on disk.
class ItemStore : public std::enable_shared_from_this<ItemStore> {
 public:
  using Filter = std::function<bool(const StoredItem&)>;
  using Change = std::function<std::optional<StoredItem>(const StoredItem&)>;
  // A row's next form, or none to remove the row.
  using OutChange = std::function<std::optional<OutEntry>(const OutEntry&)>;

  // Loads both folders; a file that cannot be read, decoded or matched is skipped, never changed.
  // Media files that no record names and ".tmp" leftovers of cut-short writes are removed.
  static QCoro::Task<std::shared_ptr<ItemStore>> open(VaultPtr vault);
  ~ItemStore();

  // True when stored; false when this owner already holds the id (nothing is written then).
  // Media are written when bytes are given and not empty, under the stem plus ext (one of the media
  // extensions; otherwise, or when absent, the kind's default). Throws BadItemId for a bad id, and
  // VaultError when the disk refuses (memory unchanged). Its texts are kept within item_store::boundTexts,
  // as they are when read back from a file.
  QCoro::Task<bool> put(StoredItem item, std::optional<QByteArray> bytes = std::nullopt,
                        std::optional<QString> ext = std::nullopt);
  // One item of a batch, with its media when the bytes are given and not empty.
  struct Put {
    StoredItem item;
    std::optional<QByteArray> bytes;
  };
  // The items as put stores them (media under the kind's default extension), in one write whose files
  // are written on the store's worker: a page of a thousand costs the UI thread no disk time. Items the
  // owner holds already, and a second of one id, are passed over. Memory takes each once its files are
  // on the disk. Answers how many were stored. Throws BadItemId for a bad id before anything is written;
  // when the disk refuses some, the others are stored all the same and then VaultError names the first.
  QCoro::Task<qsizetype> putAll(QList<Put> puts);
  // None for an id the owner does not hold; else the stored result of the change, or the item
  // unchanged when the change gives none. The change sees the item as every earlier write left it.
  QCoro::Task<std::optional<StoredItem>> update(qint64 owner, QString id, Change change);
  // The item, its media file and its outbox rows are gone; never fails.
  QCoro::Task<> delete_(qint64 owner, QString id);
  QCoro::Task<> addOut(OutEntry entry);  // replaces the row of the same owner, type and id
  QCoro::Task<> removeOut(qint64 owner, OutType type, QString id);
  // Like update, for an outbox row: the change sees the row as every earlier write left it, so
  // overlapping handlers keep each other's changes. A row answered unchanged is not written again.
  // Answers the row as stored afterwards; none when it is gone or was never there.
  QCoro::Task<std::optional<OutEntry>> updateOut(qint64 owner, OutType type, QString id, OutChange change);

  std::optional<StoredItem> get(qint64 owner, const QString& id) const;
  // Newest first (createdAt, then id, then owner, each descending).
  QList<StoredItem> list(const Filter& filter = {}) const;
  // The media file's bytes; none when the item has none or the file is missing or unreadable.
  QCoro::Task<std::optional<QByteArray>> image(qint64 owner, QString id);

  std::optional<OutEntry> getOut(qint64 owner, OutType type, const QString& id) const;
  bool hasOut(qint64 owner, const QString& id) const;  // an "item" row exists
  // That owner's rows by item id (then type).
  QList<OutEntry> listOut(qint64 owner) const;

  // ".jpg" for a photo, ".m4a" for a voice clip, ".png" for every other kind.
  static QString extOf(ItemKind kind);

  // Writes queued and not finished.
  int pendingWrites() const { return _chain.queued(); }

 private:
  explicit ItemStore(VaultPtr vault);

  using ItemKey = std::pair<qint64, QString>;  // owner, id
  // Seeded per process, as QHash is, and into the id's own hash (qHashMulti hashes its parts unseeded):
  // ids come from other people, who must not be able to aim them at one bucket.
  struct ItemKeyHash {
    size_t operator()(const ItemKey& k) const noexcept {
      return qHash(k.second, qHash(k.first, QHashSeed::globalSeed()));
    }
  };
  using OutKey = std::tuple<qint64, QString, QString>;  // owner, type as stored, id
  struct HeldItem {
    StoredItem item;
    QString file;  // its JSON file in "items"
  };
  struct HeldOut {
    OutEntry row;
    QString file;  // its file in "outbox"
  };

  VaultPtr _itemsV();
  VaultPtr _outV();
  QCoro::Task<> _load();
  // names: the folder's files; unheld: the record files among them that hold no entry.
  QCoro::Task<> _removeStrays(QStringList names, QSet<QString> unheld);

  template <class T>
  QCoro::Task<T> _locked(std::function<QCoro::Task<T>()> fn) {
    return _chain.run<T>(std::move(fn));
  }
  QCoro::Task<bool> _putNow(StoredItem item, QByteArray bytes, QString ext);
  QCoro::Task<qsizetype> _putAllNow(std::shared_ptr<QList<Put>> puts);
  QCoro::Task<std::optional<StoredItem>> _updateNow(qint64 owner, QString id, Change change);
  QCoro::Task<> _deleteNow(qint64 owner, QString id);
  QCoro::Task<> _addOutNow(OutEntry entry);
  QCoro::Task<> _removeOutNow(qint64 owner, OutType type, QString id);
  QCoro::Task<std::optional<OutEntry>> _updateOutNow(qint64 owner, OutType type, QString id,
                                                     OutChange change);

  // A row of a type this app does not know keeps its own key, apart from every other.
  static OutKey _outKey(qint64 owner, const WireKind<OutType>& type, const QString& id);
  // A JSON file name for a new entry: base + ".json", else base + "." + owner + ".json".
  static QString _freeName(const QString& base, qint64 owner, const QSet<QString>& used);
  // The item as memory may hold it: its image only when it names this item's own media file.
  static StoredItem _checkedMedia(StoredItem item, const QString& file);

  VaultPtr _vault;
  VaultPtr _items;
  VaultPtr _out;
  std::unordered_map<ItemKey, HeldItem, ItemKeyHash> _held;
  std::map<OutKey, HeldOut> _rows;
  QSet<QString> _itemFiles;  // the JSON names in "items" that held entries use
  QSet<QString> _outFiles;   // the same in "outbox"
  WriteChain _chain;
  std::unique_ptr<Worker> _worker;  // last: joined first when the store goes
};
