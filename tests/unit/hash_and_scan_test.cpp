#include <gtest/gtest.h>

#include "frame/failure.h"
#include "gateway/identify_no.h"
#include "gateway/sha256_hex.h"
#include "gateway/verification_date.h"

namespace brisolt {
namespace {

TEST(Sha256Hex, MatchesTheStandardVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Bytes as they are, not text: a NUL and Big5 bytes count.
  EXPECT_NE(Sha256Hex(std::string("a\0b", 3)), Sha256Hex("ab"));
}

std::string Escaped(const std::string& key, const std::string& value) {
  return "\\\"" + key + "\\\":\\\"" + value + "\\\",";
}

TEST(MsgScan, TakesTheValueBetweenTheEscapedQuotes) {
  const std::string msg = "{" + Escaped("IdentifyNo", "A1") + Escaped("Empty", "") + Escaped("Comma", "abc,d") +
                          Escaped("Short", "a,b") + "}";
  EXPECT_EQ(ScanMsgValue(msg, "IdentifyNo"), "A1");
  EXPECT_EQ(ScanMsgValue(msg, "Empty"), "");
  EXPECT_EQ(ScanMsgValue(msg, "Comma"), "a");  // a comma in a value cuts it
  EXPECT_EQ(ScanMsgValue(msg, "Short"), "");
}

TEST(MsgScan, ReportsWhatIsMissing) {
  struct Case {
    std::string msg, key, failure;
  } cases[] = {
      {Escaped("A", "1"), "VerifyNo", "No VerifyNo"},
      {"\\\"RAFunc\\\"", "RAFunc", "No :"},
      {"\\\"RAFunc\\\":\\\"x\\\"}", "RAFunc", "No ,"},
  };
  for (const Case& c : cases) {
    try {
      ScanMsgValue(c.msg, c.key);
      ADD_FAILURE() << c.key << " did not fail";
    } catch (const MessageFailure& failure) {
      EXPECT_EQ(failure.what(), c.failure);
    }
  }
}

TEST(MsgScan, ClipsAtTheEndOfTheText) {
  // The comma comes right after the colon: the length is negative and counts as 0.
  EXPECT_EQ(ScanMsgValue("K:,", "K"), "");
  // A comma before the colon (searched from the key, not the colon).
  EXPECT_EQ(ScanMsgValue("K,:\\\"abc", "K"), "");
}

TEST(VerificationDate, HasFourYearDigitsAndTwoForMonthAndDay) {
  EXPECT_EQ(VerificationDateText({2027, 1, 5}), "20270105");
  EXPECT_EQ(VerificationDateText({987, 12, 31}), "09871231");
}

}  // namespace
}  // namespace brisolt
