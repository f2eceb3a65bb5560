#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>

#include "app/core/launch.h"
#include "app/draw/layer_doc.h"
#include "app/ui/dialogs.h"
#include "tests/screens/char_rig.h"
#include "tests/support/drawn_text.h"

using namespace character_screen;

namespace {

const QString kCat = QStringLiteral("고양이");

}  // namespace

TEST_F(CharPageTest, APresetBecomesTheCharacterThenADrawingReplacesIt) {
  openPage();
  EXPECT_EQ(page->bar()->title(), QStringLiteral("내 캐릭터"));
  EXPECT_TRUE(shows(QStringLiteral("기본 고깔 인형")));
  EXPECT_TRUE(shows(QStringLiteral("먼저 캐릭터를 골라요 👇")));
  EXPECT_FALSE(button(QStringLiteral("갤러리에 올리기")));
  shoot(QStringLiteral("character-page-new-user"));

  // A tap on a preset sends its record, in the record's own key order.
  click(tileNamed(presetTiles(), kCat));
  ASSERT_TRUE(until([&] { return toasted(kCat + QStringLiteral("(으)로 바꿨어요")); }));
  const QList<FakeRequest> puts = server.requestsTo(QStringLiteral("/api/me/character"));
  ASSERT_EQ(puts.size(), 1);
  EXPECT_EQ(puts[0].json().dump(),
            Json({{"strokes", presetRecord(QStringLiteral("cat"))}, {"name", "고양이"}}).dump());
  EXPECT_EQ(Prefs::presetId(), QStringLiteral("cat"));
  pump();
  EXPECT_TRUE(tileNamed(presetTiles(), kCat)->selected());
  EXPECT_FALSE(tileNamed(presetTiles(), QStringLiteral("개구리"))->selected());
  EXPECT_TRUE(shows(kCat));
  EXPECT_FALSE(shows(QStringLiteral("먼저 캐릭터를 골라요 👇")));
  EXPECT_FALSE(button(QStringLiteral("갤러리에 올리기"))) << "a preset cannot be published";
  EXPECT_EQ(page->busyKey(), QString());

  // A long press lays another preset under the pad.
  longPress(tileNamed(presetTiles(), QStringLiteral("꼬마 유령")));
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("그림판에 불러왔어요 — 고친 뒤 저장해 주세요")); }));
  EXPECT_EQ(page->doc().derived(), QStringLiteral("preset:ghost"));
  EXPECT_EQ(s->user()->charName, kCat) << "a long press changes nothing on the server";

  // Drawn on "stand" only: the walk frame goes up as the stand frame.
  page->doc().reset();
  const QList<CharTile*> before = presetTiles();
  openPad();
  QWidget* canvas = page->findChild<DrawCanvas*>();
  drawStroke();
  EXPECT_EQ(page->doc().frame(), QStringLiteral("stand"));
  EXPECT_EQ(presetTiles(), before) << "a stroke updates the page in place";
  EXPECT_EQ(page->findChild<DrawCanvas*>(), canvas);
  click(button(QStringLiteral("내 캐릭터로 저장")));
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("내 캐릭터를 저장했어요 — 바닥에서 걸어다녀요")); }));
  const Json sent = server.requestsTo(QStringLiteral("/api/me/character")).last().json();
  EXPECT_EQ(sent.value("name", ""), "내가 그린 캐릭터");
  ASSERT_TRUE(sent["strokes"]["frames"].contains("walk"));
  EXPECT_EQ(sent["strokes"]["frames"]["walk"], sent["strokes"]["frames"]["stand"]);
  EXPECT_FALSE(sent["strokes"]["frames"]["stand"]["layers"][0]["strokes"].empty());
  EXPECT_EQ(Prefs::presetId(), QString());
  pump();
  EXPECT_TRUE(page->justSaved());
  EXPECT_TRUE(button(QStringLiteral("갤러리에 올리기")));
  EXPECT_FALSE(page->doc().dirty());
  for (CharTile* t : presetTiles())
    EXPECT_FALSE(t->selected()) << t->name().toStdString();
  shoot(QStringLiteral("character-page-drawn"));
}

