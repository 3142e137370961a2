// A fresh library copy with the component double, logged in or not, against the loopback test
// gateway; plus the expected texts that every request carries.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library_instance.h"
#include "test_gateway.h"

namespace brisolt::test {

class GatewayOpsTest : public testing::Test {
 protected:
  static constexpr const char* kSource = "TradeDesk 7";
  static constexpr const char* kCustomer = "a123456789";
  static constexpr const char* kIdno = "A123456789";

  void SetUp() override;

  const brisolt_test::BrisoltApi& api() const { return library_->api(); }
  const brisolt_test::ComponentDouble& component() const { return library_->component(); }
  TestGateway& gateway() { return TestGateway::Get(); }

  // A session for `customerId` on a fresh, initialised copy.
  BrisoltHandle NewSession(const char* customerId);
  // Logs the fixture's session in with a scripted success answer and forgets that request.
  void LogIn(const std::string& sessionId = "S-1");
  // Confirms an OTP code with a scripted success answer and forgets that request.
  void ConfirmOtp();

  std::string ErrorMsg() const { return api().GetErrorMsg(handle_); }
  std::vector<RecordedRequest> Requests() { return gateway().Requests(); }
  // The only request received since the last Reset (fails the test otherwise).
  RecordedRequest OnlyRequest();

  // The members every gateway text request ends with.
  static std::string Tail();
  static std::string ClientIp();

  std::unique_ptr<brisolt_test::LibraryInstance> library_;
  BrisoltHandle handle_ = nullptr;
};

}  // namespace brisolt::test
