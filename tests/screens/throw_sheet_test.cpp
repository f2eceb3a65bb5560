// The throw sheet over the fake server, one user in a room whose members and presence the test scripts:
// whom it chooses, its hints and readiness, refusals, members who leave, messenger rooms, the note draft
// and the composing syllable, the recorder's states, and closing while work is pending.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "app/core/bounds.h"
#include "app/core/launch.h"
#include "app/core/text_bound.h"
#include "app/draw/draw_docs.h"
#include "app/draw/layer_doc.h"
#include "app/screens/character_tile.h"
#include "app/screens/screen_pickers.h"
#include "app/services/photo_prep.h"
#include "app/ui/envelope_picker.h"
#include "app/ui/status_ui.h"
#include "app/ui/text_field.h"
#include "tests/screens/signed_in_rig.h"
#include "tests/screens/throw_rig.h"
#include "tests/support/pictures.h"

using namespace throw_rig;

namespace {

// Runs the sheet against a scripted server: the fixture's constructor answers the requests,
// enter() signs in, joins room 5 and pushes who is present, and open() shows a sheet whose widgets
// the tests then tap. What comes of it is read from the sheet's state, the preferences, the note
// draft and the throw frames the server received. The room and drawing lists are read anew at each
// request, so a test edits them and refreshes. The picture picker, the microphone and the note
// draft are kept outside the sheet and outlive it. Two tests need no sheet and check a drawing
// tile and the drawing helpers alone.
Json user(qint64 id, const char* nickname) {
  return {{"id", id},
          {"username", QStringLiteral("u%1").arg(id).toStdString()},
          {"nickname", nickname},
          {"charVersion", 0}};
}

// Listed as id, online, here, the other way round from ThrowMember's on the floor, online. A
// member without an entry is not in the frame and counts as away. The status is sent apart from
// online: {9, false, false} still says online in its status, yet the hints take 9 as away.
struct Presence {
  qint64 id;
  bool online;
  bool here;
  const char* status = "online";
};

class ThrowSheetTest : public SignedInTest {
 protected:
  ThrowSheetTest() {
    // The lambda reads rooms when the request comes, so enter() can fill it after the constructor
    // and a test can change it before a refresh; a fixed response would keep the empty list.
    server.on("GET", "/api/rooms", [this](const FakeRequest&) { return FakeResponse::json(rooms); });
    server.on("GET", "/api/friends",
              FakeResponse::json(
                  {{"friends", Json::array()}, {"incoming", Json::array()}, {"outgoing", Json::array()}}));
    server.on("GET", "/api/me/notices", FakeResponse::json(Json::object()));
    server.on("GET", "/api/me/draws", [this](const FakeRequest&) {
      Json items = Json::array();
      for (const QString& id : draws)
        items.push_back({{"id", id.toStdString()}, {"name", ""}});
      return FakeResponse::json({{"items", items}, {"max", 10}});
    });
    server.on("POST", "/api/me/draws", FakeResponse::json({{"id", "n1"}, {"name", ""}}));
    screen_pickers::setImages(images);
  }
  ~ThrowSheetTest() override {
    // Both hooks are kept outside the fixture, so without this a later test would get this one's
    // pictures or microphone.
    screen_pickers::setImages(nullptr);
    throw_sheet::setMicrophone({});
  }

  // Signed in, on the floor of room 5 with these others, seen as the presence list says.
  void enter(const std::vector<Json>& others, const std::vector<Presence>& presence) {
    // The signed-in user is a member too but gets no chip: three others give three chips. Both
    // rooms are given the same members, so the messenger room differs in its kind, not in its
    // people.
    std::vector<Json> members{meJson};
    members.insert(members.end(), others.begin(), others.end());
    Json list = Json::array();
    for (const Json& m : members)
      list.push_back(m);
    rooms = Json::array({{{"id", 5},
                          {"name", "거실"},
                          {"ownerId", kMe},
                          {"kind", "character"},
                          {"members", list},
                          {"createdAt", 1}},
                         {{"id", 6},
                          {"name", "수다방"},
                          {"ownerId", kMe},
                          {"kind", "messenger"},
                          {"members", list},
                          {"createdAt", 1}}});
    await(Prefs::setNotifAsked());
    startSignedIn();
    await(s->refreshRooms(true));
    await(s->joinRoom(5));
    showPresence(presence);
    show(new QWidget);
  }
  void showPresence(const std::vector<Presence>& presence) {
    // The user is put on the list each time, and those not passed in are left out, so each call
    // replaces the last presence rather than adding to it.
    Json list = Json::array({{{"id", kMe}, {"online", true}, {"here", true}}});
    for (const Presence& p : presence)
      list.push_back({{"id", p.id}, {"online", p.online}, {"here", p.here}, {"status", p.status}});
    pushAndSettle({{"t", "presence"}, {"room", 5}, {"kind", "character"}, {"members", list}});
    settleUi();
  }
  ThrowSheetState* open(ThrowSheet config = {}) {
    // The sheet's task is launched, not awaited, so the test goes on while the sheet is up; the
    // time advanced lets it open before sheetIn() looks for it at the top of the host. Callers
    // check for null, as another widget or none may be on top.
    launch(throw_sheet::showThrowSheet(host->base(), ctx(), std::move(config)));
    advance(300);
    return sheetIn(host);
  }
  void close(ThrowSheetState* sheet) {
    tap(sheet->closeButton());
    advance(300);
  }
  // A person scrolls a control into sight before tapping it.
  void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    // Goes through all ancestors, not just the nearest scroller, since a control may sit in a
    // scroller that is itself inside another. The layout must settle before the click, or it would
    // land where the control was before.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
    settleUi();
    clickOn(w);
  }
  RecipientChip* chipOf(ThrowSheetState* sheet, qint64 id) {
    for (RecipientChip* c : sheet->chips())
      if (c->userId() == id) return c;
    return nullptr;
  }
  QList<Json> throws() const { return framesOf("throw"); }

