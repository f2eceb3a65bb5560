// Texts the Windows programs write: filling, and system errors in words.
#include <gtest/gtest.h>

#include "winbase/text_format.h"

namespace {

TEST(TextFormat, FillText) {
  EXPECT_EQ(fillText(L"pid %d 종료", {42LL}), L"pid 42 종료");
  EXPECT_EQ(fillText(L"%s: %s", {std::wstring(L"a"), std::wstring(L"b")}), L"a: b");
  EXPECT_EQ(fillText(L"%d%%", {7LL}), L"7%");
  EXPECT_EQ(fillText(L"%d / %d", {1LL}), L"1 / %d");  // a missing value leaves its mark
  EXPECT_EQ(fillText(L"100%", {}), L"100%");
}

// Words first, the number after them; never a bare number.
TEST(TextFormat, ErrorsInWords) {
  EXPECT_EQ(errorDescription(L"Access denied.\r\n", 5), L"Access denied. (오류 5)");
  EXPECT_EQ(errorDescription(L"", kErrorStoppedOnLink),
            L"다른 곳을 가리키는 링크라 따라가지 않았어요 (오류 681)");
  EXPECT_EQ(errorDescription(L" \r\n", 32), L"다른 프로그램이 쓰고 있어요 (오류 32)");
  EXPECT_EQ(errorDescription(L"", 99999), L"알 수 없는 시스템 오류예요 (오류 99999)");
}

}  // namespace
