/*
 * Brings a session to a known state with real library calls, snapshots it, and compares it with
 * that snapshot after the swept call. NoteBefore has to run after the setup calls and before a
 * check, because it stores the handle and snapshot the checks read. A failed login, OTP check or
 * session creation throws, while the checks append to a problem list, so one call can yield
 * several problems. RunSweepAndExpectNoProblem turns the sweep's report into test failures.
 */
#include "operation_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace brisolt::oom {

const char* const kBig5Name = "\xA4\xFD\xA4\x70\xA9\xFA";
const char* const kUtf8Name = "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E";

std::string ExceptionText(const std::string& word) { return "errCode:999;errMsg:" + word + " Exception"; }

std::string MessageText(const std::string& word, const std::string& message) {
  return "errCode:999;errMsg:" + word + " " + message;
}

OperationCase::OperationCase() {
  UseFreshLibrary();
  if (api().Brisolt_Initialize(kSource) != 0) throw std::runtime_error("Brisolt_Initialize failed");
}

void OperationCase::UseFreshLibrary() {
  // The new copy is built before the old one is destroyed, so both exist for a moment.
  library_ = std::make_unique<brisolt_test::LibraryInstance>();
  // One function address from each module identifies it; a new copy may lie elsewhere, so this is
  // repeated on every replacement.
  SetModules(reinterpret_cast<const void*>(api().Login),
             reinterpret_cast<const void*>(component().entryPoints().initWeb));
}

BrisoltHandle OperationCase::NewSession() {
  char id[32];
  // The counter outlives a library replacement, so IDs never restart: oom-session-0001, then 0002.
  // Even a ten-digit count needs 23 bytes with the terminator.
  std::snprintf(id, sizeof id, "oom-session-%04u", ++sessions_);
  BrisoltHandle handle = nullptr;
  if (api().Brisolt_CreateInstance(&handle, id) != 0) throw std::runtime_error(std::string("no session for ") + id);
  return handle;
}

void OperationCase::LogIn(BrisoltHandle handle) {
  gateway().Reset();
  gateway().Answer(test::Service::Gateway, R"({"Code":"000","datas":{"SessionID":"S-BEFORE-THE-SWEEP"}})");
  if (api().Login(handle, "pw") != 0) throw std::runtime_error(std::string("login: ") + api().GetErrorMsg(handle));
}

void OperationCase::ConfirmOtp(BrisoltHandle handle) {
  gateway().Reset();
  gateway().Answer(test::Service::Gateway, R"({"Code":"000"})");
  if (api().CheckOTP(handle, "123456") != 0)
    throw std::runtime_error(std::string("OTP check: ") + api().GetErrorMsg(handle));
}

// The result is ignored because the call is made for the text it leaves. Set before NoteBefore,
// that text lets the checks tell an emptied or rewritten ErrorMsg from an untouched one.
void OperationCase::SetErrorMarker(BrisoltHandle handle) { api().SendOTP(handle, 0, nullptr); }

void OperationCase::NoteBefore(BrisoltHandle handle) {
  handle_ = handle;
  before_ = ReadSession(api(), handle);
}

void OperationCase::ExpectOnlyChanged(std::vector<std::string>& problems, const SessionState& after,
                                      std::initializer_list<const char*> allowed) const {
  for (const std::string& field : ChangedFields(before_, after)) {
    // Compares by content, so `allowed` must spell names as ChangedFields does, for example
    // "OTPChecked" or "SessionID".
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* name) { return field == name; }))
      problems.push_back(field + " changed, which this call may not change: " + DescribeChanges(before_, after));
  }
}

void OperationCase::ExpectErrorMsg(std::vector<std::string>& problems, const SessionState& after,
                                   const std::vector<std::string>& allowed) const {
  const std::string& text = after[Field::kErrorMsg];
  if (std::find(allowed.begin(), allowed.end(), text) != allowed.end()) return;
  std::string list;
  for (const std::string& a : allowed) list += (list.empty() ? "\"" : ", \"") + a + "\"";
  problems.push_back("ErrorMsg is \"" + text + "\", expected one of " + list);
}

