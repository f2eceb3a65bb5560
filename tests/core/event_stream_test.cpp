#include <gtest/gtest.h>

#include <QStringList>

#include "app/core/event_stream.h"

TEST(EventStream, ListenersComeAndGoSafelyDuringAnEvent) {
  EventStream<int> stream;
  QStringList calls;
  EventStream<int>::Subscription late;
  EventStream<int>::Subscription second;
  auto first = stream.listen([&](int v) {
    calls << QStringLiteral("a%1").arg(v);
    second.cancel();  // stops a listener that has not been called yet
    if (v == 1) late = stream.listen([&](int w) { calls << QStringLiteral("c%1").arg(w); });
  });
  second = stream.listen([&](int v) { calls << QStringLiteral("b%1").arg(v); });
  stream.publish(1);
  stream.publish(2);
  EXPECT_EQ(calls, QStringList({"a1", "a2", "c2"}));
  EXPECT_EQ(stream.listeners(), 2);
  { auto moved = std::move(first); }
  stream.publish(3);
  EXPECT_EQ(calls.last(), QStringLiteral("c3"));
  EXPECT_EQ(stream.listeners(), 1);

  // A subscription may outlive its stream.
  auto outliving = std::make_unique<EventStream<int>>();
  auto sub = outliving->listen([](int) {});
  outliving.reset();
  sub.cancel();
}
