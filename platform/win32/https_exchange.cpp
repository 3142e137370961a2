// One HTTP(S) POST exchange on WinINet. The server's certificate is verified by WinINet in
// full (chain, host name, validity); nothing here relaxes that.
#include "platform/https_exchange.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstring>


namespace brisolt::platform {
namespace {

constexpr char kContentType[] = "Content-Type: application/json";
constexpr DWORD kChunkSize = 4096;

// Shorter bounds asked for by a test; never set otherwise, so WinINet's own defaults and the
// system's internet settings apply in the field.
std::atomic<bool> g_timeoutsSet{false};
std::atomic<long> g_connectMs{0};
std::atomic<long> g_idleMs{0};

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;

  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// On the session handle (inherited by what is opened from it) and again on the request, which
// is where WinINet reads the receive and send bounds of its connection.
void ApplyTestTimeouts(HINTERNET handle) {
  if (!g_timeoutsSet.load()) return;
  DWORD connect = static_cast<DWORD>(g_connectMs.load());
  DWORD idle = static_cast<DWORD>(g_idleMs.load());
  InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect));
  InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &idle, sizeof(idle));
  InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &idle, sizeof(idle));
}

bool Send(HINTERNET request, const std::string& body) {
  return HttpSendRequestA(request, kContentType, static_cast<DWORD>(std::strlen(kContentType)),
                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size())) != FALSE;
}

std::string Exchange(const ExchangeTarget& target, const std::string& body) {
  if (target.port == 0 || target.port > 65535) return std::string();
  InternetHandle session(InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return std::string();
  ApplyTestTimeouts(session.get());

  // The target's credentials answer a server's challenge. They go over TLS only: on the plain
  // path they would travel in the clear.
  InternetHandle connection(InternetConnectA(
      session.get(), target.host.c_str(), static_cast<INTERNET_PORT>(target.port),
      target.secure ? target.user.c_str() : nullptr,
      target.secure ? target.password.c_str() : nullptr, INTERNET_SERVICE_HTTP,
      target.secure ? INTERNET_FLAG_EXISTING_CONNECT : 0, 0));
  if (!connection) return std::string();

  const DWORD requestFlags =
      target.secure ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE |
                          INTERNET_FLAG_NO_AUTO_REDIRECT
                    : INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  const char* acceptTypes[] = {"*/*", nullptr};
  InternetHandle request(HttpOpenRequestA(connection.get(), "POST", target.path.c_str(), "HTTP/1.0",
                                          "", acceptTypes, requestFlags, 0));
  if (!request) return std::string();
  ApplyTestTimeouts(request.get());

  if (!Send(request.get(), body)) {
    // A connection that WinINet could not make once is tried once more on the secure path,
    // after re-asserting the connected state. Any other failure, a certificate failure
    // above all, is final.
    if (!target.secure || GetLastError() != ERROR_INTERNET_CANNOT_CONNECT) return std::string();
    DWORD state = 0;
    DWORD size = sizeof(state);
    if (InternetQueryOptionA(request.get(), INTERNET_OPTION_CONNECTED_STATE, &state, &size)) {
      InternetSetOptionA(request.get(), INTERNET_OPTION_CONNECTED_STATE, &state, sizeof(state));
    }
    if (!Send(request.get(), body)) return std::string();
  }

  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &statusSize, nullptr) ||
      status != 200) {
    return std::string();
  }

  std::string answer;
  char chunk[kChunkSize];
  DWORD read = 0;
  while (InternetReadFile(request.get(), chunk, kChunkSize, &read) && read > 0) {
    // Each chunk counts as text: up to its first NUL byte.
    const void* nul = std::memchr(chunk, '\0', read);
    answer.append(chunk, nul ? static_cast<size_t>(static_cast<const char*>(nul) - chunk) : read);
  }
  return answer;
}

}  // namespace

std::string PostExchange(const ExchangeTarget& target, const std::string& body) {
  try {
    return Exchange(target, body);
  } catch (...) {
    // Out of memory while reading, for one: the exchange failed, the handles are closed.
    return std::string();
  }
}

void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& timeouts) {
  g_connectMs.store(timeouts.connectMs);
  g_idleMs.store(timeouts.idleMs);
  g_timeoutsSet.store(true);
}

}  // namespace brisolt::platform
