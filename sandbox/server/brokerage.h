// Everything the sandbox's services share: the customers, the desks that hold sessions, OTP
// codes and identify numbers, the certification authority and its registry.
#pragma once

#include <chrono>
#include <string>

#include "certificate_authority.h"
#include "certificate_registry.h"
#include "customer_table.h"
#include "fault_desk.h"
#include "identify_desk.h"
#include "otp_desk.h"
#include "sandbox_options.h"
#include "session_desk.h"

namespace sandbox {

struct Brokerage {
  Brokerage(const SandboxOptions& opts, CustomerTable table, CertificateAuthority authority)
      : options(opts),
        customers(std::move(table)),
        ca(std::move(authority)),
        registry(opts.dataDirectory + "/issued.json"),
        sessions(std::chrono::seconds(opts.sessionLifetimeSeconds)),
        otp(opts.dataDirectory + "/outbox.txt", std::chrono::seconds(opts.otpLifetimeSeconds)),
        identify(std::chrono::seconds(opts.identifyLifetimeSeconds)) {}

  const SandboxOptions options;
  const CustomerTable customers;
  CertificateAuthority ca;
  CertificateRegistry registry;
  SessionDesk sessions;
  OtpDesk otp;
  IdentifyDesk identify;
  FaultDesk faults;

  const char* IssuingOrganization() const {
    return options.issueProduction ? kOrganizationProduction : kOrganizationEvaluation;
  }
};

}  // namespace sandbox
