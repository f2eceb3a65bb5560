// What a user changes about themselves reaches the friend's app at once, over the local server: a new
// nickname shows on the friend's floor and room bar, a new character in both apps' room bars and the
// friend's floor; and the friend lists say who is online.
#include <gtest/gtest.h>

#include "app/core/api.h"
#include "assets/presets.h"
#include "tests/state/two_apps.h"

namespace {

// The room bar's record of a member, as Session::members gives it.
std::optional<MemberView> memberOf(const App& app, qint64 id) {
  for (const MemberView& m : app.s->members())
    if (m.user.id == id) return m;
  return std::nullopt;
}

std::optional<User> friendOf(const App& app, qint64 id) {
  for (const User& f : app.s->friends().friends)
    if (f.id == id) return f;
  return std::nullopt;
}

TEST_F(TwoAppsTest, ANewNicknameAndANewCharacterShowInBothAppsAtOnce) {
  startBoth();
  ASSERT_TRUE(floorsUntil([&] { return a.hasChar(bId) && b.hasChar(aId); }));
  // The name comes with the member's record, which can follow the character by a moment.
  ASSERT_TRUE(floorsUntil([&] { return b.probe().chr(int(aId))->name == QStringLiteral("미나"); }));

  await(a.s->updateNickname(QStringLiteral("민아")));
  // The friend's app reads its lists again at the server's word, over HTTP: real I/O, no time passes.
  EXPECT_TRUE(until([&] { return b.probe().chr(int(aId))->name == QStringLiteral("민아"); }));
  EXPECT_TRUE(until([&] {
    const std::optional<MemberView> m = memberOf(b, aId);
    const std::optional<User> f = friendOf(b, aId);
    return m && m->user.displayName() == QStringLiteral("민아") && f &&
           f->displayName() == QStringLiteral("민아");
  }));
  EXPECT_EQ(a.probe().chr(int(aId))->name, QStringLiteral("나"));

  // A saves a new character, as the character page does.
  const qint64 was = a.s->user()->charVersion;
  const Json strokes{{"v", 1}, {"derived", "preset:" + presets::ids().first().toStdString()}};
  auto saved = capture(a.s->api().putCharacterStrokes(strokes, QStringLiteral("새 옷")));
  ASSERT_TRUE(saved.wait());
  await(a.s->reloadMe());
  const qint64 now = a.s->user()->charVersion;
  ASSERT_GT(now, was);
  // Both room bars and the friend list ask for the new picture, which is there to be had.
  const auto faceIs = [&](const App& app) {
    const std::optional<MemberView> m = memberOf(app, aId);
    return m && m->user.charVersion == now;
  };
  EXPECT_TRUE(faceIs(a));
  EXPECT_TRUE(until([&] { return faceIs(b) && friendOf(b, aId)->charVersion == now; }));
  auto picture = b.s->charPng(aId, now);
  ASSERT_TRUE(until([&] { return picture.isFinished(); }));
  EXPECT_FALSE(picture.result().isEmpty());
}

TEST_F(TwoAppsTest, TheFriendListsSayWhoIsOnlineAndFollowWhenThatChanges) {
  // The lists are read again over HTTP after the server's word: that takes real I/O, not time.
  const auto onlineIs = [this](const App& app, qint64 id, bool online) {
    return until([&] {
      const std::optional<User> f = friendOf(app, id);
      return f && f->online == std::optional<bool>(online);
    });
  };
  prepare(a, aId, 3);
  prepare(b, bId, 3);
  start(a);
  EXPECT_TRUE(onlineIs(a, bId, false));

  start(b);
  EXPECT_TRUE(onlineIs(a, bId, true));
  EXPECT_TRUE(onlineIs(b, aId, true));

  // Invisible reads as offline to friends.
  await(b.s->setStatus(Status::invisible));
  EXPECT_TRUE(onlineIs(a, bId, false));
  await(b.s->setStatus(Status::online));
  EXPECT_TRUE(onlineIs(a, bId, true));

  quit(b, bId);
  EXPECT_TRUE(onlineIs(a, bId, false));
}

}  // namespace