  Json rooms = Json::array();
  QStringList draws;
  std::shared_ptr<ScriptedImages> images = std::make_shared<ScriptedImages>();
};

const std::vector<Json> kThree{user(8, "준"), user(9, "셋째"), user(10, "넷째")};

// A saved drawing's tile reads it off the UI thread within a drawing's bound, at the size the tile shows
// it: the spinner turns until then, and a drawing past the bound leaves the tile empty.
TEST(DrawTileTest, ADrawingIsReadWithinItsBoundAtTheTilesSize) {
  // The second case is one pixel too wide and kept only 8 high, so that it is the side that gets
  // it refused, not the area.
  const int side = bounds::kThrownDrawing.side;
  const struct {
    const char* what;
    QByteArray bytes;
    bool read;
  } cases[] = {
      {"at the bound", pictures::png(side, side, 0xFF0000FF), true},
      {"past it", pictures::png(side + 1, 8, 0xFF0000FF), false},
      {"no picture", QByteArray("not a picture"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DrawTile tile(QStringLiteral("d-1"));
    tile.set(c.bytes, false);
    EXPECT_FALSE(tile.loaded()) << "not read on the UI thread";
    // Waits for either outcome, so a refused drawing ends the wait too instead of running to the
    // ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile.loaded() || tile.refused(); }, 10'000))
        << "the drawing read";
    EXPECT_EQ(tile.loaded(), c.read);
    if (c.read) {
      EXPECT_LE(tile.image().width(), 2 * 56) << "kept at the size shown";
      EXPECT_EQ(tile.image().pixelColor(10, 10), QColor(Qt::blue));
    }
  }
}

TEST_F(ThrowSheetTest, WhomTheSheetChoosesFirst) {
  enter(kThree, {});
  const struct {
    const char* name;
    qint64 target;
    std::vector<Presence> presence;
    QList<qint64> chosen;
  } cases[] = {
      {"the target, wherever they are", 9, {{8, true, true}}, {9}},
      {"a target not in the room: the best placed instead", 99, {{9, true, false}, {10, true, true}}, {10}},
      {"online beats away", 0, {{9, true, false}}, {9}},
      {"ties keep the room's order", 0, {{9, true, true}, {10, true, true}}, {9}},
      {"nobody online: the first", 0, {}, {8}},
  };
  for (const auto& c : cases) {
    // Presence has to arrive before the sheet opens, since the first choice is made then. In the
    // first case 9 is not even online but was asked for, and wins over 8 on the floor.
    showPresence(c.presence);
    ThrowSheetState* sheet = open(ThrowSheet{.target = c.target});
    ASSERT_NE(sheet, nullptr) << c.name;
    EXPECT_EQ(sheet->targets(), c.chosen) << c.name;
    EXPECT_EQ(sheet->chips().size(), 3) << c.name;
    close(sheet);
    EXPECT_EQ(sheetIn(host), nullptr) << c.name;
  }
}

TEST_F(ThrowSheetTest, ChipsTheAllChipAndTheLastOneChosen) {
  enter(kThree, {{8, true, true}, {9, true, true}, {10, true, true}});
  ThrowSheetState* sheet = open();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->allChip()->isVisible());
  EXPECT_EQ(sheet->titleText(), QStringLiteral("누구에게"));

  tap(sheet->allChip());
  EXPECT_EQ(sheet->targets(), QList<qint64>({8, 9, 10}));
  EXPECT_TRUE(sheet->allChip()->all());
  EXPECT_EQ(sheet->titleText(), QStringLiteral("누구에게 · 3명"));
  tap(sheet->allChip());
  EXPECT_EQ(sheet->targets(), QList<qint64>{8}) << "all chosen: back to the first";
  tap(chipOf(sheet, 8));
  EXPECT_EQ(sheet->targets(), QList<qint64>{8}) << "the only one chosen stays";
  tap(chipOf(sheet, 10));
  tap(chipOf(sheet, 9));
  EXPECT_EQ(sheet->targets(), QList<qint64>({8, 10, 9}));
  // Before this tap the targets are 8, 10, 9; taking 8 off leaves 10, 9, while recipients() gives
  // them in the room's order as 9, 10.
  tap(chipOf(sheet, 8));
  EXPECT_EQ(sheet->recipients(), QList<qint64>({9, 10})) << "what a throw takes: the room's order";
  EXPECT_TRUE(chipOf(sheet, 9)->chosen());
  EXPECT_FALSE(chipOf(sheet, 8)->chosen());
  advance(200);
  saveScreen(window, QStringLiteral("throw_sheet_chips"));
  close(sheet);
}

TEST_F(ThrowSheetTest, HintsOverTheChosen) {
  enter(kThree, {});
  const QString keep = QStringLiteral("보내 두면 상대가 접속할 때 도착해요.");
  const QString away =
      QStringLiteral(" 님은 지금 접속 안 했어요 — 던져 두면 발밑에 쌓였다가 접속할 때 도착해요");
  // A single friend away is called by the general word, not by name, while two are named, 9 before
  // 8 as they were chosen. A friend in do-not-disturb is left out of the away line even when
  // offline, as 8 is in the fifth case.
  const struct {
    const char* name;
    std::vector<Presence> presence;
    QList<qint64> chosen;
    QStringList hints;
  } cases[] = {
      {"online: nothing to say", {{8, true, true}}, {8}, {}},
      {"one away", {}, {8}, {QStringLiteral("💤 친구") + away, keep}},
      {"two away, named in the order chosen", {}, {9, 8}, {QStringLiteral("💤 셋째, 준") + away, keep}},
      {"one in do-not-disturb",
       {{8, true, true, "dnd"}},
       {8},
       {DndHint::text(QStringLiteral("준"), 1, false), keep}},
      {"do-not-disturb is not away",
       {{8, false, false, "dnd"}, {9, false, false}},
       {8, 9},
       {DndHint::text(QStringLiteral("준"), 1, false), QStringLiteral("💤 친구") + away, keep}},
      {"two in do-not-disturb",
       {{8, true, true, "dnd"}, {10, true, true, "dnd"}},
       {8, 10},
       {DndHint::text(QString(), 2, false), keep}},
  };
  for (const auto& c : cases) {
    showPresence(c.presence);
    ThrowSheetState* sheet = open(ThrowSheet{.target = c.chosen.first()});
    ASSERT_NE(sheet, nullptr) << c.name;
    for (qint64 id : c.chosen.mid(1))
      tap(chipOf(sheet, id));
    EXPECT_EQ(sheet->hintTexts(), c.hints) << c.name;
    if (QLatin1String(c.name) == QLatin1String("do-not-disturb is not away")) {
      advance(200);
      saveScreen(window, QStringLiteral("throw_sheet_hints"));
    }
    close(sheet);
  }
}

TEST_F(ThrowSheetTest, ANoteIsReadyOnceItHasTextAndKeepsItsLeadingSpaces) {
  enter(kThree, {{8, true, true}});
  ThrowSheetState* sheet = open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->ready());
  EXPECT_FALSE(sheet->throwButton()->isEnabled());
  EXPECT_EQ(sheet->throwButton()->label(), QStringLiteral("접어서 던지기"));
  typeKorean(sheet->noteCard()->edit(), QStringLiteral("   \n "));
  EXPECT_FALSE(sheet->throwButton()->isEnabled()) << "blanks are not a note";
  sheet->noteCard()->setText(QStringLiteral("  앞은 그대로 \n\n "));
  settleUi();
  ASSERT_TRUE(sheet->throwButton()->isEnabled());
  tap(sheet->throwButton());
  ASSERT_TRUE(until([&] { return throws().size() == 1; }));
  const Json t = throws().last();
  EXPECT_EQ(t.value("text", ""), "  앞은 그대로");
  EXPECT_EQ(t["env"].value("style", ""), "basic");
  // One recipient travels as to, with no tos; the messenger test below sends several as tos.
  EXPECT_EQ(t.value("to", Json()), Json(8));
  EXPECT_FALSE(t.contains("tos"));
  EXPECT_TRUE(DrawDocs::note.isEmpty());

  // The cta per kind.
  sheet = open();
  ASSERT_NE(sheet, nullptr);
  const QStringList labels{QStringLiteral("접어서 던지기"), QStringLiteral("구겨서 던지기"),
                           QStringLiteral("휙 던지기"), QStringLiteral("휙 던지기")};
  const QStringList names{QStringLiteral("note"), QStringLiteral("drawing"), QStringLiteral("photo"),
                          QStringLiteral("voice")};
  for (int i = 0; i < names.size(); ++i) {
    // The segments are rectangles within one widget, so tap() can't be used; the centre of each is
    // mapped to the window and clicked there. The rectangle is asked for by wire name, and kind()
    // must then give the same name back.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      sheet->kinds()->mapTo(&window, sheet->kinds()->segmentRect(names[i]).center()));
    settleUi();
    EXPECT_EQ(kinds::wire(sheet->kind()), names[i]);
    EXPECT_EQ(sheet->throwButton()->label(), labels[i]);
    EXPECT_FALSE(sheet->throwButton()->isEnabled()) << names[i].toStdString();
  }
}

