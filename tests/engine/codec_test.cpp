// The message codec: the exact bytes of every kind at its limits, round trips, and malformed input.
#include "engine/codec.h"

#include <gtest/gtest.h>

#include "tests/engine/value_print.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "tests/engine/hex.h"

using engine::Bytes;
using engine::List;
using engine::Map;
using engine::Value;

namespace {

// Copies raw bits into a double, so a test can choose the exact payload of a NaN, which arithmetic
// or a literal would not promise.
Value real(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return Value::real(d);
}

struct Golden {
  const char* name;
  Value value;
  const char* hex;
};

// Every value opens with a tag byte. Numbers follow at fixed width, lowest byte first; text,
// bytes, lists and maps put a size or count first. A text's size counts bytes, not characters:
// four Hangul syllables of three bytes give 0c. Map keys carry a size but no tag, and are written
// in byte order whatever order they were given in: {b: true, a: false} becomes 09 02, then 01 61
// 02, then 01 62 01.
std::vector<Golden> goldenTable() {
  return {
      {"null", Value(), "00"},
      {"true", Value::flag(true), "01"},
      {"false", Value::flag(false), "02"},
      {"int32 0", Value::int32(0), "03 00 00 00 00"},
      {"int32 1", Value::int32(1), "03 01 00 00 00"},
      {"int32 -1", Value::int32(-1), "03 ff ff ff ff"},
      {"int32 max", Value::int32(std::numeric_limits<int32_t>::max()), "03 ff ff ff 7f"},
      {"int32 min", Value::int32(std::numeric_limits<int32_t>::min()), "03 00 00 00 80"},
      {"int64 1 is not int32 1", Value::int64(1), "04 01 00 00 00 00 00 00 00"},
      {"int64 -2", Value::int64(-2), "04 fe ff ff ff ff ff ff ff"},
      {"int64 max", Value::int64(std::numeric_limits<int64_t>::max()), "04 ff ff ff ff ff ff ff 7f"},
      {"int64 min", Value::int64(std::numeric_limits<int64_t>::min()), "04 00 00 00 00 00 00 00 80"},
      {"int64 beyond int32", Value::int64(0x100000000LL), "04 00 00 00 00 01 00 00 00"},
      {"real 1.5", Value::real(1.5), "05 00 00 00 00 00 00 f8 3f"},
      {"real -2.25", Value::real(-2.25), "05 00 00 00 00 00 00 02 c0"},
      {"real -0", Value::real(-0.0), "05 00 00 00 00 00 00 00 80"},
      {"real infinity", Value::real(std::numeric_limits<double>::infinity()), "05 00 00 00 00 00 00 f0 7f"},
      {"real NaN keeps its bits", real(0x7ff8000000000001ULL), "05 01 00 00 00 00 00 f8 7f"},
      {"real smallest", Value::real(std::numeric_limits<double>::denorm_min()), "05 01 00 00 00 00 00 00 00"},
      {"real largest", Value::real(std::numeric_limits<double>::max()), "05 ff ff ff ff ff ff ef 7f"},
      {"text empty", Value::text(""), "06 00"},
      {"text ascii", Value::text("hi"), "06 02 68 69"},
      {"text Hangul", Value::text("폰드라크"), "06 0c ed 8f b0 eb 93 9c eb 9d bc ed 81 ac"},
      {"text outside the BMP", Value::text("\xf0\x9f\x99\x82"), "06 04 f0 9f 99 82"},
      {"text with a zero byte", Value::text(std::string("a\0b", 3)), "06 03 61 00 62"},
      {"bytes empty", Value::bytes({}), "07 00"},
      {"bytes", Value::bytes({0x00, 0xff, 0x80}), "07 03 00 ff 80"},
      {"list empty", Value::list({}), "08 00"},
      {"list mixed", Value::list({Value(), Value::int32(1), Value::text("a")}),
       "08 03 00 03 01 00 00 00 06 01 61"},
      {"map empty", Value::map({}), "09 00"},
      {"map keys in byte order", Value::map({{"b", Value::flag(true)}, {"a", Value::flag(false)}}),
       "09 02 01 61 02 01 62 01"},
      {"map Hangul key", Value::map({{"한", Value()}}), "09 01 03 ed 95 9c 00"},
      {"map nested", Value::map({{"a", Value::map({{"b", Value::list({Value::flag(true)})}})}}),
       "09 01 01 61 09 01 01 62 08 01 01"},
      {"map of every kind",
       Value::map({{"n", Value()},
                   {"i", Value::int32(7)},
                   {"l", Value::int64(7)},
                   {"r", Value::real(1.5)},
                   {"t", Value::text("x")},
                   {"y", Value::bytes({1})}}),
       "09 06 01 69 03 07 00 00 00 01 6c 04 07 00 00 00 00 00 00 00 01 6e 00 01 72 05 00 00 00 00 00 00 f8 3f"
       " 01 74 06 01 78 01 79 07 01 01"},
  };
}

// Each row is checked both ways: the value must encode to the bytes, and the bytes must decode to
// the value.
TEST(Codec, GoldenBytes) {
  for (const Golden& g : goldenTable()) {
    SCOPED_TRACE(g.name);
    auto bytes = engine::encodeValue(g.value);
    ASSERT_TRUE(bytes);
    // Both sides go through hexText, so spacing in the table does not matter and a mismatch prints
    // as hex.
    EXPECT_EQ(hexText(*bytes), hexText(hexBytes(g.hex)));
    std::string error;
    auto back = engine::decodeValue(hexBytes(g.hex), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, g.value) << engine::describe(*back);
    // Checked apart from equality, so the row does not depend on operator== telling kinds such as
    // int32 and int64 apart.
    EXPECT_EQ(back->kind(), g.value.kind());
  }
}

// Sizes and counts: one byte up to 127, then seven bits per byte, up to 2^32 - 1.
TEST(Codec, SizesAtTheirLimits) {
  struct Case {
    size_t size;
    const char* prefix;
  };
  // The lowest seven bits come first, and a set high bit means another byte follows. 300 is 2 *
  // 128 + 44: 44 is 2c, with the high bit ac, then 02. 16384 is 2^14, the first size to need three
  // bytes.
  for (const Case& c : {Case{127, "07 7f"}, Case{128, "07 80 01"}, Case{300, "07 ac 02"},
                        Case{16383, "07 ff 7f"}, Case{16384, "07 80 80 01"}}) {
    SCOPED_TRACE(c.size);
    Bytes payload(c.size, 0x5a);
    auto bytes = engine::encodeValue(Value::bytes(payload));
    ASSERT_TRUE(bytes);
    Bytes prefix = hexBytes(c.prefix);
    // The length is asserted first, so that std::equal below cannot run past a short result.
    ASSERT_EQ(bytes->size(), prefix.size() + c.size);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes->begin()));
    auto back = engine::decodeValue(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->ifBytes(), payload);
  }
}

