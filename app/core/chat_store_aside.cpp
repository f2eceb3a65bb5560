// A batch of chats written on the store's worker, for a history page that may carry megabytes or
// thousands of conversations.
#include "app/core/chat_log.h"
#include "app/core/chat_store_appender.h"
#include "app/core/next_turn.h"
#include "app/core/worker.h"

QCoro::Task<qsizetype> ChatStore::addAllAside(std::shared_ptr<ChatStore> store,
                                              QList<std::pair<Conv, ChatMsg>> msgs) {
  std::vector<Fresh> all = _byConv(msgs);
  msgs.clear();

  qsizetype added = 0;
  std::optional<QString> failed;
  for (size_t from = 0; from < all.size();) {
    if (from > 0) co_await NextTurn();
    // What the worker reads and writes; it holds no part of the store but the writer.
    struct Log {
      QString file;
      bool torn = false;
      QList<ChatMsg> msgs;
      QByteArray lines;
      bool ok = false;
    };
    std::vector<Fresh> fresh;
    auto logs = std::make_shared<std::vector<Log>>();
    qsizetype count = 0;
    for (; from < all.size() && qsizetype(fresh.size()) < store->sliceConvs && count < store->sliceMsgs;
         ++from) {
      Fresh& f = all[from];
      count += f.msgs.size();
      if (!store->_keepNew(f)) continue;
      store->_aside.insert(f.key);
      logs->push_back(Log{_convName(f.key), store->_torn.contains(f.key), f.msgs, {}, false});
      fresh.push_back(std::move(f));
    }
    if (fresh.empty()) continue;
    // Named: GCC 12 mishandles temporaries inside a co_await operand. The store outlives the turn: this
    // coroutine holds it.
    QCoro::Task<bool> written = store->_worker->run([logs, appender = store->_appender] {
      for (Log& log : *logs) {
        if (log.torn) log.lines += '\n';
        log.lines.reserve(log.lines.size() + log.msgs.size() * 160);
        for (const ChatMsg& msg : log.msgs)
          chat_log::write(log.lines, msg);
        log.ok = appender->append(log.file, log.lines);
      }
    });
    co_await std::move(written);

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
  }
  if (failed) throw VaultError(*failed, QStringLiteral("the lines did not reach the disk"));
  co_return added;
}
