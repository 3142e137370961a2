// Allocation-failure sweeps of the operations that talk to the gateway and the query service,
// against the loopback test gateway, and of the verification address.
#include <gtest/gtest.h>

#include <algorithm>

#include "operation_case.h"

namespace brisolt::oom {
namespace {

using test::Service;

// --- Login --------------------------------------------------------------------------------------

class LoginSweep : public OperationCase {
 public:
  static constexpr const char* kSessionId = "S-NEW-0123456789";

  // With `refused`, the gateway answers code "001": the refusal's text is composed from the
  // answer, and must give way to the failure texts when that runs out of memory.
  explicit LoginSweep(bool refused = false) : refused_(refused) {}

  void Prepare() override {
    // A failed login leaves the session as it was; one that went through needs a new session.
    if (session_ == nullptr || ReadSession(api(), session_).loggedIn) session_ = NewSession();
    gateway().Reset();
    gateway().Answer(Service::Gateway,
                     refused_ ? std::string(R"({"Code":"001","Message":"wrong password"})")
                              : std::string(R"({"Code":"000","datas":{"SessionID":")") + kSessionId + "\"}}");
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().Login(handle_, "pass \"word\""), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const SessionState after = After();
    if (refused_) {
      std::vector<std::string> texts = FailureTexts({"Login"}, {"Login"});
      if (!injected) texts = {"errCode:001;errMsg:Login wrong password"};
      texts.push_back("errCode:001;errMsg:Login wrong password");
      if (outcome.result != -1) UnexpectedResult(problems, outcome.result, injected, after);
      ExpectErrorMsg(problems, after, texts);
      ExpectOnlyChanged(problems, after, {"ErrorMsg"});
    } else if (outcome.result == 0) {
      if (after[Field::kSessionId] != kSessionId)
        problems.push_back("logged in with SessionID \"" + after[Field::kSessionId] + "\"");
      if (!after.loggedIn) problems.push_back("returned 0 without setting LoggedIn");
      ExpectErrorMsg(problems, after, {""});
      ExpectOnlyChanged(problems, after, {"SessionID", "LoggedIn", "ErrorMsg"});
    } else if (outcome.result == -1 && injected) {
      ExpectErrorMsg(problems, after, FailureTexts({"Login"}, {"Login"}));
      ExpectOnlyChanged(problems, after, {"ErrorMsg"});
    } else {
      UnexpectedResult(problems, outcome.result, injected, after);
    }
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  bool refused_;
  BrisoltHandle session_ = nullptr;
};

TEST(AllocationFailure, Login) {
  LoginSweep sweep;
  RunSweepAndExpectNoProblem("Login", sweep);
}

TEST(AllocationFailure, LoginRefused) {
  LoginSweep sweep(true);
  RunSweepAndExpectNoProblem("Login, refused", sweep);
}

// --- the first exchange of a library copy -------------------------------------------------------

// The first exchange starts libcurl and reads the system's trust store, which later exchanges
// reuse: a failure on that way must not be kept, so the next login still works. Every call
// starts on a fresh copy; what a copy keeps for its later exchanges (the trust store) is its own,
// so blocks are not checked here (the other sweeps check them on a warmed copy).
class FirstExchangeSweep : public SweepCase {
 public:
  void WarmUp() override {}
  void Prepare() override {
    library_ = std::make_unique<brisolt_test::LibraryInstance>();
    SetModules(reinterpret_cast<const void*>(library_->api().Login),
               reinterpret_cast<const void*>(library_->component().entryPoints().initWeb));
    session_ = library_->InitializeAndCreate("oom-first-exchange");
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S-FIRST"}})");
  }
  CallOutcome Call() override { return {library_->api().Login(session_, "pw"), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const std::string errorMsg = library_->api().GetErrorMsg(session_);
    const bool failedAsAllowed =
        injected && outcome.result == -1 &&
        (errorMsg == ExceptionText("Login") || errorMsg == MessageText("Login", "No Result Data"));
    if (outcome.result != 0 && !failedAsAllowed) {
      problems.push_back("returned " + std::to_string(outcome.result) + " with ErrorMsg \"" + errorMsg + "\"");
      return;
    }
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S-SECOND"}})");
    if (library_->api().Login(session_, "pw") != 0)
      problems.push_back("the next login failed too: \"" + std::string(library_->api().GetErrorMsg(session_)) + "\"");
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { live.clear(); }

 private:
  static test::TestGateway& gateway() { return test::TestGateway::Get(); }
  std::unique_ptr<brisolt_test::LibraryInstance> library_;
  BrisoltHandle session_ = nullptr;
};

TEST(AllocationFailure, FirstExchangeOfALibraryCopy) {
  FirstExchangeSweep sweep;
  SweepLimits limits = LimitsFromEnvironment();
  // libcurl's own start-up and its answer to where the trust store lies come first; the reading
  // of the store's some 150 certificates, and the request, follow.
  limits.denseForeignHead = 150;
  limits.foreignPoints = std::min<std::uint64_t>(limits.foreignPoints, 50);
  RunSweepAndExpectNoProblem("Login, the first exchange of a library copy", sweep, limits);
}

// --- GetUserOTPType ---------------------------------------------------------------------------------

class UserOtpTypeSweep : public OperationCase {
 public:
  UserOtpTypeSweep() : session_(NewSession()) { LogIn(session_); }

