// The files of the sandbox's data directory that a host reads: the OTP outbox, one line per
// delivered code, "<time> customer=<ID> channel=<sms|email> to=<contact> code=<digits>", and
// the one-line files of the control interface (control-address, control-token).
#pragma once

#include <optional>
#include <string>

namespace demo {

// The code of the newest line for the customer, or nullopt.
std::optional<std::string> NewestCode(const std::string& outboxPath, const std::string& customer);

// The first line of the file without blanks at its ends; empty when it cannot be read.
std::string FirstLine(const std::string& path);

}  // namespace demo
