// Allocation-failure sweeps of the operations that call the signing component double (the
// Corvane invocation after its identify-number request).
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "operation_case.h"

namespace brisolt::oom {
namespace {

using test::Service;

// --- CorvaneQueryState: the component's advice, the serial, the gateway's situation -----------

class QueryStateSweep : public OperationCase {
 public:
  // The sweep keeps one case object for all its points, so what is set up here has to hold for
  // every call: the session has its certificate from the start, and the two standing replies serve
  // each later query.
  QueryStateSweep() : session_(NewSession()) {
    // The queued reply is used up by the selection just below. From then on the standing reply set
    // further down answers, with other values.
    component().QueueReply("selectSignerEx",
                           R"({"errCode":"0","sn":"SN-OF-THE-SESSION-0001","cn":"X","ntb":"a","nta":"b"})");
    // A throw ends the test here, since gtest's ASSERT macros cannot be used in a constructor.
    // Without a selected certificate the sweep would start from the wrong state.
    if (api().SelectSignerEx(session_) != 0) throw std::runtime_error("no certificate selected");
    component().SetReply("CorvaneQueryState", R"({"suggestAction":"None"})");
    // Each of the four values differs from what the session holds (" 01AB " against
    // "SN-OF-THE-SESSION-0001", "Y" against "X"), so a query that stored any of them would show up
    // as a changed field.
    component().SetReply("selectSignerEx", R"({"errCode":"0","sn":" 01AB ","cn":"Y","ntb":"c","nta":"d"})");
  }

  // The marker goes in before the session is noted, so that the noted state contains it and the
  // check afterwards can tell an ErrorMsg that was rewritten from one that was never touched.
  void Prepare() override {
    gateway().Reset();
    gateway().Answer(Service::Gateway, R"({"Code":"000","datas":[{"Situation":"GS"}]})");
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().CorvaneQueryState(handle_), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    std::vector<std::string> texts =
        FailureTexts({"CorvaneQueryState", "SelectSignerEx", "CheckCertStatus"}, {"CheckCertStatus"});
    // The advice empties ErrorMsg; a later step that cannot compose its text leaves it so.
    texts.push_back("");
    // The query reads the serial for itself and never stores it.
    CheckErrorMsgOnly(problems, outcome.result, injected, 4, texts);
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  BrisoltHandle session_;
};

TEST(AllocationFailure, CorvaneQueryState) {
  QueryStateSweep sweep;
  RunSweepAndExpectNoProblem("CorvaneQueryState", sweep);
}

// --- SelectSignerEx ---------------------------------------------------------------------------------

class SelectSignerSweep : public OperationCase {
 public:
  SelectSignerSweep() : session_(NewSession()) {
    // The name is sent as kUtf8Name and expected in the session as kBig5Name, so the conversion
    // belongs to the call being swept.
    component().SetReply("selectSignerEx", std::string(R"({"errCode":"0","sn":"0123456789ABCDEF0123","cn":")") +
                                               kUtf8Name +
                                               R"(","ntb":"2024/01/01 00:00:00","nta":"2026/12/31 23:59:59"})");
  }

