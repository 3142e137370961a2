// What the sweeps of the session operations share: a fresh initialised library copy with the
// component double, sessions brought to a known state with real calls, and the checks of what a
// call may leave behind.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "allocation_sweep.h"
#include "library_instance.h"
#include "session_state.h"
#include "test_gateway.h"

namespace brisolt::oom {

// The three forms of an operation's error text.
std::string ExceptionText(const std::string& word);
std::string MessageText(const std::string& word, const std::string& message);

// "\xA4\xFD\xA4\x70\xA9\xFA": three Chinese characters in code page 950, the library's texts.
extern const char* const kBig5Name;
// The same three characters in UTF-8, as the component double is given its replies.
extern const char* const kUtf8Name;

class OperationCase : public SweepCase {
 public:
  OperationCase();

 protected:
  static constexpr const char* kSource = "OOM sweep host";

  brisolt_test::LibraryInstance& library() { return *library_; }
  const brisolt_test::BrisoltApi& api() const { return library_->api(); }
  const brisolt_test::ComponentDouble& component() const { return library_->component(); }
  test::TestGateway& gateway() { return test::TestGateway::Get(); }

  // Replaces the library copy by a fresh one, not initialised; the hooks learn its modules.
  void UseFreshLibrary();

  // A new session with a customer ID of its own.
  BrisoltHandle NewSession();
  // Real calls with scripted answers, made with nothing armed.
  void LogIn(BrisoltHandle handle);
  void ConfirmOtp(BrisoltHandle handle);
  // Leaves a known non-empty text in ErrorMsg without any request.
  void SetErrorMarker(BrisoltHandle handle);

  // The session the call works on, read as it is before the call.
  void NoteBefore(BrisoltHandle handle);
  SessionState After() const { return ReadSession(api(), handle_); }

  // Adds a problem for each changed field that is not in `allowed`.
  void ExpectOnlyChanged(std::vector<std::string>& problems, const SessionState& after,
                         std::initializer_list<const char*> allowed) const;
  // Adds a problem unless ErrorMsg is one of `allowed`.
  void ExpectErrorMsg(std::vector<std::string>& problems, const SessionState& after,
                      const std::vector<std::string>& allowed) const;
  // The texts a failed call of `word` may leave when memory ran out: its "Exception", "No
  // Result Data" for a gateway exchange whose transport failed, and the short "errCode:999" when
  // composing the new one failed.
  std::vector<std::string> FailureTexts(std::initializer_list<const char*> exceptionWords,
                                        std::initializer_list<const char*> exchangeWords) const;

  // For an outcome that is neither the call's success nor its failure after a failed allocation.
  void UnexpectedResult(std::vector<std::string>& problems, int result, bool injected, const SessionState& after) const;

  // The whole check of a call that may change nothing but ErrorMsg: empty after the call's
  // `success` result, one of `failureTexts` after -1 from a failed allocation.
  void CheckErrorMsgOnly(std::vector<std::string>& problems, int result, bool injected, int success,
                         const std::vector<std::string>& failureTexts) const;

  // A session operation that fails while memory stays exhausted still says so in the session's
  // error text: a text of the error form that this call wrote (the short "errCode:999" when no
  // longer one could be composed), never an empty text or the one from before the call. A call
  // that returns a text (GetMIDwebURL) fails with the empty text; the others with -1.
  void CheckUnderLastingFailure(const CallOutcome& outcome, std::vector<std::string>& problems) override;

  // Drops the session's own text buffers from `live`.
  void DropSessionTexts(std::vector<LiveBlock>& live) const;

  BrisoltHandle handle_ = nullptr;
  SessionState before_;

 private:
  std::unique_ptr<brisolt_test::LibraryInstance> library_;
  unsigned sessions_ = 0;
};

// Removes the block at `address` from `live`; gives whether it was there.
bool DropBlock(std::vector<LiveBlock>& live, const void* address);

// Runs the sweep of `sweepCase`, logs its summary and fails the current test for each problem.
void RunSweepAndExpectNoProblem(const std::string& operation, SweepCase& sweepCase,
                                SweepLimits limits = LimitsFromEnvironment());

}  // namespace brisolt::oom
