// The sandbox's readable log: what arrives and what goes back, one line each, on standard
// output. Secrets are never written: passwords and OTP codes are hidden, session tokens are
// shortened to a prefix that is enough to tell two sessions apart.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sandbox {

void LogReceived(const std::string& what, const nlohmann::ordered_json& fields);
void LogAnswered(const std::string& what, const nlohmann::ordered_json& answer);
void LogNote(const std::string& text);

// A copy of `value` with the secret members masked, for the log only.
nlohmann::ordered_json Redacted(const nlohmann::ordered_json& value);

}  // namespace sandbox
