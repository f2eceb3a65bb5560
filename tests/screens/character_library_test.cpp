/*
 * Drives the character page with simulated clicks against a fake server and checks what the page
 * shows, what it keeps in the preferences and how many requests it sends. Server state goes into
 * st and meJson, mostly before openPage signs in and loads from it; a later change reaches the
 * page only through another request, such as a retry or reloadMe. Answers arrive asynchronously,
 * so after a click until waits for the toast or state that marks the answer, and pump then lets
 * the tiles and labels follow before they are read.
 */
#include <gtest/gtest.h>

#include "app/core/launch.h"
#include "app/draw/layer_doc.h"
#include "tests/screens/char_rig.h"

TEST_F(CharPageTest, UsingLibraryEntries) {
  meJson["charVersion"] = 2;
  st.lib = {st.libEntry(1, QStringLiteral("하나"), false, true, QStringLiteral("preset:cat")),
            st.libEntry(2, QStringLiteral("  "), true, false, QStringLiteral("gallery:4"),
                        QStringLiteral("legacy"))};
  for (int i = 0; i < 5; ++i)
    st.gallery.append(st.galleryEntry(20 + i, QStringLiteral("친구 그림 %1").arg(i + 1), 9 - i));
  openPage();
  ASSERT_EQ(libTiles().size(), 2);
  // A name of nothing but spaces counts as no name, so the tile shows the placeholder, and so does
  // the toast further down.
  EXPECT_EQ(libTiles()[1]->name(), QStringLiteral("이름 없음"));
  EXPECT_TRUE(libTiles()[1]->selected());
  // Taken before the click, so that a reload of the list would show as a higher count afterwards.
  const int loads = requests(QStringLiteral("/api/me/library"));

  click(libTiles()[0]);
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("'하나' 로 바꿨어요")); }));
  pump();
  // The id comes from the entry's own source: "preset:cat" leaves "cat" in the preferences.
  EXPECT_EQ(Prefs::presetId(), QStringLiteral("cat"));
  EXPECT_TRUE(libTiles()[0]->selected());
  EXPECT_FALSE(libTiles()[1]->selected());
  EXPECT_EQ(requests(QStringLiteral("/api/me/library")), loads) << "marked in place, not reloaded";
  EXPECT_FALSE(page->legacy());
  shoot(QStringLiteral("character-page-overview"));

  // An old entry: the preset mark goes and the pad offers the own picture as a base.
  click(libTiles()[1]);
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("'이름 없음' 로 바꿨어요")); }));
  pump();
  EXPECT_EQ(Prefs::presetId(), QString());
  EXPECT_TRUE(page->legacy());
  openPad();
  EXPECT_TRUE(button(QStringLiteral("지금 그림을 바탕으로 고쳐 그리기")));

  // An entry the server no longer has: its message, then the list as the server has it.
  st.lib.removeFirst();
  // The entry is gone on the server only; the page still shows its tile, so the click sends a
  // request that fails.
  click(libTiles()[0]);
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("없는 그림이에요")); }));
  // The shorter list comes with a load of its own after the failure, so it needs its own wait.
  ASSERT_TRUE(until([&] { return libTiles().size() == 1; }));
  EXPECT_EQ(page->busyKey(), QString());
}

TEST_F(CharPageTest, LibraryLoadsThatFail) {
  st.libStatus = 500;
  openPage();
  EXPECT_TRUE(shows(QStringLiteral("보관함을 못 불러왔어요 — 잠깐 문제가 있어요")));
  shoot(QStringLiteral("character-page-library-error"));
  st.libStatus = 200;
  st.libHasMax = false;
  st.lib = {st.libEntry(5, QStringLiteral("다섯"))};
  click(button(QStringLiteral("다시 시도")));
  ASSERT_TRUE(until([&] { return libTiles().size() == 1; }));
  pump();
  EXPECT_FALSE(shows(QStringLiteral("보관함을 못 불러왔어요 — 잠깐 문제가 있어요")));
  // One entry of 30, with libHasMax off in the fake server.
  EXPECT_TRUE(shows(QStringLiteral("1/30")));

  // No library for this user: the card goes, the rest of the page stays.
  st.libStatus = 404;
  // The keep button sends nothing for a user without a character, so one is needed before the
  // click can meet the 404.
  meJson["charVersion"] = 1;
  launch(s->reloadMe());
  ASSERT_TRUE(until([&] { return s->user()->charVersion == 1; }));
  click(button(QStringLiteral("보관하기")));
  ASSERT_TRUE(until([&] { return page->lib().unavailable; }));
  pump();
  EXPECT_FALSE(button(QStringLiteral("보관하기")));
  openPad();
  EXPECT_TRUE(button(QStringLiteral("내 캐릭터로 저장")));
}

