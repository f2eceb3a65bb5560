// The throw sheet end to end: two apps on one local server, the sender's home screen in a window, and
// what the server and both floors see when a person throws a note, a drawing, a photo and a voice message.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QVBoxLayout>

#include "app/core/item_store.h"
#include "app/core/relay.h"
#include "app/draw/draw_docs.h"
#include "app/draw/layer_doc.h"
#include "app/screens/home_floor.h"
#include "app/screens/home_screen.h"
#include "app/screens/screen_pickers.h"
#include "app/ui/anim.h"
#include "app/ui/draw_canvas.h"
#include "app/ui/envelope_picker.h"
#include "app/ui/text_field.h"
#include "tests/screens/throw_rig.h"
#include "tests/state/two_apps.h"
#include "tests/support/screens.h"

using namespace throw_rig;

namespace {

class ThrowFlowTest : public TwoAppsTest {
 protected:
  ThrowFlowTest() {
    // Room 6 holds all three; the third never starts an app.
    trio = local.addRoom(QStringLiteral("셋이서"), {aId, bId, cId});
    a.voice = voice;
    // Notifications allowed: the home page asks nothing that would cover the throw button.
    a.notify->enabledAnswer = true;
    screen_pickers::setImages(images);
  }
  ~ThrowFlowTest() override {
    delete host;
    settleUi();
    screen_pickers::setImages(nullptr);
    throw_sheet::setMicrophone({});
  }

  void openHome() {
    new Ticker(rt.runtime, &window);
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    host = new OverlayHost(&window);
    box->addWidget(host);
    home = new HomeScreen(ScreenContext{*a.s, rt.runtime});
    host->setBase(home);
    window.resize(480, 860);
    window.show();
    settleUi();
  }
  static void settleUi() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Frames of fake time with the queued work run between them: animations end, timers fire.
  void frames(qint64 ms) {
    for (qint64 t = 0; t < ms; t += 16) {
      rt.clock.advance(std::min<qint64>(16, ms - t));
      settleUi();
    }
  }
  void clickOn(QWidget* w) {
    ASSERT_NE(w, nullptr);
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
    settleUi();
    ASSERT_TRUE(w->isVisible()) << "a person cannot tap what is hidden";
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&window, w->rect().center()));
    settleUi();
  }
  ThrowSheetState* openSheet() {
    clickOn(home->floor()->throwButton());
    frames(300);
    return sheetIn(host);
  }
  void throwNow(ThrowSheetState* sheet) {
    ASSERT_TRUE(sheet->throwButton()->isEnabled()) << sheet->errorText().toStdString();
    clickOn(sheet->throwButton());
  }
  // The last throw the server took from A, once it is there.
  Json lastThrow(qsizetype count) {
    EXPECT_TRUE(until([&] { return local.sentBy(aId, "throw").size() == count; }));
    const QList<Json> all = local.sentBy(aId, "throw");
    return all.isEmpty() ? Json() : all.last();
  }
  bool fliesOnBothFloors(qsizetype count) {
    return floorsUntil([&] {
      return a.probe().items().size() == size_t(count) && b.probe().items().size() == size_t(count);
    });
  }
  // Both apps up and the sender's sheet on the voice page, recording `buffers` of tone.
  void startRecording(int buffers, ThrowSheetState*& sheet) {
    startBoth(trio);
    ASSERT_TRUE(until([&] { return a.hasChar(bId) && b.hasChar(aId); }));
    openHome();
    throw_sheet::setMicrophone(tone(buffers));
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->chooseKind(ItemKind::voice);
    settleUi();
    clickOn(sheet->recordButton());
    ASSERT_TRUE(until([&] { return sheet->recording(); }));
  }
  RecipientChip* chipOf(ThrowSheetState* sheet, qint64 id) {
    for (RecipientChip* c : sheet->chips())
      if (c->userId() == id) return c;
    return nullptr;
  }

  qint64 trio = 0;
  std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
  std::shared_ptr<ScriptedImages> images = std::make_shared<ScriptedImages>();
  QWidget window;
  OverlayHost* host = nullptr;
  HomeScreen* home = nullptr;
};

