#include "app/core/item_store.h"

#include <algorithm>
#include <unordered_set>

#include "app/core/worker.h"

namespace {

const QString kJson = QStringLiteral(".json");
const QString kTmp = QStringLiteral(".tmp");

QByteArray fileBytes(const Json& j) {
  const std::string text = j.dump();
  return QByteArray(text.data(), qsizetype(text.size()));
}

// The object in a file's bytes; none for bytes that are not UTF-8 JSON of an object.
std::optional<Json> parseObject(const QByteArray& bytes) {
  // The parser refuses malformed UTF-8 inside texts, and any non-ASCII byte outside them.
  Json j = json::parse(bytes);
  if (j.is_object()) return j;
  return std::nullopt;
}

QString stemOf(const QString& file) {
  return file.endsWith(kJson) ? file.chopped(kJson.size()) : file;
}

}  // namespace

ItemStore::ItemStore(VaultPtr vault) : _vault(std::move(vault)), _worker(std::make_unique<Worker>()) {}

ItemStore::~ItemStore() = default;

VaultPtr ItemStore::_itemsV() {
  if (!_items) _items = _vault->sub(QStringLiteral("items"));
  return _items;
}

VaultPtr ItemStore::_outV() {
  if (!_out) _out = _vault->sub(QStringLiteral("outbox"));
  return _out;
}

QCoro::Task<std::shared_ptr<ItemStore>> ItemStore::open(VaultPtr vault) {
  std::shared_ptr<ItemStore> store(new ItemStore(std::move(vault)));
  co_await store->_load();
  co_return store;
}

QCoro::Task<> ItemStore::_load() {
  VaultPtr items = _itemsV();
  const QStringList itemNames = co_await items->names();
  _held.reserve(size_t(itemNames.size()));
  _itemFiles.reserve(itemNames.size());
  // Record files that hold no entry (unreadable, or read again later): their media stay.
  QSet<QString> unheld;
  for (const QString& name : itemNames) {
    if (!name.endsWith(kJson)) continue;  // media files and ".tmp" leftovers
    const std::optional<QByteArray> bytes = co_await items->read(name);
    std::optional<StoredItem> read;
    try {
      if (bytes) read = StoredItem::fromBytes(*bytes);
    } catch (const StoreReadError&) {
      read.reset();
    }
    if (!read || !item_store::isItemId(read->id)) {
      unheld.insert(name);
      continue;
    }
    StoredItem& item = *read;
    item_store::boundTexts(item);  // kept before texts were bounded
    const ItemKey key{item.owner, item.id};
    auto [at, fresh] = _held.try_emplace(key);
    if (!fresh) {
      _itemFiles.remove(at->second.file);
      unheld.insert(at->second.file);
    }
    at->second = HeldItem{_checkedMedia(std::move(item), name), name};
    _itemFiles.insert(name);
  }

  co_await _removeStrays(itemNames, unheld);

  VaultPtr out = _outV();
  for (const QString& name : co_await out->names()) {
    if (name.endsWith(kTmp)) co_await out->remove(name);
    if (!name.endsWith(kJson)) continue;
    const std::optional<QByteArray> bytes = co_await out->read(name);
    if (!bytes) continue;
    const std::optional<Json> j = parseObject(*bytes);
    if (!j) continue;
    OutEntry row;
    try {
      row = OutEntry::fromJson(*j);
    } catch (const StoreReadError&) {
      continue;
    }
    if (!item_store::isItemId(row.id)) continue;
    const OutKey key = _outKey(row.owner, row.type, row.id);
    if (auto old = _rows.find(key); old != _rows.end()) _outFiles.remove(old->second.file);
    _rows[key] = HeldOut{std::move(row), name};
    _outFiles.insert(name);
  }

  // A delete cut short (record gone, its rows not yet) would leave rows that only a recipient's next
  // "online" takes away. A row stays while any record of its id is here, unreadable ones included.
  QSet<QString> recorded;
  for (const auto& [key, held] : _held)
    recorded.insert(key.second);
  for (const QString& name : unheld)
    recorded.insert(name.left(name.indexOf(u'.')));
  std::vector<HeldOut> orphans;
  for (const auto& [key, held] : _rows)
    if (held.row.type != OutType::unknown && !recorded.contains(held.row.id)) orphans.push_back(held);
  for (const HeldOut& orphan : orphans)
    co_await _removeOutNow(orphan.row.owner, orphan.row.type, orphan.row.id);
}

