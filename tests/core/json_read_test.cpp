// The one JSON reader: the tree it builds is the one the library builds, whatever the object's size, and
// what comes from outside keeps its good parts when one text or number in it is bad.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "app/core/json.h"

namespace {

// An object of n keys "k0".."k<n-1>", each holding its index, then the extra pairs.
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
  // Appended, not a literal + string: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
  const std::string doc = std::string("[").append(manyKeys(20'000)).append(",\"\\ud800\"]");
  std::atomic<bool> stop{true};
  json::Refusal why;
  EXPECT_TRUE(json::parseWire(doc.data(), doc.data() + doc.size(), &why, &stop).is_discarded());
  EXPECT_EQ(why.kind, json::Refusal::Kind::stopped);
  stop = false;
  EXPECT_EQ(json::parseWire(doc.data(), doc.data() + doc.size(), &why, &stop).size(), 2u);
  EXPECT_FALSE(why);
}

}  // namespace
