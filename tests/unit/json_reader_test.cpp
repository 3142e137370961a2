/*
 * Feeds literal and generated texts to JsonReader and checks either the reason of a refusal or the
 * tree that the parse leaves in a JsonDocument. The reader accepts a looser grammar than standard
 * JSON, so the expectations pin its own rules: bare tokens may hold blanks, and escapes stay
 * undecoded. Parse fills a document, values are then reached from Root through Find or At, and
 * StoredText gives the held text where Text gives the trimmed Big5 form. The later tests go after
 * limits inside the reader: string scanning steps, growing storage, nesting depth and the number
 * of values.
 */
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace brisolt {
namespace {

// One text with its expected outcome; the same field tells acceptance from refusal and holds the
// exact reason.
struct ParseCase {
  const char* text;
  const char* failure;  // null when the text parses
};

class JsonGrammar : public testing::TestWithParam<ParseCase> {};

// A refusal has to come with the right reason, since a text refused for a different cause would
// hide a change in the grammar.
TEST_P(JsonGrammar, AcceptsOrRefusesWithItsReason) {
  const ParseCase& c = GetParam();
  JsonReader reader;
  JsonDocument document;
  const bool parsed = reader.Parse(c.text, document);
  if (c.failure == nullptr) {
    EXPECT_TRUE(parsed) << c.text << ": " << (reader.Failure() ? reader.Failure() : "");
  } else {
    // Stops here on an unexpected success, because Failure has no reason worth comparing then.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_STREQ(reader.Failure(), c.failure) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonGrammar,
    testing::Values(ParseCase{"{}", nullptr}, ParseCase{"[]", nullptr}, ParseCase{"  {}  ", nullptr},
                    ParseCase{"\r\n[ ]\t", nullptr}, ParseCase{"{} x", "Unexpected symbol"},
                    ParseCase{"", "Unexpected termination"}, ParseCase{"   ", "Unexpected termination"},
                    ParseCase{"5", "Unexpected symbol"}, ParseCase{"\"a\"", "Unexpected symbol"},
                    ParseCase{"{\"a\":1,}", "Unexpected symbol"}, ParseCase{"[1,]", "Unexpected symbol"},
                    ParseCase{"[1 2]", nullptr}, ParseCase{"{\"a\":[1,2}}", "Symbols not in pairs"},
                    ParseCase{"{\"a\":1]", "Symbols not in pairs"}, ParseCase{"{\"k\":\"a\\\\\"}", nullptr},
                    ParseCase{"{\"k\":\"a\\\"}", "Unexpected termination"}, ParseCase{"{\"a\"", "Unexpected termination"},
                    ParseCase{"{\"a\":", "Unexpected termination"}, ParseCase{"[", "Unexpected termination"},
                    ParseCase{"{a:1}", "Unexpected symbol"}, ParseCase{"{\"a\" 1}", "Unexpected symbol"},
                    ParseCase{"{\"a\"::1}", "Unexpected symbol"}, ParseCase{"{,}", "Unexpected symbol"},
                    ParseCase{"[,1]", "Unexpected symbol"}, ParseCase{"[1:2]", "Unexpected symbol"},
                    ParseCase{"{\"a\":1 \"b\":2}", "Unexpected symbol"},  // the token runs on to the colon
                    ParseCase{"{\"a\":{}\"b\":2}", "Unexpected symbol"}, ParseCase{"[{}{}]", "Unexpected symbol"},
                    ParseCase{"[[],[[]],{\"a\":[{}]}]", nullptr}));

// Throws for a missing member, so that a test fails with its name instead of dereferencing null.
// The reference comes from the document's tree, so the callers keep the document in a local
// variable while they use it.
const JsonValue& Member(const JsonDocument& document, const char* name) {
  const JsonValue* value = document.Root().Find(name);
  if (value == nullptr) throw std::runtime_error(std::string("no member ") + name);
  return *value;
}

// The reader is gone when this returns, and callers often pass a temporary text, so the tests
// built on it also show that a document stands on its own without either.
JsonDocument ParseOrDie(const std::string& text) {
  JsonReader reader;
  JsonDocument document;
  if (!reader.Parse(text, document)) throw std::runtime_error("did not parse: " + text);
  return document;
}

TEST(JsonValues, KeepScalarsAndStringsAsWritten) {
  struct Case {
    const char* text;
    JsonKind kind;
    const char* stored;
  } cases[] = {
      {R"({"k":01})", JsonKind::BareScalar, "01"},
      {R"({"k":TRUE})", JsonKind::BareScalar, "TRUE"},
      {R"({"k":1 2 })", JsonKind::BareScalar, "1 2"},
      {"{\"k\":5\t}", JsonKind::BareScalar, "5\t"},  // only blanks end a token's tail
      {R"({"k":"a\"b"})", JsonKind::String, "a\\\"b"},
      {R"({"k":"a\\"})", JsonKind::String, "a\\\\"},
      {R"({"k":"\u4e2d"})", JsonKind::String, "\\u4e2d"},
      {R"({"k":"abc  "})", JsonKind::String, "abc  "},
      {R"({"k":""})", JsonKind::String, ""},
  };
  for (const Case& c : cases) {
    const JsonDocument document = ParseOrDie(c.text);
    const JsonValue& value = Member(document, "k");
    EXPECT_EQ(value.Kind(), c.kind) << c.text;
    EXPECT_EQ(value.StoredText(), c.stored) << c.text;
  }
}

TEST(JsonValues, LiteralsAreExactAndCaseSensitive) {
  // The blank after true must be dropped before the token is compared with the literals, or "t"
  // would become a bare scalar.
  const JsonDocument document = ParseOrDie(R"({"t":true ,"f":false,"n":null,"N":Null})");
  EXPECT_EQ(Member(document, "t").Kind(), JsonKind::Boolean);
  EXPECT_TRUE(Member(document, "t").BooleanValue());
  EXPECT_FALSE(Member(document, "f").BooleanValue());
  EXPECT_EQ(Member(document, "n").Kind(), JsonKind::Null);
  EXPECT_EQ(Member(document, "N").Kind(), JsonKind::BareScalar);
}

// Trimming belongs to Text alone; the stored form keeps its blanks, so the two may differ for the
// same value.
TEST(JsonValues, TextTrimsTrailingBlanksButNotABlankOnlyText) {
  const JsonDocument document = ParseOrDie(R"({"a":"abc  ","b":"   ","c":" x"})");
  EXPECT_EQ(Member(document, "a").Text(), "abc");
  EXPECT_EQ(Member(document, "a").StoredText(), "abc  ");
  EXPECT_EQ(Member(document, "b").Text(), "   ");
  EXPECT_EQ(Member(document, "c").Text(), " x");
}

// A JSON null is not an empty text: callers have to look at Kind before they ask for the text of a
// member that may be null.
TEST(JsonValues, TextOfAnotherKindFails) {
  const JsonDocument document = ParseOrDie(R"({"o":{},"a":[],"t":true,"n":null})");
  for (const char* name : {"o", "a", "t", "n"}) {
    EXPECT_THROW(Member(document, name).Text(), JsonKindError) << name;
    EXPECT_THROW(Member(document, name).StoredText(), JsonKindError) << name;
  }
}

// A repeated name cannot override an earlier one through Find; the later value still counts and
// takes its own place in the order.
TEST(JsonValues, DuplicateNamesAreKeptAndFindGivesTheFirst) {
  const JsonDocument document = ParseOrDie(R"({"a":"x","a":"y"})");
  EXPECT_EQ(document.Root().Count(), 2u);
  EXPECT_EQ(Member(document, "a").Text(), "x");
  EXPECT_EQ(document.Root().Find("b"), nullptr);
}

TEST(JsonValues, ArraysKeepDocumentOrder) {
  const JsonDocument document = ParseOrDie(R"([3,"b",{"x":1},[]])");
  // The indexes below are valid only with four elements, so a wrong count ends the test first.
  ASSERT_EQ(document.Root().Count(), 4u);
  EXPECT_EQ(document.Root().At(0).Text(), "3");
  EXPECT_EQ(document.Root().At(1).Kind(), JsonKind::String);
  EXPECT_EQ(document.Root().At(2).Kind(), JsonKind::Object);
  EXPECT_EQ(document.Root().At(3).Kind(), JsonKind::Array);
}

TEST(JsonValues, Big5TextIsHeldAsUtf8AndGivenBackAsBig5) {
  // "中文" in Big5, and 許 whose trail byte is a reverse solidus.
  const std::string big5 = "\xA4\xA4\xA4\xE5\xB3\x5C";
  // The value ends in the bytes B3 5C, followed by the closing quotation mark. Scanned as Big5
  // bytes, 5C would look like an escape and swallow that mark, so the conversion to UTF-8 has to
  // come before the scan. Six bytes go in, nine are stored, and Text gives the six back.
  const JsonDocument document = ParseOrDie("{\"k\":\"" + big5 + "\"}");
  EXPECT_EQ(Member(document, "k").StoredText(), "\xE4\xB8\xAD\xE6\x96\x87\xE8\xA8\xB1");
  EXPECT_EQ(Member(document, "k").Text(), big5);
}

// Strings are scanned eight bytes at a time: an escape or the closing quotation mark must be
// found at every position of such a step, and an escaped quotation mark never ends the string.
TEST(JsonStrings, AnEscapeOrTheEndAtEveryOffsetOfALongString) {
  constexpr std::size_t kLength = 41;  // five steps and a tail
  // Plain ASCII, and UTF-8 whose bytes all have the high bit set.
  for (const std::string& filler : {std::string("a"), std::string("\xE4\xB8\xAD")}) {
    for (const char* escape : {"\\\"", "\\\\", "\\n", "\\u4e2d"}) {
      // The upper bound is included, so the last round puts the escape after all 41 bytes, with an
      // empty tail.
      for (std::size_t at = 0; at <= kLength; ++at) {
        std::string head;
        while (head.size() < at) head += filler;
        // Only ever shortens, as the loop has already reached the length. It may cut a three-byte
        // character: at 4, two characters make six bytes and E4 B8 AD E4 remains. The comparison
        // below therefore also expects ParseUtf8 to return such bytes unchanged.
        head.resize(at, 'a');
        const std::string tail(kLength - at, 'b');
        // In turn: the escape inside the string, the escape directly before the closing quotation
        // mark, and no escape, with the closing mark itself at the offset.
        for (const std::string& text : {head + escape + tail, head + escape, head}) {
          SCOPED_TRACE("string of " + std::to_string(text.size()) + " bytes: " + text);
          JsonReader reader;
          JsonDocument document;
          // ParseUtf8 is used because Parse would read the filler as Big5. The second member shows
          // that the scan stopped at the right mark: stopping early or late would spoil its name,
          // its value or the count.
          ASSERT_TRUE(reader.ParseUtf8("{\"k\":\"" + text + "\",\"after\":\"x\\\"\"}", document))
              << reader.Failure();
          ASSERT_EQ(document.Root().Count(), 2u);
          EXPECT_EQ(document.Root().At(0).StoredText(), text);
          EXPECT_EQ(document.Root().At(1).Name(), "after");
          EXPECT_EQ(document.Root().At(1).StoredText(), "x\\\"");
        }
      }
    }
  }
}

// The reader collects the children of open containers on a stack that starts small and
// grows, and keeps finished children in blocks of growing size: containers larger than each
// step, and containers that open while a large one is still open, keep every element in place.
TEST(JsonContainers, MoreMembersThanTheFirstAllocationsAreAllReadBack) {
  // Sizes just below, at and just above powers of two, where a growing store is likeliest to drop
  // or overwrite an element.
  for (std::size_t count : {15u, 16u, 17u, 255u, 256u, 257u, 513u, 1025u, 3000u}) {
    SCOPED_TRACE(std::to_string(count) + " members");
    std::string items, members, objects;
    for (std::size_t i = 0; i < count; ++i) {
      // No comma after the last element, since the reader refuses one before a closing bracket.
      const std::string n = std::to_string(i), comma = i + 1 < count ? "," : "";
      items += n + comma;
      members += "\"m" + n + "\":\"v" + n + "\"" + comma;
      // Element 3 becomes {"a":3,"b":[3,"3"]}, so small containers open and close while the outer
      // array is still collecting.
      objects += "{\"a\":" + n + ",\"b\":[" + n + ",\"" + n + "\"]}" + comma;
    }
    const JsonDocument arrayDocument = ParseOrDie("[" + items + "]");
    const JsonDocument objectDocument = ParseOrDie("{" + members + "}");
    const JsonDocument ofObjectsDocument = ParseOrDie("[" + objects + "]");
    // A large array that opens inside another, between the outer one's elements.
    const JsonDocument nestedDocument = ParseOrDie("[" + items + ",[" + items + "]," + items + "]");

    ASSERT_EQ(arrayDocument.Root().Count(), count);
    ASSERT_EQ(objectDocument.Root().Count(), count);
    ASSERT_EQ(ofObjectsDocument.Root().Count(), count);
    // For 15 items this is 31: indexes 0 to 14 before the inner array, the array at 15, and 16 to
    // 30 after it.
    ASSERT_EQ(nestedDocument.Root().Count(), 2 * count + 1);
    const JsonValue& inner = nestedDocument.Root().At(count);
    ASSERT_EQ(inner.Count(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(arrayDocument.Root().At(i).StoredText(), n);
      EXPECT_EQ(objectDocument.Root().At(i).Name(), "m" + n);
      EXPECT_EQ(objectDocument.Root().At(i).StoredText(), "v" + n);
      const JsonValue& element = ofObjectsDocument.Root().At(i);
      ASSERT_EQ(element.Count(), 2u);
      EXPECT_EQ(element.At(0).StoredText(), n);
      ASSERT_EQ(element.At(1).Count(), 2u);
      EXPECT_EQ(element.At(1).At(0).StoredText(), n);
      EXPECT_EQ(element.At(1).At(1).StoredText(), n);
      EXPECT_EQ(nestedDocument.Root().At(i).StoredText(), n);
      EXPECT_EQ(inner.At(i).StoredText(), n);
      EXPECT_EQ(nestedDocument.Root().At(count + 1 + i).StoredText(), n);
    }
    // The last name is the longest search, and it needs a comparison of whole names: with 3000
    // members, m2, m29 and m299 all come before m2999.
    EXPECT_EQ(objectDocument.Root().Find("m" + std::to_string(count - 1))->StoredText(), "v" + std::to_string(count - 1));
  }
}

// Recursion without a limit could exhaust the call stack on such input. Only the refusal is
// checked here, not its reason.
TEST(JsonNesting, DeepDocumentsAreRefusedNotOverflowed) {
  const int depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  JsonReader reader;
  JsonDocument document;
  EXPECT_FALSE(reader.Parse(deep, document));

  const int allowed = JsonReader::kMaxNestingDepth;
  // The limit counts the outermost container and is exact. The same reader and document are used
  // again after a refusal, so a failed parse must not spoil the next one.
  EXPECT_TRUE(reader.Parse(std::string(allowed, '[') + std::string(allowed, ']'), document));
  EXPECT_FALSE(reader.Parse(std::string(allowed + 1, '[') + std::string(allowed + 1, ']'), document));
  const std::string objects = [&] {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
  }();
  EXPECT_FALSE(reader.Parse(objects, document));
}

// Every value costs a node in the tree, however few bytes it takes in the text: the reader
// allows one value per kTextBytesPerValue bytes, and kValuesAlwaysAllowed in any text.
TEST(JsonSize, ValuesPastTheTextsAllowanceAreRefused) {
  // Builds an array of zeros with blanks after each: zeros(2, 1) is "[0 ,0 ]". An element takes
  // padding + 2 bytes with its comma, and the whole text count * (padding + 2) + 1.
  const auto zeros = [](std::size_t count, std::size_t padding) {
    const std::string one = "0" + std::string(padding, ' ');
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + one;
    return text + "]";
  };
  const std::size_t always = JsonReader::kValuesAlwaysAllowed;
  const std::size_t perValue = JsonReader::kTextBytesPerValue;
  // The root is not counted but a container below it is, which is why wrapping a full array in a
  // member goes one over. The long texts hold four times the fixed allowance, so their length
  // decides: perValue - 1 blanks make perValue + 1 bytes per element, enough, and perValue - 3
  // make perValue - 1, too few. That subtraction is unsigned and needs perValue to be at least 3.
  const struct {
    const char* name;
    std::string text;
    bool parses;
  } cases[] = {
      {"as many as any text may hold", zeros(always, 0), true},
      {"one more than any text may hold", zeros(always + 1, 0), false},
      {"one more, the member that holds them", "{\"a\":" + zeros(always, 0) + "}", false},
      {"a long text at its allowance", zeros(4 * always, perValue - 1), true},
      {"a long text past its allowance", zeros(4 * always, perValue - 3), false},
      {"a megabyte of zeros", zeros((std::size_t{1} << 20) / 2, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JsonReader reader;
    JsonDocument document;
    EXPECT_EQ(reader.Parse(c.text, document), c.parses);
    if (!c.parses) {
      // Makes sure that the allowance caused the refusal and not some other rule.
      EXPECT_STREQ(reader.Failure(), "Too many values");
    }
  }
}

}  // namespace
}  // namespace brisolt
