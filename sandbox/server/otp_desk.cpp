/*
 * Holds at most one pending code per customer in a map shared by Send and Check under one mutex.
 * Send draws a code, appends it to the outbox and only then stores it, so a code that could not be
 * delivered is not accepted. Check removes the entry on success, on expiry and on the last
 * permitted wrong try.
 */
#include "otp_desk.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <openssl/rand.h>

#include "crypto_text.h"
#include "file_text.h"
#include "request_log.h"

namespace sandbox {
namespace {

// Six decimal digits, uniform: 32-bit draws above the largest multiple of 10^6 are rejected.
std::string SixDigits() {
  constexpr std::uint32_t kRange = 1000000;
  // 4294967295 % 1000000 is 967295, so the limit is 4294000000: exactly 4294 full ranges, which
  // gives each remainder the same chance.
  constexpr std::uint32_t kLimit = 0xFFFFFFFFu - (0xFFFFFFFFu % kRange);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint32_t draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) break;
    if (draw < kLimit) {
      char text[8];
      // The padding keeps leading zeros: a draw of 1000042 gives "000042".
      std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(draw % kRange));
      return text;
    }
  }
  // Reached when the random source fails or 64 draws are all rejected; Send reads the empty text
  // as failure.
  return {};
}

std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

bool OtpDesk::Send(const std::string& customerId, const std::string& channel,
                   const std::string& contact) {
  std::string code = SixDigits();
  if (code.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  {
    // One line per delivery; the demo reads the newest line of its customer.
    std::string line = LocalTimestamp() + " customer=" + customerId + " channel=" + channel +
                       " to=" + contact + " code=" + code + "\n";
    int fd = OpenForAppend(outboxPath_);
    if (fd < 0) return false;
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // A short write or a failed close leaves the customer's earlier code, if there is one, in
    // force.
    if (::close(fd) != 0 || !written) return false;
  }
  // Overwriting the entry also sets the count of wrong tries back to zero.
  pending_[customerId] = PendingCode{code, std::chrono::steady_clock::now() + lifetime_, 0};
  std::string delivered = "OTP for " + customerId + " delivered by " + channel + " to " + contact + ": ";
  std::string rest = " (valid " + std::to_string(lifetime_.count()) + " s, also in " + outboxPath_ + ")";
  LogNote(delivered + code + rest, delivered + "******" + rest);
  return true;
}

OtpCheck OtpDesk::Check(const std::string& customerId, const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pending_.find(customerId);
  if (it == pending_.end()) return OtpCheck::NoLiveCode;
  if (it->second.expires < std::chrono::steady_clock::now()) {
    pending_.erase(it);
    return OtpCheck::NoLiveCode;
  }
  if (ConstantTimeEquals(code, it->second.code)) {
    pending_.erase(it);  // used once
    return OtpCheck::Accepted;
  }
  // Wrong tries one to four answer Wrong; the fifth drops the code, and a sixth finds NoLiveCode.
  if (++it->second.wrongTries >= kMaxTries) {
    pending_.erase(it);
    return OtpCheck::TooManyTries;
  }
  return OtpCheck::Wrong;
}

}  // namespace sandbox