TEST(Codec, DecodesOneValueAfterAnother) {
  Bytes b = hexBytes("03 05 00 00 00  06 01 61  00");
  // readValue moves pos past the value it read: 5 after the int32, 8 after the text, 9 after the
  // null, which is the end of the buffer.
  size_t pos = 0;
  auto first = engine::readValue(b.data(), b.size(), pos);
  auto second = engine::readValue(b.data(), b.size(), pos);
  auto third = engine::readValue(b.data(), b.size(), pos);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, Value::int32(5));
  EXPECT_EQ(*second, Value::text("a"));
  EXPECT_TRUE(third->isNull());
  EXPECT_EQ(pos, b.size());
  // With pos at the end there is no tag to read, which is a failure and not a null value.
  EXPECT_FALSE(engine::readValue(b.data(), b.size(), pos)) << "nothing is left";
}

// The last value of a buffer, a byte list whose size claims one byte more than is left: refused, where
// the reader stops and where the buffer ends, with nothing past it read.
TEST(Codec, AByteListOneByteShortIsRefused) {
  const struct {
    const char* hex;
    // Where reading begins. The last row skips the three bytes of a complete text and starts at
    // the byte list, which claims 4 bytes and has 3.
    size_t start;
  } cases[] = {{"07 03 01 02", 0}, {"07 01", 0}, {"08 02 00 07 02 01", 0}, {"06 01 61 07 04 01 02 03", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const Bytes b = hexBytes(c.hex);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
    std::copy(b.begin(), b.end(), exact.get());
    size_t pos = c.start;
    std::string error;
    EXPECT_FALSE(engine::readValue(exact.get(), b.size(), pos, &error));
    // A failed read leaves pos where it was, even in the list row, where the null element was read
    // before the failure.
    EXPECT_EQ(pos, c.start);
    // The message is checked too, so that a refusal for some other reason does not pass.
    EXPECT_NE(error.find("byte list past the end"), std::string::npos) << error;
  }
}

// Builds the bytes of depth containers, each holding only the next, with a null in the innermost.
// Two lists give 08 01 08 01 00. Written by hand because the encoder refuses values deeper than
// the limit.
Bytes nested(int depth, uint8_t tagByte) {
  Bytes b;
  for (int i = 0; i < depth; ++i) {
    b.push_back(tagByte);
    b.push_back(0x01);
    // A map entry needs its key before the value: size 1, then the letter. The value is whatever
    // the next round or the final null adds.
    if (tagByte == engine::tag::kMap) b.insert(b.end(), {0x01, 0x6b});  // key "k"
  }
  b.push_back(0x00);
  return b;
}

TEST(Codec, MalformedBytesAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Some rows turn on a single bit or byte. "80 00" spells size 0 in two bytes where one is
  // enough. "80 80 80 80 10" is 16 * 2^28, or 2^32, one above the largest size. "ed 95" is the
  // start of a three-byte character, "ed a0 80" is the surrogate U+D800 and "f4 90 80 80" is
  // U+110000. Map keys must rise strictly, so a repeated key is refused like one out of order.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"unknown tag", hexBytes("0a")},
      {"unknown high tag", hexBytes("ff")},
      {"int32 cut", hexBytes("03 01 02 03")},
      {"int64 cut", hexBytes("04 01 02 03 04 05 06 07")},
      {"real cut", hexBytes("05 00 00")},
      {"size missing", hexBytes("06")},
      {"size cut", hexBytes("06 80")},
      {"size not shortest", hexBytes("06 80 00")},
      {"size above 2^32 - 1", hexBytes("07 80 80 80 80 10")},
      {"size of six bytes", hexBytes("07 80 80 80 80 80 00")},
      {"text past the end", hexBytes("06 05 61 62")},
      {"largest size past the end", hexBytes("07 ff ff ff ff 0f 00")},
      {"text cut inside a character", hexBytes("06 02 ed 95")},
      {"text not UTF-8", hexBytes("06 02 c3 28")},
      {"text overlong", hexBytes("06 02 c0 80")},
      {"text surrogate", hexBytes("06 03 ed a0 80")},
      {"text above U+10FFFF", hexBytes("06 04 f4 90 80 80")},
      {"bytes past the end", hexBytes("07 04 01 02 03")},
      {"list count past the end", hexBytes("08 05 00 00")},
      {"list huge count", hexBytes("08 ff ff ff ff 0f 00")},
      {"list element cut", hexBytes("08 02 00 03 01")},
      {"map count past the end", hexBytes("09 03 01 61 00")},
      {"map key not UTF-8", hexBytes("09 01 01 ff 00")},
      {"map key missing its value", hexBytes("09 01 01 61")},
      {"map duplicate key", hexBytes("09 02 01 61 00 01 61 00")},
      {"map keys out of order", hexBytes("09 02 01 62 00 01 61 00")},
      {"bytes left over", hexBytes("00 00")},
      {"lists 10000 deep", nested(10000, engine::tag::kList)},
      {"maps 10000 deep", nested(10000, engine::tag::kMap)},
      {"lists one past the limit", nested(engine::kMaxDepth + 1, engine::tag::kList)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so that a read past the end shows under the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(c.bytes.size(), 1)]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    std::string error;
    EXPECT_FALSE(engine::decodeValue(exact.get(), c.bytes.size(), &error));
    // Every refusal must also say why.
    EXPECT_FALSE(error.empty());
  }
}