// A process killed inside a put (media first, then the record) or a delete (record first, then the
// media) leaves media that no record names, and a write cut short leaves its ".tmp": nothing else would
// ever take them away. A media file whose record is present but unreadable stays with it.
QCoro::Task<> ItemStore::_removeStrays(QStringList names, QSet<QString> unheld) {
  QStringList strays;
  QStringList unmatched;  // media that no record file shares a stem with
  for (const QString& name : names) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || name.endsWith(kJson)) continue;
    if (name.endsWith(kTmp)) {
      strays << name;
      continue;
    }
    if (!item_store::isMediaExt(name.mid(dot))) continue;
    const QString record = name.left(dot) + kJson;
    if (!_itemFiles.contains(record) && !unheld.contains(record)) unmatched << name;
  }
  if (!unmatched.isEmpty()) {
    // A record may also name media by the item's id while its own file has another stem.
    QSet<QString> named;
    for (const auto& [key, held] : _held)
      if (!held.item.image.isEmpty()) named.insert(held.item.image);
    for (const QString& name : unmatched)
      if (!named.contains(name)) strays << name;
  }
  VaultPtr items = _itemsV();
  for (const QString& name : strays)
    co_await items->remove(name);
}

QString ItemStore::extOf(ItemKind kind) {
  if (kind == ItemKind::photo) return QStringLiteral(".jpg");
  if (kind == ItemKind::voice) return QStringLiteral(".m4a");
  return QStringLiteral(".png");
}

ItemStore::OutKey ItemStore::_outKey(qint64 owner, const WireKind<OutType>& type, const QString& id) {
  return {owner, kinds::wire(type), id};
}

QString ItemStore::_freeName(const QString& base, qint64 owner, const QSet<QString>& used) {
  QString name = base + kJson;
  if (!used.contains(name)) return name;
  const QString own = base + u'.' + QString::number(owner);
  name = own + kJson;
  // Only a hand-made file could hold this name already; never write over it.
  for (int n = 2; used.contains(name); ++n)
    name = own + u'-' + QString::number(n) + kJson;
  return name;
}

StoredItem ItemStore::_checkedMedia(StoredItem item, const QString& file) {
  if (item.image.isEmpty()) return item;
  const QString ext = item_store::extOfName(item.image);
  const bool ours = item.image == item.id + ext || item.image == stemOf(file) + ext;
  // The name reaches a path when the media are read or deleted: anything else means no media.
  if (!item_store::isMediaExt(ext) || !ours || !Vault::validName(item.image)) item.image.clear();
  return item;
}

QCoro::Task<bool> ItemStore::put(StoredItem item, std::optional<QByteArray> bytes,
                                 std::optional<QString> ext) {
  if (!item_store::isItemId(item.id)) throw BadItemId();
  QString e = ext && item_store::isMediaExt(*ext) ? *ext : extOf(item.kind);
  auto self = shared_from_this();
  std::function<QCoro::Task<bool>()> job = [self, item = std::move(item),
                                            bytes = bytes.value_or(QByteArray()),
                                            e] { return self->_putNow(item, bytes, e); };
  co_return co_await _locked<bool>(std::move(job));
}

QCoro::Task<bool> ItemStore::_putNow(StoredItem item, QByteArray bytes, QString ext) {
  if (_held.count({item.owner, item.id})) co_return false;
  // Another device may send more than a throw from here holds.
  item_store::boundTexts(item);
  const QString file = _freeName(item.id, item.owner, _itemFiles);
  if (!bytes.isEmpty()) {
    item.image = stemOf(file) + ext;
    co_await _itemsV()->write(item.image, bytes);
  } else {
    item = _checkedMedia(std::move(item), file);
  }
  co_await _itemsV()->write(file, fileBytes(item.toJson()));
  _itemFiles.insert(file);
  const ItemKey key{item.owner, item.id};  // before the move: the right side runs first
  _held[key] = HeldItem{std::move(item), file};
  co_return true;
}

QCoro::Task<qsizetype> ItemStore::putAll(QList<Put> puts) {
  for (const Put& p : puts)
    if (!item_store::isItemId(p.item.id)) throw BadItemId();
  auto self = shared_from_this();
  auto batch = std::make_shared<QList<Put>>(std::move(puts));
  std::function<QCoro::Task<qsizetype>()> job = [self, batch] { return self->_putAllNow(batch); };
  co_return co_await _locked<qsizetype>(std::move(job));
}

