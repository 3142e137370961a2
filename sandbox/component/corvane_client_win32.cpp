/*
 * Posts JSON to the Corvane page through WinINet and accepts nothing but a status 200 answer. The
 * address is split first, then session, connection and request are opened in turn, each from the
 * handle before it, and the wrappers close them in reverse on every return. The status is checked
 * before the body is read, and each failure returns a new PageExchange, so no partial body reaches
 * the caller.
 */
#include "corvane_client.h"

#include <windows.h>
#include <wininet.h>

#include "internet_handle_win32.h"

namespace tessaron {
namespace {

using sandbox_win32::InternetHandle;

constexpr std::size_t kMaxAnswer = 1 << 20;

PageExchange Failed(std::string problem) {
  PageExchange exchange;
  exchange.problem = std::move(problem);
  return exchange;
}

// Must directly follow the failing call, as a later call may replace the thread's last error.
PageExchange SystemFailure(const char* what) {
  return Failed(std::string(what) + " failed, code " + std::to_string(GetLastError()));
}

}  // namespace

// The CA file is not used here: WinINet verifies against the system's trusted roots only.
PageExchange PostToCorvanePage(const std::string& address, const std::string& jsonBody,
                               const std::string& /*caFile*/) {
  char host[256] = {0};
  char path[4096] = {0};
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  char extra[4096] = {0};
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra;
  // Fails as well when a part is longer than its buffer. The scheme check keeps a plain http
  // address from being used, since the request below is always opened as a secure one.
  if (!InternetCrackUrlA(address.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS)
    return Failed("the Corvane page address is not an https address");
  // WinINet splits off the query: "/p?x=1" arrives as "/p" and "?x=1" and is sent joined again.
  std::string object = std::string(path) + extra;

  InternetHandle session(InternetOpenA("Tessaron-dev", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session.get()) return SystemFailure("InternetOpenA");
  InternetHandle connection(InternetConnectA(session.get(), host, parts.nPort, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection.get()) return SystemFailure("InternetConnectA");
  // WinINet reads this list up to the null pointer, so that must stay last.
  const char* accept[] = {"application/json", nullptr};
  // With automatic redirects off, a 302 is seen below as a status other than 200, and the JSON is
  // not sent on to another address.
  InternetHandle request(HttpOpenRequestA(connection.get(), "POST", object.c_str(), "HTTP/1.0", nullptr,
                                          accept,
                                          INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD |
                                              INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT,
                                          0));
  if (!request.get()) return SystemFailure("HttpOpenRequestA");
  const char header[] = "Content-Type: application/json";
  // The length leaves out the terminating zero: the array has 31 bytes, the header 30.
  if (!HttpSendRequestA(request.get(), header, sizeof header - 1, const_cast<char*>(jsonBody.data()),
                        static_cast<DWORD>(jsonBody.size())))
    return SystemFailure("the Corvane page was not reached: HttpSendRequestA");
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  // The number flag makes WinINet store a DWORD instead of text. If the query itself fails, status
  // is still 0 and the message says so.
  if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &statusSize, nullptr) ||
      status != 200)
    return Failed("the Corvane page answered with status " + std::to_string(status));
  PageExchange exchange;
  char buffer[4096];
  DWORD read = 0;
  // A successful read of zero bytes marks the end of the answer.
  while (InternetReadFile(request.get(), buffer, sizeof buffer, &read) && read > 0) {
    // Checked before appending, so the body never exceeds 1048576 bytes.
    if (exchange.body.size() + read > kMaxAnswer) return Failed("the Corvane page's answer is too long");
    exchange.body.append(buffer, read);
  }
  exchange.answered = true;
  return exchange;
}

}  // namespace tessaron