// The limit is inclusive: kMaxDepth containers are read, and one more is refused in the test
// above. Encoding the result again must give the same bytes, so both directions accept the same
// depth.
TEST(Codec, NestingUpToTheLimitIsRead) {
  for (uint8_t t : {engine::tag::kList, engine::tag::kMap}) {
    auto v = engine::decodeValue(nested(engine::kMaxDepth, t));
    ASSERT_TRUE(v);
    auto again = engine::encodeValue(*v);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, nested(engine::kMaxDepth, t));
  }
}

TEST(Codec, EncodingRefusesWhatCannotBeRead) {
  Value deep = Value::int32(1);
  // One list more than the decoder reads, so the encoder must not produce it.
  for (int i = 0; i < engine::kMaxDepth + 1; ++i)
    deep = Value::list({deep});
  // Starts with a byte already in place, to show that a failure removes only what the append
  // itself wrote and keeps what was there.
  Bytes out = {0xaa};
  EXPECT_FALSE(engine::appendValue(deep, out));
  EXPECT_EQ(out, Bytes{0xaa}) << "a failed append leaves the buffer as it was";

  // c3 opens a two-byte character that 28 cannot finish, and ff occurs nowhere in UTF-8. The three
  // lines put bad text at the top, in a map key and inside a list after a good element, so the
  // check has to reach every level.
  EXPECT_FALSE(engine::encodeValue(Value::text("\xc3\x28")));
  EXPECT_FALSE(engine::encodeValue(Value::map({{"\xff", Value()}})));
  EXPECT_FALSE(engine::encodeValue(Value::list({Value(), Value::text("\xed\xa0\x80")})));
}

TEST(Codec, ValuesCompareByKindAndContents) {
  EXPECT_NE(Value::int32(1), Value::int64(1));
  // Plain comparison of doubles would give the opposite answer here and for NaN below: 0.0 equals
  // -0.0, and NaN never equals itself. Telling the zeros apart keeps equality in step with the
  // encoding, where their bytes differ, and the NaN row of the golden table needs NaN to match.
  EXPECT_NE(Value::real(0.0), Value::real(-0.0));
  EXPECT_EQ(Value::real(std::numeric_limits<double>::quiet_NaN()),
            Value::real(std::numeric_limits<double>::quiet_NaN()));
  // The same rule must hold for reals inside a container.
  EXPECT_NE(Value::list({Value::real(0.0)}), Value::list({Value::real(-0.0)}));
  EXPECT_NE(Value::text(""), Value::bytes({}));
  const Value m = Value::map({{"k", Value::int32(3)}});
  ASSERT_NE(m.find("k"), nullptr);
  EXPECT_EQ(*m.find("k"), Value::int32(3));
  EXPECT_EQ(m.find("x"), nullptr);
  // Looking up a key in a value that is not a map gives null, as a missing key does, so callers
  // need not check the kind first.
  EXPECT_EQ(Value::int32(3).find("k"), nullptr);
}

}  // namespace
