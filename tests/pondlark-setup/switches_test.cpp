// The uninstaller's switches: spellings, and where the parsing stops.
#include <gtest/gtest.h>

#include "pondlark-setup/switches.h"

namespace {

using Args = std::vector<std::wstring>;

// All spellings go through one normalizeArgs call as a single list, so an argument that is
// dropped, added or moved fails the comparison just as a wrong spelling does. The empty argument
// must also keep its place.
TEST(Switches, NormalizeKeepsCountAndOrder) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  const Case cases[] = {
      {L"--all", L"-all"},    {L"--", L"-"},
      {L"/quiet", L"-quiet"}, {L"/", L"/"},
      {L"/C:\\x", L"/C:\\x"}, {L"-nokill", L"-nokill"},
      {L"x", L"x"},           {L"", L""},
  };
  // Both lists grow by one entry per row, so entry i of each comes from the same row.
  Args in, want;
  for (const Case& c : cases) {
    in.push_back(c.in);
    want.push_back(c.out);
  }
  EXPECT_EQ(normalizeArgs(in), want);
}

// What was read before the parsing stops is kept: in -quiet /C:\x -all, quiet is set, the drive
// path ends the parsing and all stays false.
TEST(Switches, ParseTable) {
  struct Case {
    Args args;
    bool quiet, nokill, all;
    const wchar_t* dir;
  };
  // A later -all shows whether the parsing went on. It is read after -quiet=false and after
  // -nolaunch, which has no column here, but not after -quiet=yes. A last -dir with no value
  // leaves dir empty and keeps the -all before it.
  const Case cases[] = {
      {{L"/quiet"}, true, false, false, L""},
      {{L"--quiet"}, true, false, false, L""},
      {{L"-quiet"}, true, false, false, L""},
      {{L"/quiet", L"--nokill", L"-all"}, true, true, true, L""},
      // A slash before a drive path is no switch: the parsing stops there.
      {{L"/C:\\x", L"-quiet"}, false, false, false, L""},
      {{L"-quiet", L"/C:\\x", L"-all"}, true, false, false, L""},
      // An unknown switch stops the parsing before -all.
      {{L"-bogus", L"-all"}, false, false, false, L""},
      {{L"-quiet", L"/ALL", L"-nokill"}, true, false, false, L""},
      {{L"-quiet=false", L"-all=true"}, false, false, true, L""},
      {{L"-quiet=yes", L"-all"}, false, false, false, L""},
      {{L"-dir", L"D:\\x", L"-nokill"}, false, true, false, L"D:\\x"},
      {{L"-dir=D:\\y", L"-all"}, false, false, true, L"D:\\y"},
      {{L"-all", L"-dir"}, false, false, true, L""},
      {{L"-nolaunch", L"-all"}, false, false, true, L""},
      {{L"-", L"-all"}, false, false, false, L""},
      {{L"--", L"-all"}, false, false, false, L""},
      {{L"/", L"-all"}, false, false, false, L""},
      {{L"---quiet"}, false, false, false, L""},
      {{L"quiet", L"-all"}, false, false, false, L""},
      {{}, false, false, false, L""},
  };
  for (const Case& c : cases) {
    Switches s = parseSwitches(normalizeArgs(c.args));
    // Rows have no name, so a failure is traced by the row's arguments as written, before
    // normalizing.
    std::wstring shown;
    for (const auto& a : c.args)
      shown += a + L" ";
    SCOPED_TRACE(testing::PrintToString(shown));
    EXPECT_EQ(s.quiet, c.quiet);
    EXPECT_EQ(s.nokill, c.nokill);
    EXPECT_EQ(s.all, c.all);
    EXPECT_EQ(s.dir, c.dir);
  }
}

}  // namespace