QCoro::Task<qsizetype> ItemStore::_putAllNow(std::shared_ptr<QList<Put>> puts) {
  // What the worker writes; it holds no part of the store but the folder.
  struct Write {
    StoredItem item;
    QByteArray media;
    QString file;
    QString refused;  // the first file the disk refused
  };
  auto writes = std::make_shared<std::vector<Write>>();
  writes->reserve(size_t(puts->size()));
  std::unordered_set<ItemKey, ItemKeyHash> taken;
  for (Put& p : *puts) {
    ItemKey key{p.item.owner, p.item.id};
    if (_held.count(key) || !taken.insert(key).second) continue;
    // Named now, so that the batch's own files never share a name; given back if the disk refuses.
    const QString file = _freeName(p.item.id, p.item.owner, _itemFiles);
    _itemFiles.insert(file);
    writes->push_back(Write{std::move(p.item), p.bytes.value_or(QByteArray()), file, {}});
  }
  puts->clear();
  if (writes->empty()) co_return 0;

  // Named: GCC 12 mishandles temporaries inside a co_await operand. The chain's job holds the store.
  QCoro::Task<bool> written = _worker->run([writes, folder = _itemsV()] {
    for (Write& w : *writes) {
      // Another device may send more than a throw from here holds.
      item_store::boundTexts(w.item);
      if (!w.media.isEmpty()) {
        w.item.image = stemOf(w.file) + extOf(w.item.kind);
        const bool kept = folder->writeBytes(w.item.image, w.media);
        w.media.clear();
        if (!kept) {
          w.refused = w.item.image;
          continue;
        }
      } else {
        w.item = _checkedMedia(std::move(w.item), w.file);
      }
      if (!folder->writeBytes(w.file, fileBytes(w.item.toJson()))) w.refused = w.file;
    }
  });
  const bool ran = co_await std::move(written);

  qsizetype added = 0;
  std::optional<QString> refused;
  for (Write& w : *writes) {
    if (!ran || !w.refused.isEmpty()) {
      _itemFiles.remove(w.file);
      if (!refused) refused = ran ? w.refused : w.file;
      continue;
    }
    const ItemKey key{w.item.owner, w.item.id};
    _held[key] = HeldItem{std::move(w.item), w.file};
    ++added;
  }
  if (refused) throw VaultError(*refused, QStringLiteral("not written"));
  co_return added;
}

QCoro::Task<std::optional<StoredItem>> ItemStore::update(qint64 owner, QString id, Change change) {
  auto self = shared_from_this();
  std::function<QCoro::Task<std::optional<StoredItem>>()> job = [self, owner, id = std::move(id),
                                                                 change = std::move(change)] {
    return self->_updateNow(owner, id, change);
  };
  co_return co_await _locked<std::optional<StoredItem>>(std::move(job));
}

QCoro::Task<std::optional<StoredItem>> ItemStore::_updateNow(qint64 owner, QString id, Change change) {
  auto it = _held.find({owner, id});
  if (it == _held.end()) co_return std::nullopt;
  const HeldItem held = it->second;
  std::optional<StoredItem> next = change(held.item);
  if (!next) co_return held.item;
  // The entry stays under its key and file whatever the change did to them.
  next->id = held.item.id;
  next->owner = held.item.owner;
  StoredItem item = _checkedMedia(std::move(*next), held.file);
  co_await _itemsV()->write(held.file, fileBytes(item.toJson()));
  _held[{owner, id}] = HeldItem{item, held.file};
  co_return item;
}

QCoro::Task<> ItemStore::delete_(qint64 owner, QString id) {
  auto self = shared_from_this();
  std::function<QCoro::Task<>()> job = [self, owner, id = std::move(id)] {
    return self->_deleteNow(owner, id);
  };
  co_await _locked<void>(std::move(job));
}

QCoro::Task<> ItemStore::_deleteNow(qint64 owner, QString id) {
  auto it = _held.find({owner, id});
  if (it == _held.end()) co_return;
  const HeldItem held = std::move(it->second);
  _held.erase(it);
  _itemFiles.remove(held.file);
  co_await _itemsV()->remove(held.file);
  if (!held.item.image.isEmpty()) co_await _itemsV()->remove(held.item.image);
  for (const OutType type : {OutType::item, OutType::open}) {
    auto row = _rows.find(_outKey(owner, type, id));
    if (row == _rows.end()) continue;
    const QString file = row->second.file;
    _rows.erase(row);
    _outFiles.remove(file);
    co_await _outV()->remove(file);
  }
}

QCoro::Task<std::optional<QByteArray>> ItemStore::image(qint64 owner, QString id) {
  const std::optional<StoredItem> item = get(owner, id);
  if (!item || item->image.isEmpty()) co_return std::nullopt;
  VaultPtr items = _itemsV();
  co_return co_await items->read(item->image);
}

