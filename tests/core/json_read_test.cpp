// The one JSON reader: the tree it builds is the one the library builds, whatever the object's size or
// shape, its index keeps keys that share a hash apart, and what comes from outside keeps its good parts
// when one text or number in it is bad.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "app/core/json.h"
#include "app/core/json_keys.h"

namespace {

// An object of n keys "k0".."k<n-1>", each holding its index, then the extra pairs.
// Joined by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal plus a string.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(parts), ...);
  return out;
}

std::string manyKeys(int n, const std::string& extra = {}) {
  std::string out = "{";
  for (int i = 0; i < n; ++i)
    out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return out + extra + "}";
}

TEST(JsonRead, BuildsTheTreeTheLibraryBuildsWithKeysInTheirOrder) {
  const std::string big = manyKeys(5'000, ",\"k17\":\"again\",\"k4999\":[1],\"z\":{\"a\":1,\"a\":2}");
  const std::string cases[] = {
      R"({"b":1,"a":2,"c":{"z":[],"y":{}}})",
      R"({"a":1,"b":2,"a":3})",  // a key given twice in a small object: first place, last value
      R"({"a":{"x":1},"a":[2]})",
      R"([1,-1,18446744073709551615,-9223372036854775808,1.5,1e3,-0,0.0,true,false,null,"\u00e9\ud83d\ude00"])",
      R"( {"nested":[[],[{}],{"k":[null]}]} )",
      R"("just a text")",
      "42",
      big,
      manyKeys(100, ",\"k0\":\"last\""),
  };
  for (const std::string& doc : cases) {
    SCOPED_TRACE(doc.substr(0, 60));
    json::Refusal why;
    const Json mine = json::parse(doc.data(), doc.data() + doc.size(), &why);
    const Json theirs = Json::parse(doc);
    EXPECT_FALSE(why);
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(mine.dump(), theirs.dump());  // key order and the kinds of numbers too
  }
  const Json j = json::parse(big.data(), big.data() + big.size());
  ASSERT_EQ(j.size(), 5'001u);
  EXPECT_EQ(j["k17"], "again");
  EXPECT_EQ(std::next(j.begin(), 17).key(), "k17");
  EXPECT_EQ(j["z"], Json({{"a", 2}}));
}

// An object of levels: each level's first value is the level below, then it takes `wide` keys, one of
// them given twice; the deepest holds `last`.
std::string deepThenWide(int levels, int wide, const std::string& last) {
  std::string out;
  for (int level = 0; level < levels; ++level)
    out += "{\"d\":";
  out += last;
  for (int level = 0; level < levels; ++level) {
    for (int i = 0; i < wide; ++i)
      out += ",\"k" + std::to_string(i) + "\":" + std::to_string(level * 1'000 + i);
    out += ",\"k1\":\"again\"}";
  }
  return out;
}

// Objects that grow with deep values already in them, past the scan and with keys given again; and
// containers at one depth one after another, large and small.
TEST(JsonRead, EveryShapeOfGrowthReadsAsTheLibraryReadsIt) {
  const std::string cases[] = {
      manyKeys(16, ",\"k0\":\"x\""),   // the first key again as the seventeenth
      manyKeys(17, ",\"k16\":\"x\""),  // the first key past the scan, again
      manyKeys(40, ",\"k0\":1,\"k39\":2,\"k20\":{\"a\":[1,{\"b\":2}]}"),
      // Siblings at one depth: a large one, then one with some of its keys, then a small one.
      cat("[", manyKeys(40), ",", manyKeys(30, ",\"k2\":\"y\""), ",", manyKeys(3), ",", manyKeys(20), "]"),
      cat("{\"a\":", manyKeys(50), ",\"b\":", manyKeys(20), ",\"c\":{\"k1\":0}}"),
      deepThenWide(12, 40, "[1,2,{\"x\":[3]}]"),
      deepThenWide(3, 17, "{}"),
      // A repeated key whose first value was the deep one.
      cat("{\"d\":", deepThenWide(6, 20, "0"), ",\"k0\":1,\"d\":[true]}"),
      // Arrays deep first, then long; and arrays of objects past the scan.
      "[[[[[1,[2]],3],4],5],6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22]",
      cat("[", manyKeys(20), ",", manyKeys(20), "]"),
      "[[],{},[{}],{\"a\":[]}]",
  };
  for (const std::string& doc : cases) {
    SCOPED_TRACE(doc.substr(0, 80));
    json::Refusal why;
    const Json mine = json::parseWire(doc.data(), doc.data() + doc.size(), &why);
    ASSERT_FALSE(why) << why.text().toStdString();
    const Json theirs = Json::parse(doc);
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(mine.dump(), theirs.dump());
  }
}

// The key index sees keys only through its hash; a hash that sends every key to one value shows whether
// it still tells them apart by their text.
TEST(JsonKeys, KeysThatShareAHashStayApartAndARepeatedOneFindsItsPlace) {
  struct Same {
    std::uint64_t operator()(std::string_view) const { return 42; }
  };
  struct Stored {
    const std::vector<std::string>* keys;
    std::string_view operator()(std::size_t i) const { return (*keys)[i]; }
  };
  struct Case {
    const char* name;
    std::size_t made;  // how many of the first keys (all distinct) the index is made over
    std::vector<std::string> keys;
    std::vector<std::size_t> places;  // the place each key ends at
  };
  std::vector<std::string> many;
  std::vector<std::size_t> manyPlaces;
  for (int i = 0; i < 150; ++i) {  // past a few of the table's growths
    many.push_back("key" + std::to_string(i));
    manyPlaces.push_back(std::size_t(i));
  }
  std::vector<std::string> manyAgain = many;
  std::vector<std::size_t> againPlaces = manyPlaces;
  for (int i : {0, 149, 64, 0}) {
    manyAgain.push_back("key" + std::to_string(i));
    againPlaces.push_back(std::size_t(i));
  }
  const Case cases[] = {
      {"distinct", 0, {"a", "b", "ab", "", "ba"}, {0, 1, 2, 3, 4}},
      {"repeated early and late", 0, {"a", "b", "a", "c", "b", "c", "d", "a"}, {0, 1, 0, 2, 1, 2, 3, 0}},
      {"repeated after the index is made", 3, {"a", "b", "c", "c", "a", "d", "b"}, {0, 1, 2, 2, 0, 3, 1}},
      {"a prefix of another", 0, {"key", "key1", "ke", "key1", "key"}, {0, 1, 2, 1, 0}},
      {"many", 20, many, manyPlaces},
      {"many, then repeated", 16, manyAgain, againPlaces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> stored(c.keys.begin(), c.keys.begin() + std::ptrdiff_t(c.made));
    json_keys::KeyIndex<Stored, Same> index(Stored{&stored}, stored.size());
    std::vector<std::size_t> got(c.made);
    for (std::size_t i = 0; i < c.made; ++i)
      got[i] = i;
    for (std::size_t i = c.made; i < c.keys.size(); ++i) {
      stored.push_back(c.keys[i]);  // as the reader does: appended, then taken back when not new
      const std::size_t at = index.add(stored.size() - 1);
      if (at != stored.size() - 1) stored.pop_back();
      got.push_back(at);
    }
    EXPECT_EQ(got, c.places);
    EXPECT_EQ(stored.size(), std::set<std::string>(c.keys.begin(), c.keys.end()).size());
  }
}

TEST(JsonRead, BrokenDocumentsAreRefusedAsBefore) {
  const std::string cases[] = {
      "{",     "}",          "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}",
      "[1 2]", "{\"a\":1}}", "[1]x", "nul",        "\"\\x\"",   "01",
  };
  for (const std::string& doc : cases) {
    SCOPED_TRACE(doc);
    for (bool wire : {false, true}) {
      json::Refusal why;
      const Json j = wire ? json::parseWire(doc.data(), doc.data() + doc.size(), &why)
                          : json::parse(doc.data(), doc.data() + doc.size(), &why);
      EXPECT_TRUE(j.is_discarded());
      EXPECT_EQ(why.kind, json::Refusal::Kind::syntax);
    }
  }
}

TEST(JsonRead, ABadTextOrNumberFromOutsideCostsOnlyItself) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string doc;   // the value under "v" of {"v":..,"w":"ok"}
    std::string wire;  // what parseWire reads there, as UTF-8
  } cases[] = {
      {"a lone high surrogate", R"("a\ud800b")", "a" + fffd + "b"},
      {"a lone low surrogate", R"("\udc00")", fffd},
      {"a high one before a plain escape", R"("\ud800\u0041")", fffd + "A"},
      {"two high ones", R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {"a lone one at the end", R"("\udbff")", fffd},
      {"raw bytes FF FE", "\"x\xFF\xFEy\"", "x" + fffd + fffd + "y"},
      {"a sequence cut short", "\"\xE2\x82\"", fffd},
      {"an overlong form", "\"\xC0\x80\"", fffd + fffd},
      {"an encoded surrogate", "\"\xED\xA0\x80\"", fffd + fffd + fffd},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = "{\"v\":" + c.doc + ",\"w\":\"ok\"}";
    json::Refusal why;
    EXPECT_TRUE(json::parse(doc.data(), doc.data() + doc.size(), &why).is_discarded());
    EXPECT_EQ(why.kind, json::Refusal::Kind::syntax);
    const Json j = json::parseWire(doc.data(), doc.data() + doc.size(), &why);
    ASSERT_FALSE(why) << why.text().toStdString();
    EXPECT_EQ(j["v"], c.wire);
    EXPECT_EQ(j["w"], "ok");
  }

  // Well-formed texts pass untouched, a pair of surrogates and four-byte UTF-8 among them.
  const std::string good = R"({"a":"\ud83d\ude00 😀 é \\ud800 \"","\ud800\udc00":[]})";
  json::Refusal why;
  EXPECT_EQ(json::parseWire(good.data(), good.data() + good.size(), &why), Json::parse(good));

  // Outside a text, a bad byte is still no JSON.
  const std::string outside = "{\"a\":1,\xFF}";
  EXPECT_TRUE(json::parseWire(outside.data(), outside.data() + outside.size()).is_discarded());

  // A number too large for a real: infinite on the wire (its reader refuses its record), refused in a file.
  const std::string huge = R"({"a":1e999,"b":-1e999,"c":1e-999,"d":2})";
  const Json j = json::parseWire(huge.data(), huge.data() + huge.size(), &why);
  ASSERT_FALSE(why);
  EXPECT_TRUE(std::isinf(j["a"].get<double>()) && j["a"].get<double>() > 0);
  EXPECT_TRUE(std::isinf(j["b"].get<double>()) && j["b"].get<double>() < 0);
  EXPECT_EQ(j["c"].get<double>(), 0.0);
  EXPECT_EQ(j["d"], 2);
  EXPECT_TRUE(json::parse(huge.data(), huge.data() + huge.size(), &why).is_discarded());
}

TEST(JsonRead, AStoppedReadingGivesUp) {
  const std::string doc = cat("[", manyKeys(20'000), ",\"\\ud800\"]");
  std::atomic<bool> stop{true};
  json::Refusal why;
  EXPECT_TRUE(json::parseWire(doc.data(), doc.data() + doc.size(), &why, &stop).is_discarded());
  EXPECT_EQ(why.kind, json::Refusal::Kind::stopped);
  stop = false;
  EXPECT_EQ(json::parseWire(doc.data(), doc.data() + doc.size(), &why, &stop).size(), 2u);
  EXPECT_FALSE(why);

  // Few tokens, long texts; and a small document read after the flag was raised.
  const std::string text(700'000, 'x');
  const std::string cases[] = {"[\"" + text + "\",\"" + text + "\",\"" + text + "\"]", "{\"a\":1}"};
  stop = true;
  for (const std::string& d : cases) {
    SCOPED_TRACE(d.size());
    EXPECT_TRUE(json::parseWire(d.data(), d.data() + d.size(), &why, &stop).is_discarded());
    EXPECT_EQ(why.kind, json::Refusal::Kind::stopped);
  }
}

}  // namespace
