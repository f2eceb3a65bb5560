// The throw sheet's model without a window: whom a throw goes to, when each kind is ready, what its
// throw carries, and what a recording keeps.
#include <gtest/gtest.h>

#include <QImage>

#include "app/draw/draw_docs.h"
#include "app/draw/layer_doc.h"
#include "app/screens/throw_model.h"
#include "tests/support/fake_runtime.h"

namespace {

// Drives the throw model through taps, kind changes, made content and ended throws, then reads
// back its targets, readiness, error line and plan. Each model gets a callback onto the fixture's
// room list, so assigning room after a model is built changes what that model sees. The pad is one
// document shared by the models of a test, and the note draft is a static, so what one model
// leaves there meets the next. Nothing is sent here: a test plays the sender by calling a plan's
// release or throwEnded itself.
struct ThrowModelTest : ::testing::Test {
  FakeRuntime rt;
  // Declared after rt because its initializer reads rt.runtime, and members are built in
  // declaration order; they are destroyed in reverse, so the document goes first.
  std::shared_ptr<LayerDoc> doc = std::make_shared<LayerDoc>(rt.runtime, QStringLiteral("throw"), 64, 64, 8,
                                                             LayerDocOptions{.persist = false});
  // The room's others, in the room's order; a test changes it as people come and go.
  QList<ThrowMember> room{{8, false, true}, {9, true, true}, {10, false, false}};

