// The envelope picker: captions, cell and picture sizes, the scale of the pictures, and what a tap on a
// cell reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/envelope_picker.h"
#include "tests/ui/ui_rig.h"

TEST(EnvelopePicker, Captions) {
  // The caption is the style's name, then a dot and the seal's name. With the seal "none" the dot
  // goes too, and the style stands alone.
  const struct {
    const char *style, *seal, *want;
  } cases[] = {{"basic", "none", "기본"},
               {"kraft", "wax", "크라프트 · 왁스 실링"},
               {"noir", "star", "검정 + 금색 · 별"},
               {"mint", "heart", "민트 체크 · 하트"}};
  for (const auto& c : cases)
    EXPECT_EQ(envelope_picker::caption(Envelope{QString::fromUtf8(c.style), QString::fromUtf8(c.seal)}),
              QString::fromUtf8(c.want));
}

TEST(EnvelopePicker, CellAndPictureSizes) {
  // Four cells share the width with three gaps of 4: (150 − 12) / 4 = 34.5. The picture is 8
  // narrower than its cell, held between 30 and 52, so 26.5 is raised to 30, 89 is cut to 52, and
  // 52 gives 44.
  const struct { double choices, cell, picture; } cases[] = {{150, 34.5, 30}, {400, 97, 52}, {220, 52, 44}};
  for (const auto& c : cases) {
    const double cell = envelope_picker::cellWidth(c.choices);
    EXPECT_DOUBLE_EQ(cell, c.cell) << c.choices;
    EXPECT_DOUBLE_EQ(envelope_picker::styleThumbWidth(cell), c.picture) << c.choices;
  }
  // The ratio is held between 1 and 3. Zero and NaN are no usable ratio and give 2.
  const struct {
    double ratio, scale;
  } scales[] = {{4, 3}, {1.5, 1.5}, {0.5, 1}, {0, 2}, {std::numeric_limits<double>::quiet_NaN(), 2}};
  for (const auto& s : scales)
    EXPECT_DOUBLE_EQ(envelope_picker::thumbScale(s.ratio), s.scale) << s.ratio;
}

TEST(EnvelopePicker, ATapReportsTheStyleOrTheSealAloneAndTheOwnerKeepsTheChoice) {
  UiRig rig;
  Envelope kept{QStringLiteral("kraft"), QStringLiteral("wax")};
  QList<std::pair<std::optional<QString>, std::optional<QString>>> reports;
  auto* picker = new EnvelopePicker(kept, 0xFFFFFDF7, nullptr, rig.page);
  // The lambda captures picker by reference, so it updates whichever picker the variable holds
  // when a tap arrives, here the second one. It plays the owner: it merges the one reported part
  // into kept and hands the result back through set().
  auto onChanged = [&](std::optional<QString> style, std::optional<QString> seal) {
    reports.append({style, seal});
    kept = kept.copyWith(style, seal);
    picker->set(kept, 0xFFFFFDF7);
  };
  delete picker;
  picker = new EnvelopePicker(kept, 0xFFFFFDF7, onChanged, rig.page);
  picker->setGeometry(0, 0, 400, picker->heightForWidth(400));
  picker->show();
  rig.settle();
  EXPECT_EQ(picker->captionText(), QStringLiteral("크라프트 · 왁스 실링"));
  EXPECT_EQ(picker->styleCells().size(), 8);
  EXPECT_EQ(picker->sealCells().size(), 6);
  EXPECT_TRUE(picker->styleCells()[1]->selected());
  EXPECT_TRUE(picker->sealCells()[4]->selected());
  EXPECT_EQ(picker->styleCells()[1]->accessibleName(), QStringLiteral("크라프트 봉투"));
  EXPECT_EQ(picker->sealCells()[4]->accessibleName(), QStringLiteral("스티커 왁스 실링"));
  EXPECT_EQ(picker->preview()->accessibleName(), QStringLiteral("봉투 미리보기 크라프트 · 왁스 실링"));

  EnvelopeChoice* sakura = picker->styleCells()[3];
  rig.clickOn(sakura);
  // A tap on the seal already chosen is still reported. The choice runs from kraft with wax to
  // sakura with wax, stays there for this tap, and ends as sakura with no seal, hence the bare
  // style name in the final caption.
  rig.clickOn(picker->sealCells()[4]);  // the selected seal again
  rig.clickOn(picker->sealCells()[5]);
  ASSERT_EQ(reports.size(), 3);
  EXPECT_EQ(reports[0],
            std::make_pair(std::optional<QString>(QStringLiteral("sakura")), std::optional<QString>()));
  EXPECT_EQ(reports[1],
            std::make_pair(std::optional<QString>(), std::optional<QString>(QStringLiteral("wax"))));
  EXPECT_EQ(reports[2],
            std::make_pair(std::optional<QString>(), std::optional<QString>(QStringLiteral("none"))));
  EXPECT_EQ(picker->styleCells()[3], sakura) << "updated in place, not rebuilt";
  EXPECT_TRUE(sakura->selected());
  EXPECT_FALSE(picker->styleCells()[1]->selected());
  EXPECT_EQ(picker->captionText(), QStringLiteral("벚꽃"));
}

TEST(EnvelopePicker, CellsFitTheWidth) {
  UiRig rig;
  EnvelopePicker picker(Envelope{}, 0xFFFFFDF7, {});
  picker.setGeometry(0, 0, 272, picker.heightForWidth(272));  // choices 272 − 20 − 96 − 6 = 150
  picker.show();
  rig.settle();
  // Widget geometry is in whole pixels, so a cell of 34.5 may come out one way or the other.
  EXPECT_NEAR(picker.styleCells()[0]->width(), 34.5, 1);
  auto* thumb = static_cast<EnvelopeThumb*>(picker.styleCells()[0]->child());
  EXPECT_DOUBLE_EQ(thumb->pictureWidth(), 30);
  // Six seals do not fit into 150 px: they wrap rather than overlap.
  const auto seals = picker.sealCells();
  for (int i = 0; i < seals.size(); ++i) {
    // right() is the last pixel inside the cell, and 10 is the picker's side margin.
    EXPECT_LE(seals[i]->geometry().right(), 272 - 10);
    for (int j = 0; j < i; ++j)
      EXPECT_FALSE(seals[i]->geometry().intersects(seals[j]->geometry())) << i << j;
  }
  EXPECT_GT(seals.back()->y(), seals.front()->y());

  picker.setGeometry(0, 0, 480, picker.heightForWidth(480));
  rig.settle();
  // At 480 the choices get 480 − 20 − 96 − 6 = 358, enough for the six seals side by side. The
  // same cell pointers are read again after the resize.
  EXPECT_EQ(seals.back()->y(), seals.front()->y()) << "one row when they fit";
  EXPECT_NEAR(seals.back()->geometry().right() + 1, 480 - 10, 1) << "spread to the right edge";
}
