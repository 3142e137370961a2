// Opening the verification page as a browser would: one HTTPS GET with the system's trust store.
#pragma once

#include <string>

namespace demo {

struct PageVisit {
  bool reached = false;
  long status = 0;
  std::string verdict;  // the sandbox's X-Sandbox-Verification header
  std::string problem;
};

PageVisit VisitPage(const std::string& address);

}  // namespace demo