  // Each call must start from the earlier certificate, whatever the call before left: all four
  // fields new after a success, some of them after a failure midway, empty fields in the new
  // session at first. The sweep also repeats a point that left blocks behind, and that comparison
  // means something only if both calls start alike.
  void Prepare() override {
    const SessionState now = ReadSession(api(), session_);
    // A call that failed before storing anything leaves all four as they were, and the selection
    // is skipped. If only SN was stored, the first comparison already differs and all four are put
    // back.
    if (now[Field::kSn] != kOld[0] || now[Field::kCn] != kOld[1] || now[Field::kNtb] != kOld[2] ||
        now[Field::kNta] != kOld[3]) {
      // This reply has to be queued, and used at once by the selection below. The call under test
      // then gets the standing reply with the new certificate; a reply left in the queue would
      // hand it the old one.
      component().QueueReply("selectSignerEx", R"({"errCode":"0","sn":")" + std::string(kOld[0]) + R"(","cn":")" +
                                                   kOld[1] + R"(","ntb":")" + kOld[2] + R"(","nta":")" + kOld[3] +
                                                   "\"}");
      if (api().SelectSignerEx(session_) != 0) throw std::runtime_error("could not select the earlier certificate");
    }
    // Must follow the selection above, which empties ErrorMsg when it succeeds and would wipe out
    // the marker.
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().SelectSignerEx(handle_), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const SessionState after = After();
    const std::array<std::string, 4> fresh{"0123456789ABCDEF0123", kBig5Name, "2024/01/01 00:00:00",
                                           "2026/12/31 23:59:59"};
    // In the order in which the call stores them. The check after a failure relies on it, and kOld
    // and fresh use the same index.
    constexpr Field kFields[] = {Field::kSn, Field::kCn, Field::kNtb, Field::kNta};
    // A 0 is accepted also when an allocation failed, as long as the result is complete: all four
    // fields new and ErrorMsg empty.
    if (outcome.result == 0) {
      for (std::size_t i = 0; i < 4; ++i) {
        if (after[kFields[i]] != fresh[i])
          problems.push_back(std::string("returned 0 with ") + FieldName(kFields[i]) + " \"" + after[kFields[i]] +
                             "\"");
      }
      ExpectErrorMsg(problems, after, {""});
      ExpectOnlyChanged(problems, after, {"SN", "CN", "NTB", "NTA", "ErrorMsg"});
    } else if (outcome.result == -1 && injected) {
      std::vector<std::string> texts = FailureTexts({"SelectSignerEx"}, {});
      // The reply holds Chinese characters: see the contact lookup.
      texts.push_back(MessageText("SelectSignerEx", "JSON data error"));
      ExpectErrorMsg(problems, after, texts);
      // The four fields are stored one by one: those stored before the failure are new, the
      // others as they were.
      bool stillOld = false;
      // Passes only if the new values form an unbroken run from the start. SN and CN new with NTB
      // and NTA old is fine, as is none or all four new. SN old with CN new is reported at CN,
      // because stillOld was set at SN. A text that is neither the old nor the new one is reported
      // wherever it stands.
      for (std::size_t i = 0; i < 4; ++i) {
        const bool isNew = after[kFields[i]] == fresh[i];
        if ((!isNew && after[kFields[i]] != kOld[i]) || (isNew && stillOld))
          problems.push_back(std::string(FieldName(kFields[i])) + " is \"" + after[kFields[i]] + "\" after a failure");
        stillOld = stillOld || !isNew;
      }
      ExpectOnlyChanged(problems, after, {"SN", "CN", "NTB", "NTA", "ErrorMsg"});
    } else {
      // Reached by any result other than 0 and -1, and by a -1 although no allocation failed.
      UnexpectedResult(problems, outcome.result, injected, after);
    }
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  // Each entry must differ from the new value at the same index, or a stored field could not be
  // told from an untouched one. All are longer than the 15 characters that a libstdc++ string
  // holds without allocating.
  static constexpr const char* kOld[4] = {"SN-EARLIER-CERTIFICATE", "earlier common name", "2020/01/01 00:00:00",
                                          "2022/01/01 00:00:00"};
  BrisoltHandle session_;
};

TEST(AllocationFailure, SelectSignerEx) {
  SelectSignerSweep sweep;
  RunSweepAndExpectNoProblem("SelectSignerEx", sweep);
}

// --- SignPkcs1 and SignPkcs7 -------------------------------------------------------------------------

class SigningSweep : public OperationCase {
 public:
  static constexpr const char* kSignature = "MIIB-0123456789-abcdefghijklmnopqrstuvwxyz";

  // With `withoutSignature`, the reply lacks "signature": the call fails with "signature not
  // found", and must leave the length at 0 also when composing that text runs out of memory.
  SigningSweep(bool pkcs7, bool withoutSignature)
      : pkcs7_(pkcs7), withoutSignature_(withoutSignature), session_(NewSession()) {
    // Both replies carry errCode "0": without the signature, the component still reports success,
    // and only the missing member makes the call fail.
    component().SetReply(pkcs7 ? "signPkcs7" : "signPkcs1",
                         withoutSignature ? std::string(R"({"errCode":"0"})")
                                          : std::string(R"({"errCode":"0","signature":")") + kSignature + "\"}");
  }

