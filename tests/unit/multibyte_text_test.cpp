#include <gtest/gtest.h>

#include <string>

#include "platform/mb_text.h"

namespace brisolt::platform {
namespace {

TEST(MultiByteUpperCase, MapsSingleBytesAndWholeDoubleByteCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"x1y2z3", "X1Y2Z3"},
      {"\xA2\xE9\xA2\xEA", "\xA2\xCF\xA2\xD0"},  // full-width a b -> A B
      {"\xA3\x5C", "\xA3\x44"},                  // Greek alpha (trail byte 0x5C) -> Alpha
      {"\xA4\x61", "\xA4\x61"},                  // a trail byte that looks like 'a' stays
      {"\xA4\xA4z", "\xA4\xA4Z"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUpperMb(c.in), c.out);
}

TEST(MultiByteSearch, FindsOnlyOnCharacterBoundaries) {
  // The trail byte of \xA4\x61 must not be taken for the letter a.
  EXPECT_EQ(FindMb("\xA4" "abc", "abc"), std::string::npos);
  EXPECT_EQ(FindMb("\xA4\xA4" "abc", "abc"), 2u);
  EXPECT_EQ(FindMb("XSALEY", "SALE"), 1u);
  EXPECT_EQ(FindMb("SAL", "SALE"), std::string::npos);
  EXPECT_EQ(FindMb("a:b:c", ":", 2), 3u);
  EXPECT_EQ(FindMb("\xB3\x5C:", "\\"), std::string::npos);
}

TEST(MultiByteTrim, RemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(TrimMb("  0912 \t\r\n"), "0912");
  EXPECT_EQ(TrimMb("   "), "");
  EXPECT_EQ(TrimMb(" a b "), "a b");
  EXPECT_EQ(TrimMb("\xA4\xA4 "), "\xA4\xA4");
}

TEST(MultiByteCompare, OrdersByCharactersAndIsZeroOnlyForSameBytes) {
  EXPECT_EQ(CompareMb("ABC", "ABC"), 0);
  EXPECT_LT(CompareMb("AB", "ABC"), 0);
  EXPECT_GT(CompareMb("B", "A"), 0);
  EXPECT_LT(CompareMb("A", "\xA4\xA4"), 0);
  EXPECT_NE(CompareMb("\xA4\xA4", "\xA4\xA5"), 0);
}

// Each pair is checked both ways round: the order must be strict and antisymmetric, or a set
// ordered by it (the session registry) loses or doubles its keys.
TEST(MultiByteCompare, OrdersPairsConsistentlyInBothDirections) {
  struct Case {
    const char* what;
    std::string a, b;
    int sign;  // of CompareMb(a, b)
  } cases[] = {
      {"empty texts", "", "", 0},
      {"empty before anything", "", "A", -1},
      {"a prefix comes first", "P1", "P12", -1},
      {"a longer prefix comes first", "P12", "P123", -1},
      {"the first differing character decides, not the length", "P12", "P2", -1},
      {"no case folding", "A", "a", -1},
      {"bytes are unsigned", "z", "\xA4\xA4", -1},
      {"every bit of a byte counts", "$", "\xA4", -1},
      {"a double-byte character is one value, lead byte high", "\xA5", "\xA4\xA4", -1},
      {"trail bytes decide between double-byte characters", "\xA4\xA4", "\xA4\xA5", -1},
      {"a lead byte at the end is a character of its own", "\xA4", "\xA4\x40", -1},
      {"a lead byte before a non-trail byte is a character of its own", "\xA4\x7F", "\xA4\x40", -1},
      {"a double-byte prefix", "X\xA4\xA4", "X\xA4\xA4\xA4\xA5", -1},
      {"equal double-byte texts", "X\xA4\xA4y", "X\xA4\xA4y", 0},
  };
  auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CompareMb(c.a, c.b)), c.sign) << c.what;
    EXPECT_EQ(sign(CompareMb(c.b, c.a)), -c.sign) << c.what << " (reversed)";
  }
}

}  // namespace
}  // namespace brisolt::platform
