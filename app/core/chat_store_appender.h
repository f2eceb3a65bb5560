// The chat store's writer of its logs, shared by the UI thread and the store's worker: their appends
// take turns, so that the lines of one never land inside the other's.
#pragma once

#include <mutex>

#include "app/core/chat_store.h"

struct ChatStore::Appender {
  explicit Appender(VaultPtr folder) : vault(std::move(folder)) {}

  bool append(const QString& name, const QByteArray& lines) {
    const std::lock_guard<std::mutex> turn(_turn);
    return vault->appendSynced(name, lines);
  }

  const VaultPtr vault;

 private:
  std::mutex _turn;
};
