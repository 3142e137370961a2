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

}  // namespace
}  // namespace brisolt::platform
