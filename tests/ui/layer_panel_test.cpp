// The layer bar and the layer sheet: what they show of the document's layers, and each action as a
// person takes it (tap, long press, the delete and share questions, the rename dialog, the opacity
// slider), with the undo steps they leave.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/ui/text_field.h"
#include "tests/support/capture.h"
#include "tests/ui/pad_rig.h"

namespace {

// Row 0 is the top of the stack, while layers() runs from the bottom up, so with three layers row
// 0 shows layers()[2]. The result is null when no child has that object name, and most callers use
// it unchecked.
QWidget* row(LayerPanel* panel, int i) {
  return panel->findChild<QWidget*>(QStringLiteral("layer-row-%1").arg(i));
}

// The name (and opacity) a row shows.
QString rowName(LayerPanel* panel, int i) {
  QWidget* r = row(panel, i);
  // Buttons are skipped because they can carry accessible names too; the first other named widget
  // gives the text. That text holds the opacity after two spaces once it is reduced, as in "레이어 2
  // 40%", and the plain name at full opacity.
  for (QWidget* w : r->findChildren<QWidget*>())
    if (!qobject_cast<QAbstractButton*>(w) && !w->accessibleName().isEmpty()) return w->accessibleName();
  return {};
}

// Does the same search as rowName but returns the widget itself, so a test can tap or hold it.
// Null when the row has no named widget apart from its buttons.
QWidget* nameArea(LayerPanel* panel, int i) {
  for (QWidget* w : row(panel, i)->findChildren<QWidget*>())
    if (!qobject_cast<QAbstractButton*>(w) && !w->accessibleName().isEmpty()) return w;
  return nullptr;
}

// Walks every possible slot, not just the layers in use, so the panel must own a row widget for
// all kMaxLayers and hide the spare ones. isVisibleTo(panel) asks about the row relative to the
// panel, so the answer doesn't depend on the panel itself being on screen.
QStringList shownRows(LayerPanel* panel) {
  QStringList out;
  for (int i = 0; i < LayerDoc::kMaxLayers; ++i)
    if (row(panel, i)->isVisibleTo(panel)) out << rowName(panel, i);
  return out;
}

// n different Hangul syllables.
QString syllables(int n) {
  QString out;
  // In Unicode, 28 consecutive Hangul syllables share the same first consonant and vowel, so a
  // step of 28 gives a new open syllable each time: 가, 개, 갸. A shorter run is a prefix of a longer
  // one, which lets syllables(20) stand for syllables(25) cut to its first 20.
  for (int i = 0; i < n; ++i)
    out += QChar(char16_t(0xAC00 + 28 * i));
  return out;
}

// Draws a short stroke on the active layer through the document.
void scribble(PadRig& rig) {
  // The stroke lands on the current frame as well as the active layer, so callers choose both
  // first. Afterwards blankAt is false for that layer and frame.
  rig.doc->begin({20, 20});
  rig.doc->extend({60, 40});
  rig.doc->end();
}

}  // namespace

TEST(LayerBar, TagsCounterAndTheAddButtonFollowTheActiveLayer) {
  struct Case {
    const char* name;
    int layers;
    bool shared, hidden;
    // Order matters in the comparison: the shared tag comes before the hidden one.
    QStringList tags;
    const char* counter;
    bool canAdd;
  };
  const Case cases[] = {
      {"fresh", 1, false, false, {}, "1/5", true},
      {"shared", 2, true, false, {"공유"}, "2/5", true},
      {"hidden", 3, false, true, {"숨김"}, "3/5", true},
      {"both", 4, true, true, {"공유", "숨김"}, "4/5", true},
      {"full", 5, false, false, {}, "5/5", false},
  };
  for (const Case& c : cases) {
    PadRig rig;
    // Counts from 1 because a new rig already has one layer. Each added layer becomes the active
    // one, so the bar ends up naming the layer whose number equals c.layers.
    for (int i = 1; i < c.layers; ++i)
      rig.clickOn(rig.bar->addButton());
    const QString id = rig.doc->active().id;
    if (c.shared) rig.doc->setShared(id, true);
    if (c.hidden) rig.doc->setVisible(id, false);
    rig.settle();
    EXPECT_EQ(rig.bar->nameText(), QStringLiteral("레이어 %1").arg(c.layers)) << c.name;
    EXPECT_EQ(rig.bar->tags(), c.tags) << c.name;
    EXPECT_EQ(rig.bar->counterText(), QString::fromLatin1(c.counter)) << c.name;
    EXPECT_EQ(rig.bar->addButton()->isEnabled(), c.canAdd) << c.name;
    EXPECT_EQ(rig.bar->addButton()->toolTip(), QStringLiteral("레이어 추가"));
  }
}