TEST_F(CharPageTest, AnEmptyStandFrameSendsNothing) {
  openPage();
  openPad();
  page->doc().reset();
  page->doc().setFrame(QStringLiteral("walk"));
  pump();
  EXPECT_EQ(button<TextButton>(QStringLiteral("서 있기 장에서 복사해 오기"))->text(),
            QStringLiteral("서 있기 장에서 복사해 오기"));
  click(button(QStringLiteral("내 캐릭터로 저장")));
  pump();
  EXPECT_TRUE(toasted(QStringLiteral("서 있는 그림을 먼저 그려 주세요")));
  EXPECT_EQ(page->doc().frame(), QStringLiteral("stand"));
  EXPECT_TRUE(button(QStringLiteral("걷기 장에서 복사해 오기"))) << "the copy label follows the frame";
  EXPECT_EQ(requests(QStringLiteral("/api/me/character")), 0);
}

TEST_F(CharPageTest, TheLibraryKeepsRenamesAndDeletes) {
  meJson["charVersion"] = 2;
  meJson["charName"] = "밤톨이";
  meJson["charProv"] = "drawn";
  openPage();
  EXPECT_TRUE(shows(QStringLiteral("0/30")));
  EXPECT_TRUE(page->findChild<EmptyNote*>()->isVisibleTo(window.get()));

  click(button(QStringLiteral("보관하기")));
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("지금 캐릭터를 보관함에 넣었어요")); }));
  pump();
  EXPECT_TRUE(shows(QStringLiteral("1/30")));
  ASSERT_EQ(libTiles().size(), 1);
  EXPECT_EQ(libTiles()[0]->name(), QStringLiteral("밤톨이"));
  EXPECT_EQ(libTiles()[0]->subtitle(), QStringLiteral("2023. 11. 14."));
  EXPECT_TRUE(libTiles()[0]->selected());
  shoot(QStringLiteral("character-page-library"));

  // Rename through the tile's menu; the name the server answers is shown as typed.
  clickMore(libTiles()[0]);
  ASSERT_TRUE(host->top());
  choose(QStringLiteral("이름 바꾸기"));
  typeAndPress(QStringLiteral("  <i>도토리</i> "), QStringLiteral("바꾸기"));
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("이름을 바꿨어요")); }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/api/me/library/100")).last().json().dump(),
            R"({"name":"<i>도토리</i>"})");
  pump();
  EXPECT_EQ(libTiles()[0]->name(), QStringLiteral("<i>도토리</i>"));

  // Delete asks first: "취소" keeps it, "삭제" removes it without reloading.
  for (const QString& answer : {QStringLiteral("취소"), QStringLiteral("삭제")}) {
    longPress(libTiles()[0]);
    choose(QStringLiteral("삭제"));
    Popup* dialog = host->top();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(shows(QStringLiteral("'<i>도토리</i>' 를 지울까요?"), dialog));
    click(button(answer, dialog));
    pump();
  }
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("지웠어요")); }));
  pump();
  EXPECT_EQ(libTiles().size(), 0);
  EXPECT_TRUE(shows(QStringLiteral("0/30")));
  const int deletes = int(std::count_if(server.requests().begin(), server.requests().end(),
                                        [](const FakeRequest& r) { return r.method == "DELETE"; }));
  EXPECT_EQ(deletes, 1);
}

