// One HTTP(S) POST exchange on WinINet. The server's certificate is verified by WinINet in
// full (chain, host name, validity); nothing here relaxes that.
#include "platform/https_exchange.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/answer_text.h"

namespace brisolt::platform {
namespace {

constexpr char kContentType[] = "Content-Type: application/json";
constexpr DWORD kChunkSize = AnswerText::kReadSize;

// The bounds of platform/https_exchange.h, set on every exchange: WinINet's defaults come from
// the system's internet settings, and Wine applies none for receiving. Tests may shorten them.
std::atomic<long> g_connectMs{kConnectBoundMs};
std::atomic<long> g_idleMs{kIdleBoundMs};
std::atomic<long> g_deadlineMs{kExchangeDeadlineMs};

// The exchange's deadline, checked between the blocking steps: each of them waits at most the
// connection or the idle bound, so an exchange ends at most that long after its deadline.
class Deadline {
 public:
  explicit Deadline(long ms) : end_(GetTickCount64() + static_cast<ULONGLONG>(std::max(1L, ms))) {}
  bool passed() const { return GetTickCount64() >= end_; }

 private:
  ULONGLONG end_;
};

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
void ApplyTimeouts(HINTERNET handle) {
  DWORD connect = static_cast<DWORD>(g_connectMs.load());
  DWORD idle = static_cast<DWORD>(g_idleMs.load());
  InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect));
  InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &idle, sizeof(idle));
  InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &idle, sizeof(idle));
}

// True when the answer announces a body longer than the exchange accepts. The length is read as
// text: a number past 32 bits must not wrap into a small one.
bool AnnouncesTooLongABody(HINTERNET request) {
  char text[32];
  DWORD size = sizeof(text);
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return false;
  unsigned long long length = 0;
  for (DWORD i = 0; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    length = length * 10 + static_cast<unsigned>(text[i] - '0');
    if (length > kMaxAnswerBytes) return true;
  }
  return false;
}

bool Send(HINTERNET request, std::string_view body) {
  return HttpSendRequestA(request, kContentType, static_cast<DWORD>(std::strlen(kContentType)),
                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size())) != FALSE;
}

std::string Exchange(const ExchangeTarget& target, std::string_view body) {
  if (target.port == 0 || target.port > 65535) return std::string();
  const Deadline deadline(g_deadlineMs.load());
  InternetHandle session(InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return std::string();
  ApplyTimeouts(session.get());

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
  ApplyTimeouts(request.get());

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

  // A body announced past the bound is not read at all.
  if (deadline.passed() || AnnouncesTooLongABody(request.get())) return std::string();

  // Each read asks only for what has arrived, so that no read sits waiting to fill its buffer
  // from a body that trickles in: the deadline is looked at between reads. The reads are re-cut
  // into the 4096-byte reads whose text ends at their first NUL byte (AnswerText).
  AnswerText answer;
  char chunk[kChunkSize];
  struct ChunkWiper {
    char* chunk;
    ~ChunkWiper() { OPENSSL_cleanse(chunk, kChunkSize); }
  } wiper{chunk};
  for (;;) {
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request.get(), &available, 0, 0) || available == 0) break;
    if (deadline.passed()) return std::string();
    DWORD read = 0;
    if (!InternetReadFile(request.get(), chunk, std::min(available, kChunkSize), &read) || read == 0) break;
    if (!answer.Append(chunk, read)) return std::string();  // past the bound: nothing is kept
    if (deadline.passed()) return std::string();
  }
  // A read that failed (connection reset, no data within the idle bound) keeps what was read.
  return answer.Take();
}

}  // namespace

std::string PostExchange(const ExchangeTarget& target, std::string_view body) {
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
  g_deadlineMs.store(timeouts.deadlineMs);
}

}  // namespace brisolt::platform