  void Prepare() override {
    const SessionState now = ReadSession(api(), session_);
    if (now[Field::kUserPhone] != kOldPhone || now[Field::kUserEmail] != kOldEmail) {
      gateway().Reset();
      gateway().Answer(Service::Gateway, Answer(kOldPhone, kOldEmail));
      if (api().GetUserOTPType(session_) != 2) throw std::runtime_error("could not set the earlier contacts");
    }
    gateway().Reset();
    gateway().Answer(Service::Gateway, Answer(std::string(" ") + kNewPhone + "  ", NewEmail()));
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().GetUserOTPType(handle_), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const SessionState after = After();
    if (outcome.result == 2) {
      if (after[Field::kUserPhone] != kNewPhone)
        problems.push_back("UserPhone is \"" + after[Field::kUserPhone] + "\"");
      if (after[Field::kUserEmail] != NewEmail())
        problems.push_back("UserEmail is \"" + after[Field::kUserEmail] + "\"");
      ExpectErrorMsg(problems, after, {""});
      ExpectOnlyChanged(problems, after, {"UserPhone", "UserEmail", "ErrorMsg"});
    } else if (outcome.result == -1 && injected) {
      std::vector<std::string> texts = FailureTexts({"GetUserOTPType"}, {"GetUserOTPType"});
      // The answer holds Chinese characters: a conversion of the whole answer that runs out of
      // memory gives the empty text, which the reader reports as not parsed.
      texts.push_back(MessageText("GetUserOTPType", "JSON data error"));
      ExpectErrorMsg(problems, after, texts);
      // The phone is stored before the e-mail address is read.
      ExpectOnlyChanged(problems, after, {"UserPhone", "ErrorMsg"});
      if (after[Field::kUserPhone] != before_[Field::kUserPhone] && after[Field::kUserPhone] != kNewPhone)
        problems.push_back("UserPhone is \"" + after[Field::kUserPhone] + "\"");
    } else {
      UnexpectedResult(problems, outcome.result, injected, after);
    }
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  static constexpr const char* kOldPhone = "0900-000-000-old";
  static constexpr const char* kOldEmail = "old-address@example.tw";
  static constexpr const char* kNewPhone = "0912-345-678-new";
  static std::string NewEmail() { return std::string(kBig5Name) + "@example.tw"; }
  static std::string Answer(const std::string& phone, const std::string& email) {
    return R"({"Code":"000","datas":{"CustContact":{"TelMobile":")" + phone + R"(","Email":")" + email + "\"}}}";
  }

  BrisoltHandle session_;
};

TEST(AllocationFailure, GetUserOTPType) {
  UserOtpTypeSweep sweep;
  RunSweepAndExpectNoProblem("GetUserOTPType", sweep);
}

// --- SendOTP and CheckOTP ---------------------------------------------------------------------------

class SendOtpSweep : public OperationCase {
 public:
  SendOtpSweep() : session_(NewSession()) { LogIn(session_); }

