// UTF-8 checks, conversions to UTF-16 and back, and cutting UTF-16 without splitting a pair.
#include "engine/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"폰드라크", u"폰드라크"},
      {"\xf0\x9f\x99\x82!", u"\U0001F642!"},
      {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", u"\u0080\u07ff\u0800\uffff\U0010FFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(engine::isUtf8(c.utf8));
    EXPECT_EQ(engine::utf16FromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(engine::utf8FromUtf16(c.utf16), c.utf8);
  }
}

TEST(Utf8, IllFormedInputBecomesReplacementCharacters) {
  EXPECT_FALSE(engine::isUtf8("\xc3"));
  EXPECT_EQ(engine::utf16FromUtf8("a\xc3"), u"a\uFFFD");
  EXPECT_EQ(engine::utf16FromUtf8("\xed\xa0\x80z"), u"\uFFFD\uFFFD\uFFFDz");  // a surrogate is no character
  EXPECT_EQ(engine::utf16FromUtf8("\xe0\xa0z"), u"\uFFFDz");                  // one cut sequence, one mark
  EXPECT_EQ(engine::utf8FromUtf16(u"a\xd800"), "a\xef\xbf\xbd");
  EXPECT_EQ(engine::utf8FromUtf16(std::u16string(1, u'\xdc00') + u"b"),
            "\xef\xbf\xbd"
            "b");
}

// wchar_t is UTF-16 under Windows and UTF-32 here: the same texts and the same marks either way.
TEST(Utf8, WideTextBothWays) {
  const std::wstring text = L"폰드라크 지우기 — C:\\x \U0001F642";
  const std::string utf8 =
      "\xed\x8f\xb0\xeb\x93\x9c\xeb\x9d\xbc\xed\x81\xac \xec\xa7\x80\xec\x9a\xb0\xea\xb8\xb0 "
      "\xe2\x80\x94 C:\\x \xf0\x9f\x99\x82";
  EXPECT_EQ(engine::utf8FromWide(text), utf8);
  EXPECT_EQ(engine::wideFromUtf8(utf8), text);
  EXPECT_TRUE(engine::isWellFormedWide(text));
  EXPECT_TRUE(engine::isWellFormedWide(L""));

  const std::wstring lone = std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b";
  EXPECT_FALSE(engine::isWellFormedWide(lone));
  EXPECT_EQ(engine::utf8FromWide(lone),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(engine::wideFromUtf8("a\xff"
                                 "b"),
            L"a\xFFFD"
            L"b");
  EXPECT_EQ(engine::wideFromUtf8("\xed\x8f"), L"\xFFFD");  // cut short: one mark
}

TEST(Utf8, CuttingKeepsSurrogatePairsWhole) {
  const std::u16string smile = u"\U0001F642";
  struct Case {
    std::u16string text;
    size_t units;
    std::u16string kept;
  };
  const Case cases[] = {
      {u"abcdef", 3, u"abc"},
      {u"ab", 5, u"ab"},
      {u"ab" + smile, 3, u"ab"},  // the pair would be split: it goes whole
      {u"ab" + smile, 4, u"ab" + smile},
      {u"a" + smile + u"b", 3, u"a" + smile},
      {smile, 1, u""},
      {u"", 0, u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::cutUtf16(c.text, c.units), c.kept) << c.units;
}

}  // namespace