TEST(LayerBar, ANameFromAStoredDrawingIsShownAsPlainText) {
  PadRig rig;
  // Holds both a tag and an entity, so any label that interpreted markup would show different text
  // from the stored name.
  const QString name = QStringLiteral("<b>굵게</b>&amp;");
  Json frames = Json::object();
  for (const char* f : {"stand", "walk"})
    frames[f] =
        Json{{"w", 160},
             {"h", 160},
             {"layers", Json::array({Json{{"name", name.toStdString()}, {"strokes", Json::array()}}})}};
  Captured<bool> loaded(rig.doc->loadRecord(frames));
  rig.settle();
  ASSERT_TRUE(loaded.done());
  EXPECT_EQ(rig.bar->nameText(), name);
  LayerPanel* panel = rig.openSheet();
  EXPECT_EQ(rowName(panel, 0), name);
  // A QLabel defaults to Qt::AutoText, which guesses rich text from the content. Checking every
  // label in the sheet means one added later without an explicit PlainText format fails here.
  for (QLabel* l : panel->findChildren<QLabel*>())
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST(LayerPanel, RowsShowTheStackFromTheTop) {
  PadRig rig;
  rig.clickOn(rig.bar->addButton());
  rig.clickOn(rig.bar->addButton());
  // Index 1 is the middle from either end; index 2, hidden below, is the top layer and so appears
  // as row 0.
  const QString middle = rig.doc->layers()[1].id;
  rig.doc->select(middle);
  rig.doc->previewOpacity(middle, 0.4);
  rig.doc->commitOpacity();
  rig.doc->setVisible(rig.doc->layers()[2].id, false);
  LayerPanel* panel = rig.openSheet();
  ASSERT_TRUE(panel);
  // Hiding a layer doesn't remove its row: "레이어 3" is still listed and only its eye button
  // changes.
  EXPECT_EQ(shownRows(panel), (QStringList{QStringLiteral("레이어 3"), QStringLiteral("레이어 2  40%"),
                                           QStringLiteral("레이어 1")}));
  EXPECT_EQ(panel->counterText(), QStringLiteral("3/5"));

  struct Want {
    const char* eyeTip;
    bool up, down;
  };
  // One entry per row from the top. The hidden top layer offers to be shown and can't go up, the
  // middle one can go both ways, and the bottom one can't go down.
  const Want want[] = {{"보이기", false, true}, {"숨기기", true, true}, {"숨기기", true, false}};
  for (int i = 0; i < 3; ++i) {
    QWidget* r = row(panel, i);
    ASSERT_TRUE(PadRig::buttonTipped(r, QString::fromUtf8(want[i].eyeTip))) << i;
    EXPECT_EQ(PadRig::buttonTipped(r, QStringLiteral("위로"))->isEnabled(), want[i].up) << i;
    EXPECT_EQ(PadRig::buttonTipped(r, QStringLiteral("아래로"))->isEnabled(), want[i].down) << i;
    ASSERT_TRUE(PadRig::buttonTipped(r, QStringLiteral("두 장 공유 (몸통처럼 서 있기·걷기에 똑같이)"))) << i;
  }
  // The active row is highlighted.
  const QImage active = row(panel, 1)->grab().toImage(), other = row(panel, 0)->grab().toImage();
  // pixel() gives 0xAARRGGBB, so both values are fully opaque. The sample sits three pixels below
  // the row's top edge; anything drawn there would change the result.
  EXPECT_EQ(active.pixel(active.width() / 2, 3), 0xFFFFF7E0);
  EXPECT_EQ(other.pixel(other.width() / 2, 3), 0xFFFFFFFF);

  // Tapping a name selects it without an undo step; the arrows move it, one step each.
  rig.doc->setDirty(false);
  // The setup edits marked the document as changed, hence the reset just before this. If dirty()
  // is still false after the tap, selecting didn't count as an edit.
  rig.clickOn(nameArea(panel, 2));
  EXPECT_EQ(rig.doc->active().id, rig.doc->layers()[0].id);
  EXPECT_FALSE(rig.doc->dirty());
  rig.clickOn(PadRig::buttonTipped(row(panel, 2), QStringLiteral("위로")));
  EXPECT_EQ(shownRows(panel), (QStringList{QStringLiteral("레이어 3"), QStringLiteral("레이어 1"),
                                           QStringLiteral("레이어 2  40%")}));
  // The undo goes straight to the document, not through the panel, so the row text can only be
  // right if the sheet listens for document changes.
  rig.doc->undo();
  rig.settle();
  EXPECT_EQ(rowName(panel, 2), QStringLiteral("레이어 1")) << "the sheet follows undo";
}

TEST(LayerPanel, OneFrameDrawingsHaveNoShareButton) {
  // Declared first so that it is destroyed last, after the rig and the document built on it.
  FakeRuntime rt;
  auto doc = std::make_shared<LayerDoc>(rt.runtime, QStringLiteral("throw"), 512, 512, 8,
                                        LayerDocOptions{.bake = true, .sendsRecord = false});
  PadRig rig(QSize(480, 720), doc);
  LayerPanel* panel = rig.openSheet();
  EXPECT_FALSE(
      PadRig::buttonTipped(row(panel, 0), QStringLiteral("두 장 공유 (몸통처럼 서 있기·걷기에 똑같이)")));
  // Shows that row 0 exists and has its other buttons, so the missing share button isn't just an
  // empty row.
  EXPECT_TRUE(PadRig::buttonTipped(row(panel, 0), QStringLiteral("레이어 지우기")));
}

TEST(LayerPanel, DeletingAsksWithTheExactTextUnlessTheLayerIsEmpty) {
  struct Case {
    const char* name;
    bool two;      // a second layer above the first
    bool drawnOn;  // the layer to delete holds a stroke
    QString asks;  // "" when it asks nothing
    bool answerYes;
    int layersAfter;
    bool blankAfter;  // the only layer left is blank
  };
  const Case cases[] = {
      {"an empty layer goes at once", true, false, "", false, 1, true},
      {"a drawn layer asks by name", true, true, "'레이어 2' 을 지울까요? (되돌리기 가능)", true, 1, true},
      {"no keeps it", true, true, "'레이어 2' 을 지울까요? (되돌리기 가능)", false, 2, true},
      {"the last layer is only emptied", false, true, "마지막 레이어라 그림만 비울게요. 비울까요?", true, 1,
       true},
  };
  for (const Case& c : cases) {
    PadRig rig;
    if (c.two) rig.clickOn(rig.bar->addButton());
    if (c.drawnOn) scribble(rig);
    LayerPanel* panel = rig.openSheet();
    // Row 0 is the layer added last, which is also the active one that scribble drew on. With a
    // single layer it is that layer.
    rig.clickOn(PadRig::buttonTipped(row(panel, 0), QStringLiteral("레이어 지우기")));
    rig.advance(300);
    if (c.asks.isEmpty()) {
      // The open sheet counts as a popup itself, so 1 means no question and 2 means a question on
      // top of it.
      EXPECT_EQ(rig.host->popupCount(), 1) << c.name << ": only the sheet";
    } else {
      ASSERT_EQ(rig.host->popupCount(), 2) << c.name;
      EXPECT_EQ(rig.popupText(), c.asks) << c.name;
      ASSERT_TRUE(rig.clickAction(c.answerYes ? QStringLiteral("확인") : QStringLiteral("취소"))) << c.name;
    }
    EXPECT_EQ(rig.doc->layers().size(), c.layersAfter) << c.name;
    // When the answer is no, both layers remain and index 0 is the untouched bottom one. It is
    // blank because the stroke went to the layer above.
    EXPECT_EQ(rig.doc->layers()[0].blankAt(rig.doc->frame()), c.blankAfter) << c.name;
    EXPECT_EQ(shownRows(panel).size(), c.layersAfter) << c.name;
    if (c.answerYes) {
      rig.doc->undo();
      EXPECT_EQ(rig.doc->layers().size(), c.two ? 2 : 1) << c.name << ": undo brings it back";
      // last() is the top layer, the one deleted or emptied, so this checks that undo restores its
      // stroke and not just the layer count.
      EXPECT_FALSE(rig.doc->layers().last().blankAt(rig.doc->frame())) << c.name;
    }
  }
}

TEST(LayerPanel, SharingAsksOnlyWhenTheOtherFrameWouldLoseItsDrawing) {
  for (const bool walkDrawn : {false, true}) {
    PadRig rig;
    // Draws on the other frame and then returns, so the current frame is blank and sharing it
    // would wipe the stroke on "walk". In the other pass nothing can be lost and sharing happens
    // at once.
    if (walkDrawn) {
      rig.doc->setFrame(QStringLiteral("walk"));
      scribble(rig);
      rig.doc->setFrame(QStringLiteral("stand"));
    }
    LayerPanel* panel = rig.openSheet();
    rig.clickOn(
        PadRig::buttonTipped(row(panel, 0), QStringLiteral("두 장 공유 (몸통처럼 서 있기·걷기에 똑같이)")));
    rig.advance(300);
    if (walkDrawn) {
      ASSERT_EQ(rig.host->popupCount(), 2);
      EXPECT_EQ(rig.popupText(),
                QStringLiteral("'레이어 1' 을 두 장이 같이 쓰게 할까요?\n지금 장의 그림으로 맞추고, "
                               "다른 장의 이 레이어 그림은 사라져요 (되돌리기 가능)."));
      EXPECT_FALSE(rig.doc->layers()[0].shared) << "not before the answer";
      ASSERT_TRUE(rig.clickAction(QStringLiteral("확인")));
    }
    EXPECT_TRUE(rig.doc->layers()[0].shared) << walkDrawn;
    EXPECT_EQ(rig.bar->tags(), QStringList{QStringLiteral("공유")});
    // The tooltip changes with the shared state, so the button has to be looked up again under its
    // new text.
    QAbstractButton* share =
        PadRig::buttonTipped(row(panel, 0), QStringLiteral("두 장 공유 중 — 누르면 장마다 따로"));
    ASSERT_TRUE(share);
    rig.clickOn(share);  // turning it off never asks
    EXPECT_EQ(rig.host->popupCount(), 1);
    EXPECT_FALSE(rig.doc->layers()[0].shared);
  }
}

TEST(LayerPanel, AnOpacityDragIsOneUndoStep) {
  PadRig rig;
  LayerPanel* panel = rig.openSheet();
  auto* slider = panel->findChild<QWidget*>(QStringLiteral("opacity"));
  ASSERT_TRUE(slider);
  // Turns a slider fraction into a window position, since the mouse events are sent to the window.
  // With a slider 220 wide, 0.4 gives x = 10 + 0.4 * 200 = 90.
  const auto at = [&](double f) {
    // Has to match the margin the slider leaves at each end of its track; otherwise the opacity
    // read back drifts from the fraction asked for.
    const double inset = 10;
    return slider->mapTo(&rig.window,
                         QPoint(int(inset + f * (slider->width() - 2 * inset)), slider->height() / 2));
  };
  // Pressing at 1.0 matches the starting opacity, so the press itself changes nothing.
  QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, at(1.0));
  for (const double f : {0.9, 0.75, 0.6, 0.5, 0.4}) {
    QTest::mouseMove(rig.window.windowHandle(), at(f));
    rig.settle();
  }
  EXPECT_NEAR(rig.doc->active().opacity, 0.4, 0.01) << "shown while dragging";
  EXPECT_FALSE(rig.doc->canUndo()) << "no step before the release";
  QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, at(0.4));
  rig.settle();
  EXPECT_EQ(rowName(panel, 0), QStringLiteral("레이어 1  40%"));
  QStringList texts;
  for (QLabel* l : panel->findChildren<QLabel*>())
    texts << l->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("40%")));
  ASSERT_TRUE(rig.doc->canUndo());
  rig.doc->undo();
  // Undo goes back to the value before the press, not to the previous drag position of 0.5.
  EXPECT_DOUBLE_EQ(rig.doc->active().opacity, 1.0);
  EXPECT_FALSE(rig.doc->canUndo()) << "exactly one step";
  rig.settle();
  EXPECT_EQ(rowName(panel, 0), QStringLiteral("레이어 1"));
}

