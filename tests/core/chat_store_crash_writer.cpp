// Helper of the chat store crash test: stores chats without end, confirming each one once stored.
//
// Usage: chat_store_crash_writer <vault folder> <life>
// Opens the chat store of user 1 on real timers, with its index written 5 ms after a change and its
// logs compacted past 80 lines, and then, one step per turn of the event loop, stores a message in
// one of three conversations, or a batch of up to eight over them, and now and then changes a read
// mark or writes the outbox. After each message is stored it prints "ack <key> <id> <ts>": the moment
// the app tells the server it has the message. Time stamps grow with the life, so that the newest
// messages are always those of the last life.
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "app/core/chat_store.h"
#include "app/core/clock.h"
#include "app/core/vault_io.h"

namespace {

const Conv kConvs[] = {{12, 0}, {0, 40}, {0, 41}};

void ack(const Conv& conv, const ChatMsg& msg) {
  const std::string line =
      "ack " + conv.key().toStdString() + ' ' + msg.id.toStdString() + ' ' + std::to_string(msg.ts) + '\n';
  // One unbuffered write per line: the test reads only what was reported whole.
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <vault folder> <life>\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  const quint64 life = std::stoull(argv[2]);
  QtTimers timers;
  auto store = ChatStore::open(std::make_shared<IoVault>(QString::fromLocal8Bit(argv[1])), 1, timers,
                               {.keep = 60, .compactAt = 80, .indexDelayMs = 5});
  std::mt19937_64 rng(life);
  quint64 count = 0;
  const auto next = [&](const Conv& conv, qint64 from) {
    ++count;
    const qint64 ts = qint64(life) * 1'000'000 + qint64(count);
    const QString id = QStringLiteral("c-%1%2").arg(life, 8, 16, QChar(u'0')).arg(count, 24, 16, QChar(u'0'));
    const QString text = QStringLiteral("메시지 %1").arg(count).repeated(int(rng() % 4) + 1);
    return std::pair{conv, ChatMsg{id, from, text, ts, ts, {}}};
  };

  TimerHandle step;
  std::function<void()> run = [&] {
    const quint64 roll = rng() % 10;
    const Conv& conv = kConvs[rng() % 3];
    if (roll < 6) {
      // A message arriving, or one of mine from another device, read up to its time as the relay keeps it.
      const auto [c, msg] = next(conv, rng() % 3 == 0 ? 1 : 3);
      if (store->put(c, msg) != ChatStore::Put::added) std::exit(1);
      if (msg.from == 1) {
        store->meta(c).readUpTo = std::max(store->meta(c).readUpTo, msg.ts);
        store->recountUnread(c.key());
      }
      ack(c, msg);
    } else if (roll < 8) {
      // A page of history from others.
      QList<std::pair<Conv, ChatMsg>> batch;
      for (quint64 n = rng() % 8 + 1; n > 0; --n)
        batch.append(next(kConvs[rng() % 3], 3));
      if (store->addAll(batch) != batch.size()) std::exit(1);
      for (const auto& [c, msg] : batch)
        ack(c, msg);
    } else if (roll < 9) {
      store->meta(conv).reads[40] = qint64(count);
      store->saveIndexLater();
    } else {
      store->reads[conv.key()] = ReadOut{conv, qint64(count), {40}};
      if (!store->saveOutbox()) std::exit(1);
    }
    step = timers.once(0, run);
  };
  step = timers.once(0, run);
  return app.exec();
}