  void Prepare() override {
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000"})");
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().SendOTP(handle_, 2, "customer@example.tw"), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    CheckErrorMsgOnly(problems, outcome.result, injected, 0, FailureTexts({"SendOTP"}, {"SendOTP"}));
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  BrisoltHandle session_;
};

TEST(AllocationFailure, SendOTP) {
  SendOtpSweep sweep;
  RunSweepAndExpectNoProblem("SendOTP", sweep);
}

class CheckOtpSweep : public OperationCase {
 public:
  void Prepare() override {
    // A code that was accepted sets OTPChecked for good: the next call starts on a new session.
    if (session_ == nullptr || ReadSession(api(), session_).otpChecked) {
      session_ = NewSession();
      LogIn(session_);
    }
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000"})");
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().CheckOTP(handle_, "123456"), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const SessionState after = After();
    if (outcome.result == 0) {
      if (!after.otpChecked) problems.push_back("returned 0 without setting OTPChecked");
      ExpectErrorMsg(problems, after, {""});
      ExpectOnlyChanged(problems, after, {"OTPChecked", "ErrorMsg"});
    } else if (outcome.result == -1 && injected) {
      ExpectErrorMsg(problems, after, FailureTexts({"CheckOTP"}, {"CheckOTP"}));
      ExpectOnlyChanged(problems, after, {"ErrorMsg"});
    } else {
      UnexpectedResult(problems, outcome.result, injected, after);
    }
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  BrisoltHandle session_ = nullptr;
};

TEST(AllocationFailure, CheckOTP) {
  CheckOtpSweep sweep;
  RunSweepAndExpectNoProblem("CheckOTP", sweep);
}

// --- OpenCert: the status query, then the notice ----------------------------------------------

class OpenCertSweep : public OperationCase {
 public:
  OpenCertSweep() : session_(NewSession()) {
    LogIn(session_);
    component().SetReply("selectSignerEx",
                         R"({"errCode":"0","sn":"SN-OF-THE-SESSION-0001","cn":"X","ntb":"a","nta":"b"})");
    if (api().SelectSignerEx(session_) != 0) throw std::runtime_error("no certificate selected");
  }

  void Prepare() override {
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":[{"Situation":"GS"}]})");
    gateway().Answer(Service::Gateway, R"({"Code":"000"})");
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().OpenCert(handle_), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    std::vector<std::string> texts = FailureTexts({"CheckCertStatus", "OpenCert"}, {"CheckCertStatus", "OpenCert"});
    // The status query empties ErrorMsg when it succeeds; a notice that then fails to compose its
    // text leaves it so.
    texts.push_back("");
    CheckErrorMsgOnly(problems, outcome.result, injected, 0, texts);
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  BrisoltHandle session_;
};

TEST(AllocationFailure, OpenCert) {
  OpenCertSweep sweep;
  RunSweepAndExpectNoProblem("OpenCert", sweep);
}

// --- GetMIDwebURL ---------------------------------------------------------------------------------

class MidWebUrlSweep : public OperationCase {
 public:
  // The address of the production page is the one expected; the session starts each call with
  // the test page's address, so that a change is seen.
  MidWebUrlSweep() : session_(NewSession()) {
    expected_ = AddressIn(1);
    earlier_ = AddressIn(0);
    if (expected_.empty() || earlier_.empty() || expected_ == earlier_)
      throw std::runtime_error("no verification addresses to compare");
  }

  void Prepare() override {
    if (ReadSession(api(), session_)[Field::kMidWebUrl] != earlier_) AddressIn(0);
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {0, api().GetMIDwebURL(handle_)}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const SessionState after = After();
    if (outcome.text == nullptr) {
      problems.push_back("returned a null pointer");
    } else if (*outcome.text != '\0') {
      if (outcome.text != expected_) problems.push_back(std::string("returned \"") + outcome.text + "\"");
      if (outcome.text != TextBuffers(handle_)[static_cast<std::size_t>(Field::kMidWebUrl)])
        problems.push_back("the returned text is not the session's MIDwebURL");
      ExpectErrorMsg(problems, after, {before_[Field::kErrorMsg]});
      ExpectOnlyChanged(problems, after, {"MIDwebURL"});
    } else if (injected) {
      ExpectErrorMsg(problems, after, FailureTexts({"GetMIDwebURL"}, {}));
      ExpectOnlyChanged(problems, after, {"ErrorMsg"});
    } else {
      problems.push_back("returned the empty text although no allocation failed, ErrorMsg \"" +
                         after[Field::kErrorMsg] + "\"");
    }
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  std::string AddressIn(int environment) {
    api().Brisolt_SetEnvironment(environment);
    const std::string address = api().GetMIDwebURL(session_);
    api().Brisolt_SetEnvironment(1);
    return address;
  }

  BrisoltHandle session_;
  std::string expected_, earlier_;
};

TEST(AllocationFailure, GetMIDwebURL) {
  MidWebUrlSweep sweep;
  RunSweepAndExpectNoProblem("GetMIDwebURL", sweep);
}

}  // namespace
}  // namespace brisolt::oom
