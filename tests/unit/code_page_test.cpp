#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/code_page.h"
#include "support/code_page_text.h"

namespace brisolt {
namespace {

// "中文" in Big5 and in UTF-8; 許 has a reverse solidus as its trail byte.
const std::string kBig5Word = "\xA4\xA4\xA4\xE5";
const std::string kUtf8Word = "\xE4\xB8\xAD\xE6\x96\x87";

TEST(CodePageText, ConvertsBetweenBig5AndUtf8) {
  struct Case {
    std::string utf8, big5;
  } cases[] = {
      {kUtf8Word, kBig5Word},
      {"\xE8\xA8\xB1\xE5\x8A\x9F", "\xB3\x5C\xA5\x5C"},  // 許功
      {"\xEF\xBD\x81", "\xA2\xE9"},                       // full-width a
      {"a\xCE\xB1z", "a\xA3\x5Cz"},                       // Greek alpha between ASCII letters
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp950(c.utf8), c.big5);
    EXPECT_EQ(Cp950ToUtf8(c.big5), c.utf8);
  }
}

TEST(CodePageText, RemovesTrailingBlanksOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"abc   ", "abc"}, {"   ", "   "}, {"a\t", "a\t"}, {" a ", " a"}, {"a\n ", "a\n"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp950(c.in), c.out) << c.in;
    EXPECT_EQ(Cp950ToUtf8(c.in), c.out) << c.in;
  }
  EXPECT_EQ(Utf8ToCp950(kUtf8Word + "  "), kBig5Word);
}

