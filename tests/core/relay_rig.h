// A relay on its own store in a test folder, with a recording send function and the fake clock.
#pragma once

#include <QList>
#include <memory>

#include "app/core/relay.h"
#include "tests/core/item_test_util.h"
#include "tests/core/test_vault.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/temp_home.h"

struct RelayRig {
  explicit RelayRig(qint64 me = 1, const QString& name = QStringLiteral("vault"))
      : folder(TempHome::current().path() + u'/' + name), vault(std::make_shared<TestVault>(folder)) {
    reopen();
    relay->setMyUid(me);
  }

  // A new store and relay on the same folder, as after a restart.
  void reopen() {
    const qint64 me = relay ? relay->myUid() : 0;
    sub.cancel();
    relay.reset();
    store = openStore(vault);
    relay = std::make_unique<Relay>(
        [this](const Json& msg) {
          if (!socketOpen) return false;
          sent.append(msg);
          return true;
        },
        store, fake.runtime);
    relay->setMyUid(me);
    sub = relay->listen([this](const RelayEvent& e) { events.append(e); });
  }

  // The messages of one type sent so far.
  QList<Json> sentOf(const std::string& t) const {
    QList<Json> out;
    for (const Json& m : sent)
      if (m.value("t", "") == t) out.append(m);
    return out;
  }

  qint64 now() const { return fake.clock.nowSec(); }

  FakeRuntime fake;
  QString folder;
  std::shared_ptr<TestVault> vault;
  std::shared_ptr<ItemStore> store;
  std::unique_ptr<Relay> relay;
  EventStream<RelayEvent>::Subscription sub;
  QList<Json> sent;
  QList<RelayEvent> events;
  bool socketOpen = true;
};

inline Json ids(std::initializer_list<qint64> list) {
  Json a = Json::array();
  for (qint64 id : list)
    a.push_back(id);
  return a;
}

inline QList<qint64> idsOf(const Json& a) {
  QList<qint64> out;
  for (const Json& e : a)
    out.append(e.get<qint64>());
  return out;
}
