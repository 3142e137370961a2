// Identify numbers of the query service: each one is issued for one customer and one Corvane
// operation, expires after a while and is redeemed once by the Corvane page, which checks that
// the page parameters are exactly those issued with it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sandbox {

inline constexpr const char* kBusinessNo = "53160947";
inline constexpr const char* kApiVersion = "1.0";
inline constexpr const char* kHashKeyNo = "1";

struct IdentifyGrant {
  std::string identifyNo;
  std::string verifyNo;
  std::string memberNo;
  std::string raFunc;
  std::string returnParams;
};

// The parameters the Corvane page was called with.
struct PageParameters {
  std::string businessNo, apiVersion, verifyNo, hashKeyNo, returnParams, memberNo, raFunc,
      identifyNo;
};

class IdentifyDesk {
 public:
  explicit IdentifyDesk(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  IdentifyGrant Issue(const std::string& memberNo, const std::string& raFunc);

  // The grant when the parameters match a live, unused identify number (which is then used up);
  // otherwise nullopt and `reason` says why.
  std::optional<IdentifyGrant> Redeem(const PageParameters& page, std::string& reason);

 private:
  struct Entry {
    IdentifyGrant grant;
    std::chrono::steady_clock::time_point expires;
  };
  std::chrono::seconds lifetime_;
  std::mutex mutex_;
  std::map<std::string, Entry> grants_;
};

}  // namespace sandbox
