// The mobile-ID verification page (GET /Password/VerifyMID.aspx?IDNO=...&HashKey=...&Source=...).
// HashKey is the local date (eight digits) followed by SHA-256 of IDNO, the agreed infix and that
// date. The page accepts today's date, and yesterday's for an address built just before
// midnight; it answers 200 with "accepted" or 403 with the reason, in the page and in the header
// X-Sandbox-Verification.
#pragma once

#include <map>
#include <string>

#include "brokerage.h"

namespace sandbox {

struct VerificationResult {
  bool accepted = false;
  std::string reason;
};

VerificationResult VerifyMidAddress(const Brokerage& brokerage,
                                    const std::multimap<std::string, std::string>& query);

}  // namespace sandbox
