/*
 * Checks that the packaged round font registers, repeatedly too, and is the one Qt uses.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>

#include "app/config/fonts.h"

TEST(Fonts, RoundResolvesToThePackagedFaces) {
  ASSERT_TRUE(fonts::registerRound());
  ASSERT_TRUE(fonts::registerRound());  // a second call changes nothing
  QFont regular(fonts::kRound, 14);
  // QFontInfo names the font really matched, so a silent substitute fails here.
  EXPECT_EQ(QFontInfo(regular).family(), QStringLiteral("NanumSquareRound"));
  QFont bold(fonts::kRound, 14, QFont::Bold);
  EXPECT_EQ(QFontInfo(bold).family(), QStringLiteral("NanumSquareRound"));
  EXPECT_TRUE(QFontMetrics(regular).inFont(QChar(u'폰')));
}