QCoro::Task<> ItemStore::addOut(OutEntry entry) {
  if (!item_store::isItemId(entry.id) || entry.type == OutType::unknown) throw BadItemId();
  auto self = shared_from_this();
  std::function<QCoro::Task<>()> job = [self, entry = std::move(entry)] { return self->_addOutNow(entry); };
  co_await _locked<void>(std::move(job));
}

QCoro::Task<> ItemStore::_addOutNow(OutEntry entry) {
  const OutKey key = _outKey(entry.owner, entry.type, entry.id);
  auto it = _rows.find(key);
  const QString file = it != _rows.end() ? it->second.file : _freeName(entry.key(), entry.owner, _outFiles);
  co_await _outV()->write(file, fileBytes(entry.toJson()));
  _outFiles.insert(file);
  _rows[key] = HeldOut{std::move(entry), file};
}

QCoro::Task<> ItemStore::removeOut(qint64 owner, OutType type, QString id) {
  auto self = shared_from_this();
  std::function<QCoro::Task<>()> job = [self, owner, type, id = std::move(id)] {
    return self->_removeOutNow(owner, type, id);
  };
  co_await _locked<void>(std::move(job));
}

QCoro::Task<> ItemStore::_removeOutNow(qint64 owner, OutType type, QString id) {
  auto it = _rows.find(_outKey(owner, type, id));
  if (it == _rows.end()) co_return;
  const QString file = it->second.file;
  _rows.erase(it);
  _outFiles.remove(file);
  co_await _outV()->remove(file);
}

QCoro::Task<std::optional<OutEntry>> ItemStore::updateOut(qint64 owner, OutType type, QString id,
                                                          OutChange change) {
  auto self = shared_from_this();
  std::function<QCoro::Task<std::optional<OutEntry>>()> job = [self, owner, type, id = std::move(id),
                                                               change = std::move(change)] {
    return self->_updateOutNow(owner, type, id, change);
  };
  co_return co_await _locked<std::optional<OutEntry>>(std::move(job));
}

QCoro::Task<std::optional<OutEntry>> ItemStore::_updateOutNow(qint64 owner, OutType type, QString id,
                                                              OutChange change) {
  const OutKey key = _outKey(owner, type, id);
  auto it = _rows.find(key);
  if (it == _rows.end()) co_return std::nullopt;
  const HeldOut held = it->second;
  std::optional<OutEntry> next = change(held.row);
  if (!next) {
    co_await _removeOutNow(owner, type, id);
    co_return std::nullopt;
  }
  // The row stays under its key and file whatever the change did to them.
  next->owner = owner;
  next->type = type;
  next->id = id;
  if (*next == held.row) co_return held.row;
  co_await _outV()->write(held.file, fileBytes(next->toJson()));
  _rows[key] = HeldOut{*next, held.file};
  co_return next;
}

std::optional<StoredItem> ItemStore::get(qint64 owner, const QString& id) const {
  auto it = _held.find({owner, id});
  if (it == _held.end()) return std::nullopt;
  return it->second.item;
}

QList<StoredItem> ItemStore::list(const Filter& filter) const {
  // Sorted by reference, then copied once: moving whole items about is what a sort of thousands costs.
  std::vector<const StoredItem*> picked;
  picked.reserve(_held.size());
  for (const auto& [key, held] : _held)
    if (!filter || filter(held.item)) picked.push_back(&held.item);
  std::sort(picked.begin(), picked.end(), [](const StoredItem* a, const StoredItem* b) {
    if (a->createdAt != b->createdAt) return a->createdAt > b->createdAt;
    if (a->id != b->id) return a->id > b->id;
    return a->owner > b->owner;
  });
  QList<StoredItem> out;
  out.reserve(qsizetype(picked.size()));
  for (const StoredItem* item : picked)
    out.append(*item);
  return out;
}

std::optional<OutEntry> ItemStore::getOut(qint64 owner, OutType type, const QString& id) const {
  auto it = _rows.find(_outKey(owner, type, id));
  if (it == _rows.end()) return std::nullopt;
  return it->second.row;
}

bool ItemStore::hasOut(qint64 owner, const QString& id) const {
  return _rows.count(_outKey(owner, OutType::item, id)) > 0;
}

QList<OutEntry> ItemStore::listOut(qint64 owner) const {
  QList<OutEntry> out;
  // The map runs by owner first, so one owner's rows lie together.
  for (auto it = _rows.lower_bound({owner, QString(), QString()}); it != _rows.end(); ++it) {
    if (std::get<0>(it->first) != owner) break;
    out.append(it->second.row);
  }
  std::stable_sort(out.begin(), out.end(), [](const OutEntry& a, const OutEntry& b) { return a.id < b.id; });
  return out;
}
