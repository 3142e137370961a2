/*
 * Sends each log line to standard output and to a bounded in-memory queue, both inside Write and
 * under one mutex, so the two keep the same order. Requests and answers pass through Redacted
 * before they are turned into text; notes go out as the caller worded them. Readers poll LogSince
 * with the last sequence number they have seen.
 */
#include "request_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

namespace sandbox {
namespace {

// A function-local static is built on first use, so logging works whatever the order in which
// other static objects are set up.
std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string Clock() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::deque<LogEntry>& Kept() {
  static std::deque<LogEntry> kept;
  return kept;
}
// Guarded by LogMutex, like the queue. Numbers start at 1, so 0 asks LogSince for everything kept.
long long lastSeq = 0;

// The console gets line, while the queue gets text; the two may differ, as when a code is masked
// for the dashboard.
void Write(const std::string& line, const char* arrow, const std::string& what,
           const std::string& text) {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::string clock = Clock();
  std::fprintf(stdout, "%s  %s\n", clock.c_str(), line.c_str());
  std::fflush(stdout);
  Kept().push_back(LogEntry{++lastSeq, clock, arrow, what, text});
  if (Kept().size() > kLogKept) Kept().pop_front();
}

// Keys are compared exactly, including the spelling "VaildCode"; a member under another spelling
// would be logged in full.
bool IsHidden(const std::string& key) { return key == "Password" || key == "VaildCode"; }
bool IsToken(const std::string& key) { return key == "Token" || key == "SessionID"; }

}  // namespace

// Works through nested arrays and objects by recursion and leaves the argument untouched, so the
// caller can still send the real answer.
nlohmann::ordered_json Redacted(const nlohmann::ordered_json& value) {
  if (value.is_array()) {
    nlohmann::ordered_json copy = nlohmann::ordered_json::array();
    for (const auto& element : value) copy.push_back(Redacted(element));
    return copy;
  }
  if (!value.is_object()) return value;
  nlohmann::ordered_json copy = nlohmann::ordered_json::object();
  for (const auto& [key, member] : value.items()) {
    if (IsHidden(key) && member.is_string()) {
      copy[key] = "(hidden)";
    } else if (IsToken(key) && member.is_string()) {
      std::string token = member.get<std::string>();
      // "abcdef1234" is logged as "abcdef...".
      copy[key] = token.size() > 6 ? token.substr(0, 6) + "..." : token;
    } else {
      copy[key] = Redacted(member);
    }
  }
  return copy;
}

void LogReceived(const std::string& what, const nlohmann::ordered_json& fields) {
  std::string text = Redacted(fields).dump();
  Write("<- " + what + "  " + text, "<-", what, text);
}

void LogAnswered(const std::string& what, const nlohmann::ordered_json& answer) {
  std::string text = Redacted(answer).dump();
  Write("-> " + what + "  " + text, "->", what, text);
}

void LogNote(const std::string& text) { Write("   " + text, "", "", text); }

void LogNote(const std::string& text, const std::string& dashboardText) {
  Write("   " + text, "", "", dashboardText);
}

// Returns copies, so the caller can use them after the lock is released. After 1200 lines the
// queue holds 201 to 1200: LogSince(1198) gives the last two, and LogSince(50) starts at 201.
std::vector<LogEntry> LogSince(long long after) {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::vector<LogEntry> entries;
  for (const auto& entry : Kept()) {
    if (entry.seq > after) entries.push_back(entry);
  }
  return entries;
}

}  // namespace sandbox