TEST_F(ThrowSheetTest, ARefusedThrowKeepsTheSheetItsContentAndThePaper) {
  // Ids 8 to 15 make eight others, one more than the seven a throw may have. The sheet lets all be
  // chosen; the refusal comes after the button is pressed and before a frame goes out, so throws()
  // stays empty.
  std::vector<Json> eight;
  for (qint64 id = 8; id < 16; ++id)
    eight.push_back(user(id, "친구"));
  enter(eight, {});
  ThrowSheetState* sheet = open();
  ASSERT_NE(sheet, nullptr);
  tap(sheet->allChip());
  EXPECT_EQ(sheet->recipients().size(), 8) << "the sheet sets no bound";
  typeKorean(sheet->noteCard()->edit(), QStringLiteral("다 같이"));
  tap(sheet->paperRow()->swatches()[2]);
  tap(sheet->throwButton());
  ASSERT_TRUE(until([&] { return !sheet->errorText().isEmpty(); }));
  EXPECT_EQ(sheet->errorText(), QStringLiteral("한 번에 7명까지 던질 수 있어요"));
  EXPECT_EQ(sheetIn(host), sheet);
  EXPECT_EQ(sheet->noteCard()->text(), QStringLiteral("다 같이"));
  EXPECT_EQ(s->prefs().paper(), QStringLiteral("#ffd9d2")) << "stored before the relay's check";
  EXPECT_TRUE(sheet->throwButton()->isEnabled()) << "free for another try";
  EXPECT_TRUE(throws().isEmpty());
  // Choosing a kind clears the line.
  sheet->chooseKind(ItemKind::drawing);
  EXPECT_TRUE(sheet->errorText().isEmpty());
}