TEST_F(ThrowFlowTest, ANoteToTwoFriendsFromTheHomeButtonFliesOnBothFloors) {
  startBoth(trio);
  ASSERT_TRUE(until([&] { return a.hasChar(bId) && b.hasChar(aId); }));
  openHome();
  ThrowSheetState* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->kind(), ItemKind::note);
  EXPECT_EQ(sheet->targets(), QList<qint64>{bId}) << "the friend on the floor comes first";

  // The third, who is away, is chosen too: the title counts two, and the sheet says the third waits.
  clickOn(chipOf(sheet, cId));
  EXPECT_EQ(sheet->titleText(), QStringLiteral("누구에게 · 2명"));
  EXPECT_EQ(
      sheet->hintTexts(),
      QStringList(
          {QStringLiteral("💤 친구 님은 지금 접속 안 했어요 — 던져 두면 발밑에 쌓였다가 접속할 때 도착해요"),
           QStringLiteral("보내 두면 상대가 접속할 때 도착해요.")}));

  // A Korean note whose last syllable the input method still composes; a blue paper and a star seal.
  typeKorean(sheet->noteCard()->edit(), QStringLiteral("  오늘 같이 놀"));
  compose(sheet->noteCard()->edit(), QStringLiteral("자"));
  clickOn(sheet->paperRow()->swatches()[3]);
  for (EnvelopeChoice* cell : sheet->envelopePicker()->sealCells())
    if (cell->accessibleName() == QStringLiteral("스티커 별")) clickOn(cell);
  EXPECT_EQ(sheet->envelope().seal, QStringLiteral("star"));
  frames(300);
  saveScreen(window, QStringLiteral("throw_sheet_note"));
  throwNow(sheet);

  const Json sent = lastThrow(1);
  EXPECT_EQ(sent.value("kind", ""), "note");
  EXPECT_EQ(sent.value("text", ""), "  오늘 같이 놀자") << "the composing syllable is part of it";
  EXPECT_EQ(sent.value("paper", ""), "#d8ecff");
  EXPECT_EQ(sent["env"].value("seal", ""), "star");
  EXPECT_EQ(sent["tos"], Json::array({bId, cId})) << "in the room's order";
  EXPECT_EQ(a.prefs->paper(), QStringLiteral("#d8ecff"));
  frames(300);
  EXPECT_EQ(sheetIn(host), nullptr) << "the sheet closes after a throw";
  EXPECT_TRUE(fliesOnBothFloors(1));
  EXPECT_TRUE(b.probe().items()[0].mine);

  // The next opening starts with an empty note and the paper kept.
  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->noteCard()->text().isEmpty());
  EXPECT_EQ(sheet->paper(), QStringLiteral("#d8ecff"));
  EXPECT_FALSE(sheet->throwButton()->isEnabled());
}

TEST_F(ThrowFlowTest, ASavedDrawingIsThrownAsItsPngAndThePadStaysAsItWas) {
  startBoth(trio);
  ASSERT_TRUE(until([&] { return a.hasChar(bId) && b.hasChar(aId); }));
  openHome();
  ThrowSheetState* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                    sheet->kinds()->mapTo(&window, sheet->kinds()->segmentRect("drawing").center()));
  settleUi();
  ASSERT_EQ(sheet->kind(), ItemKind::drawing);

  // A stroke across the pad.
  DrawCanvas* canvas = sheet->canvas();
  const QPoint from = canvas->mapTo(&window, QPoint(canvas->width() / 4, canvas->height() / 3));
  const QPoint to = canvas->mapTo(&window, QPoint(canvas->width() * 3 / 4, canvas->height() * 2 / 3));
  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 8; ++i)
    QTest::mouseMove(window.windowHandle(), from + (to - from) * i / 8);
  QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, to);
  settleUi();
  ASSERT_FALSE(sheet->doc()->looksEmpty());
  const QByteArray padPng = sheet->doc()->toPng();
  frames(300);
  saveScreen(window, QStringLiteral("throw_sheet_drawing"));

  // Kept on the server, listed in the strip, picked.
  clickOn(sheet->saveDrawButton());
  ASSERT_TRUE(until([&] { return sheet->drawTiles().size() == 1 && sheet->drawTiles()[0]->loaded(); }));
  ASSERT_EQ(local.drawsOf(aId).size(), 1);
  EXPECT_EQ(local.drawsOf(aId)[0].second, padPng);
  clickOn(sheet->drawTiles()[0]);
  ASSERT_TRUE(sheet->pickedId().has_value());
  EXPECT_FALSE(sheet->padBox()->isVisible());
  EXPECT_FALSE(sheet->saveDrawButton()->isVisible());
  const qint64 version = sheet->doc()->version();
  throwNow(sheet);

  const Json sent = lastThrow(1);
  EXPECT_EQ(sent.value("kind", ""), "drawing");
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(sent.value("image", ""))), padPng);
  EXPECT_EQ(sent.value("to", Json()), Json(bId)) << "one recipient: no list";
  EXPECT_FALSE(sent.contains("tos"));
  const std::shared_ptr<LayerDoc> doc = DrawDocs::throwDoc();
  EXPECT_EQ(doc->version(), version) << "the pad is untouched";
  EXPECT_FALSE(doc->looksEmpty());
  EXPECT_TRUE(fliesOnBothFloors(1));
}