std::vector<std::string> OperationCase::FailureTexts(std::initializer_list<const char*> exceptionWords,
                                                     std::initializer_list<const char*> exchangeWords) const {
  // For the word "Login" in both lists this gives "errCode:999", "errCode:999;errMsg:Login
  // Exception" and "errCode:999;errMsg:Login No Result Data".
  std::vector<std::string> texts{"errCode:999"};
  for (const char* word : exceptionWords) texts.push_back(ExceptionText(word));
  for (const char* word : exchangeWords) texts.push_back(MessageText(word, "No Result Data"));
  return texts;
}

void OperationCase::CheckUnderLastingFailure(const CallOutcome& outcome, std::vector<std::string>& problems) {
  // A non-null text decides alone, and `result` is then not looked at.
  const bool failed = outcome.text != nullptr ? *outcome.text == '\0' : outcome.result == -1;
  if (!failed) return;
  // Copied, not bound to a reference: After() returns a temporary, and its element would dangle
  // after this statement.
  const std::string text = After()[Field::kErrorMsg];
  const std::string& earlier = before_[Field::kErrorMsg];
  if (text.rfind("errCode:", 0) != 0) {
    problems.push_back("failed with the error text \"" + text + "\"");
  } else if (text == earlier && text != "errCode:999") {
    // The short text is exempt because it reads the same whichever call wrote it, so equality does
    // not prove it is old.
    problems.push_back("failed and left the error text from before the call, \"" + text + "\"");
  }
}

void OperationCase::UnexpectedResult(std::vector<std::string>& problems, int result, bool injected,
                                     const SessionState& after) const {
  problems.push_back("returned " + std::to_string(result) +
                     (injected ? " after a failed allocation" : " although no allocation failed") + ", ErrorMsg \"" +
                     after[Field::kErrorMsg] + "\", " + DescribeChanges(before_, after));
}

void OperationCase::CheckErrorMsgOnly(std::vector<std::string>& problems, int result, bool injected, int success,
                                      const std::vector<std::string>& failureTexts) const {
  const SessionState after = After();
  if (result == success) {
    // Success must also have emptied an earlier error text.
    ExpectErrorMsg(problems, after, {""});
  } else if (result == -1 && injected) {
    ExpectErrorMsg(problems, after, failureTexts);
  } else {
    UnexpectedResult(problems, result, injected, after);
  }
  // Runs after every branch, so a wrong result and a wrongly changed field are both reported.
  ExpectOnlyChanged(problems, after, {"ErrorMsg"});
}

void OperationCase::DropSessionTexts(std::vector<LiveBlock>& live) const {
  if (handle_ == nullptr) return;
  // A miss is normal: a short string can live inside the session object, and such an address is no
  // heap block of its own.
  for (const void* buffer : TextBuffers(handle_)) DropBlock(live, buffer);
}

bool DropBlock(std::vector<LiveBlock>& live, const void* address) {
  const auto it = std::find_if(live.begin(), live.end(), [&](const LiveBlock& b) { return b.address == address; });
  if (it == live.end()) return false;
  live.erase(it);
  return true;
}

void RunSweepAndExpectNoProblem(const std::string& operation, SweepCase& sweepCase, SweepLimits limits) {
  const SweepReport report = Sweep(sweepCase, limits);
  const std::string summary = Summary(operation, report);
  std::cout << "[ SWEEP    ] " << summary << std::endl;
  testing::Test::RecordProperty("library_allocation_points", std::to_string(report.libraryPoints));
  testing::Test::RecordProperty("foreign_allocation_points", std::to_string(report.foreignTotal));
  testing::Test::RecordProperty("foreign_points_failed", std::to_string(report.foreignInjected));
  EXPECT_TRUE(report.complete) << summary;
  for (const std::string& problem : report.problems) ADD_FAILURE() << operation << ", " << problem;
  // The report may count more problems than it keeps: with 12 counted and 10 kept, this adds "2
  // more problem(s)". The comparison also keeps the unsigned subtraction from wrapping.
  if (report.problemCount > report.problems.size())
    ADD_FAILURE() << operation << ": " << report.problemCount - report.problems.size() << " more problem(s)";
}

}  // namespace brisolt::oom
