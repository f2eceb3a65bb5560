// The chat store's writers, shared by the UI thread and the store's worker (their writes take turns, so
// that the lines of one never land inside the other's, nor an older index or outbox over a newer one), and
// what the store's files share of reading its JSON.
#pragma once

#include <mutex>
#include <optional>

#include "app/core/chat_store.h"
#include "app/core/json.h"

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

// One file of the store written whole (the index, the outbox), each version numbered as it is made.
struct ChatStore::WholeWriter {
  WholeWriter(VaultPtr folder, QString file) : vault(std::move(folder)), name(std::move(file)) {}

  // Writes the version numbered gen, unless one made after it is on the disk already; answers whether
  // the disk holds this version or a newer one.
  bool write(quint64 gen, const QByteArray& bytes);

  const VaultPtr vault;
  const QString name;

 private:
  std::mutex _turn;
  quint64 _newest = 0;
};

namespace chat_store_files {

inline const QString kIndex = QStringLiteral("index.json");
inline const QString kOutbox = QStringLiteral("outbox.json");

// A file of the store as JSON; a malformed UTF-8 sequence reads as U+FFFD, as in the vault's text reads.
std::optional<Json> parse(const QByteArray& bytes);

}  // namespace chat_store_files