TEST(LayerPanel, HoldingANameRenamesItWithinTheLimits) {
  struct Case {
    const char* name;
    QString typed;
    QString after;
    bool step;  // an undo step was made
  };
  const Case cases[] = {
      {"trimmed", QStringLiteral("  몸통  "), QStringLiteral("몸통"), true},
      {"blanks keep the name", QStringLiteral("   "), QStringLiteral("레이어 1"), false},
      {"unchanged makes no step", QStringLiteral("레이어 1"), QStringLiteral("레이어 1"), false},
      {"25 characters keep 20", syllables(25), syllables(20), true},
  };
  for (const Case& c : cases) {
    PadRig rig;
    LayerPanel* panel = rig.openSheet();
    QWidget* name = nameArea(panel, 0);
    const QPoint at = name->mapTo(&rig.window, name->rect().center());
    QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    // Stops 100 ms short of the long-press time, so the next advance lands exactly on the
    // threshold while the button is still down.
    rig.advance(LayerPanel::kLongPressMs - 100);
    EXPECT_EQ(rig.host->popupCount(), 1) << c.name << ": not yet";
    rig.advance(100);
    QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, at);
    rig.advance(300);
    ASSERT_EQ(rig.host->popupCount(), 2) << c.name;
    EXPECT_TRUE(rig.popupText().startsWith(QStringLiteral("레이어 이름"))) << c.name;
    auto* field = rig.host->top()->content()->findChild<TextField*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("레이어 1"));
    EXPECT_TRUE(field->edit()->hasFocus()) << "focused at once";
    // Three syllables, a space and a digit make 5 characters.
    EXPECT_EQ(field->counterText(), QStringLiteral("5/20"));
    // Without the selection the committed text would be added to the old name instead of replacing
    // it.
    field->edit()->selectAll();
    commit(field->edit(), c.typed);  // Korean arrives through the input method
    // The limit already holds in the field before the rename is confirmed: 25 syllables typed
    // leave 20.
    EXPECT_LE(text_limit::count(field->text()), 20) << c.name;
    ASSERT_TRUE(rig.clickAction(QStringLiteral("바꾸기"))) << c.name;
    EXPECT_EQ(rig.doc->active().name, c.after) << c.name;
    EXPECT_EQ(rig.doc->canUndo(), c.step) << c.name;
    EXPECT_EQ(rowName(panel, 0), c.after) << c.name;
    EXPECT_EQ(rig.doc->active().id, QStringLiteral("L1")) << c.name << ": a hold selects nothing else";
  }
}

