// Runs the C host (host_flow.c) against a fresh copy of the DLL with the component double
// beside it and the loopback test gateway behind it, then checks what reached the gateway.
#include <gtest/gtest.h>

#include <string>

#include "test_gateway.h"
#include "test_platform.h"

namespace {

using brisolt::test::Service;
using brisolt::test::TestGateway;

TEST(CHost, GoesFromLoginToSignaturesThroughTheExportTable) {
  TestGateway& gateway = TestGateway::Get();
  gateway.Reset();
  // Queued before the host starts, in the order it asks: Login takes the session from this answer,
  // and GetUserOTPType takes the contact data from the next. The blanks around the phone number
  // there must be gone when the host compares it with "0912345678".
  gateway.Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"SESSION-77"}})");
  gateway.Answer(Service::Gateway,
                 R"({"Code":"000","Message":"","datas":{"CustContact":{"TelMobile":" 0912345678 ","Email":"a@example.com"}}})");

  const std::string directory = brisolt_test::MakeScratchDirectory();
  brisolt_test::CopyFileInto(BRISOLT_HOST_FLOW_LIBRARY, directory);
  brisolt_test::CopyFileInto(BRISOLT_HOST_FLOW_COMPONENT, directory);
  ASSERT_EQ(brisolt_test::RunProcess(BRISOLT_HOST_FLOW_PROGRAM, {directory}, {}), 0)
      << "the host's output above names the step that failed";

  const auto requests = gateway.Requests();
  // One request for the login and one for the contact data; an assertion, because the indexes
  // below need both.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.port, static_cast<unsigned>(Service::Gateway));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/Gateway/GatewayText.ashx");
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
  }
  const std::string login = requests[0].body;
  // rfind from position 0 matches only at the start, so this compares a prefix and stops before
  // the client address, which depends on the machine. The host passed "a123456789", so the ID must
  // arrive in upper case, and the quote in the password must arrive escaped.
  EXPECT_EQ(login.rfind(R"({"Program":"/Common/Login/Password","ProgramType":"account","IDNO":"A123456789",)"
                        R"("Func":"2","PawdType":"0","Password":"pa\"ss","ClientIP":")", 0), 0u)
      << login;
  EXPECT_NE(login.find(R"(","Source":"HOSTFLOW"})"), std::string::npos) << login;
  EXPECT_NE(requests[1].body.find(R"("Program":"/Common/OTP/OTPData")"), std::string::npos);
  // The token is the SessionID of the first answer, carried over into the second request.
  EXPECT_NE(requests[1].body.find(R"("Token":"SESSION-77")"), std::string::npos);
}

}  // namespace
