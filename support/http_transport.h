// One HTTPS POST exchange of a JSON text with the gateway or the query service.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brisolt {

struct SplitUrlResult {
  std::string scheme;
  std::string host;  // may carry ":port"
  std::string path;  // from the first "/" after the host, query included
};

class UrlError : public std::runtime_error {
 public:
  UrlError() : std::runtime_error("URL not start with \"https://\"") {}
};

// Throws UrlError for a url without "://".
SplitUrlResult SplitUrl(const std::string& url);

class HttpTransport {
 public:
  // Posts `body` to `url` and returns the answer with white space removed at both ends. Every
  // failure of the exchange gives the empty text; only a url that cannot be split throws.
  std::string Post(const std::string& url, std::string_view body);
};

}  // namespace brisolt
