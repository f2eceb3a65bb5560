// The scene's insertion-ordered map: lookups by key agree with its entries through every change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/scene/insertion_map.h"

namespace {

using Map = InsertionMap<int, std::string>;

std::vector<std::pair<int, std::string>> entries(const Map& m) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& [key, value] : m)
    out.emplace_back(key, *value);
  return out;
}

// Each entry is found at the address the map holds it at, and nothing else is found.
void expectConsistent(const Map& m, const std::vector<int>& absent) {
  for (const auto& [key, value] : m)
    EXPECT_EQ(m.find(key), value.get()) << key;
  for (int key : absent)
    EXPECT_EQ(m.find(key), nullptr) << key;
}

TEST(InsertionMapTest, LookupsFollowSetsReplacementsAndRemovals) {
  Map m;
  // Appended, not a literal + string: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
  for (int key : {5, 1, 9, 3})
    m.set(key, std::make_unique<std::string>(std::string("v").append(std::to_string(key))));
  std::string* kept = m.find(1);

  // A replaced value keeps its key's place; the new value is the one found.
  std::string& again = m.set(9, std::make_unique<std::string>("nine"));
  EXPECT_EQ(m.find(9), &again);
  EXPECT_TRUE(m.erase(5));
  EXPECT_FALSE(m.erase(5));
  m.eraseIf([](int key, const std::string&) { return key == 3; });
  m.set(5, std::make_unique<std::string>("back"));

  EXPECT_EQ(entries(m), (std::vector<std::pair<int, std::string>>{{1, "v1"}, {9, "nine"}, {5, "back"}}));
  EXPECT_EQ(m.find(1), kept);  // values stay where they are while others come and go
  expectConsistent(m, {3, 7});

  m.clear();
  EXPECT_TRUE(m.empty());
  expectConsistent(m, {1, 5, 9});
}

}  // namespace
