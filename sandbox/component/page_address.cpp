/*
 * Turns a page address into its query values by plain cutting at '?', '&' and '=', with no
 * percent-decoding.
 */
#include "page_address.h"

namespace tessaron {

std::optional<PageAddress> PageAddress::Parse(const std::string& address, std::string& problem) {
  if (address.compare(0, 8, "https://") != 0) {
    problem = "the Corvane page address must start with https://";
    return std::nullopt;
  }
  std::size_t question = address.find('?');
  if (question == std::string::npos) {
    problem = "the Corvane page address has no query";
    return std::nullopt;
  }
  PageAddress page;
  page.address = address;
  std::string query = address.substr(question + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    std::size_t equals = pair.find('=');
    // The first '=' divides the pair, so "a=b=c" stores "b=c" under "a"; a piece without '=' is
    // skipped, and a repeated name keeps its last value.
    if (equals != std::string::npos) page.query[pair.substr(0, equals)] = pair.substr(equals + 1);
    start = end + 1;
  }
  return page;
}

}  // namespace tessaron