  // The length goes in as the buffer's capacity and comes out as the signature's size, so it is
  // set back to 256 each time. Otherwise the next call would be offered the 42 bytes of the last
  // success, or the 0 of the last failure. The buffer is refilled because a successful call has
  // written into it.
  void Prepare() override {
    buffer_.fill(kUntouched);
    length_ = static_cast<unsigned>(buffer_.size());
    SetErrorMarker(session_);
    NoteBefore(session_);
  }
  CallOutcome Call() override {
    const auto sign = pkcs7_ ? api().SignPkcs7 : api().SignPkcs1;
    return {sign(handle_, "the text to sign", buffer_.data(), &length_), nullptr};
  }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const SessionState after = After();
    const std::size_t size = std::strlen(kSignature);
    const char* word = pkcs7_ ? "SignPkcs7" : "SignPkcs1";
    if (withoutSignature_) {
      std::vector<std::string> texts = FailureTexts({word}, {});
      texts.push_back(MessageText(word, "signature not found"));
      // With no allocation failed, the missing signature is the only possible cause, so only its
      // own text is accepted. The library sweep ends with such a call, so this stricter form is
      // checked as well.
      if (!injected) texts = {MessageText(word, "signature not found")};
      if (outcome.result != -1) UnexpectedResult(problems, outcome.result, injected, after);
      if (length_ != 0) problems.push_back("failed with the length left at " + std::to_string(length_));
      if (!Untouched(0)) problems.push_back("failed and wrote into the buffer");
      ExpectErrorMsg(problems, after, texts);
    } else if (outcome.result == 0) {
      // The length is compared first; memcmp then reads 42 bytes, well inside the 256-byte buffer.
      if (length_ != size || std::memcmp(buffer_.data(), kSignature, size) != 0)
        problems.push_back("returned 0 with " + std::to_string(length_) + " bytes that are not the signature");
      // Bytes 42 to 255 must still hold the fill value. Even a terminating null at index 42 would
      // be reported.
      if (!Untouched(size)) problems.push_back("wrote past the signature");
      ExpectErrorMsg(problems, after, {""});
    } else if (outcome.result == -1 && injected) {
      if (length_ != 0) problems.push_back("failed with the length left at " + std::to_string(length_));
      if (!Untouched(0)) problems.push_back("failed and wrote into the buffer");
      ExpectErrorMsg(problems, after, FailureTexts({word}, {}));
    } else {
      UnexpectedResult(problems, outcome.result, injected, after);
    }
    // Applies to every outcome: signing may change ErrorMsg and nothing else in the session, the
    // selected certificate included.
    ExpectOnlyChanged(problems, after, {"ErrorMsg"});
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  // Outside ASCII, so no character of kSignature equals it and any part of the signature that was
  // written is noticed.
  static constexpr unsigned char kUntouched = 0xA5;
  bool Untouched(std::size_t from) const {
    for (std::size_t i = from; i < buffer_.size(); ++i) {
      if (buffer_[i] != kUntouched) return false;
    }
    return true;
  }