TEST_F(ThrowSheetTest, ARecipientWhoLeftTheRoomIsNeverFallenBackOn) {
  enter(kThree, {{8, true, true}});
  ThrowSheetState* sheet = open(ThrowSheet{.target = 8});
  ASSERT_NE(sheet, nullptr);
  typeKorean(sheet->noteCard()->edit(), QStringLiteral("거기 있어?"));
  ASSERT_TRUE(sheet->throwButton()->isEnabled());

  // 8 leaves: the room lists only 9 and 10 now.
  rooms[0]["members"] = Json::array({meJson, user(9, "셋째"), user(10, "넷째")});
  // The server's answer is changed first and then asked for again, which is how the sheet learns
  // that 8 has gone.
  await(s->refreshRooms(true));
  settleUi();
  EXPECT_EQ(sheet->chips().size(), 2);
  // The choice does not move to 9 or 10 by itself. With no recipient left the button goes off,
  // though the note still has its text.
  EXPECT_TRUE(sheet->recipients().isEmpty());
  EXPECT_FALSE(sheet->throwButton()->isEnabled());
  EXPECT_EQ(sheet->errorText(), QStringLiteral("받을 친구를 골라 주세요"));
  advance(200);
  saveScreen(window, QStringLiteral("throw_sheet_left"));

  // Someone still here is chosen by hand: the throw goes to them alone.
  tap(chipOf(sheet, 10));
  EXPECT_TRUE(sheet->errorText().isEmpty());
  tap(sheet->throwButton());
  ASSERT_TRUE(until([&] { return throws().size() == 1; }));
  EXPECT_EQ(throws().last().value("to", Json()), Json(10));
}

