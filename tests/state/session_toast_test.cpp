#include "app/core/bounds.h"
#include "tests/state/session_rig.h"

TEST_F(SessionTest, ToastsGoToTheDeskStripThenTheAppThenTheWindowsBar) {
  start();
  toastClaim.release();
  QList<QString> desk, app, bar;
  const auto into = [](QList<QString>& list) { return [&list](const ToastMsg& t) { list.append(t.text); }; };
  ToastSlot::Claim barClaim = s->fallbackToast().claim(into(bar));
  s->toast(QStringLiteral("하나"));
  ToastSlot::Claim appClaim = s->appToast().claim(into(app));
  s->toast(QStringLiteral("둘"));
  ToastSlot::Claim deskClaim = s->deskToast().claim(into(desk));
  s->toast(QStringLiteral("셋"));
  deskClaim.release();
  s->toast(QStringLiteral("넷"));
  EXPECT_EQ(bar, QList<QString>{QStringLiteral("하나")});
  EXPECT_EQ(app, QList<QString>({QStringLiteral("둘"), QStringLiteral("넷")}));
  EXPECT_EQ(desk, QList<QString>{QStringLiteral("셋")});

  // Three seconds, five with an action, which runs the handler it came with.
  QList<ToastMsg> shown;
  appClaim = s->appToast().claim([&](const ToastMsg& t) { shown.append(t); });
  int acted = 0;
  s->toast(QStringLiteral("plain"));
  s->toast(QStringLiteral("with action"), QStringLiteral("보기"), true, [&] { ++acted; });
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].durationMs, 3000);
  EXPECT_FALSE(shown[0].bad);
  EXPECT_EQ(shown[1].durationMs, 5000);
  EXPECT_EQ(shown[1].action, QStringLiteral("보기"));
  EXPECT_TRUE(shown[1].bad);
  shown[1].onAction();
  EXPECT_EQ(acted, 1);

  // Nothing to show it on: dropped.
  appClaim.release();
  barClaim.release();
  s->toast(QStringLiteral("아무도"));
  EXPECT_EQ(shown.size(), 2);
}

TEST_F(SessionTest, TapsOnTheFloorBecomeNavigationRequests) {
  startSignedIn();
  QList<NavRequest> heard;
  // A tap on my own character waits for a listener; a share badge reaches only the listeners there are.
  s->scene().callbacks.onCharTap.publish(int(kMe));
  s->scene().callbacks.onShareTap.publish(5);
  QCoreApplication::processEvents();
  EXPECT_EQ(s->takePendingNav(), NavRequest({NavKind::status, 0, {}}));
  EXPECT_EQ(s->takePendingNav(), std::nullopt);

  auto listening = s->listenNav([&](const NavRequest& r) { heard.append(r); });
  s->scene().callbacks.onShareTap.publish(5);
  s->scene().callbacks.onCharTap.publish(9);
  s->scene().callbacks.onCharTap.publish(int(kMe));
  EXPECT_TRUE(heard.isEmpty());  // after the call that made them has returned
  ASSERT_TRUE(until([&] { return heard.size() == 3; }));
  EXPECT_EQ(heard[0], NavRequest({NavKind::share, 5, {}}));
  EXPECT_EQ(heard[1], NavRequest({NavKind::throw_, 9, {}}));
  EXPECT_EQ(heard[2], NavRequest({NavKind::status, 0, {}}));

  // Signed out, nothing is handed over.
  listening.cancel();
  s->scene().callbacks.onCharTap.publish(int(kMe));
  await(s->logout());
  EXPECT_EQ(s->takePendingNav(), std::nullopt);
}

// What the server says of its store and of the user's conduct is held to its bounds: sizes past any
// store read as the largest there may be, and a flood of warnings keeps only the newest.
TEST_F(SessionTest, AQuotaPastAnyStoreAndAFloodOfWarningsStayWithinTheirBounds) {
  startSignedIn();
  server.push({{"t", "quota"}, {"usedMB", 1e308}, {"limitMB", 1e308}, {"evicted", 3}});
  ASSERT_TRUE(until([&] { return !toasts.isEmpty(); }));
  EXPECT_EQ(toasts.last().text,
            QStringLiteral("보관 용량이 찼어요 — 오래된 것부터 지웠어요 (1048576.0MB / 1048576MB)"));

  const qsizetype flood = bounds::kWarnings + 5;
  for (qsizetype i = 0; i < flood; ++i)
    server.push({{"t", "warn"}, {"text", QStringLiteral("경고 %1").arg(i).toStdString()}});
  ASSERT_TRUE(until(
      [&] { return s->warnings().value(bounds::kWarnings - 1).text.endsWith(QString::number(flood - 1)); }));
  ASSERT_EQ(s->warnings().size(), bounds::kWarnings);
  EXPECT_EQ(s->warnings().first().text, QStringLiteral("경고 %1").arg(flood - bounds::kWarnings));
}
