// Calls and replies: their bytes, and what is refused.
#include "engine/method_codec.h"

#include <gtest/gtest.h>

#include "tests/engine/value_print.h"

#include "tests/engine/hex.h"

using engine::Bytes;
using engine::MethodCall;
using engine::MethodReply;
using engine::Value;

namespace {

// Pins the encoded bytes of a call, then decodes those same bytes and expects the method and
// arguments back.
TEST(MethodCodec, CallBytes) {
  struct Case {
    MethodCall call;
    const char* hex;
  };
  // A call is its name as a text, then one value. In the first row 06 marks a text, 09 is its
  // length, nine letters follow, and the last 00 is the null argument. In the third row the map is
  // given "on" first, yet its bytes hold alphaMode first: the order of keys in the bytes is fixed
  // by the encoder.
  const Case cases[] = {
      {{"supported", Value()}, "06 09 73 75 70 70 6f 72 74 65 64 00"},
      {{"setClickThrough", Value::flag(true)}, "06 0f 73 65 74 43 6c 69 63 6b 54 68 72 6f 75 67 68 01"},
      {{"setOverlay", Value::map({{"on", Value::flag(true)}, {"alphaMode", Value::int32(2)}})},
       "06 0a 73 65 74 4f 76 65 72 6c 61 79 09 02 09 61 6c 70 68 61 4d 6f 64 65 03 02 00 00 00 02 6f 6e 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.method);
    auto bytes = engine::encodeCall(c.call);
    ASSERT_TRUE(bytes);
    // The table's hex goes through bytes and back to text, so its spacing cannot matter and a
    // mismatch prints as readable bytes.
    EXPECT_EQ(hexText(*bytes), hexText(hexBytes(c.hex)));
    auto back = engine::decodeCall(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->method, c.call.method);
    EXPECT_EQ(back->arguments, c.call.arguments);
  }
}

TEST(MethodCodec, ReplyBytes) {
  struct Case {
    const char* name;
    MethodReply reply;
    const char* hex;
  };
  // The first byte tells the kind: 00 is followed by the result, 01 by code, message and details.
  // Text lengths count UTF-8 bytes, so the four Korean letters carry 0c, which is 12. An error
  // made without details still ends in 00, a null value.
  const Case cases[] = {
      {"not implemented is empty", MethodReply::notImplemented(), ""},
      {"success null", MethodReply::success(Value()), "00 00"},
      {"success bytes", MethodReply::success(Value::bytes({0xff, 0xd8})), "00 07 02 ff d8"},
      {"error", MethodReply::error("busy", "폰드라크", Value::int32(1)),
       "01 06 04 62 75 73 79 06 0c ed 8f b0 eb 93 9c eb 9d bc ed 81 ac 03 01 00 00 00"},
      {"error without details", MethodReply::error("", ""), "01 06 00 06 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = engine::encodeReply(c.reply);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(hexText(*bytes), hexText(hexBytes(c.hex)));
    // The empty buffer must decode too: it is a reply of its own, not a failure.
    auto back = engine::decodeReply(*bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == c.reply);
  }
}

TEST(MethodCodec, MalformedCallsAndRepliesAreRefused) {
  // Each row breaks one rule. In the last, the length says 5 but only two bytes follow. The empty
  // buffer is refused here, while for a reply it means not implemented.
  const char* calls[] = {
      "",                   // nothing
      "06 01 61",           // a name without arguments
      "03 01 00 00 00 00",  // a name that is not a text
      "06 01 61 00 00",     // bytes left over
      "06 05 61 00",        // name past the end
  };
  for (const char* hex : calls) {
    SCOPED_TRACE(hex);
    std::string error;
    EXPECT_FALSE(engine::decodeCall(hexBytes(hex), &error));
    // A refusal must also fill the error text.
    EXPECT_FALSE(error.empty());
  }
  const char* replies[] = {
      "02 00",                       // unknown kind
      "00",                          // success without its value
      "00 00 00",                    // bytes left over
      "01 06 00",                    // error cut after the code
      "01 03 00 00 00 00 06 00 00",  // error code not a text
      "01 06 00 00 00",              // error message not a text
      "01 06 00 06 00 00 00",        // bytes left over
  };
  for (const char* hex : replies) {
    SCOPED_TRACE(hex);
    std::string error;
    EXPECT_FALSE(engine::decodeReply(hexBytes(hex), &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
