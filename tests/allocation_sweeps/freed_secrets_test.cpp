// No block the library frees during Login, SendOTP or CheckOTP still holds the password or the
// OTP code: every buffer that held one was wiped first. The allocation hooks look at each
// block of the library's as it is freed (or moved by realloc). The texts are long enough that no
// string keeps them in its own small buffer, and plain enough to go into the body unescaped.
// OpenSSL's blocks are searched for the session identifier too: the library has OpenSSL wipe
// what it decrypted. What OpenSSL and libcurl keep of what was sent, and libcurl's copies of the
// answer, are out of the library's reach and not looked at. Each block of the watch starts out
// zeroed: malloc hands out memory as its last owner left it, and OpenSSL's 4096-byte buffers
// for a TLS 1.3 session ticket that comes after the handshake, never written on that path, were
// now and then given a block in which libcurl had left the request, token and all.
#include <gtest/gtest.h>

#include <string>

#include "allocation_hooks.h"
#include "operation_case.h"

namespace brisolt::oom {
namespace {

using test::Service;

constexpr const char* kPassword = "pw-4hT9-Zq2LmX8-vR5nK0-wY7cB3-long-enough-for-the-heap";
constexpr const char* kCode = "otp-71930846-52817364-09182736-long-enough";
constexpr const char* kSessionId = "session-3Kf8Qw1Zr6Tn0Yv4Lp9Xs2Hd7Jb5";

class Calls : public OperationCase {
 public:
  BrisoltHandle session = NewSession();
  const brisolt_test::BrisoltApi& Api() const { return api(); }

  void Prepare() override {}
  CallOutcome Call() override { return {0, nullptr}; }
  void Check(const CallOutcome&, bool, std::vector<std::string>&) override {}
  void DropKept(const CallOutcome&, std::vector<LiveBlock>&) override {}
};

std::string Findings(const std::vector<FreedSecret>& findings) {
  const char* names[] = {"password", "code", "session identifier"};
  std::string text;
  for (const FreedSecret& f : findings)
    text += std::string("\n  ") + names[f.secret] + " in a freed block of " + std::to_string(f.size) +
            " bytes from " + DescribeAddress(f.caller);
  return text;
}

// The Login answer as it comes, and with white space around it: trimming moves the answer to the
// front of its buffer and leaves the untrimmed bytes, session identifier and all, in the
// buffer's spare capacity past the text's end. Each on a library copy of its own, whose first
// exchange comes before the watch: libcurl's and OpenSSL's start-up is not the call's.
TEST(FreedSecrets, NoFreedBlockHoldsThePasswordTheCodeOrTheSessionIdentifier) {
  PrepareHooks();
  const std::string paddings[] = {"", std::string(300, ' ') + "\r\n\t" + std::string(300, ' ')};
  for (const std::string& padding : paddings) {
    SCOPED_TRACE(padding.empty() ? "the answer as it comes" : "the answer between white space");
    Calls calls;
    test::TestGateway& gateway = test::TestGateway::Get();
    const brisolt_test::BrisoltApi& api = calls.Api();
    gateway.Reset();
    gateway.Answer(Service::Gateway, R"({"Code":"001","Message":"warm-up"})");
    api.Login(calls.session, "warm-up");

    WatchFreedBlocksFor({kPassword, kCode, kSessionId}, 1u << 2);
    gateway.Reset();
    gateway.Answer(Service::Gateway,
                   padding + R"({"Code":"000","datas":{"SessionID":")" + kSessionId + "\"}}" + padding);
    gateway.Answer(Service::Gateway, R"({"Code":"000"})");
    gateway.Answer(Service::Gateway, R"({"Code":"000"})");
    gateway.Answer(Service::Gateway, R"({"Code":"005","Message":"wrong code"})");

    Arm(Origin::Library, 0);
    const int login = api.Login(calls.session, kPassword);
    const int sent = api.SendOTP(calls.session, 1, "0912345678");
    const int checked = api.CheckOTP(calls.session, kCode);
    const int refused = api.CheckOTP(calls.session, kCode);
    Disarm();
    const std::vector<FreedSecret> findings = FreedBlocksHoldingSecrets();
    WatchFreedBlocksFor({});

    EXPECT_EQ(login, 0) << api.GetErrorMsg(calls.session);
    EXPECT_EQ(sent, 0) << api.GetErrorMsg(calls.session);
    EXPECT_EQ(checked, 0) << api.GetErrorMsg(calls.session);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(std::string(api.GetSession(calls.session)), kSessionId);
    EXPECT_TRUE(findings.empty()) << findings.size() << " freed blocks:" << Findings(findings);
  }
}

}  // namespace
}  // namespace brisolt::oom