  bool pkcs7_;
  bool withoutSignature_;
  BrisoltHandle session_;
  std::array<unsigned char, 256> buffer_{};
  unsigned length_ = 0;
};

TEST(AllocationFailure, SignPkcs1) {
  SigningSweep sweep(false, false);
  RunSweepAndExpectNoProblem("SignPkcs1", sweep);
}

TEST(AllocationFailure, SignPkcs7) {
  SigningSweep sweep(true, false);
  RunSweepAndExpectNoProblem("SignPkcs7", sweep);
}

// Here the undisturbed call fails too, so -1 is the right result at every point, with or without a
// failed allocation.
TEST(AllocationFailure, SignPkcs1WithoutSignature) {
  SigningSweep sweep(false, true);
  RunSweepAndExpectNoProblem("SignPkcs1, reply without signature", sweep);
}

// --- CorvaneInvoke: the identify-number request, then the component -------------------------

class CorvaneInvokeSweep : public OperationCase {
 public:
  // "DeleteCert" runs on a session that never logged in, from an empty ErrorMsg (so that a step
  // which cannot write its failure is seen); another operation needs a login and a confirmed
  // OTP code, which a successful invocation uses up.
  // With `withoutMsg`, the identify-number answer lacks "Msg": the call must fail with that
  // step's text and never reach the component, also when composing that text runs out of memory.
  explicit CorvaneInvokeSweep(const char* operation, bool withoutMsg = false)
      : operation_(operation), withoutMsg_(withoutMsg), session_(NewSession()) {
    // Done once, as the login outlasts the calls; the OTP confirmation does not, and Prepare
    // renews it.
    if (NeedsOtp()) LogIn(session_);
    component().SetReply("CorvaneInvoke", R"({"errCode":"0"})");
    component().SetReply("selectSignerEx",
                         R"({"errCode":"0","sn":"SN-OF-THE-SESSION-0001","cn":"X","ntb":"a","nta":"b"})");
  }

  void Prepare() override {
    const SessionState now = ReadSession(api(), session_);
    // A failed invocation must leave the confirmation in place, so this runs only at the first
    // point and after a success.
    if (NeedsOtp() && !now.otpChecked) ConfirmOtp(session_);
    // The certificate fields, emptied by a successful invocation; selecting also empties ErrorMsg.
    if (now[Field::kSn].empty() || (!NeedsOtp() && !now[Field::kErrorMsg].empty())) {
      if (api().SelectSignerEx(session_) != 0) throw std::runtime_error("no certificate selected");
    }
    // Comes after the selection, which would empty the marker. For "DeleteCert" it is left out,
    // since that case has to start from an empty ErrorMsg.
    if (NeedsOtp()) SetErrorMarker(session_);
    gateway().Reset();
    gateway().Answer(Service::Query, IdentifyAnswer());
    // The double's record grows over the whole sweep. With 5 invocations noted here and 6
    // afterwards, Check counts one and looks only at the entry with index 5.
    invocationsBefore_ = component().CallCountOf("CorvaneInvoke");
    NoteBefore(session_);
  }
  CallOutcome Call() override { return {api().CorvaneInvoke(handle_, operation_), nullptr}; }
  void Check(const CallOutcome& outcome, bool injected, std::vector<std::string>& problems) override {
    const SessionState after = After();
    const auto calls = component().CallsOf("CorvaneInvoke");
    const std::size_t invocations = calls.size() - static_cast<std::size_t>(invocationsBefore_);
    // Runs for failed calls too: an invocation that ends in -1 may have reached the component, but
    // never with an incomplete or wrong address.
    for (std::size_t i = static_cast<std::size_t>(invocationsBefore_); i < calls.size(); ++i) {
      const std::string address = calls[i].strings.empty() ? "(none)" : calls[i].strings[0].utf8;
      if (address != PageAddress())
        problems.push_back("the component was asked to run " + std::string(operation_) + " at \"" + address + "\"");
    }
    if (withoutMsg_) {
      if (invocations != 0) problems.push_back("the identify-number request failed, but the component was called");
      std::vector<std::string> texts = FailureTexts({"GetIdentifyNo", "CorvaneInvoke"}, {"GetIdentifyNo"});
      texts.push_back(MessageText("GetIdentifyNo", "No Msg"));
      if (outcome.result != -1) UnexpectedResult(problems, outcome.result, injected, after);
      if (!injected) texts = {MessageText("GetIdentifyNo", "No Msg")};
      ExpectErrorMsg(problems, after, texts);
      // The certificate fields and the OTP confirmation must survive, since nothing was invoked
      // that could use them up.
      ExpectOnlyChanged(problems, after, {"ErrorMsg"});
    } else if (outcome.result == 0) {
      if (invocations != 1) problems.push_back("returned 0 after " + std::to_string(invocations) + " component calls");
      for (Field field : {Field::kSn, Field::kCn, Field::kNtb, Field::kNta}) {
        if (!after[field].empty()) problems.push_back(std::string(FieldName(field)) + " was not emptied");
      }
      if (after.otpChecked) problems.push_back("OTPChecked is still set");
      ExpectErrorMsg(problems, after, {""});
      // These are the fields that may change, not those that must: "DeleteCert" runs without a
      // confirmation, so OTPChecked has nothing to lose there.
      ExpectOnlyChanged(problems, after, {"SN", "CN", "NTB", "NTA", "OTPChecked", "ErrorMsg"});
    } else if (outcome.result == -1 && injected) {
      ExpectErrorMsg(problems, after, FailureTexts({"GetIdentifyNo", "CorvaneInvoke"}, {"GetIdentifyNo"}));
      ExpectOnlyChanged(problems, after, {"ErrorMsg"});
    } else {
      UnexpectedResult(problems, outcome.result, injected, after);
    }
  }
  void DropKept(const CallOutcome&, std::vector<LiveBlock>& live) override { DropSessionTexts(live); }