TEST_F(CharPageTest, TheGalleryPagesSortsPublishesReports) {
  meJson["charVersion"] = 2;
  meJson["charProv"] = "drawn";
  for (int i = 0; i < 14; ++i)
    st.gallery.append(st.galleryEntry(10 + i, QStringLiteral("그림%1").arg(i), 100 - i));
  st.gallery[3]["name"] = "<b>두꺼비</b>";
  openPage();
  ASSERT_EQ(galleryGrid()->count(), 12);
  EXPECT_EQ(galleryTile(0)->name(), QStringLiteral("그림0"));
  EXPECT_EQ(galleryTile(3)->name(), QStringLiteral("<b>두꺼비</b>"));
  EXPECT_EQ(galleryTile(0)->subtitle(), QStringLiteral("✎ 도토리\n100명 사용"));
  shoot(QStringLiteral("character-page-gallery"));

  // "더 보기" passes the cursor and appends; an empty cursor hides the button.
  click(button(QStringLiteral("더 보기")));
  ASSERT_TRUE(until([&] { return page->gallery().size() == 14; }));
  pump();
  const FakeRequest more = server.requestsTo(QStringLiteral("/api/gallery")).last();
  EXPECT_EQ(more.query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("12"));
  EXPECT_EQ(more.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("12"));
  EXPECT_FALSE(button(QStringLiteral("더 보기")));

  // The sort switch reloads from the first page of the other order.
  auto* sortSwitch = page->findChildren<Segments*>().first();
  clickAt(sortSwitch, sortSwitch->segmentRect(QStringLiteral("new")).center());
  ASSERT_TRUE(until([&] { return !page->galleryLoading() && page->gallery().value(0).id == 23; }));
  EXPECT_EQ(page->gallery().size(), 12);
  EXPECT_EQ(
      server.requestsTo(QStringLiteral("/api/gallery")).last().query.queryItemValue(QStringLiteral("sort")),
      QStringLiteral("new"));

  // Someone else's character: reported once, then the server says it was reported already.
  for (int round = 0; round < 2; ++round) {
    pump();
    clickMore(galleryTile(1));
    choose(QStringLiteral("신고하기"));
    pump();
  }
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("이미 신고했어요")); }));
  EXPECT_TRUE(toasted(QStringLiteral("신고했어요")));

  // Publishing switches to the newest first; the own list grows.
  clickAt(sortSwitch, sortSwitch->segmentRect(QStringLiteral("popular")).center());
  ASSERT_TRUE(until([&] { return !page->galleryLoading() && page->sort() == QStringLiteral("popular"); }));
  click(button(QStringLiteral("갤러리에 올리기")));
  typeAndPress(QStringLiteral("이름"), QStringLiteral("올리기"));
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("\"이름\" 을(를) 올렸어요")); }));
  ASSERT_TRUE(until([&] { return page->mine().size() == 1 && !page->galleryLoading(); }));
  pump();
  EXPECT_EQ(page->sort(), QStringLiteral("new"));
  EXPECT_EQ(page->gallery().value(0).name, QStringLiteral("이름"));
  EXPECT_TRUE(shows(QStringLiteral("내가 올린 캐릭터 1/10")));
  shoot(QStringLiteral("character-page-gallery-mine"));

  // The own entry's menu offers no report; "내리기" in the own list asks nothing and toasts nothing.
  clickMore(galleryTile(0));
  EXPECT_FALSE(button(QStringLiteral("신고하기"), host->top()));
  EXPECT_TRUE(button(QStringLiteral("내리기"), host->top()));
  host->top()->maybeClose();
  pump();
  const int toastsBefore = int(toasts.size());
  auto* mineList = page->findChild<MineList*>();
  ASSERT_NE(mineList, nullptr);
  clickAt(mineList, mineList->takeDownRect(0).center());
  ASSERT_TRUE(until([&] { return page->mine().isEmpty() && !page->galleryLoading(); }));
  pump();
  EXPECT_EQ(int(toasts.size()), toastsBefore);
  EXPECT_FALSE(shows(QStringLiteral("내가 올린 캐릭터 1/10")));
}

TEST_F(CharPageTest, APublishOfAPresetShowsTheFixedText) {
  meJson["charVersion"] = 2;
  meJson["charProv"] = "preset";
  openPage();
  EXPECT_FALSE(button(QStringLiteral("갤러리에 올리기")));
  // Blank names send nothing; the refusal's code picks the text.
  meJson["charProv"] = "drawn";
  launch(s->reloadMe());
  ASSERT_TRUE(until([&] { return button(QStringLiteral("갤러리에 올리기")) != nullptr; }));
  click(button(QStringLiteral("갤러리에 올리기")));
  typeAndPress(QStringLiteral("   "), QStringLiteral("올리기"));
  pump();
  EXPECT_EQ(
      int(std::count_if(server.requests().begin(), server.requests().end(),
                        [](const FakeRequest& r) { return r.method == "POST" && r.path == "/api/gallery"; })),
      0);
  meJson["charProv"] = "preset";  // the server knows better than the page
  click(button(QStringLiteral("갤러리에 올리기")));
  typeAndPress(QStringLiteral("고양"), QStringLiteral("올리기"));
  ASSERT_TRUE(until(
      [&] { return toasted(QStringLiteral("기본 캐릭터는 올릴 수 없어요. 직접 그린 캐릭터만 올려요")); }));
  EXPECT_FALSE(toasted(QStringLiteral("서버의 말")));
}