  // The callback captures the fixture, not the model, so it stays valid when the model is moved
  // out.
  ThrowModel model(ThrowSheet config = {}) {
    ThrowModel m(
        std::move(config), [this] { return room; }, doc);
    m.setPaper(QStringLiteral("#ffd9d2"));
    m.begin();
    return m;
  }
  void stroke() {
    doc->begin({10, 10});
    doc->extend({40, 40});
    doc->end();
  }
};

// ThrowMember is filled as id, on the floor, online. With 77 as the target nobody matches, so 9,
// who is on the floor, wins over 8, who is online but elsewhere.
TEST_F(ThrowModelTest, WhomTheSheetChoosesFirst) {
  struct Case {
    const char* name;
    QList<ThrowMember> room;
    qint64 target;
    QList<qint64> chosen;
  };
  const Case cases[] = {
      {"the target when in the room", {{8, false, true}, {9, true, true}}, 8, {8}},
      {"on the floor beats online", {{8, false, true}, {9, true, true}}, 77, {9}},
      {"online beats away", {{8, false, false}, {9, false, true}}, 0, {9}},
      {"ties keep the room's order", {{8, false, true}, {9, false, true}}, 0, {8}},
      {"nobody else: nobody chosen", {}, 8, {}},
  };
  for (const Case& c : cases) {
    room = c.room;
    ThrowSheet config;
    config.target = c.target;
    const ThrowModel m = model(config);
    EXPECT_EQ(m.targets(), c.chosen) << c.name;
    EXPECT_EQ(m.ready(), false) << c.name;  // nothing made yet
  }
}

TEST_F(ThrowModelTest, ChipsAllAndLeaversDecideTheRecipients) {
  ThrowModel m = model();  // 9 stands on the floor
  m.tapChip(9);            // the only one chosen stays
  EXPECT_EQ(m.recipients(), QList<qint64>{9});
  m.tapChip(10);
  m.tapChip(8);
  EXPECT_EQ(m.targets(), (QList<qint64>{9, 10, 8}));
  EXPECT_EQ(m.recipients(), (QList<qint64>{8, 9, 10})) << "the room's order, not the choosing order";
  EXPECT_TRUE(m.allChosen());
  // Tapping all when all are chosen goes to 8, the first in the room's order, and not to 9, the
  // one on the floor that the model chose at the start.
  m.tapAll();
  EXPECT_EQ(m.targets(), QList<qint64>{8}) << "all chosen: back to the first in the room";
  m.tapAll();
  EXPECT_EQ(m.recipients(), (QList<qint64>{8, 9, 10}));

  // Those who left are chosen still but never thrown at; with nobody left the line says so.
  room = {{9, true, true}};
  // 8, 9 and 10 are all still chosen here but 9 alone is present, so taking 9 off would leave no
  // recipient. It is those present that count, not the length of targets().
  m.tapChip(9);
  EXPECT_EQ(m.recipients(), QList<qint64>{9}) << "the last one present stays chosen";
  room = {{11, true, true}};
  EXPECT_TRUE(m.recipients().isEmpty());
  EXPECT_FALSE(m.allChosen());
  EXPECT_EQ(m.errorText(), QStringLiteral("받을 친구를 골라 주세요"));
  EXPECT_EQ(m.plan().error, QStringLiteral("받을 친구를 골라 주세요"));
}

// With a messenger room set, tos is taken as given: {10, 8} goes out in that order, and args.to is
// its first entry, 10. A note asked for in the config turns into a drawing, and chooseKind returns
// false and leaves the kind alone.
TEST_F(ThrowModelTest, AMessengerRoomTakesEveryoneAndNoNote) {
  ThrowSheet config;
  config.room = 6;
  config.tos = {10, 8};
  config.kind = ItemKind::note;
  ThrowModel m = model(config);
  EXPECT_EQ(m.kind(), ItemKind::drawing);
  EXPECT_FALSE(m.chooseKind(ItemKind::note));
  EXPECT_EQ(m.kind(), ItemKind::drawing);
  room.clear();  // the floor's room plays no part
  stroke();
  EXPECT_TRUE(m.ready());
  EXPECT_EQ(m.cta(), QStringLiteral("대화에 보내기"));
  const ThrowPlan plan = m.plan();
  EXPECT_EQ(plan.args.room, 6);
  EXPECT_EQ(plan.args.to, 10);
  EXPECT_EQ(plan.args.tos, (QList<qint64>{10, 8}));

  ThrowSheet odd;
  odd.kind = ItemKind::unknown;
  EXPECT_EQ(model(odd).kind(), ItemKind::note) << "a kind the sheet does not make";
}

// Each kind, what it has made, and the throw that comes of it.
TEST_F(ThrowModelTest, EachKindIsReadyAndThrowsWhatItMade) {
  const QByteArray picked = QByteArrayLiteral("picked-png");
  const QByteArray jpeg = QByteArrayLiteral("jpeg");
  struct Case {
    const char* name;
    ItemKind kind;
    std::function<void(ThrowModel&)> make;
    bool ready;
    QString error;  // of the plan
    // Null when the case has no throw to look at. With an empty error too, plan() is not called at
    // all; with an error, that error is the last thing compared.
    std::function<void(const ThrowArgs&)> check;
  };
  const Case cases[] = {
      {"note keeps leading space",
       ItemKind::note,
       [](ThrowModel& m) { m.setNoteText(QStringLiteral("  안녕 \n\t")); },
       true,
       {},
       [](const ThrowArgs& a) {
         // The end is trimmed of blanks, newlines and tabs, the start is not; a caption, below, is
         // trimmed at both ends.
         EXPECT_EQ(a.text, QStringLiteral("  안녕"));
         EXPECT_TRUE(a.env.has_value());
         EXPECT_EQ(a.paper, QStringLiteral("#ffd9d2"));
       }},
      {"blank note",
       ItemKind::note,
       [](ThrowModel& m) { m.setNoteText(QStringLiteral(" \n ")); },
       false,
       {},
       nullptr},
      {"empty pad", ItemKind::drawing, [](ThrowModel&) {}, false, QStringLiteral("그림을 그려 주세요"),
       nullptr},
      {"pad drawn",
       ItemKind::drawing,
       [this](ThrowModel&) { stroke(); },
       true,
       {},
       [](const ThrowArgs& a) {
         ASSERT_TRUE(a.image.has_value());
         EXPECT_FALSE(QImage::fromData(*a.image).isNull());
         EXPECT_FALSE(a.env.has_value());
       }},
      {"saved drawing picked over a drawn pad",
       ItemKind::drawing,
       [&](ThrowModel& m) {
         stroke();
         m.pickDraw(QStringLiteral("d1"), picked);
       },
       true,
       {},
       [&](const ThrowArgs& a) { EXPECT_EQ(a.image, picked); }},
      {"no photo", ItemKind::photo, [](ThrowModel&) {}, false, {}, nullptr},
      {"photo with caption",
       ItemKind::photo,
       [&](ThrowModel& m) {
         m.pickEnded(PickedPhoto{jpeg, 4, 3}, {});
         m.setCaption(QStringLiteral(" 바다 "));
       },
       true,
       {},
       [&](const ThrowArgs& a) {
         EXPECT_EQ(a.image, jpeg);
         EXPECT_EQ(a.text, QStringLiteral("바다"));
         EXPECT_EQ(a.paper, QString()) << "a photo goes on no paper";
       }},
      {"no clip", ItemKind::voice, [](ThrowModel&) {}, false, QStringLiteral("먼저 녹음해 주세요"), nullptr},
      {"recording over a clip", ItemKind::voice,
       [](ThrowModel& m) {
         // Starting again over a finished clip takes readiness away at once, so the earlier
         // recording can't be thrown while a new one runs.
         m.recorded(VoiceClip{QByteArrayLiteral("m4a"), {}, {}, 2000});
         m.recordingStarted();
       },
       false, QStringLiteral("먼저 녹음해 주세요"), nullptr},
      {"clip",
       ItemKind::voice,
       [](ThrowModel& m) {
         m.recorded(VoiceClip{QByteArrayLiteral("m4a"), {}, {}, 2000});
         m.setCaption(QStringLiteral("들어 봐 "));
       },
       true,
       {},
       [](const ThrowArgs& a) {
         EXPECT_EQ(a.audio, QByteArrayLiteral("m4a"));
         EXPECT_EQ(a.audioMs, 2000);
         EXPECT_EQ(a.text, QStringLiteral("들어 봐"));
         EXPECT_FALSE(a.image.has_value());
       }},
  };
  for (const Case& c : cases) {
    // The pad is shared by all the cases, so a stroke from an earlier one would otherwise make a
    // pad case ready.
    doc->reset();
    room = {{8, true, true}, {9, false, true}};
    ThrowModel m = model();
    m.tapChip(9);
    ASSERT_TRUE(m.chooseKind(c.kind));
    c.make(m);
    EXPECT_EQ(m.ready(), c.ready) << c.name;
    if (!c.check && c.error.isEmpty()) continue;  // the button stays off; nothing to press
    const ThrowPlan plan = m.plan();
    EXPECT_EQ(plan.error, c.error) << c.name;
    if (!c.check) continue;
    EXPECT_EQ(plan.args.kind, c.kind) << c.name;
    EXPECT_EQ(plan.args.to, 8) << c.name;
    EXPECT_EQ(plan.args.tos, (QList<qint64>{8, 9})) << c.name;
    c.check(plan.args);
  }
}

// throwEnded takes the kind that was thrown and an error, where an empty error means accepted. The
// model drops its own picked drawing, clip and caption there, while the note draft and the pad,
// which live outside it, are cleared by the plan's release.
TEST_F(ThrowModelTest, AnAcceptedThrowLetsGoOfWhatWasThrownAndARefusedOneKeepsIt) {
  room = {{8, true, true}};
  DrawDocs::note = QStringLiteral("쪽지");
  ThrowModel m = model();
  m.setNoteText(DrawDocs::note);
  ThrowPlan note = m.plan();
  ASSERT_TRUE(note.release);
  note.release();
  EXPECT_EQ(DrawDocs::note, QString());

  // The pad is let go only when the pad itself was thrown.
  m.chooseKind(ItemKind::drawing);
  stroke();
  m.pickDraw(QStringLiteral("d1"), QByteArrayLiteral("png"));
  EXPECT_FALSE(m.plan().release);
  m.throwStarted();
  m.throwEnded(ItemKind::drawing, QStringLiteral("거절"));
  EXPECT_EQ(m.errorText(), QStringLiteral("거절"));
  EXPECT_EQ(m.pickedId(), QStringLiteral("d1")) << "a refused throw keeps what was made";
  // With the picked drawing gone, the next plan turns to the pad, which still holds the stroke
  // from before the pick, and so it carries a release.
  m.throwEnded(ItemKind::drawing, {});
  EXPECT_FALSE(m.pickedId());
  ThrowPlan pad = m.plan();
  ASSERT_TRUE(pad.release);
  pad.release();
  EXPECT_TRUE(doc->isEmptyExact());

  // The voice throw that ended is the one let go, whatever kind is chosen by then.
  m.chooseKind(ItemKind::voice);
  m.recorded(VoiceClip{QByteArrayLiteral("m4a"), {}, {}, 900});
  m.setCaption(QStringLiteral("말"));
  m.throwStarted();
  EXPECT_TRUE(m.busy());
  m.chooseKind(ItemKind::photo);
  m.throwEnded(ItemKind::voice, {});
  EXPECT_FALSE(m.busy());
  EXPECT_FALSE(m.clip());
  EXPECT_EQ(m.caption(), QString());
}

TEST_F(ThrowModelTest, WhatARecordingKeeps) {
  struct Case {
    std::optional<qint64> durationMs;  // none: the recorder made nothing
    std::optional<qint64> kept;
    QString error;
  };
  // 300 ms is the shortest clip kept: 299 is dropped with a line to say so, and 60,180 is kept but
  // cut to 60,000.
  const Case cases[] = {
      {std::nullopt, std::nullopt, QStringLiteral("녹음이 안 됐어요 — 다시 해 주세요")},
      {299, std::nullopt, QStringLiteral("너무 짧아요 — 다시 녹음해 주세요")},
      {300, 300, {}},
      {60'180, 60'000, {}},  // stopped by the tick a little after the minute
  };
  for (const Case& c : cases) {
    ThrowModel m = model();
    m.recordingStarted();
    std::optional<VoiceClip> clip;
    if (c.durationMs) clip = VoiceClip{QByteArrayLiteral("m4a"), {}, {}, *c.durationMs};
    m.recorded(clip);
    EXPECT_FALSE(m.recording());
    EXPECT_EQ(m.clip().has_value(), c.kept.has_value());
    if (c.kept) {
      EXPECT_EQ(m.clip()->durationMs, *c.kept);
      // No tick ran in this loop, so the elapsed time is taken from the kept clip, not from the
      // count.
      EXPECT_EQ(m.elapsedMs(), *c.kept);
    }
    EXPECT_EQ(m.errorText(), c.error);
  }

  ThrowModel m = model();
  EXPECT_FALSE(m.tick()) << "no recording, no count";
  m.recordingStarted();
  // Starts at 1 because the tick that returns true ends the loop without being counted in its
  // body.
  int ticks = 1;
  while (!m.tick())
    ++ticks;
  EXPECT_EQ(ticks, ThrowModel::kLimitMs / ThrowModel::kTickMs);
  EXPECT_EQ(m.elapsedMs(), ThrowModel::kLimitMs);
}

}  // namespace