 private:
  bool NeedsOtp() const { return std::string(operation_) != "DeleteCert"; }
  std::string IdentifyAnswer() const {
    using test::IdentifyMsgMember;
    // The values return in PageAddress, so the two must be changed together. RAFunc carries the
    // operation, which ties the expected address to the case being run.
    const std::string msg = "{" + IdentifyMsgMember("IdentifyNo", "ID-0123456789") +
                            IdentifyMsgMember("BusinessNo", "53160947") + IdentifyMsgMember("APIVersion", "1.0") +
                            IdentifyMsgMember("VerifyNo", "V-000001") + IdentifyMsgMember("HashKeyNo", "HK-01") +
                            IdentifyMsgMember("ReturnParams", "back-to-desk") +
                            IdentifyMsgMember("MemberNo", "OOM-SESSION-0001") + IdentifyMsgMember("RAFunc", operation_) + "}";
    // Code and CorvaneURL are those of a good answer, so the missing "Msg" alone makes the step
    // fail.
    if (withoutMsg_) return R"({"Code":"000","CorvaneURL":"https://corvane.example/"})";
    return test::IdentifyNumberAnswer(msg, "https://corvane.example/");
  }
  // Written out in full rather than built from the answer, so that the order of the parameters is
  // checked as well: IdentifyNo comes first in the message but last in the address.
  std::string PageAddress() const {
    return std::string(
               "https://corvane.example/Corvane/Corvane?BusinessNo=53160947&ApiVersion=1.0"
               "&VerifyNo=V-000001&HashKeyNo=HK-01&ReturnParams=back-to-desk&MemberNo=OOM-SESSION-0001"
               "&RAFunc=") +
           operation_ + "&IdentifyNo=ID-0123456789";
  }

  // Only the pointer is kept, so the text must outlive the case; the tests pass string literals.
  const char* operation_;
  bool withoutMsg_;
  BrisoltHandle session_;
  int invocationsBefore_ = 0;
};

TEST(AllocationFailure, CorvaneInvokeDeleteCert) {
  CorvaneInvokeSweep sweep("DeleteCert");
  RunSweepAndExpectNoProblem("CorvaneInvoke(DeleteCert)", sweep);
}

// The identify-number step reports its failure only through ErrorMsg, which is empty before
// the call: a failure to compose that text must still stop the invocation.
TEST(AllocationFailure, CorvaneInvokeDeleteCertWhenTheIdentifyNumberStepFails) {
  CorvaneInvokeSweep sweep("DeleteCert", true);
  RunSweepAndExpectNoProblem("CorvaneInvoke(DeleteCert), answer without Msg", sweep);
}

// The path with login and OTP: each successful call uses up the confirmation, and Prepare obtains
// a new one before the next point.
TEST(AllocationFailure, CorvaneInvokeApplyCert) {
  CorvaneInvokeSweep sweep("ApplyCert");
  RunSweepAndExpectNoProblem("CorvaneInvoke(ApplyCert)", sweep);
}

}  // namespace
}  // namespace brisolt::oom
