/*
 * Runs the character page's rules as plain functions, without a window or server, and compares the
 * text, flag or list of actions that comes out. The tables hold rows that stand alone, built from
 * a small User factory or from fixed dates. The library test is the exception: one LibState is
 * carried through a chain of answers and failures, so its steps depend on their order. The last
 * test reads the packaged presets and decodes their pictures.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/screens/character_rules.h"
#include "tests/support/capture.h"

using namespace character_screen;

namespace {

// The defaults mean no name, no provenance and no gallery source; a non-zero source marks a
// character taken from the gallery. The provenance goes through kinds::charProv as text, so a row
// can use a word the app does not know.
User userWith(qint64 version, QString name = {}, QString prov = {}, qint64 source = 0) {
  User u;
  u.id = 7;
  u.charVersion = version;
  u.charName = std::move(name);
  u.charProv = kinds::charProv(prov);
  u.charSource = source;
  return u;
}

}  // namespace

// No user gives an empty title and version 0 the doll's. Above that a name wins over the preset
// mark, and the mark over the text for a drawing.
TEST(CharacterRules, TitleAndPublishability) {
  struct Case {
    std::optional<User> user;
    QString presetId;
    QString title;
    bool publishable;
  };
  // With the mark "cat" and no provenance, the name "고양이" is the title yet publishing is refused;
  // provenance "drawn" with the same mark allows it. Tags in a name come back untouched.
  const Case cases[] = {
      {std::nullopt, {}, {}, false},
      {userWith(0), {}, QStringLiteral("기본 고깔 인형"), false},
      {userWith(0, {}, QStringLiteral("drawn")), {}, QStringLiteral("기본 고깔 인형"), false},
      {userWith(2), QStringLiteral("cat"), QStringLiteral("기본 캐릭터"), false},
      {userWith(2), {}, QStringLiteral("내가 그린 캐릭터"), true},
      {userWith(2, QStringLiteral("고양이")), QStringLiteral("cat"), QStringLiteral("고양이"), false},
      // the server's provenance decides over the local preset mark
      {userWith(2, QStringLiteral("<b>밤</b>"), QStringLiteral("drawn")), QStringLiteral("cat"),
       QStringLiteral("<b>밤</b>"), true},
      {userWith(2, {}, QStringLiteral("legacy")), {}, QStringLiteral("내가 그린 캐릭터"), false},
      {userWith(2, {}, QStringLiteral("gallery")), {}, QStringLiteral("내가 그린 캐릭터"), false},
      // a provenance this app does not know is still one, and not "drawn"
      {userWith(2, {}, QStringLiteral("remix")), {}, QStringLiteral("내가 그린 캐릭터"), false},
      // without a provenance: a taken gallery character or a preset is not publishable
      {userWith(2, QStringLiteral("별"), {}, 31), {}, QStringLiteral("별"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString() + " / " + c.presetId.toStdString());
    EXPECT_EQ(title(c.user, c.presetId), c.title);
    EXPECT_EQ(publishable(c.user, c.presetId), c.publishable);
  }
}

TEST(CharacterRules, PresetSelectionAndSourceToPresetId) {
  struct Sel {
    std::optional<User> user;
    QString stored, tile;
    bool selected;
  };
  // A stored mark selects its tile even without a user, but source 31 overrides a matching mark.
  const Sel sels[] = {
      {userWith(2), QStringLiteral("cat"), QStringLiteral("cat"), true},
      {userWith(2), QStringLiteral("cat"), QStringLiteral("frog"), false},
      {userWith(2, {}, {}, 31), QStringLiteral("cat"), QStringLiteral("cat"), false},  // a gallery one now
      {std::nullopt, QStringLiteral("cat"), QStringLiteral("cat"), true},
      {userWith(2), {}, QStringLiteral("cat"), false},
  };
  for (const Sel& c : sels)
    EXPECT_EQ(presetSelected(c.user, c.stored, c.tile), c.selected) << c.tile.toStdString();

  // The id is what follows the first "preset:", so "preset:a:b" gives "a:b". The prefix must stand
  // at the very start, and one leading space already gives no id.
  const std::pair<QString, QString> srcs[] = {
      {QStringLiteral("preset:cat"), QStringLiteral("cat")},
      {QStringLiteral("preset:a:b"), QStringLiteral("a:b")},
      {QStringLiteral("preset:"), QString()},
      {QStringLiteral("gallery:3"), QString()},
      {QStringLiteral("self"), QString()},
      {QStringLiteral(" preset:cat"), QString()},
      {QString(), QString()},
  };
  for (const auto& [src, id] : srcs)
    EXPECT_EQ(presetIdOfSrc(src), id) << src.toStdString();
}

TEST(CharacterRules, PresetRecordIsTheOneLayerRecordInOrder) {
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(
      presetRecord(QStringLiteral("cat")).dump(),
      R"({"v":1,"w":160,"h":160,"app":"mobile","derived":"preset:cat","frames":{"stand":{"layers":[{"name":)"
      R"("레이어 1","src":"preset:cat","strokes":[]}]},"walk":{"layers":[{"name":"레이어 1","src":"preset:cat",)"
      R"("strokes":[]}]}}})");
}

TEST(CharacterRules, LibDateByCalendarDays) {
  const QTimeZone zone("Asia/Seoul");
  // 2026-03-10 00:30 local: the day has just begun
  const QDateTime now(QDate(2026, 3, 10), QTime(0, 30), zone);
  const auto at = [&](QDate d, QTime t) { return QDateTime(d, t, zone).toSecsSinceEpoch(); };
  struct Case {
    qint64 ts;
    QString label;
  };
  // Zero and negative times give no label. Calendar days decide, not hours: 9 March 00:10 is 24 h
  // 20 min before now and reads as yesterday, while 8 March 23:59 is 24 h 31 min before and reads
  // as a date. The last row is 22:13 on 14 November in UTC, which is already the 15th in Seoul.
  const Case cases[] = {
      {0, {}},
      {-5, {}},
      {at(QDate(2026, 3, 10), QTime(0, 1)), QStringLiteral("오늘")},
      // more than 24 hours ago yet on the previous calendar day
      {at(QDate(2026, 3, 9), QTime(0, 10)), QStringLiteral("어제")},
      {at(QDate(2026, 3, 9), QTime(23, 59)), QStringLiteral("어제")},
      {at(QDate(2026, 3, 8), QTime(23, 59)), QStringLiteral("3월 8일")},
      {at(QDate(2026, 1, 2), QTime(9, 0)), QStringLiteral("1월 2일")},
      {at(QDate(2025, 11, 2), QTime(9, 0)), QStringLiteral("2025. 11. 2.")},
      // milliseconds are told apart by size
      {at(QDate(2026, 3, 10), QTime(0, 2)) * 1000, QStringLiteral("오늘")},
      {1'700'000'000'000, QStringLiteral("2023. 11. 15.")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(libDate(c.ts, now), c.label) << c.ts;
}

TEST(CharacterRules, GalleryMenuByMineAndAdmin) {
  using A = GalleryAction;
  // For an own character takeDown replaces report, and being admin adds nothing, so takeDown is
  // not listed twice. For someone else's, admin adds takeDown after report.
  EXPECT_EQ(galleryMenu(false, false), (QList<A>{A::use, A::edit, A::report}));
  EXPECT_EQ(galleryMenu(false, true), (QList<A>{A::use, A::edit, A::report, A::takeDown}));
  EXPECT_EQ(galleryMenu(true, false), (QList<A>{A::use, A::edit, A::takeDown}));
  EXPECT_EQ(galleryMenu(true, true), (QList<A>{A::use, A::edit, A::takeDown}));
}

TEST(CharacterRules, RefusalToasts) {
  const QString server = QStringLiteral("서버가 보낸 말");
  struct Case {
    QString code;
    QString publish, menu;
  };
  // A code with fixed text on one side still passes the server's message through on the other.
  // "timeout" has none on either, so both show the server's words.
  const Case cases[] = {
      {QStringLiteral("preset_character"),
       QStringLiteral("기본 캐릭터는 올릴 수 없어요. 직접 그린 캐릭터만 올려요"), server},
      {QStringLiteral("not_own_character"),
       QStringLiteral("남이 만든 캐릭터는 올릴 수 없어요. 고쳐 그리면 올릴 수 있어요"), server},
      {QStringLiteral("legacy_character"),
       QStringLiteral("예전 방식으로 저장된 캐릭터예요. 다시 그려서 올려 주세요"), server},
      {QStringLiteral("already_reported"), server, QStringLiteral("이미 신고했어요")},
      {QStringLiteral("timeout"), server, server},
  };
  for (const Case& c : cases) {
    const ApiError e(400, c.code, server);
    EXPECT_EQ(publishRefusal(e), c.publish) << c.code.toStdString();
    EXPECT_EQ(galleryRefusal(e), c.menu) << c.code.toStdString();
  }
}

TEST(CharacterRules, LibraryLoadStates) {
  using Shown = LibState::Shown;
  LibraryPage two;
  LibChar a, b;
  a.id = 1;
  b.id = 2;
  two.items = {a, b};
  two.max = 12;
  LibraryPage none;  // an answer without "max" reads 30

  LibState s;
  EXPECT_EQ(s.shown(), Shown::loading);
  s.failedOtherwise();  // a failure that is no server answer only ends the wait
  EXPECT_EQ(s.shown(), Shown::empty);

  struct Step {
    const char* what;
    std::function<void(LibState&)> act;
    Shown shown;
    bool unavailable;
    QString count;
  };
  // All steps act on the same state. The 500 leaves the two entries in place, so the count stays
  // 2/12 and the grid returns once the 404 clears the error; the next answer turns unavailable off
  // again.
  const Step steps[] = {
      {"answer", [&](LibState& l) { l.answered(two); }, Shown::grid, false, QStringLiteral("2/12")},
      {"server error keeps entries hidden behind the error",
       [](LibState& l) { l.failed(ApiError(500, QStringLiteral("http"), QStringLiteral("문제"))); },
       Shown::error, false, QStringLiteral("2/12")},
      {"404 hides the card and clears the error",
       [](LibState& l) { l.failed(ApiError(404, QStringLiteral("not_found"), QStringLiteral("없음"))); },
       Shown::grid, true, QStringLiteral("2/12")},
      {"an empty answer", [&](LibState& l) { l.answered(none); }, Shown::empty, false,
       QStringLiteral("0/30")},
  };
  for (const Step& step : steps) {
    step.act(s);
    EXPECT_EQ(s.shown(), step.shown) << step.what;
    EXPECT_EQ(s.unavailable, step.unavailable) << step.what;
    EXPECT_EQ(s.count(), step.count) << step.what;
  }
  EXPECT_TRUE(s.error.isEmpty());

  // The last step left the list empty, so the two entries are loaded again. Marking id 2 must also
  // take the mark from id 1.
  s.answered(two);
  s.lib[0].isCurrent = true;
  s.markCurrent(2);
  EXPECT_FALSE(s.lib[0].isCurrent);
  EXPECT_TRUE(s.lib[1].isCurrent);
}

TEST(CharacterRules, PresetsAndTheirPictures) {
  auto c = capture(loadPresets());
  ASSERT_TRUE(c.done());
  const QList<Preset> list = c.get();
  ASSERT_GE(list.size(), 6);
  EXPECT_EQ(list.first().id, QStringLiteral("doll"));
  for (const Preset& p : list) {
    const QFuture<QByteArray> png = presetPng(p.id, QStringLiteral("walk"));
    // result() would block on an unfinished future, so this is asserted before the bytes are
    // decoded.
    ASSERT_TRUE(png.isFinished());
    EXPECT_EQ(QImage::fromData(png.result()).size(), QSize(160, 160)) << p.id.toStdString();
  }
  // An id holding a path and an unknown id both give empty bytes, not an exception, which result()
  // would rethrow here.
  EXPECT_TRUE(presetPng(QStringLiteral("../fonts/x"), QStringLiteral("stand")).result().isEmpty());
  EXPECT_TRUE(presetPng(QStringLiteral("nothere"), QStringLiteral("stand")).result().isEmpty());
}
