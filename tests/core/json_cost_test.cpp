// What the JSON reader's speed rests on, tested by what it does rather than by a clock: keys told apart by
// their whole text, and values moved, never copied, as an object grows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/core/json.h"
#include "app/core/json_keys.h"
#include "tests/support/alloc_count.h"

namespace {

std::string longKey(const std::string& head, int i) {
  return head + std::to_string(i);
}

}  // namespace

// Keys that share their first 8, 16 or 24 bytes, in objects past the scan: each is found, and none takes
// another's place or value.
TEST(JsonCost, KeysThatShareALongHeadAreAllFoundAndKeptApart) {
  for (const std::string head : {"abcdefgh", "shared__prefix__", "a-long-common-head-of-24"}) {
    SCOPED_TRACE(head);
    std::string doc = "{";
    const int n = 300;
    for (int i = 0; i < n; ++i)
      doc += (i ? ",\"" : "\"") + longKey(head, i) + "\":" + std::to_string(i);
    // Given again: the first place stays, the last value wins.
    doc += ",\"" + longKey(head, 7) + "\":\"again\"}";
    json::Refusal why;
    const Json j = json::parse(doc.data(), doc.data() + doc.size(), &why);
    ASSERT_FALSE(why) << why.text().toStdString();
    ASSERT_EQ(j.size(), std::size_t(n));
    int i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
      ASSERT_EQ(it.key(), longKey(head, i));
      if (i == 7)
        EXPECT_EQ(*it, "again");
      else
        EXPECT_EQ(*it, i);
    }
    EXPECT_EQ(j, Json::parse(doc));
  }
}

// The index reads each key about once when it is added, however long a head the keys share: a hash that
// read only a head would send them all to one bucket and compare each new key with all before it.
TEST(JsonCost, TheKeyIndexReadsEachKeyAboutOnce) {
  struct Counted {
    const std::vector<std::string>* keys;
    long long* reads;
    std::string_view operator()(std::size_t i) const {
      ++*reads;
      return (*keys)[i];
    }
  };
  for (const std::string head : {"abcdefgh", "shared__prefix__"}) {
    std::vector<std::string> keys;
    long long reads = 0;
    json_keys::KeyIndex<Counted> index(Counted{&keys, &reads}, 0);
    const int n = 4'000;
    for (int i = 0; i < n; ++i) {
      keys.push_back(longKey(head, i));
      ASSERT_EQ(index.add(keys.size() - 1), keys.size() - 1);
    }
    keys.push_back(longKey(head, 123));
    EXPECT_EQ(index.add(keys.size() - 1), 123u);
    EXPECT_LT(reads, 20LL * n) << head << ": " << reads << " reads of " << n << " keys";
  }
}

// A large value early in an object that then grows costs no more than the same value last: growth moves
// what the object holds. Counted in heap blocks, which a copy of a thousand texts multiplies.
TEST(JsonCost, AnObjectGrowingPastALargeValueMovesIt) {
  if (!AllocCount::available()) GTEST_SKIP() << "counting allocations needs a sanitizer's allocator";
  std::string big = "[";
  for (int i = 0; i < 1'000; ++i)
    big += (i ? ",\"" : "\"") + std::string(24, char('a' + i % 26)) + "\"";
  big += "]";
  std::string small;
  for (int i = 0; i < 40; ++i)
    small += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  const std::string first = "{\"big\":" + big + small + "}";
  const std::string last = "{" + small.substr(1) + ",\"big\":" + big + "}";
  auto blocks = [](const std::string& doc) {
    AllocCount count;
    const Json j = json::parse(doc.data(), doc.data() + doc.size());
    EXPECT_EQ(j.size(), 41u);
    return count.blocks();
  };
  const long long early = blocks(first), late = blocks(last);
  EXPECT_LT(early, late + late / 10) << "early " << early << " blocks, last " << late;
  // And in arrays of objects, and objects deep in objects.
  const std::string nested = "{\"a\":{\"big\":" + big + small + "}" + small + "}";
  const std::string nestedLate =
      "{" + small.substr(1) + ",\"a\":{" + small.substr(1) + ",\"big\":" + big + "}}";
  const long long deep = blocks(nested), deepLate = blocks(nestedLate);
  EXPECT_LT(deep, deepLate + deepLate / 10) << "early " << deep << " blocks, last " << deepLate;
}