TEST_F(ThrowSheetTest, AMessengerRoomTakesEveryoneAndOffersNoNote) {
  enter(kThree, {{8, true, true}});
  ThrowSheetState* sheet = open(ThrowSheet{.kind = ItemKind::note, .room = 6, .tos = {8, 9, 10}});
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->msgRoom());
  EXPECT_EQ(sheet->kind(), ItemKind::drawing);
  EXPECT_TRUE(sheet->kinds()->segmentRect(QStringLiteral("note")).isNull());
  EXPECT_EQ(sheet->titleText(), QStringLiteral("💬 수다방"));
  EXPECT_EQ(sheet->throwButton()->label(), QStringLiteral("대화에 보내기"));
  // 9 and 10 are away, which would give a hint in room 5; here there is none.
  EXPECT_TRUE(sheet->hintTexts().isEmpty());
  EXPECT_FALSE(sheet->allChip()->isVisible());
  EXPECT_FALSE(sheet->throwButton()->isEnabled()) << "nothing drawn yet";

  // A stroke on the pad, then the throw into the conversation.
  LayerDoc& doc = *sheet->doc();
  // The pad is reset first so that the stroke below is all it holds. The document is looked at
  // again after the throw, so it has to outlive the sheet.
  doc.reset();
  ASSERT_TRUE(doc.begin(QPointF(100, 100)));
  doc.extend(QPointF(300, 240));
  doc.end();
  settleUi();
  ASSERT_TRUE(sheet->throwButton()->isEnabled());
  advance(200);
  saveScreen(window, QStringLiteral("throw_sheet_messenger"));
  tap(sheet->throwButton());
  ASSERT_TRUE(until([&] { return throws().size() == 1; }));
  const Json t = throws().last();
  EXPECT_EQ(t.value("room", 0), 6);
  EXPECT_EQ(t["tos"], Json::array({8, 9, 10}));
  EXPECT_FALSE(t.contains("env")) << "the envelope is a note's";
  EXPECT_TRUE(doc.looksEmpty()) << "a thrown pad starts anew";
}

// Members called by nothing, by a name at its bound or by one letter under a hundred thousand marks each
// show in their chip, and a messenger room's long name in the title: all within the sheet, its close
// button in sight.
TEST_F(ThrowSheetTest, NamesOfAnyLengthStayWithinTheSheet) {
  // One letter with 100,000 combining marks is a single grapheme, so a bound on graphemes alone
  // would let it all through.
  const QString marks = QStringLiteral("a") + QString(100'000, QChar(0x0301));
  const QString wide = QString(text_bound::kNameGraphemes, u'W');
  enter({{{"id", 8}, {"username", ""}, {"nickname", ""}, {"charVersion", 0}},
         {{"id", 9}, {"username", "u9"}, {"nickname", marks.toStdString()}, {"charVersion", 0}},
         {{"id", 10}, {"username", "u10"}, {"nickname", wide.toStdString()}, {"charVersion", 0}}},
        {{8, true, true}, {9, false, false}, {10, true, true}});
  // Taken before a sheet opens, so a long name that pushed the window wider would show as a
  // difference.
  const QSize size = window.size();
  const auto withinSheet = [&](ThrowSheetState* sheet) {
    EXPECT_EQ(window.size(), size);
    const QRect close(sheet->closeButton()->mapTo(&window, QPoint(0, 0)), sheet->closeButton()->size());
    EXPECT_TRUE(window.rect().contains(close)) << "the close button stays in sight";
  };

  ThrowSheetState* sheet = open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(chipOf(sheet, 8)->text(), QStringLiteral("친구"));
  // The bound counts code points in a grapheme: the letter takes one and kGraphemeCodePoints - 1
  // marks stay, then the ellipsis follows.
  EXPECT_EQ(chipOf(sheet, 9)->text(), QStringLiteral("a") +
                                          QString(text_bound::kGraphemeCodePoints - 1, QChar(0x0301)) +
                                          QStringLiteral("…"));
  EXPECT_EQ(chipOf(sheet, 10)->text(), wide);
  for (RecipientChip* chip : sheet->chips())
    EXPECT_EQ(chip->width(), chipOf(sheet, 8)->width()) << chip->text().size();
  tap(chipOf(sheet, 9));
  withinSheet(sheet);
  advance(200);
  saveScreen(window, QStringLiteral("throw_sheet_long_names"));
  close(sheet);

  rooms[1]["name"] = wide.toStdString();
  await(s->refreshRooms(true));
  sheet = open(ThrowSheet{.kind = ItemKind::drawing, .room = 6, .tos = {8, 9, 10}});
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleText(), QStringLiteral("💬 ") + wide);
  withinSheet(sheet);
  advance(200);
  saveScreen(window, QStringLiteral("throw_sheet_long_room_name"));
  close(sheet);
}

