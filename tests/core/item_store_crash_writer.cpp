// Helper of the item store crash test: writes to a store without end, reporting each finished write.
//
// Usage: item_store_crash_writer <vault folder> <seed>
// Over a small pool of ids (so that every reopen stays cheap) it puts an item with media when the id
// is free, else rewrites it with a higher version (in "dur"), then rewrites the item's outbox row with
// a higher version (in "tries"). After each finished write it prints "put|upd|out <id> <version>".
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <random>
#include <string>

#include "app/core/item_store.h"
#include "app/core/vault_io.h"

namespace {

void report(const char* what, const QString& id, qint64 version) {
  const std::string line = std::string(what) + ' ' + id.toStdString() + ' ' + std::to_string(version) + '\n';
  // One unbuffered write per line: the test reads only what was reported whole.
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

// Every vault write here ends at once, so the task never leaves the call that starts it.
QCoro::Task<> writeForever(QString folder, quint64 seed) {
  std::shared_ptr<ItemStore> store = co_await ItemStore::open(std::make_shared<IoVault>(folder));
  std::mt19937_64 rng(seed);
  const QString padding(256, u'가');  // more than a disk block, so that a cut-short write would show
  for (;;) {
    const int n = int(rng() % 16) + 1;
    const QString id = QStringLiteral("i-%1").arg(n, 32, 16, QChar(u'0'));
    if (const std::optional<StoredItem> old = store->get(1, id)) {
      const qint64 version = old->dur + 1;
      const ItemStore::Change bump = [version](const StoredItem& it) {
        StoredItem next = it;
        next.dur = version;
        return std::optional<StoredItem>(next);
      };
      if (co_await store->update(1, id, bump)) report("upd", id, version);
    } else {
      StoredItem item;
      item.id = id;
      item.owner = 1;
      item.room = 1;
      item.kind = ItemKind::drawing;
      item.from = 1;
      item.to = 2;
      item.text = padding;
      item.createdAt = n;
      if (co_await store->put(item, QByteArray(1024, char('a' + n % 26)))) report("put", id, 0);
    }
    OutEntry row;
    row.type = OutType::item;
    row.id = id;
    row.owner = 1;
    row.target = 2;
    row.room = 1;
    row = store->getOut(1, OutType::item, id).value_or(row);
    row.tries += 1;
    row.pending = QList<qint64>{2, 3};
    co_await store->addOut(row);
    report("out", id, row.tries);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <vault folder> <seed>\n", argv[0]);
    return 2;
  }
  (void)writeForever(QString::fromLocal8Bit(argv[1]), std::stoull(argv[2]));
  return 1;  // only when a write failed
}
