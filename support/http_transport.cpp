/*
 * Splits a url into scheme, host and path, derives the port, posts the body through the platform's
 * exchange and trims the answer in place.
 */
#include "support/http_transport.h"

#include "brisolt_settings.h"
#include "platform/https_exchange.h"
#include "platform/mb_text.h"

namespace brisolt {

namespace {

// In place: the answer may carry a secret (the session identifier), and a trimmed copy would
// leave the untrimmed one behind unwiped.
void TrimHttpWhiteSpace(std::string& text) {
  size_t end = text.size();
  while (end > 0 && platform::IsSpaceByte(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && platform::IsSpaceByte(text[begin])) ++begin;
  // The tail goes first, because erasing the front would shift the position `end` refers to. With
  // white space only, both positions are 0 and the text becomes empty.
  text.resize(end);
  text.erase(0, begin);
}

// The port named in the host, or the scheme's default.
unsigned PortOf(const std::string& host, bool secure, std::string& hostName) {
  // The search starts at 1, so a leading colon counts as part of the host name.
  const size_t colon = host.find(':', 1);
  if (colon == std::string::npos) {
    hostName = host;
    return secure ? 443 : 80;
  }
  hostName = host.substr(0, colon);
  unsigned long port = 0;
  // Stops at the first character that is no digit, or once the value passes 65535, so it cannot
  // overflow. "host:8443" gives 8443; "host:70000" and "host:" give 0.
  for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9' && port <= 65535; ++i) {
    port = port * 10 + static_cast<unsigned long>(host[i] - '0');
  }
  return port <= 65535 ? static_cast<unsigned>(port) : 0;
}

}  // namespace

SplitUrlResult SplitUrl(const std::string& url) {
  const size_t separator = platform::FindMb(url, "://");
  if (separator == std::string::npos) throw UrlError();
  SplitUrlResult result;
  result.scheme = platform::TrimMb(url.substr(0, separator));
  const size_t restStart = separator + 3;
  const size_t slash = url.find('/', restStart);
  if (slash == std::string::npos) {
    result.host = url.substr(restStart);
    result.path = "/";
  } else {
    result.host = url.substr(restStart, slash - restStart);
    result.path = url.substr(slash);
  }
  return result;
}

std::string HttpTransport::Post(const std::string& url, std::string_view body) {
  const SplitUrlResult parts = SplitUrl(url);
  platform::ExchangeTarget target;
  target.secure = parts.scheme.find("https") != std::string::npos;
  // Needs `secure` set already, as it decides the default port, and fills in the host without its
  // port.
  target.port = PortOf(parts.host, target.secure, target.host);
  target.path = parts.path;
  target.user = settings::kTransportUser;
  target.password = settings::kTransportPassword;
  std::string answer = platform::PostExchange(target, body);
  TrimHttpWhiteSpace(answer);
  return answer;
}

}  // namespace brisolt
