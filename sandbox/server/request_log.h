// The sandbox's readable log: what arrives and what goes back, one line each, on standard
// output. Secrets are never written: passwords and OTP codes are hidden, session tokens are
// shortened to a prefix that is enough to tell two sessions apart. The newest lines are also
// kept in memory for the dashboard, where OTP codes are masked too.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

void LogReceived(const std::string& what, const nlohmann::ordered_json& fields);
void LogAnswered(const std::string& what, const nlohmann::ordered_json& answer);
void LogNote(const std::string& text);
// A note whose dashboard copy differs from the console's (an OTP code masked).
void LogNote(const std::string& text, const std::string& dashboardText);

struct LogEntry {
  long long seq = 0;
  std::string clock;  // HH:MM:SS.mmm
  std::string arrow;  // "<-" received, "->" answered, "" a note
  std::string what;
  std::string text;
};

// The kept lines after `after` (0: all kept), oldest first; at most the newest kLogKept.
std::vector<LogEntry> LogSince(long long after);
inline constexpr std::size_t kLogKept = 1000;

// A copy of `value` with the secret members masked, for the log only.
nlohmann::ordered_json Redacted(const nlohmann::ordered_json& value);

}  // namespace sandbox
