/*
 * Makes the same two HTTPS exchanges through WinINet: a page visit that reads the status and one
 * response header, and a JSON POST that reads the status and a bounded body. Handles are opened in
 * a chain, each from the one before, and a null handle is passed down the chain so that one test
 * at the end catches a failure at any step. On failure, problem carries the Windows error code and
 * reached stays false.
 */
#include "page_fetch.h"

#include <windows.h>
#include <wininet.h>

#include "internet_handle_win32.h"

namespace demo {

using sandbox_win32::InternetHandle;

PageVisit VisitPage(const std::string& address) {
  PageVisit visit;
  InternetHandle session(InternetOpenA("brisolt-demo", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  // The secure flag asks for TLS, and the two cache flags make the visit fetch the page from the
  // server and leave no copy in the cache, so the verdict belongs to this visit.
  InternetHandle page(session.get()
                          ? InternetOpenUrlA(session.get(), address.c_str(), nullptr, 0,
                                             INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD |
                                                 INTERNET_FLAG_NO_CACHE_WRITE,
                                             0)
                          : nullptr);
  if (!page.get()) {
    visit.problem = "the page was not reached, code " + std::to_string(GetLastError());
    return visit;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  HttpQueryInfoA(page.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
  visit.status = static_cast<long>(status);
  // For a custom query the buffer works both ways: it holds the header's name going in and its
  // value coming out. On success verdictSize is the value's length without the NUL; if the header
  // is absent the call fails and the verdict stays empty.
  char verdict[512] = "X-Sandbox-Verification";
  DWORD verdictSize = sizeof verdict;
  if (HttpQueryInfoA(page.get(), HTTP_QUERY_CUSTOM, verdict, &verdictSize, nullptr))
    visit.verdict.assign(verdict, verdictSize);
  visit.reached = true;
  return visit;
}

ControlAnswer PostToControl(const std::string& address, const std::string& token,
                            const std::string& jsonBody) {
  ControlAnswer answer;
  char host[256] = {0};
  char path[2048] = {0};
  URL_COMPONENTSA parts{};
  // WinINet checks the structure size before using the rest. Giving buffers with their lengths
  // makes it copy the host and path out as terminated strings, and an address whose parts do not
  // fit makes the call fail.
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  // The scheme is tested before a session is opened, so the token is not sent to a plain http
  // address.
  if (!InternetCrackUrlA(address.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    answer.problem = "the control address is not an https address";
    return answer;
  }
  InternetHandle session(InternetOpenA("brisolt-demo", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  InternetHandle connection(session.get() ? InternetConnectA(session.get(), host, parts.nPort, nullptr,
                                                             nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                          : nullptr);
  InternetHandle request(connection.get()
                             ? HttpOpenRequestA(connection.get(), "POST", path, "HTTP/1.0", nullptr, nullptr,
                                                INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD |
                                                    INTERNET_FLAG_NO_CACHE_WRITE,
                                                0)
                             : nullptr);
  std::string headers = "Content-Type: application/json\r\nX-Sandbox-Token: " + token + "\r\n";
  if (!request.get() ||
      !HttpSendRequestA(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                        const_cast<char*>(jsonBody.data()), static_cast<DWORD>(jsonBody.size()))) {
    answer.problem = "the control interface was not reached, code " + std::to_string(GetLastError());
    return answer;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
  answer.status = static_cast<long>(status);
  char buffer[4096];
  DWORD read = 0;
  // A successful read of zero bytes marks the end of the body. The size is tested before each
  // append, so the body can pass 65536 by less than one buffer: at 65535 bytes a full read still
  // goes in and gives 69631.
  while (InternetReadFile(request.get(), buffer, sizeof buffer, &read) && read > 0 &&
         answer.body.size() < 65536)
    answer.body.append(buffer, read);
  answer.reached = true;
  return answer;
}

}  // namespace demo
