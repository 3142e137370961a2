// The sandbox's OTP outbox: one line per delivered code,
// "<time> customer=<ID> channel=<sms|email> to=<contact> code=<digits>".
#pragma once

#include <optional>
#include <string>

namespace demo {

// The code of the newest line for the customer, or nullopt.
std::optional<std::string> NewestCode(const std::string& outboxPath, const std::string& customer);

}  // namespace demo
