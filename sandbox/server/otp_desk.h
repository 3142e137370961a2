// One-time passwords: a random six-digit code per customer, "delivered" by writing it to the
// outbox file and the console (standing in for the phone or the mailbox). A code expires after
// its lifetime, is used once, and dies after a few wrong tries; sending again replaces it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace sandbox {

enum class OtpCheck { Accepted, Wrong, NoLiveCode, TooManyTries };

class OtpDesk {
 public:
  OtpDesk(std::string outboxPath, std::chrono::seconds lifetime)
      : outboxPath_(std::move(outboxPath)), lifetime_(lifetime) {}

  // Makes a new code for the customer and delivers it. Returns false when the outbox cannot be
  // written (the code is then not kept).
  bool Send(const std::string& customerId, const std::string& channel, const std::string& contact);
  OtpCheck Check(const std::string& customerId, const std::string& code);

  static constexpr int kMaxTries = 5;

 private:
  struct PendingCode {
    std::string code;
    std::chrono::steady_clock::time_point expires;
    int wrongTries = 0;
  };
  std::string outboxPath_;
  std::chrono::seconds lifetime_;
  std::mutex mutex_;
  std::map<std::string, PendingCode> pending_;
};

}  // namespace sandbox
