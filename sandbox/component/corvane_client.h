// One HTTPS POST to the web certification authority's Corvane page (or to the sandbox's fault
// desk) through the sandbox's HTTPS client (common/https_client.h), with full verification of
// the page's certificate (against the system's trust store, or the CA file of the component's
// configuration where the platform allows one).
#pragma once

#include <string>

namespace tessaron {

struct PageExchange {
  bool answered = false;  // a status 200 answer was read
  std::string body;
  std::string problem;    // why not, when not
};

PageExchange PostToCorvanePage(const std::string& address, const std::string& jsonBody,
                               const std::string& caFile);

}  // namespace tessaron
