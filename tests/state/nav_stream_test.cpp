/*
 * Checks what becomes of a navigation request depending on who can hear it. With a sign-in and a
 * listener, go sends it out through the event loop; otherwise one slot keeps it for takePending or
 * publishPending, unless it concerns a character. The tests run the event loop by hand, so they
 * can look before and after delivery.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/state/nav_stream.h"

namespace {

const NavRequest kChat{NavKind::chat, 0, QStringLiteral("d8")};
const NavRequest kHome{NavKind::home, 0, {}};
const NavRequest kThrow{NavKind::throw_, 8, {}};
const NavRequest kShare{NavKind::share, 8, {}};

void deliver() {
  QCoreApplication::processEvents();
}

}  // namespace

TEST(NavStream, ARequestNobodyCanHearIsKeptOnceAndTheLatestWins) {
  struct Case {
    const char* what;
    bool signedIn;
    bool listening;
  };
  const Case cases[] = {{"signed out, listened to", false, true},
                        {"signed in, nobody listening", true, false},
                        {"signed out, nobody listening", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NavStream nav;
    QList<NavRequest> heard;
    EventStream<NavRequest>::Subscription sub;
    if (c.listening) sub = nav.listen([&](const NavRequest& r) { heard.append(r); });
    // Two different requests, so that getting kChat and then nothing shows the second replaced the
    // first instead of queueing behind it.
    nav.go(kHome, c.signedIn);
    nav.go(kChat, c.signedIn);
    deliver();
    EXPECT_TRUE(heard.isEmpty());
    // None while signed out; once signed in, handed over once.
    EXPECT_EQ(nav.takePending(false), std::nullopt);
    EXPECT_EQ(nav.takePending(true), kChat);
    EXPECT_EQ(nav.takePending(true), std::nullopt);
  }
}

TEST(NavStream, RequestsAboutACharacterAreNeverKept) {
  NavStream nav;
  nav.go(kChat, false);
  for (const NavRequest& r : {kThrow, kShare}) {
    // Neither call may disturb the slot: kChat, kept before the loop, must still be there at the
    // end.
    nav.go(r, false);
    nav.go(r, true);
  }
  deliver();
  EXPECT_EQ(nav.takePending(true), kChat);
}

TEST(NavStream, ListenersHearARequestAfterTheCallThatMadeIt) {
  NavStream nav;
  QList<NavRequest> heard;
  auto sub = nav.listen([&](const NavRequest& r) { heard.append(r); });
  nav.go(kChat, true);
  nav.publish(kThrow);
  EXPECT_TRUE(heard.isEmpty());
  deliver();
  EXPECT_EQ(heard, (QList<NavRequest>{kChat, kThrow}));
  EXPECT_EQ(nav.pending(), std::nullopt);

  // At a login the kept request goes out, when someone listens.
  sub.cancel();
  nav.go(kHome, false);
  // With no listener left this must not empty the slot, or kHome would be lost.
  nav.publishPending();
  deliver();
  EXPECT_EQ(nav.pending(), kHome);
  auto again = nav.listen([&](const NavRequest& r) { heard.append(r); });
  nav.publishPending();
  deliver();
  EXPECT_EQ(heard.last(), kHome);
  EXPECT_EQ(nav.pending(), std::nullopt);
}

TEST(NavStream, ARequestQueuedWhenTheStreamGoesIsDropped) {
  QList<NavRequest> heard;
  {
    NavStream nav;
    auto sub = nav.listen([&](const NavRequest& r) { heard.append(r); });
    // Still queued when nav is destroyed; heard lives outside the block so a late delivery would
    // show.
    nav.publish(kChat);
  }
  deliver();
  EXPECT_TRUE(heard.isEmpty());
}
