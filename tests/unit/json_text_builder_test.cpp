#include "gateway/json_text_builder.h"

#include <gtest/gtest.h>

#include "support/json_reader.h"

namespace brisolt {
namespace {

TEST(JsonTextBuilder, ClosesToOneObject) {
  JsonTextBuilder empty;
  EXPECT_EQ(empty.Close(), "{}");
  JsonTextBuilder one;
  one.AddPair("a", "b");
  EXPECT_EQ(one.Close(), R"({"a":"b"})");
  JsonTextBuilder two;
  two.AddPair("Program", "/Common/OTP/OTPData");
  two.AddPair("Func", "2");
  EXPECT_EQ(two.Close(), R"({"Program":"/Common/OTP/OTPData","Func":"2"})");
}

TEST(JsonTextBuilder, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string value, written;
  } cases[] = {
      {"pa\"ss", "pa\\\"ss"},
      {"a\\b", "a\\\\b"},
      {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
      {"\x7f/\x80", "\x7f/\x80"},
      {"\xB3\x5C\xA5\x5C", "\xB3\x5C\xA5\x5C"},  // 許功: trail bytes are reverse solidi, copied as they are
      {"\xA4\xA4\"", "\xA4\xA4\\\""},
      {"\xA4", "?"},  // a lead byte at the end would pair with the closing quotation mark
      // A lead byte before a byte that cannot follow it starts no character: it is written as
      // "?" and what comes after it is still escaped, so the value cannot close its string.
      {"\xA4\",\"Admin\":\"1", "?\\\",\\\"Admin\\\":\\\"1"},
      {"\xA4\n", "?\\n"},
      {"\xA4 \"", "? \\\""},
      {"\x8B\x8B\\", "?\x8B\\"},  // the second lead byte and the reverse solidus are one character
      {"\xA4\x7F\\", "?\x7F\\\\"},
  };
  for (const Case& c : cases) {
    JsonTextBuilder builder;
    builder.AddPair("k", c.value);
    EXPECT_EQ(std::string_view(builder.Close()), "{\"k\":\"" + c.written + "\"}");
  }
}

TEST(JsonTextBuilder, ALeadByteCannotSwallowAQuotationMark) {
  JsonTextBuilder builder;
  builder.AddPair("Password", "\xA4\",\"Admin\":\"1");
  JsonReader reader;
  JsonDocument document;
  ASSERT_TRUE(reader.Parse(builder.Close(), document));
  EXPECT_EQ(document.Root().Count(), 1u);
  EXPECT_EQ(document.Root().Find("Admin"), nullptr);
}

TEST(JsonTextBuilder, WrittenValuesReadBackAsOneObject) {
  JsonTextBuilder builder;
  builder.AddPair("Password", "x\"}{,\\");
  builder.AddPair("Name", "\xB3\x5C");
  JsonReader reader;
  JsonDocument document;
  ASSERT_TRUE(reader.Parse(builder.Close(), document));
  EXPECT_EQ(document.Root().Count(), 2u);
  EXPECT_EQ(document.Root().Find("Password")->StoredText(), "x\\\"}{,\\\\");
  EXPECT_EQ(document.Root().Find("Name")->Text(), "\xB3\x5C");
}

}  // namespace
}  // namespace brisolt
