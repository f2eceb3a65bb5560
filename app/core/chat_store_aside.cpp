// A batch of chats written on the store's worker, for a history page that may carry megabytes.
#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include "app/core/chat_log.h"
#include "app/core/chat_store_appender.h"

QCoro::Task<qsizetype> ChatStore::addAllAside(std::shared_ptr<ChatStore> store,
                                              QList<std::pair<Conv, ChatMsg>> msgs) {
  std::vector<Fresh> fresh = store->_freshByConv(msgs);
  msgs.clear();
  if (fresh.empty()) co_return 0;

  // What the worker reads and writes; it holds no part of the store but the writer.
  struct Log {
    QString file;
    bool torn = false;
    QList<ChatMsg> msgs;
    QByteArray lines;
    bool ok = false;
  };
  auto logs = std::make_shared<std::vector<Log>>();
  for (const Fresh& f : fresh) {
    store->_aside.insert(f.key);
    logs->push_back(Log{_convName(f.key), store->_torn.contains(f.key), f.msgs, {}, false});
  }
  // Named: GCC 12 mishandles temporaries inside a co_await operand.
  const QFuture<void> written = QtConcurrent::run(store->_worker.get(), [logs, appender = store->_appender] {
    for (Log& log : *logs) {
      if (log.torn) log.lines += '\n';
      log.lines.reserve(log.lines.size() + log.msgs.size() * 160);
      for (const ChatMsg& msg : log.msgs)
        chat_log::write(log.lines, msg);
      log.ok = appender->append(log.file, log.lines);
    }
  });
  co_await written;

  qsizetype added = 0;
  std::optional<QString> failed;
  for (size_t i = 0; i < fresh.size(); ++i) {
    Fresh& f = fresh[i];
    Log& log = (*logs)[i];
    store->_aside.remove(f.key);
    if (!store->_appended(f.key, log.lines, f.msgs.size(), log.ok)) {
      store->_giveBack(f);
      failed = log.file;
      continue;
    }
    log.lines.clear();
    added += store->_takeIn(f);
  }
  if (failed) throw VaultError(*failed, QStringLiteral("the lines did not reach the disk"));
  co_return added;
}
