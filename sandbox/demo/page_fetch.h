// Opening the verification page as a browser would (one HTTPS GET with the system's trust
// store), and requests to the control interface: both through the sandbox's HTTPS client
// (common/https_client.h).
#pragma once

#include <string>

#include "https_client.h"

namespace demo {

struct PageVisit {
  bool reached = false;
  long status = 0;
  std::string verdict;  // the sandbox's X-Sandbox-Verification header
  std::string problem;
};

PageVisit VisitPage(const std::string& address);

// One POST of a JSON body to the sandbox's control interface, with its token: the answer's
// status and body, or why it was not reached.
using ControlAnswer = sandbox_https::Answer;

ControlAnswer PostToControl(const std::string& address, const std::string& token,
                            const std::string& jsonBody);

}  // namespace demo
