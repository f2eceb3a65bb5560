// A writer process killed at random moments never leaves a torn file or loses a finished write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include "app/core/item_store.h"
#include "app/core/random.h"
#include "app/core/vault_io.h"
#include "tests/core/crash_child.h"
#include "tests/core/item_test_util.h"
#include "tests/support/temp_home.h"

namespace {

constexpr int kPool = 16;  // the writer's ids

QByteArray mediaOf(int n) {
  return QByteArray(1024, char('a' + n % 26));
}

struct Acks {
  QSet<QString> put;
  QHash<QString, qint64> version;     // the highest version reported per item
  QHash<QString, qint64> outVersion;  // the same for outbox rows
  QByteArray partial;

  int read(const QByteArray& bytes) {
    partial += bytes;
    int lines = 0;
    for (qsizetype nl; (nl = partial.indexOf('\n')) >= 0; partial.remove(0, nl + 1), ++lines) {
      const QList<QByteArray> parts = partial.left(nl).split(' ');
      const QString id = QString::fromLatin1(parts.value(1));
      if (parts[0] == "put") put.insert(id);
      if (parts[0] == "upd") version[id] = std::max(version.value(id), parts.value(2).toLongLong());
      if (parts[0] == "out") outVersion[id] = std::max(outVersion.value(id), parts.value(2).toLongLong());
    }
    return lines;
  }
};

}  // namespace

TEST(ItemStoreCrash, KilledWriterLeavesWholeFilesAndKeepsFinishedWrites) {
  // What a killed process leaves does not depend on flushing to the device, so a memory-backed
  // folder, where a flush costs nothing, keeps fifty lives quick on a busy disk.
  QTemporaryDir shm(QStringLiteral("/dev/shm/pond-crash-XXXXXX"));
  const QString folder = (shm.isValid() ? shm.path() : TempHome::current().path()) + "/vault";
  Rng rng(20240101);
  Acks acks;
  for (int life = 0; life < 50; ++life) {
    SCOPED_TRACE(life);
    // Kill after a random number of finished writes, in the middle of whatever comes next.
    const int before = int(rng.range(1, 12));
    ASSERT_NO_FATAL_FAILURE(crash_child::liveAndKill(POND_CRASH_WRITER, folder, life, before,
                                                     [&](const QByteArray& got) { return acks.read(got); }));

    // Opening skips a file it cannot read whole, so every file must have given one entry.
    auto store = openStore(std::make_shared<IoVault>(folder));
    ASSERT_EQ(store->list().size(), QDir(folder + "/items").entryList({"*.json"}, QDir::Files).size());
    // Nor does a put cut off between its media and its record leave media behind for good.
    ASSERT_EQ(QDir(folder + "/items").entryList({"*.png"}, QDir::Files).size(), store->list().size());
    ASSERT_EQ(QDir(folder + "/items").entryList({"*.tmp"}, QDir::Files).size() +
                  QDir(folder + "/outbox").entryList({"*.tmp"}, QDir::Files).size(),
              0);
    ASSERT_EQ(store->listOut(1).size(), QDir(folder + "/outbox").entryList({"*.json"}, QDir::Files).size());
    for (const QString& id : acks.put) {
      ASSERT_TRUE(store->get(1, id)) << "lost " << id.toStdString();
      EXPECT_EQ(done(store->image(1, id)), mediaOf(int(store->get(1, id)->createdAt)));
    }
    for (auto it = acks.version.begin(); it != acks.version.end(); ++it)
      EXPECT_GE(store->get(1, it.key())->dur, it.value()) << it.key().toStdString();
    for (auto it = acks.outVersion.begin(); it != acks.outVersion.end(); ++it) {
      const auto row = store->getOut(1, OutType::item, it.key());
      ASSERT_TRUE(row) << "lost the row of " << it.key().toStdString();
      EXPECT_GE(row->tries, it.value());
    }
    if (testing::Test::HasFailure()) break;
  }
  // The lives did real work (a put cut off before its report shows up as a later rewrite).
  EXPECT_GE(acks.put.size(), kPool / 2);
  EXPECT_GE(acks.version.size(), kPool / 2);
}
