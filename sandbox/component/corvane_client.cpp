/*
 * Turns an answer of the shared HTTPS client into a PageExchange, handing the body on only for
 * status 200 and a problem text otherwise.
 */
#include "corvane_client.h"

#include "https_client.h"

namespace tessaron {

PageExchange PostToCorvanePage(const std::string& address, const std::string& jsonBody,
                               const std::string& caFile) {
  sandbox_https::Request request;
  request.address = address;
  request.jsonBody = jsonBody;
  request.caFile = caFile;
  const sandbox_https::Answer answer = sandbox_https::Send(request);
  PageExchange exchange;
  // Tested before the status, which says nothing about the page when no answer was read.
  if (!answer.reached) {
    exchange.problem = "the Corvane page was not reached: " + answer.problem;
  } else if (answer.status != 200) {
    exchange.problem = "the Corvane page answered with status " + std::to_string(answer.status);
  } else {
    exchange.answered = true;
    exchange.body = answer.body;
  }
  return exchange;
}

}  // namespace tessaron
