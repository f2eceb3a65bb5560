// A process storing chats, killed at random moments, leaves whole files and keeps every chat it
// confirmed; the index the next open finds agrees with the logs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>

#include "app/core/chat_log.h"
#include "app/core/chat_store.h"
#include "app/core/random.h"
#include "app/core/vault_io.h"
#include "tests/core/crash_child.h"
#include "tests/support/temp_home.h"

namespace {

constexpr qint64 kMe = 1;
// The writer keeps the newest 60 messages of a conversation when it compacts its log.
constexpr int kKeep = 60;

struct Acked {
  qint64 ts = 0;
  QString id;
};

// The confirmations the writer printed, by conversation.
struct Acks {
  QHash<QString, QList<Acked>> byConv;
  QByteArray partial;
  int total = 0;

  int read(const QByteArray& bytes) {
    partial += bytes;
    int lines = 0;
    for (qsizetype nl; (nl = partial.indexOf('\n')) >= 0; partial.remove(0, nl + 1), ++lines) {
      const QList<QByteArray> parts = partial.left(nl).split(' ');
      if (parts.size() != 4 || parts[0] != "ack") continue;
      byConv[QString::fromLatin1(parts[1])].append({parts[3].toLongLong(), QString::fromLatin1(parts[2])});
      ++total;
    }
    return lines;
  }
};

QByteArray slurp(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file as the store will read it: the whole-file ones parse, and every line of a log is a whole
// message but for lines cut short by the kill, which never end in "}".
void expectWholeFiles(const QString& folder, int& cutLines) {
  for (const char* name : {"index.json", "outbox.json"}) {
    const QString path = folder + u'/' + QLatin1String(name);
    if (!QFile::exists(path)) continue;
    EXPECT_TRUE(Json::parse(slurp(path).toStdString(), nullptr, false).is_object()) << name;
  }
  for (const QString& name : QDir(folder).entryList({"*.jsonl"}, QDir::Files)) {
    for (const QByteArray& line : slurp(folder + u'/' + name).split('\n')) {
      if (line.isEmpty()) continue;
      const std::optional<ChatMsg> m = chat_log::read(line.constData(), line.constData() + line.size());
      if (m && chat_store::isChatId(m->id)) continue;
      EXPECT_FALSE(line.endsWith('}')) << name.toStdString() << ": a damaged line " << line.toStdString();
      ++cutLines;
    }
  }
}

}  // namespace

TEST(ChatStoreCrash, KilledWriterLeavesWholeFilesAndKeepsEveryConfirmedChat) {
  // What a killed process leaves does not depend on flushing to the device, so a memory-backed
  // folder, where a flush costs nothing, keeps the lives quick on a busy disk.
  QTemporaryDir shm(QStringLiteral("/dev/shm/pond-chat-crash-XXXXXX"));
  const QString root = (shm.isValid() ? shm.path() : TempHome::current().path()) + "/vault";
  const QString folder = root + "/chats/1";
  Rng rng(20240607);
  Acks acks;
  int cutLines = 0;
  for (int life = 1; life <= 50; ++life) {
    SCOPED_TRACE(life);
    // Kill after a random number of confirmations, in the middle of whatever comes next.
    const int before = int(rng.range(1, 30));
    ASSERT_NO_FATAL_FAILURE(crash_child::liveAndKill(POND_CHAT_CRASH_WRITER, root, life, before,
                                                     [&](const QByteArray& got) { return acks.read(got); }));

    expectWholeFiles(folder, cutLines);
    auto store = ChatStore::open(std::make_shared<IoVault>(root), kMe);
    for (auto it = acks.byConv.begin(); it != acks.byConv.end(); ++it) {
      const QList<ChatMsg>& msgs = store->messages(it.key());
      QSet<QString> held;
      for (const ChatMsg& m : msgs)
        held.insert(m.id);
      // A confirmed message may only be missing when a compaction kept newer ones in its place: lines
      // written but never confirmed (a kill before the report) count among those, in every life.
      for (const Acked& a : it.value()) {
        if (held.contains(a.id)) continue;
        const auto newer =
            std::count_if(msgs.begin(), msgs.end(), [&](const ChatMsg& m) { return m.ts > a.ts; });
        ASSERT_GE(newer, kKeep) << "lost " << a.id.toStdString() << " of " << it.key().toStdString();
      }

      // The index the open found, or made again, tells what the log holds.
      const ConvMeta* m = store->index.find(it.key());
      ASSERT_TRUE(m);
      EXPECT_EQ(m->last, msgs.last());
      qint64 unread = 0, mine = 0;
      for (const ChatMsg& msg : msgs) {
        unread += msg.from != kMe && msg.ts > m->readUpTo ? 1 : 0;
        mine = msg.from == kMe ? std::max(mine, msg.ts) : mine;
      }
      EXPECT_EQ(m->unread, unread);
      EXPECT_GE(m->readUpTo, mine);
    }
    store.reset();
    if (testing::Test::HasFailure()) break;
  }
  // The lives did real work: many confirmations, in every conversation.
  EXPECT_GE(acks.total, 300);
  EXPECT_EQ(acks.byConv.size(), 3);
  std::printf("confirmed %d chats over 50 lives; %d lines cut short by a kill\n", acks.total, cutLines);
}