TEST_F(ThrowFlowTest, APhotoFromTheFileDialogGoesWithItsCaption) {
  startBoth(trio);
  ASSERT_TRUE(until([&] { return a.hasChar(bId) && b.hasChar(aId); }));
  openHome();
  QByteArray jpeg;
  images->path = writeJpeg(1600, 1200, QStringLiteral("sea.jpg"), &jpeg);
  ThrowSheetState* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->chooseKind(ItemKind::photo);
  settleUi();
  EXPECT_FALSE(sheet->paperRow()->isVisible());
  EXPECT_FALSE(sheet->throwButton()->isEnabled());
  clickOn(sheet->photoButton());
  ASSERT_TRUE(until([&] { return sheet->photo().has_value(); }));
  settleUi();
  const QString kb = QString::number(qRound64(jpeg.size() / 1024.0));
  EXPECT_EQ(sheet->photoLine()->text(), QStringLiteral("1600×1200 · ") + kb + QStringLiteral("KB"));
  typeKorean(sheet->photoCaption()->edit(), QStringLiteral("  제주 바다 다음엔 같이 가자!  "));
  frames(200);
  saveScreen(window, QStringLiteral("throw_sheet_photo"));
  throwNow(sheet);

  const Json sent = lastThrow(1);
  EXPECT_EQ(sent.value("kind", ""), "photo");
  EXPECT_EQ(sent.value("text", ""), "제주 바다 다음엔 같이 가자!");
  EXPECT_FALSE(sent.contains("paper")) << "a photo has no paper";
  EXPECT_TRUE(Relay::isJpeg(QByteArray::fromBase64(QByteArray::fromStdString(sent.value("image", "")))));
  EXPECT_TRUE(fliesOnBothFloors(1));
}

TEST_F(ThrowFlowTest, AVoiceMessageIsRecordedPreviewedAndThrown) {
  ThrowSheetState* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(startRecording(24, sheet));
  frames(1200);
  EXPECT_EQ(sheet->recordingLabel()->text(), QStringLiteral("녹음 중 0:01 / 1:00"));
  EXPECT_FALSE(sheet->throwButton()->isEnabled()) << "never while recording";
  saveScreen(window, QStringLiteral("throw_sheet_voice_recording"));
  clickOn(sheet->stopButton());
  ASSERT_TRUE(until([&] { return sheet->clip().has_value(); }));
  settleUi();
  EXPECT_EQ(sheet->clip()->durationMs, 1200);
  EXPECT_EQ(sheet->previewRow()->label(), QStringLiteral("0:01"));

  // The preview plays through the one player, and the sheet stops only its own clip when it closes.
  QTest::mouseClick(
      window.windowHandle(), Qt::LeftButton, {},
      sheet->previewRow()->mapTo(&window, sheet->previewRow()->buttonRect().center().toPoint()));
  settleUi();
  ASSERT_EQ(voice->plays.size(), 1);
  EXPECT_EQ(voice->plays[0],
            QStringList({QStringLiteral("preview"), QStringLiteral(".m4a"), QStringLiteral("audio/mp4")}));
  typeKorean(sheet->voiceCaption()->edit(), QStringLiteral("들어 봐"));
  saveScreen(window, QStringLiteral("throw_sheet_voice"));
  throwNow(sheet);

  const Json sent = lastThrow(1);
  EXPECT_EQ(sent.value("kind", ""), "voice");
  EXPECT_EQ(sent.value("mime", ""), "audio/mp4");
  EXPECT_EQ(sent.value("dur", 0), 1200);
  EXPECT_EQ(sent.value("text", ""), "들어 봐");
  EXPECT_FALSE(QByteArray::fromBase64(QByteArray::fromStdString(sent.value("audio", ""))).isEmpty());
  frames(300);
  EXPECT_TRUE(voice->current.isEmpty()) << "closing stopped the preview";
  EXPECT_TRUE(fliesOnBothFloors(1));
}

TEST_F(ThrowFlowTest, ARecordingLeftToTheAutomaticStopCanBeThrown) {
  ThrowSheetState* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(startRecording(40, sheet));
  // The recorder's clock runs a little ahead of the ticks, as a loaded machine's timers fall behind.
  for (int s = 0; s < 60 && sheet->recording(); ++s) {
    rt.clock.setWallMs(rt.clock.nowMs() + 5);
    rt.clock.advance(1000);
    settleUi();
  }
  ASSERT_TRUE(until([&] { return sheet->clip().has_value(); }));
  settleUi();
  EXPECT_FALSE(sheet->recording());
  EXPECT_EQ(sheet->clip()->durationMs, 60'000) << "the lateness of the ticks is not the speaker's";
  EXPECT_EQ(sheet->previewRow()->label(), QStringLiteral("1:00"));
  throwNow(sheet);
  const Json sent = lastThrow(1);
  EXPECT_EQ(sent.value("dur", 0), 60'000);
  EXPECT_TRUE(fliesOnBothFloors(1));
}

// Each app keeps its own preferences: the page's question about notifications is marked asked in the
// session's, so it is not asked again, and the page shows it rather than failing on the app's.
TEST_F(ThrowFlowTest, TheNotificationQuestionIsMarkedInTheSessionsOwnPreferences) {
  a.notify->enabledAnswer = false;
  startBoth(trio);
  ASSERT_TRUE(until([&] { return a.s->askNotif(); }));
  openHome();
  ASSERT_TRUE(until([&] {
    frames(16);
    return host->top() != nullptr;
  }));
  bool asked = false;
  for (const QLabel* l : host->top()->findChildren<QLabel*>())
    asked = asked || l->text().contains(QStringLiteral("알려 드려요"));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(a.s->askNotif());
  EXPECT_TRUE(a.prefs->notifAsked());
}

}  // namespace