TEST_F(CharPageTest, KeepingNeedsACharacterAndRunsOnce) {
  openPage();
  click(button(QStringLiteral("보관하기")));
  pump();
  EXPECT_TRUE(toasted(QStringLiteral("먼저 캐릭터를 골라 주세요")));
  // Loading and keeping share this path, so a keep that had gone out would make the count 2.
  EXPECT_EQ(int(server.requestsTo(QStringLiteral("/api/me/library")).size()), 1) << "only the first load";

  meJson["charVersion"] = 1;
  launch(s->reloadMe());
  ASSERT_TRUE(until([&] { return s->user()->charVersion == 1; }));
  // Holding the answer keeps the page in its busy state long enough to press the button again.
  server.hold("POST", "/api/me/library");
  click(button(QStringLiteral("보관하기")));
  ASSERT_TRUE(button(QStringLiteral("넣는 중…")));
  click(button(QStringLiteral("넣는 중…")));
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  // Gives a second request time to arrive; without it the count of 1 could be read too early.
  pump();
  EXPECT_EQ(server.heldRequests(), 1);
  server.release("POST", "/api/me/library");
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("지금 캐릭터를 보관함에 넣었어요")); }));
  pump();
  EXPECT_TRUE(button(QStringLiteral("보관하기")));
  EXPECT_EQ(st.lib.size(), 1);
}

TEST_F(CharPageTest, TakingAGalleryCharacter) {
  meJson["charVersion"] = 1;
  st.gallery = {st.galleryEntry(40, QStringLiteral("별똥별"), 3)};
  // Stored before the page opens, so that the cat tile starts out selected and its mark can be
  // seen to go.
  await(Prefs::setPresetId(QStringLiteral("cat")));
  openPage();
  EXPECT_TRUE(tileNamed(presetTiles(), QStringLiteral("고양이"))->selected());
  click(galleryTile(0));
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("바꿨어요 — 만든 사람: 도토리")); }));
  pump();
  EXPECT_EQ(Prefs::presetId(), QString());
  EXPECT_TRUE(galleryTile(0)->selected());
  EXPECT_TRUE(shows(QStringLiteral("만든 사람 도토리")));
  EXPECT_TRUE(shows(QStringLiteral("별똥별")));
  for (CharTile* t : presetTiles())
    EXPECT_FALSE(t->selected()) << t->name().toStdString();
  EXPECT_FALSE(button(QStringLiteral("갤러리에 올리기"))) << "someone else's character";

  // Reworking it: its record loads and the drawing names the gallery character it came from.
  longPress(galleryTile(0));
  choose(QStringLiteral("이걸로 그려서 고치기"));
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("아래 그림판에 불러왔어요")); }));
  EXPECT_EQ(page->doc().derived(), QStringLiteral("gallery:40"));
}

TEST_F(CharPageTest, TheOldCharacterPath) {
  meJson["charVersion"] = 3;
  meJson["charProv"] = "legacy";
  openPage();
  openPad();
  EXPECT_TRUE(button(QStringLiteral("지금 그림을 바탕으로 고쳐 그리기"))) << "shown at once";
  // Asking for a TextButton passes over any other kind of button with the same label.
  click(button<TextButton>(QStringLiteral("지금 캐릭터 불러오기")));
  ASSERT_TRUE(until([&] {
    return toasted(
        QStringLiteral("예전 방식으로 저장된 캐릭터라 그림판에 불러올 수 없어요. 새로 그려 주세요"));
  }));
  click(button(QStringLiteral("지금 그림을 바탕으로 고쳐 그리기")));
  ASSERT_TRUE(until([&] {
    return toasted(QStringLiteral(
        "지금 그림을 바탕으로 깔았어요 — 위에 대고 고쳐 그린 뒤 저장해 주세요 (갤러리에는 못 올려요)"));
  }));
  EXPECT_EQ(page->doc().derived(), QStringLiteral("self"));
  shoot(QStringLiteral("character-page-legacy"));
}

TEST_F(CharPageTest, TheDocumentsHooksOutliveThePageWithoutIt) {
  openPage();
  // The document outlives the page, so the reference is taken now and stays usable after
  // closePage, when page is null.
  LayerDoc& doc = page->doc();
  ASSERT_TRUE(doc.onNotice);
  ASSERT_TRUE(doc.onHiddenLayer);
  closePage();
  EXPECT_FALSE(doc.onNotice);
  ASSERT_TRUE(doc.onHiddenLayer);
  doc.onHiddenLayer(doc.active());
  // The hook left behind still reaches the session's toasts with no page to go through.
  EXPECT_TRUE(toasted(QStringLiteral("'레이어 1' 은 숨겨져 있어요 — 레이어에서 눈을 켠 뒤 그려요")));
}

// A library at its bound, names at theirs in emoji joined by ZWJ: tiles only for the entries in and near
// sight, passed on as the page scrolls.
TEST_F(CharPageTest, AFullLibraryMakesTilesOnlyNearSight) {
  meJson["charVersion"] = 2;
  QString heavy;
  // Each family is one grapheme but 11 UTF-16 units, four surrogate pairs and three joiners, so
  // the name is at its bound in graphemes and 11 times that in QString length.
  for (int i = 0; i < bounds::kNameGraphemes; ++i)
    heavy += QStringLiteral("👩‍👩‍👧‍👦");
  for (int i = 0; i < bounds::kLibrary; ++i)
    st.lib.append(st.libEntry(100 + i, heavy));
  openPage();
  ASSERT_EQ(page->lib().lib.size(), bounds::kLibrary);
  // Counts the tiles of the whole page, presets included, while the page holds all the entries as
  // data.
  EXPECT_LT(page->findChildren<CharTile*>().size(), 60) << "no tile per entry";
  ASSERT_FALSE(libTiles().isEmpty());
  EXPECT_EQ(libTiles()[0]->name(), heavy);
  // Saves the window as it stands, not the whole scrolling column that shoot takes.
  saveScreen(*window, QStringLiteral("character-page-library-full"));
}