TEST_F(ThrowSheetTest, TheNoteDraftOutlivesTheSheetWithItsComposingSyllable) {
  enter(kThree, {{8, true, true}});
  ThrowSheetState* sheet = open();
  ASSERT_NE(sheet, nullptr);
  typeKorean(sheet->noteCard()->edit(), QStringLiteral("내일 보"));
  compose(sheet->noteCard()->edit(), QStringLiteral("자"));
  // The committed text is four characters, space included; the syllable still being composed isn't
  // counted yet.
  EXPECT_EQ(sheet->noteCard()->counterText(), QStringLiteral("4/500"));
  close(sheet);
  EXPECT_EQ(DrawDocs::note, QStringLiteral("내일 보자")) << "closing commits what was being composed";

  sheet = open();
  ASSERT_NE(sheet, nullptr);
  // The new sheet starts from the draft left in DrawDocs::note, not from the closed sheet.
  EXPECT_EQ(sheet->noteCard()->text(), QStringLiteral("내일 보자"));
  EXPECT_TRUE(sheet->throwButton()->isEnabled());
  // A different kind and back: the text is still there, and the seal choice is stored at once.
  sheet->chooseKind(ItemKind::photo);
  sheet->chooseKind(ItemKind::note);
  EXPECT_EQ(sheet->noteCard()->text(), QStringLiteral("내일 보자"));
  for (EnvelopeChoice* cell : sheet->envelopePicker()->sealCells())
    if (cell->accessibleName() == QStringLiteral("스티커 꽃")) tap(cell);
  // The tap starts a store that ends later, so the preference is waited for. If no cell had that
  // name, nothing would be tapped and the wait would run out.
  ASSERT_TRUE(until([&] { return s->prefs().envelope().seal == QStringLiteral("flower"); }));
  EXPECT_EQ(s->prefs().envelope().style, QStringLiteral("basic")) << "only the seal changed";
}

