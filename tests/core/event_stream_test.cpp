/*
 * Checks who hears an event, and in what order, when listeners are added, cancelled, moved or
 * replaced. Each listener appends a tag with the value it got to a shared list, which is compared
 * with the expected calls. A listener lasts as long as the subscription that `listen` returned:
 * cancelling, overwriting or destroying it ends the listening.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "app/core/event_stream.h"

TEST(EventStream, ListenersComeAndGoSafelyDuringAnEvent) {
  EventStream<int> stream;
  QStringList calls;
  EventStream<int>::Subscription late;
  EventStream<int>::Subscription second;
  auto first = stream.listen([&](int v) {
    calls << QStringLiteral("a%1").arg(v);
    second.cancel();  // stops a listener that has not been called yet
    // A listener added while an event is being delivered first hears the next one: there is a "c2"
    // but no "c1".
    if (v == 1) late = stream.listen([&](int w) { calls << QStringLiteral("c%1").arg(w); });
  });
  second = stream.listen([&](int v) { calls << QStringLiteral("b%1").arg(v); });
  stream.publish(1);
  stream.publish(2);
  EXPECT_EQ(calls, QStringList({"a1", "a2", "c2"}));
  // Left are `first` and `late`; `second` was cancelled during event 1.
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

TEST(EventStream, AListenerKeepsItsSubscriptionsToSeveralStreamsTogether) {
  EventStream<int> numbers;
  EventStream<QString> words;
  QStringList heard;
  auto subs = std::make_unique<std::vector<StreamSubscription>>();
  // Enough to make the vector move what it holds: a moved subscription still listens.
  for (int i = 0; i < 5; ++i) {
    subs->push_back(numbers.listen([&heard, i](int v) { heard << QStringLiteral("n%1:%2").arg(i).arg(v); }));
    subs->push_back(
        words.listen([&heard, i](const QString& w) { heard << QStringLiteral("w%1:%2").arg(i).arg(w); }));
  }
  numbers.publish(7);
  words.publish(QStringLiteral("x"));
  EXPECT_EQ(heard,
            QStringList({"n0:7", "n1:7", "n2:7", "n3:7", "n4:7", "w0:x", "w1:x", "w2:x", "w3:x", "w4:x"}));

  // One put over another ends the listening it replaces.
  (*subs)[0] = words.listen([&](const QString& w) { heard << QStringLiteral("over:") + w; });
  // The first number listener is gone (5 to 4), and words gained one (5 to 6).
  EXPECT_EQ(numbers.listeners(), 4);
  EXPECT_EQ(words.listeners(), 6);

  subs.reset();
  EXPECT_EQ(numbers.listeners(), 0);
  EXPECT_EQ(words.listeners(), 0);
}
