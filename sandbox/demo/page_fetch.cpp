/*
 * Turns page visits and control posts into requests for the shared HTTPS client; failures come
 * back in the answer's fields for the callers to check.
 */
#include "page_fetch.h"

#include "https_client.h"

namespace demo {

PageVisit VisitPage(const std::string& address) {
  sandbox_https::Request request;
  request.method = "GET";
  request.address = address;
  // Names the one response header whose value the client hands back, which becomes the verdict
  // below.
  request.keptHeader = "X-Sandbox-Verification";
  request.totalSeconds = 30;
  const sandbox_https::Answer answer = sandbox_https::Send(request);
  PageVisit visit;
  visit.reached = answer.reached;
  visit.status = answer.status;
  visit.verdict = answer.keptHeader;
  visit.problem = answer.problem;
  return visit;
}

ControlAnswer PostToControl(const std::string& address, const std::string& token,
                            const std::string& jsonBody) {
  sandbox_https::Request request;
  request.address = address;
  request.jsonBody = jsonBody;
  // The token travels as a header, apart from the JSON body, so callers build the body without it.
  request.headers = {"X-Sandbox-Token: " + token};
  request.maxBody = 65536;
  request.totalSeconds = 30;
  return sandbox_https::Send(request);
}

}  // namespace demo