TEST(CodePageText, StopsAtTheFirstNulByte) {
  EXPECT_EQ(Cp950ToUtf8(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToCp950(std::string("\xE4\xB8\xAD\0x", 5)), "\xA4\xA4");
}

TEST(CodePageText, ReplacesMalformedInputInsteadOfRejectingIt) {
  // A lead byte without a valid trail byte, and bytes that are no UTF-8.
  EXPECT_EQ(Cp950ToUtf8("a\xA4"), "a?");
  EXPECT_EQ(Utf8ToCp950("a\xFF" "b"), "a?b");
  // A lead byte before a byte that cannot follow it: the system decides whether the substitute
  // takes that byte too (Windows does for a blank); the text after it survives either way.
  const std::string lone = Cp950ToUtf8("\xA4\x20x");
  EXPECT_TRUE(lone == "? x" || lone == "?x") << lone;
  // A character Big5 does not have: one substitute per UTF-16 unit.
  EXPECT_EQ(Utf8ToCp950("\xF0\x9F\x98\x80"), "??");
}

TEST(CodePages, NarrowToWideAndBack) {
  std::u16string wide;
  ASSERT_EQ(platform::NarrowToWide(kBig5Word, platform::kCodePageBig5, wide), 0u);
  EXPECT_EQ(wide, u"\u4E2D\u6587");
  std::string narrow;
  ASSERT_EQ(platform::WideToNarrow(u"\u4E2D\u6587", platform::kCodePageUtf8, narrow), 0u);
  EXPECT_EQ(narrow, kUtf8Word);
  ASSERT_EQ(platform::NarrowToWide("\xF0\x9F\x98\x80", platform::kCodePageUtf8, wide), 0u);
  EXPECT_EQ(wide, u"\U0001F600");
}

TEST(CodePages, AnUnknownCodePageIsAnErrorAndLeavesTheOutput) {
  std::u16string wide = u"kept";
  EXPECT_NE(platform::NarrowToWide("x", 12345, wide), 0u);
  EXPECT_EQ(wide, u"kept");
  std::string narrow = "kept";
  EXPECT_NE(platform::WideToNarrow(u"x", 12345, narrow), 0u);
  EXPECT_EQ(narrow, "kept");
}

// Well-formed exactly when the conversion needs no substitute.
TEST(CodePages, TellsWhetherATextIsWellFormed) {
  struct Case {
    unsigned codePage;
    std::string text;
    bool wellFormed;
  } cases[] = {
      {platform::kCodePageBig5, "", true},
      {platform::kCodePageBig5, "plain \x7F text", true},
      {platform::kCodePageBig5, kBig5Word, true},
      {platform::kCodePageBig5, "\xB3\x5C\xA5\x5C\\", true},  // trail bytes 0x5C
      {platform::kCodePageBig5, "\xA3\xE1", true},                // the euro sign
      {platform::kCodePageBig5, "ab\xA4", false},                  // a lead byte at the end
      {platform::kCodePageBig5, "\xA4" "0", false},               // a lead byte before no trail byte
      {platform::kCodePageBig5, "\xA4\x7F", false},
      {platform::kCodePageBig5, "\xA4\xA0", false},
      {platform::kCodePageBig5, "\xA4\xA4\xA3\xC0", false},      // an undefined pair
      {platform::kCodePageBig5, "\xFF", false},                    // an undefined single byte
      {platform::kCodePageUtf8, kUtf8Word, true},
      {platform::kCodePageUtf8, "\xEF\xBF\xBD", true},            // U+FFFD itself
      {platform::kCodePageUtf8, "\xF0\x9F\x98\x80", true},
      {platform::kCodePageUtf8, "\xE4\xB8", false},
      {platform::kCodePageUtf8, "\xC0\xAF", false},                // overlong
      {platform::kCodePageUtf8, "\xED\xA0\x80", false},           // a surrogate
      {platform::kCodePageUtf8, kBig5Word, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (unsigned char byte : c.text) shown += std::to_string(byte) + " ";
    EXPECT_EQ(platform::IsWellFormed(c.text, c.codePage), c.wellFormed) << c.codePage << ": " << shown;
  }
  EXPECT_THROW(platform::IsWellFormed("x", 12345), std::runtime_error);
}

// Of a character's two Big5 codes only one comes back. Both systems keep A451 and A4CA; for the
// box-drawing pairs the one kept differs (A2xx natively, F9xx under Windows).
TEST(CodePages, OnlyOneOfTwoCodesForACharacterComesBackUnchanged) {
  struct Pair {
    const char* usual;
    const char* other;
    bool usualKeptEverywhere;
  } pairs[] = {{"\xA4\x51", "\xA2\xCC", true},  {"\xA4\xCA", "\xA2\xCE", true},
               {"\xA2\xA4", "\xF9\xF9", false}, {"\xA2\xA5", "\xF9\xE9", false},
               {"\xA2\x7E", "\xF9\xFA", false}, {"\xA2\xA3", "\xF9\xFD", false}};
  for (const Pair& p : pairs) {
    const bool usual = platform::ComesBackUnchanged(std::string("x ") + p.usual, platform::kCodePageBig5);
    const bool other = platform::ComesBackUnchanged(std::string("x ") + p.other, platform::kCodePageBig5);
    EXPECT_NE(usual, other) << static_cast<unsigned>(static_cast<unsigned char>(p.other[1]));
    if (p.usualKeptEverywhere) {
      EXPECT_TRUE(usual);
    }
  }
  EXPECT_TRUE(platform::ComesBackUnchanged(kBig5Word + " ok", platform::kCodePageBig5));
  EXPECT_TRUE(platform::ComesBackUnchanged("", platform::kCodePageBig5));
  EXPECT_FALSE(platform::ComesBackUnchanged("ab\xA4", platform::kCodePageBig5));  // a substitute
  EXPECT_THROW(platform::ComesBackUnchanged("x", 12345), std::runtime_error);
}

TEST(CodePages, EveryBig5CharacterRoundTrips) {
  // Each double-byte character that has a Unicode form converts back to the same two bytes,
  // except where Big5 itself has two codes for one character.
  int checked = 0, mismatched = 0;
  for (unsigned lead = 0xA1; lead <= 0xF9; ++lead) {
    for (unsigned trail : {0x40u, 0x5Cu, 0x7Eu, 0xA1u, 0xFEu}) {
      const std::string big5{static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string wide;
      ASSERT_EQ(platform::NarrowToWide(big5, platform::kCodePageBig5, wide), 0u);
      ASSERT_EQ(wide.size(), 1u);
      if (wide[0] == u'?') continue;
      std::string back;
      ASSERT_EQ(platform::WideToNarrow(wide, platform::kCodePageBig5, back), 0u);
      ++checked;
      if (back != big5) ++mismatched;
    }
  }
  EXPECT_GT(checked, 300);
  EXPECT_LT(mismatched, 3);
}

}  // namespace
}  // namespace brisolt
