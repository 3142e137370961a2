/*
 * Keeps sessions in a map keyed by token, under one mutex; expired ones are skipped by the checks
 * and removed when the next session opens.
 */
#include "session_desk.h"

#include "crypto_text.h"

namespace sandbox {

std::string SessionDesk::Open(const std::string& customerId) {
  std::string token = RandomHex(16);
  std::lock_guard<std::mutex> lock(mutex_);
  // The steady clock keeps lifetimes unaffected by changes of the system time.
  auto now = std::chrono::steady_clock::now();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = it->second.expires < now ? sessions_.erase(it) : std::next(it);
  }
  sessions_[token] = Session{customerId, now + lifetime_};
  return token;
}

bool SessionDesk::IsLive(const std::string& customerId, const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(token);
  // A session is still live at the very instant it expires, as in Open and Live.
  return it != sessions_.end() && it->second.customerId == customerId &&
         it->second.expires >= std::chrono::steady_clock::now();
}

std::vector<SessionDesk::LiveSession> SessionDesk::Live() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  std::vector<LiveSession> live;
  for (const auto& [token, session] : sessions_) {
    if (session.expires < now) continue;
    // Whole seconds, rounded down: a session with 0.9 s left is listed with 0.
    live.push_back(LiveSession{session.customerId, token.substr(0, 6) + "...",
                               std::chrono::duration_cast<std::chrono::seconds>(session.expires - now).count()});
  }
  return live;
}

}  // namespace sandbox