TEST(LayerPanel, AHoldThatMovesAwayIsNoLongPressAndNoTap) {
  PadRig rig;
  rig.clickOn(rig.bar->addButton());
  LayerPanel* panel = rig.openSheet();
  QWidget* name = nameArea(panel, 1);  // "레이어 1", not active
  const QPoint at = name->mapTo(&rig.window, name->rect().center());
  QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, at);
  // The pointer leaves before the long-press time has passed and then stays down beyond it, so a
  // timer that ignored movement would open the rename dialog.
  QTest::mouseMove(rig.window.windowHandle(), at + QPoint(0, 30));
  rig.advance(LayerPanel::kLongPressMs + 100);
  QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, at + QPoint(0, 30));
  rig.settle();
  EXPECT_EQ(rig.host->popupCount(), 1);
  // The layer added last is still active, so the release 30 pixels away wasn't taken as a tap on
  // "레이어 1".
  EXPECT_EQ(rig.doc->active().name, QStringLiteral("레이어 2"));
}

TEST(LayerPanel, AddingFromTheSheetStopsAtFive) {
  PadRig rig;
  LayerPanel* panel = rig.openSheet();
  QAbstractButton* add = nullptr;
  for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
    if (b->text() == QStringLiteral("추가")) add = b;
  ASSERT_TRUE(add);
  // Starting from one layer, four clicks reach the limit. The last two rounds find the button
  // disabled and do nothing.
  for (int i = 0; i < 6; ++i)
    if (add->isEnabled()) rig.clickOn(add);
  EXPECT_EQ(rig.doc->layers().size(), 5);
  EXPECT_FALSE(add->isEnabled());
  // The layers were added from the sheet, yet the bar's own button is disabled too, as both follow
  // the same document.
  EXPECT_FALSE(rig.bar->addButton()->isEnabled());
  EXPECT_EQ(panel->counterText(), QStringLiteral("5/5"));
  EXPECT_EQ(shownRows(panel).size(), 5);
  EXPECT_EQ(rowName(panel, 0), QStringLiteral("레이어 5"));
}
