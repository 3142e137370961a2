/*
 * Sends one HTTPS request through WinINet and gathers the status, one chosen response header and
 * the body into an Answer. Send splits the address, then opens session, connection and exchange in
 * that order, since each handle is made from the one before, and the wrappers close them in
 * reverse on every return. A failure comes back as a fresh Answer with nothing but its problem
 * text filled in, and reached turns true only once the read loop has ended.
 */
#include "https_client.h"

#include <windows.h>
#include <wininet.h>

#include "internet_handle_win32.h"

namespace sandbox_https {
namespace {

using sandbox_win32::InternetHandle;

Answer Failed(std::string problem) {
  Answer answer;
  answer.problem = std::move(problem);
  return answer;
}

// Call this straight after the failing call, before another one replaces the thread's last error.
// In a return statement it runs before the local handles are closed, so closing them cannot change
// the code.
Answer SystemFailure(const char* what) {
  return Failed(std::string(what) + " failed, code " + std::to_string(GetLastError()));
}

}  // namespace

Answer Send(const Request& request) {
  char host[256] = {0};
  char path[4096] = {0};
  char extra[4096] = {0};
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra;
  if (!InternetCrackUrlA(request.address.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS)
    return Failed("not an https address: " + request.address);
  const std::string object = std::string(path) + extra;

  InternetHandle session(InternetOpenA("brisolt-sandbox-client", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session.get()) return SystemFailure("InternetOpenA");
  InternetHandle connection(InternetConnectA(session.get(), host, parts.nPort, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection.get()) return SystemFailure("InternetConnectA");
  // HTTP/1.0, as the library asks: a kept-alive connection grows a Wine process request by request.
  // No cookies, as libcurl keeps none unless asked: under Wine, WinINet's cookie handling kept
  // some 400 bytes for every address it had seen, and each Corvane page address is new.
  InternetHandle exchange(HttpOpenRequestA(connection.get(), request.method.c_str(), object.c_str(),
                                           "HTTP/1.0", nullptr, nullptr,
                                           INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD |
                                               INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                                               INTERNET_FLAG_NO_COOKIES,
                                           0));
  if (!exchange.get()) return SystemFailure("HttpOpenRequestA");
  std::string headers = request.method == "POST" ? "Content-Type: application/json\r\n" : "";
  // Each entry gets its line end here, so the caller's lines must come without one.
  for (const std::string& line : request.headers) headers += line + "\r\n";
  const bool post = request.method == "POST";
  if (!HttpSendRequestA(exchange.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                        post ? const_cast<char*>(request.jsonBody.data()) : nullptr,
                        post ? static_cast<DWORD>(request.jsonBody.size()) : 0))
    return SystemFailure("HttpSendRequestA");

  Answer answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  HttpQueryInfoA(exchange.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
  answer.status = static_cast<long>(status);
  // The buffer carries the header's name in and its value out. A name of at most 511 characters
  // leaves room for the terminating zero, and on success valueSize is the value's length without
  // that zero.
  if (!request.keptHeader.empty() && request.keptHeader.size() < 512) {
    char value[512] = {0};
    request.keptHeader.copy(value, request.keptHeader.size());
    DWORD valueSize = sizeof value;
    if (HttpQueryInfoA(exchange.get(), HTTP_QUERY_CUSTOM, value, &valueSize, nullptr))
      answer.keptHeader.assign(value, valueSize);
  }
  char buffer[4096];
  DWORD read = 0;
  while (InternetReadFile(exchange.get(), buffer, sizeof buffer, &read) && read > 0) {
    // Tested before appending, so the body never grows past maxBody: with a limit of 10000 and
    // full reads, 4096 and 8192 pass and the third read, making 12288, is refused.
    if (answer.body.size() + read > request.maxBody) return Failed("the answer is too long");
    answer.body.append(buffer, read);
  }
  answer.reached = true;
  return answer;
}

}  // namespace sandbox_https
