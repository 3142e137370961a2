// The gates of the session operations before start-up has succeeded. Through the C interface a
// session exists only after start-up, so these run on the library's own objects.
#include <gtest/gtest.h>

#include <functional>

#include "frame/user_session.h"

namespace brisolt {
namespace {

TEST(Gates, EveryOperationRefusesBeforeStartUpAndCallsNothing) {
  CUserSession session("A1");
  unsigned char buffer[8] = {};
  unsigned int length = sizeof buffer;
  struct Case {
    const char* word;
    std::function<int()> call;
  } cases[] = {
      {"Login", [&] { return session.Login("pw"); }},
      {"GetUserOTPType", [&] { return session.GetUserOTPType(); }},
      {"SendOTP", [&] { return session.SendOTP(1, "0912"); }},
      {"CheckOTP", [&] { return session.CheckOTP("1"); }},
      {"OpenCert", [&] { return session.OpenCert(); }},
      {"CorvaneQueryState", [&] { return session.CorvaneQueryState(); }},
      {"CorvaneInvoke", [&] { return session.CorvaneInvoke("DeleteCert"); }},
      {"SelectSignerEx", [&] { return session.SelectSignerEx(); }},
      {"SignPkcs1", [&] { return session.SignPkcs1("x", buffer, &length); }},
      {"SignPkcs7", [&] { return session.SignPkcs7("x", buffer, &length); }},
  };
  for (const Case& c : cases) {
    length = sizeof buffer;
    EXPECT_EQ(c.call(), -1) << c.word;
    EXPECT_EQ(session.ErrorMsg, std::string("errCode:999;errMsg:") + c.word + " Not Initialize");
  }
  EXPECT_EQ(length, 0u) << "a refused signature reports no length";

  session.ErrorMsg = "earlier";
  EXPECT_STREQ(session.GetMIDwebURL(), "");
  EXPECT_EQ(session.ErrorMsg, "errCode:999;errMsg:GetMIDwebURL Not Initialize");
  EXPECT_EQ(session.MIDwebURL, "");
}

}  // namespace
}  // namespace brisolt
