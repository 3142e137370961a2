#include "request_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace sandbox {
namespace {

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

void Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::fprintf(stdout, "%s  %s\n", Clock().c_str(), line.c_str());
  std::fflush(stdout);
}

bool IsHidden(const std::string& key) { return key == "Password" || key == "VaildCode"; }
bool IsToken(const std::string& key) { return key == "Token" || key == "SessionID"; }

}  // namespace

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
      copy[key] = token.size() > 6 ? token.substr(0, 6) + "..." : token;
    } else {
      copy[key] = Redacted(member);
    }
  }
  return copy;
}

void LogReceived(const std::string& what, const nlohmann::ordered_json& fields) {
  Write("<- " + what + "  " + Redacted(fields).dump());
}

void LogAnswered(const std::string& what, const nlohmann::ordered_json& answer) {
  Write("-> " + what + "  " + Redacted(answer).dump());
}

void LogNote(const std::string& text) { Write("   " + text); }

}  // namespace sandbox
