/*
 * Readies a fresh library copy and session before a test runs and gives tests shortcuts to the
 * logged-in and OTP-confirmed states. SetUp must come first, since the helpers call through its
 * library_ and handle_. LogIn and ConfirmOtp script the answer before the call that uses it, then
 * reset the gateway so that a test's own request count starts at zero.
 */
#include "gateway_fixture.h"

#include "platform/local_address.h"

namespace brisolt::test {

void GatewayOpsTest::SetUp() {
  gateway().Reset();
  library_ = std::make_unique<brisolt_test::LibraryInstance>();
  handle_ = library_->InitializeAndCreate(kCustomer, kSource);
}

BrisoltHandle GatewayOpsTest::NewSession(const char* customerId) {
  BrisoltHandle handle = nullptr;
  if (api().Brisolt_CreateInstance(&handle, customerId) != 0) throw std::runtime_error("no session");
  return handle;
}

void GatewayOpsTest::LogIn(const std::string& sessionId) {
  gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":")" + sessionId + R"("}})");
  ASSERT_EQ(api().Login(handle_, "pw"), 0) << ErrorMsg();
  gateway().Reset();
}

void GatewayOpsTest::ConfirmOtp() {
  gateway().Answer(Service::Gateway, R"({"Code":"000"})");
  ASSERT_EQ(api().CheckOTP(handle_, "123456"), 0) << ErrorMsg();
  gateway().Reset();
}

RecordedRequest GatewayOpsTest::OnlyRequest() {
  std::vector<RecordedRequest> requests = Requests();
  if (requests.size() != 1) {
    // Recorded without throwing, so the test runs on; the blank record keeps front() from being
    // called on an empty vector.
    ADD_FAILURE() << "expected one request, got " << requests.size();
    return RecordedRequest{};
  }
  return requests.front();
}

std::string GatewayOpsTest::ClientIp() { return platform::GetClientIP(); }

std::string GatewayOpsTest::Tail() { return R"("ClientIP":")" + ClientIp() + R"(","Source":")" + kSource + R"("})"; }

}  // namespace brisolt::test
