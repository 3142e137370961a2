// Login sessions of the gateway: a random token per successful login, valid for a while, tied to
// the customer who logged in. The OTP services accept a request only with a live token of the
// same customer.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sandbox {

class SessionDesk {
 public:
  explicit SessionDesk(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  std::string Open(const std::string& customerId);
  bool IsLive(const std::string& customerId, const std::string& token);

  struct LiveSession {
    std::string customerId;
    std::string tokenPrefix;  // enough to tell two sessions apart
    long long secondsLeft = 0;
  };
  std::vector<LiveSession> Live();

 private:
  struct Session {
    std::string customerId;
    std::chrono::steady_clock::time_point expires;
  };
  std::chrono::seconds lifetime_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

}  // namespace sandbox