TEST(ThrowParts, RulesBarsAndThePhotoLine) {
  // From 38 in steps of 23: the next would be 199, one short of the bottom edge, and is left out.
  EXPECT_EQ(throw_parts::ruleYs(200), QList<double>({38, 61, 84, 107, 130, 153, 176}));
  // Lines lean towards blue on a light paper and towards white on a dark one.
  EXPECT_GT(throw_parts::ruleColour(0xFFFFF4C2).blue(), throw_parts::ruleColour(0xFFFFF4C2).red() - 40);
  const QColor onDark = throw_parts::ruleColour(0xFF202020);
  EXPECT_GT(onDark.red(), 0x20);
  EXPECT_EQ(onDark.red(), onDark.blue());

  // The first argument is the level, the second the bar. Silence gives 4; at full level bar 0
  // stands at 13.6 and bar 1 at 27.6, so the height depends on the bar as well as on the sound.
  EXPECT_DOUBLE_EQ(throw_parts::barHeight(0, 5), 4);
  EXPECT_DOUBLE_EQ(throw_parts::barHeight(1, 0), 13.6);
  EXPECT_DOUBLE_EQ(throw_parts::barHeight(1, 1), 27.6);
  for (int i = 0; i < throw_parts::kBars; ++i)
    EXPECT_LE(throw_parts::barHeight(1, i), throw_parts::kBarRow) << "bar " << i << " stays in its row";

  PickedPhoto photo;
  photo.bytes = QByteArray(351'744, 'x');
  photo.width = 1600;
  photo.height = 1200;
  // 351,744 bytes are exactly 343.5 KB of 1,024 bytes, shown rounded up as 344.
  EXPECT_EQ(throw_parts::photoLine(photo), QStringLiteral("1600×1200 · 344KB"));
  // 59.6 seconds round to the full minute instead of being cut down to 0:59.
  EXPECT_EQ(throw_parts::recordingText(59'600), QStringLiteral("녹음 중 1:00 / 1:00"));
}

TEST_F(ThrowSheetTest, TheRecordersStates) {
  enter(kThree, {{8, true, true}});
  struct Case {
    const char* name;
    QString source;
    qint64 runMs;
    QString error;
    bool clip;
    // Says whether there is a microphone. It matters once a source has failed: none gives the
    // not-found line, while one, or no check at all, gives the permission line. The last case
    // records well with none, so a good source isn't held back by it.
    VoiceRec::MicrophoneCheck present = {};
  };
  const auto none = [] { return false; };
  const auto one = [] { return true; };
  // tone(10) holds 500 ms of sound but is stopped after 250, so the run is what makes it too
  // short. The failing sources have a run of 0, as they are not expected to reach recording.
  const Case cases[] = {
      {"under 300 ms", tone(10), 250, QStringLiteral("너무 짧아요 — 다시 녹음해 주세요"), false},
      {"no sound at all", kSilent, 1000, QStringLiteral("녹음이 안 됐어요 — 다시 해 주세요"), false},
      {"a source that fails", QStringLiteral("no_such_element_here"), 0,
       QStringLiteral("마이크를 쓸 수 없어요 — 권한을 켜 주세요"), false},
      {"a microphone that cannot be opened", QStringLiteral("no_such_element_here"), 0,
       QStringLiteral("마이크를 쓸 수 없어요 — 권한을 켜 주세요"), false, one},
      {"no microphone at all", QStringLiteral("no_such_element_here"), 0,
       QStringLiteral("마이크를 찾을 수 없어요 — 연결됐는지 확인해 주세요"), false, none},
      {"a good one, never asked", tone(20), 800, QString(), true, none},
  };
  for (const Case& c : cases) {
    throw_sheet::setMicrophone(c.source, c.present);
    ThrowSheetState* sheet = open(ThrowSheet{.kind = ItemKind::voice});
    ASSERT_NE(sheet, nullptr) << c.name;
    tap(sheet->recordButton());
    ASSERT_TRUE(until([&] { return sheet->recording() || !sheet->errorText().isEmpty(); })) << c.name;
    if (sheet->recording()) {
      advance(c.runMs);
      tap(sheet->stopButton());
      ASSERT_TRUE(until([&] { return !sheet->recording(); })) << c.name;
    }
    settleUi();
    if (c.error.startsWith(QStringLiteral("마이크를 찾을")))
      saveScreen(window, QStringLiteral("throw_sheet_no_microphone"));
    EXPECT_EQ(sheet->errorText(), c.error) << c.name;
    EXPECT_EQ(sheet->clip().has_value(), c.clip) << c.name;
    EXPECT_EQ(sheet->throwButton()->isEnabled(), c.clip) << c.name;
    EXPECT_EQ(sheet->recordButton()->isVisible(), !c.clip) << c.name;
    close(sheet);
  }
}

TEST_F(ThrowSheetTest, ARecordingOutlivesAKindSwitchAndRedoingKeepsTheCaption) {
  enter(kThree, {{8, true, true}});
  throw_sheet::setMicrophone(tone(20));
  ThrowSheetState* sheet = open(ThrowSheet{.kind = ItemKind::voice});
  ASSERT_NE(sheet, nullptr);
  // Types into the photo kind's caption while voice is open: the event is sent to the editor
  // directly, so it needn't be in sight. The text is expected in the voice caption later.
  typeKorean(sheet->photoCaption()->edit(), QStringLiteral("바다 소리"));
  tap(sheet->recordButton());
  ASSERT_TRUE(until([&] { return sheet->recording(); }));
  sheet->levelBars()->setLevel(1);
  advance(400);
  for (const QRectF& bar : sheet->levelBars()->bars())
    EXPECT_LE(bar.height(), sheet->levelBars()->height()) << "the bars stay in their row";
  saveScreen(window, QStringLiteral("throw_sheet_voice_level"));
  sheet->chooseKind(ItemKind::note);
  advance(600);
  EXPECT_TRUE(sheet->recording()) << "another kind does not stop it";
  sheet->chooseKind(ItemKind::voice);
  // 400 ms before the switch and 600 during the note add up to 1000: the count goes on while
  // another kind is shown.
  EXPECT_EQ(sheet->elapsedMs(), 1000);
  tap(sheet->stopButton());
  ASSERT_TRUE(until([&] { return sheet->clip().has_value(); }));
  settleUi();
  EXPECT_EQ(sheet->voiceCaption()->text(), QStringLiteral("바다 소리")) << "one caption for both kinds";
  tap(sheet->redoButton());
  EXPECT_FALSE(sheet->clip().has_value());
  EXPECT_EQ(sheet->photoCaption()->text(), QStringLiteral("바다 소리"));
  EXPECT_FALSE(sheet->throwButton()->isEnabled());
}

TEST_F(ThrowSheetTest, ClosingWhileWorkIsPendingLosesNothingTheSheetKeeps) {
  enter(kThree, {{8, true, true}});

  // A throw under way when the sheet is tapped away still goes, and the note draft empties.
  ThrowSheetState* sheet = open();
  ASSERT_NE(sheet, nullptr);
  typeKorean(sheet->noteCard()->edit(), QStringLiteral("닫혀도 가요"));
  // Becomes null once the sheet is destroyed, which is how the test tells a sheet that is gone
  // from one merely off the host.
  QPointer<ThrowSheetState> watch(sheet);
  tap(sheet->throwButton());
  // Pressed right after the throw button, without waiting, so the sheet closes with the throw
  // still under way; the frame must reach the server all the same.
  QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
  advance(300);
  ASSERT_TRUE(until([&] { return throws().size() == 1; }));
  EXPECT_TRUE(DrawDocs::note.isEmpty());
  EXPECT_TRUE(until([&] { return !watch; }));

  // A save to the saved drawings held by the server, and a recording under way: the sheet closes.
  throw_sheet::setMicrophone(tone(20));
  server.hold("POST", "/api/me/draws");
  sheet = open(ThrowSheet{.kind = ItemKind::drawing});
  ASSERT_NE(sheet, nullptr);
  LayerDoc& doc = *sheet->doc();
  ASSERT_TRUE(doc.begin(QPointF(50, 50)));
  doc.extend(QPointF(200, 90));
  doc.end();
  settleUi();
  tap(sheet->saveDrawButton());
  // The request must be at the server before the sheet closes, or the test wouldn't show a save
  // that is waiting for its answer.
  ASSERT_TRUE(until([&] { return server.heldRequests() == 1; }));
  sheet->chooseKind(ItemKind::voice);
  tap(sheet->recordButton());
  ASSERT_TRUE(until([&] { return sheet->recording(); }));
  watch = sheet;
  close(sheet);
  // The answer comes after the sheet has been closed, so the toast can't depend on the sheet still
  // being open.
  server.release("POST", "/api/me/draws");
  ASSERT_TRUE(until([&] { return toastTexts().contains(QStringLiteral("보관함에 저장했어요")); }));
  EXPECT_TRUE(until([&] { return !watch; }));
  // The reference still holds with the sheet destroyed, since the pad's document lives outside it.
  EXPECT_FALSE(doc.looksEmpty()) << "a save leaves the pad as it is";
  advance(2000);  // the recorder's tick would have fired here
}

}  // namespace

TEST_F(ThrowSheetTest, EveryKindsLastRowsCanBeScrolledToAboveTheThrowBar) {
  enter(kThree, {{8, true, true}, {9, true, true}, {10, true, true}});
  images->path = writeJpeg(1600, 1200, QStringLiteral("sea.jpg"));
  // A phone-like window, a short one and a wide short one (the panel stops at its widest).
  for (const QSize size : {QSize(480, 816), QSize(480, 600), QSize(1000, 520)}) {
    SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
    window.resize(size);
    settleUi();
    ThrowSheetState* sheet = open();
    ASSERT_TRUE(sheet);
    for (const ItemKind kind : {ItemKind::note, ItemKind::drawing, ItemKind::photo, ItemKind::voice}) {
      SCOPED_TRACE(kinds::wire(kind).data());
      sheet->chooseKind(kind);
      // A new sheet has no photo, so one is picked for each window size; without it the photo kind
      // would be measured without its picture.
      if (kind == ItemKind::photo && !sheet->photo()) {
        tap(sheet->photoButton());
        ASSERT_TRUE(until([&] { return sheet->photo().has_value(); }));
      }
      advance(300);
      // The body is the sheet's own scroller; a person drags its bar to the end.
      const auto scrollers = sheet->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly);
      // Only direct children are asked for, so a scroller nested inside the body can't be taken
      // for it.
      ASSERT_EQ(scrollers.size(), 1);
      QScrollArea* body = scrollers.first();
      body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
      settleUi();
      int lowest = 0;
      // Finds the lowest bottom edge among the visible widgets, in the body's own coordinates;
      // hidden ones, such as rows of a kind not shown, mustn't count. Taking it from the widgets
      // and not from the body's height also finds a row that runs past the body.
      for (QWidget* w : body->widget()->findChildren<QWidget*>())
        if (w->isVisible()) lowest = std::max(lowest, w->mapTo(body->widget(), QPoint(0, w->height())).y());
      const int lastRow = body->widget()->mapTo(&window, QPoint(0, lowest)).y();
      const int seenTo = body->viewport()->mapTo(&window, QPoint(0, body->viewport()->height())).y();
      const int barTop = sheet->throwButton()->parentWidget()->mapTo(&window, QPoint(0, 0)).y();
      // All three are in window coordinates and must hold in this order: last row, end of the
      // view, top of the bar. Then the bar itself has to end within the window.
      EXPECT_LE(lastRow, seenTo) << "the last row is cut off";
      EXPECT_LE(seenTo, barTop) << "the bar covers the body";
      EXPECT_LE(barTop + sheet->throwButton()->parentWidget()->height(), window.height());
      if (size.height() == 600 && (kind == ItemKind::drawing || kind == ItemKind::photo))
        saveScreen(window, QStringLiteral("throw_sheet_last_rows_") + kinds::wire(kind));
    }
    close(sheet);
  }
}
