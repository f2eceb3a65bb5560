// Small builders shared by the item store and relay tests.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

#include "app/core/item_store.h"
#include "tests/support/capture.h"

inline void PrintTo(const StoredItem& it, std::ostream* os) {
  *os << it.toJson().dump();
}

inline void PrintTo(const OutEntry& e, std::ostream* os) {
  *os << e.toJson().dump();
}

// A valid item id that spells n in its last digits.
inline QString itemId(int n) {
  return QStringLiteral("i-%1").arg(n, 32, 16, QChar(u'0'));
}

inline StoredItem noteItem(qint64 owner, int n, qint64 createdAt = 1000, qint64 from = 0) {
  StoredItem it;
  it.id = itemId(n);
  it.owner = owner;
  it.room = 9;
  it.kind = ItemKind::note;
  it.from = from ? from : owner;
  it.to = it.from == owner ? 2 : owner;
  it.paper = QStringLiteral("#fff4c2");
  it.text = QStringLiteral("note %1").arg(n);
  it.createdAt = createdAt;
  return it;
}

inline OutEntry outRow(qint64 owner, int n, WireKind<OutType> type = OutType::item) {
  OutEntry e;
  e.type = std::move(type);
  e.id = itemId(n);
  e.owner = owner;
  e.target = 2;
  e.room = 9;
  return e;
}

// Runs a task that must finish without the event loop (the fake clock and the local vault).
template <class T>
T done(QCoro::Task<T> task) {
  auto c = capture(std::move(task));
  EXPECT_TRUE(c.done());
  if constexpr (!std::is_void_v<T>) {
    return c.get();
  } else {
    c.get();
  }
}

inline std::shared_ptr<ItemStore> openStore(VaultPtr vault) {
  return done(ItemStore::open(std::move(vault)));
}