TEST_F(CharPageTest, ASortSwitchDuringALoadEndsInTheChosenOrder) {
  for (int i = 0; i < 5; ++i)
    st.gallery.append(st.galleryEntry(10 + i, QStringLiteral("그림%1").arg(i), 100 - i));
  openPage();
  server.hold("GET", "/api/gallery");
  auto* sortSwitch = page->findChildren<Segments*>().first();
  // "최신" starts a load; "인기" and "최신" again come while it runs.
  clickAt(sortSwitch, sortSwitch->segmentRect(QStringLiteral("new")).center());
  ASSERT_TRUE(page->galleryLoading());
  clickAt(sortSwitch, sortSwitch->segmentRect(QStringLiteral("popular")).center());
  ASSERT_TRUE(until([&] { return server.heldRequests() >= 1; }));
  server.release("GET", "/api/gallery");
  ASSERT_TRUE(
      until([&] { return !page->galleryLoading() && server.requestsTo("/api/gallery").size() >= 4; }));
  pump();
  EXPECT_EQ(page->sort(), QStringLiteral("popular"));
  ASSERT_EQ(page->gallery().size(), 5);
  EXPECT_EQ(page->gallery()[0].id, 10) << "the list is in the order of the switch";
  EXPECT_EQ(server.requestsTo("/api/gallery").last().query.queryItemValue(QStringLiteral("sort")),
            QStringLiteral("popular"));
}

TEST_F(CharPageTest, TheDoorStyleGoesToTheSceneAndThePreference) {
  openPage();
  EXPECT_TRUE(button<PaperButton>(QStringLiteral("문"))->primary());
  click(button(QStringLiteral("셔터")));
  pump();
  EXPECT_EQ(s->scene().doorStyle, DoorStyle::shutter);
  EXPECT_EQ(Prefs::doorStyle(), QStringLiteral("shutter"));
  EXPECT_TRUE(button<PaperButton>(QStringLiteral("셔터"))->primary());
  EXPECT_FALSE(button<PaperButton>(QStringLiteral("문"))->primary());
}

TEST_F(CharPageTest, LoadingALibraryEntryIntoThePad) {
  meJson["charVersion"] = 2;
  openPage();
  struct Case {
    const char* what;
    bool strokes;
    int strokesStatus;
    QString src;
    bool current;
    CharacterScreen::PadLoad answer;
  };
  using Load = CharacterScreen::PadLoad;
  const Case cases[] = {
      {"a record over a packaged preset", true, 200, QStringLiteral("preset:frog"), false, Load::loaded},
      {"a record whose base is missing", true, 200, QStringLiteral("preset:nothere"), false, Load::noBase},
      {"the record request fails", true, 500, {}, true, Load::failed},
      {"no record and not current", false, 200, {}, false, Load::noRecord},
      {"no record, current: the own picture", false, 200, {}, true, Load::loaded},
  };
  for (const Case& c : cases) {
    st.libStrokesStatus = c.strokesStatus;
    st.lib = {st.libEntry(300, QStringLiteral("하나"), c.current, c.strokes, c.src)};
    LibChar entry = LibChar::fromJson(st.lib[0]);
    server.clearRequests();
    auto got = capture(page->loadLibIntoPad(entry));
    ASSERT_TRUE(got.wait()) << c.what;
    EXPECT_EQ(got.get(), c.answer) << c.what;
    if (!c.strokes && !c.current) {
      EXPECT_TRUE(server.requests().isEmpty()) << c.what;
    }
  }
}

