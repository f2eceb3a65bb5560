// The character page against the local server: two apps, one person drawing, keeping and publishing a
// character, the other finding it in the gallery and taking it, with each floor following the other.
#include <gtest/gtest.h>

#include "tests/screens/char_rig.h"
#include "tests/state/two_apps.h"

namespace {

class CharFlowTest : public TwoAppsTest, public CharPageHands {
 protected:
  CharFlowTest() {
    DrawDocs::reset();
    local.characters().drawWith = &rt.runtime;
  }
  ~CharFlowTest() override {
    closeWindow();
    DrawDocs::reset();
  }

  // A's app is this process's own: the page keeps the preset id in the process-wide preferences.
  void startApps() {
    prepare(a, aId, 3);
    prepare(b, bId, 3);
    await(Prefs::init(a.creds, rt.secure));
    await(Prefs::app()->setServer(server.baseUrl()));
    await(Prefs::app()->setLastRoom(3));
    a.prefs = Prefs::app();
    start(a);
    start(b);
    settle();
  }
  // The drawing documents are one per process: each app's page starts on fresh ones.
  void openPage(App& app) {
    DrawDocs::clear();
    showPage(*app.s, rt, app.toasts, QSize(420, 760));
  }
  // Every line of the page that says a request failed.
  QStringList failures() const {
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->isVisibleTo(window.get()) && l->text().contains(QStringLiteral("못 불러왔어요")))
        out << l->text();
    return out;
  }
  // How often one user's app asked for a path.
  int fetchesBy(qint64 uid, const QString& path) const {
    const QByteArray bearer = "Bearer " + local.tokenOf(uid).toUtf8();
    int n = 0;
    for (const FakeRequest& r : server.requestsTo(path))
      n += r.header("authorization") == bearer ? 1 : 0;
    return n;
  }
  // Pixels that are not transparent.
  static int inkIn(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
  }
  static QString lookOf(qint64 uid) { return QStringLiteral("/api/users/%1/character/stand.png").arg(uid); }
};

TEST_F(CharFlowTest, ADrawnCharacterIsKeptPublishedAndTakenByAFriend) {
  startApps();
  openPage(a);
  EXPECT_EQ(failures(), QStringList());
  EXPECT_TRUE(shows(QStringLiteral("0/30")));
  EXPECT_TRUE(shows(QStringLiteral("아직 올라온 캐릭터가 없어요. 직접 그려서 처음으로 올려 보세요!")));
  shoot(QStringLiteral("character-page-local-server"));

  // Saved: the friend's app hears of the new look and fetches it.
  const int seenByB = fetchesBy(bId, lookOf(aId));
  drawStroke();
  click(button(QStringLiteral("내 캐릭터로 저장")));
  ASSERT_TRUE(spinUntil([&] {
    return toasted(QStringLiteral("내 캐릭터를 저장했어요 — 바닥에서 걸어다녀요"));
  })) << a.toastTexts().join(u'|').toStdString();
  ASSERT_TRUE(spinUntil([&] { return fetchesBy(bId, lookOf(aId)) > seenByB; }));
  pump();
  // The server drew what was drawn: the stroke, not a stand-in figure.
  const QByteArray drawn = local.shelfOf(aId).stand;
  EXPECT_EQ(QImage::fromData(drawn).size(), QSize(160, 160));
  EXPECT_NE(drawn, FakeCharacters::figurePng(QColor(0x9A, 0xC8, 0xEB)));
  EXPECT_GT(inkIn(QImage::fromData(drawn)), 50);

  click(button(QStringLiteral("보관하기")));
  ASSERT_TRUE(spinUntil([&] { return toasted(QStringLiteral("지금 캐릭터를 보관함에 넣었어요")); }));
  pump();
  EXPECT_TRUE(shows(QStringLiteral("1/30")));
  ASSERT_EQ(libTiles().size(), 1);
  EXPECT_TRUE(libTiles()[0]->selected());

  click(button(QStringLiteral("갤러리에 올리기")));
  typeAndPress(QStringLiteral("연못이"), QStringLiteral("올리기"));
  ASSERT_TRUE(spinUntil([&] { return toasted(QStringLiteral("\"연못이\" 을(를) 올렸어요")); }));
  ASSERT_TRUE(spinUntil([&] { return page->mine().size() == 1 && !page->galleryLoading(); }));
  pump();
  EXPECT_TRUE(shows(QStringLiteral("내가 올린 캐릭터 1/10")));
  ASSERT_EQ(page->gallery().size(), 1);
  EXPECT_TRUE(page->gallery()[0].mine);
  EXPECT_EQ(failures(), QStringList());
  shoot(QStringLiteral("character-page-local-server-published"));
  const qint64 published = page->gallery()[0].id;
  closeWindow();

  // The friend sees it as someone else's, with a library of their own, and takes it.
  openPage(b);
  EXPECT_EQ(failures(), QStringList());
  EXPECT_TRUE(libTiles().isEmpty());
  EXPECT_TRUE(page->mine().isEmpty());
  ASSERT_EQ(galleryGrid()->count(), 1);
  EXPECT_FALSE(page->gallery()[0].mine);
  EXPECT_EQ(galleryTile(0)->subtitle(), QStringLiteral("✎ 미나\n0명 사용"));
  const int seenByA = fetchesBy(aId, lookOf(bId));
  click(galleryTile(0));
  ASSERT_TRUE(spinUntil([&] { return toasted(QStringLiteral("바꿨어요 — 만든 사람: 미나")); }));
  EXPECT_EQ(b.s->user()->charSource, published);
  ASSERT_TRUE(spinUntil([&] { return fetchesBy(aId, lookOf(bId)) > seenByA; }));
  pump();
  EXPECT_TRUE(galleryTile(0)->selected());
  EXPECT_FALSE(button(QStringLiteral("갤러리에 올리기"))) << "someone else's character";
}

}  // namespace