TEST_F(CharPageTest, ClosingThePageWhileItsWorkAwaits) {
  openPage();
  server.hold("PUT", "/api/me/character");
  click(tileNamed(presetTiles(), kCat));
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  EXPECT_EQ(page->busyKey(), QStringLiteral("p:cat"));
  EXPECT_TRUE(tileNamed(presetTiles(), kCat)->busy());
  closePage();
  server.release("PUT", "/api/me/character");
  ASSERT_TRUE(until([&] { return toasted(kCat + QStringLiteral("(으)로 바꿨어요")); }));
  EXPECT_EQ(Prefs::presetId(), QStringLiteral("cat"));

  // A save in flight, then the page goes; the drawing stays with the document.
  showPage();
  drawStroke();
  server.hold("PUT", "/api/me/character");
  click(button(QStringLiteral("내 캐릭터로 저장")));
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  drawStroke();  // drawn during the upload: the drawing stays changed
  closePage();
  server.release("PUT", "/api/me/character");
  ASSERT_TRUE(until([&] { return toasted(QStringLiteral("내 캐릭터를 저장했어요 — 바닥에서 걸어다녀요")); }));
  EXPECT_TRUE(DrawDocs::char_()->dirty());
}

// The drawing card's canvas and tools are half the page's widgets: made once the card comes into sight
// (or is scrolled to), never at opening a page that does not reach it.
TEST_F(CharPageTest, TheCanvasIsMadeWhenItsCardComesIntoSight) {
  openPage();
  EXPECT_EQ(page->findChild<DrawCanvas*>(), nullptr);
  EXPECT_FALSE(button(QStringLiteral("내 캐릭터로 저장")));
  openPad();
  EXPECT_NE(page->findChild<DrawCanvas*>(), nullptr);
  EXPECT_TRUE(button(QStringLiteral("내 캐릭터로 저장")));
  // A window that holds the whole column makes it at once, as it shows.
  showPage(QSize(420, 4000));
  EXPECT_NE(page->findChild<DrawCanvas*>(), nullptr);
  EXPECT_TRUE(button(QStringLiteral("내 캐릭터로 저장")));
}

// The own list at the most a page holds, names at their bound in emoji joined by ZWJ: no widget per
// entry, and a name measured and a face read only for the rows a person sees.
TEST_F(CharPageTest, AFullListOfOwnCharactersCostsTheRowsInSight) {
  QString heavy;
  for (int i = 0; i < bounds::kNameGraphemes; ++i)
    heavy += QStringLiteral("👩‍👩‍👧‍👦");
  for (int i = 0; i < bounds::kGalleryPage; ++i)
    st.gallery.append(st.galleryEntry(100 + i, heavy, i, QStringLiteral("미나"), kMe));
  openPage();
  ASSERT_TRUE(until([&] { return page->mine().size() == bounds::kGalleryPage; }));
  pump();
  EXPECT_LT(page->findChildren<QWidget*>().size(), 200) << "no widget per entry";
  auto* list = page->findChild<MineList*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->facesAsked(), 0) << "nothing read for rows out of sight";
  // Scrolled down to the list's first rows, as a person would.
  page->scrollArea()->verticalScrollBar()->setValue(list->mapTo(page->scrollArea()->widget(), QPoint()).y());
  UiRig::settle();
  (void)window->grab();
  EXPECT_GT(list->facesAsked(), 0);
  EXPECT_LE(list->facesAsked(), 760 / MineList::kRowHeight + 2);
  EXPECT_TRUE(list->shownName(0).endsWith(u'…'));
  // The names' emoji are drawn from pictures, never shaped as text on the UI thread.
  EXPECT_FALSE(DrawnText(*list).drewEmoji());
  // "내리기" answers the pointer as a button does.
  const QPoint down = list->takeDownRect(0).center();
  QMouseEvent move(QEvent::MouseMove, down, list->mapToGlobal(down), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(list, &move);
  EXPECT_EQ(list->cursor().shape(), Qt::PointingHandCursor);
  ASSERT_TRUE(spinUntil([&] { return list->faceRead(100); }));
  saveScreen(*window, QStringLiteral("character-page-mine-full"));
}
