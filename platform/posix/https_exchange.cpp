// The POST exchange on libcurl, shaped after what the Windows internet client does: one request
// on one fresh easy handle, HTTP/1.0, no redirects, status 200 only, and the answer collected
// as 4096-byte reads that each end at their first NUL byte. As on Windows, TLS sessions are
// resumed process-wide: a later exchange to the same host name and port saves a round trip.
#include "platform/https_exchange.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/answer_text.h"
#include "platform/posix/tls_session_cache.h"
#include "platform/posix/trust_store.h"

namespace brisolt::platform {
namespace {

std::atomic<long> gConnectMs{kConnectBoundMs};
std::atomic<long> gIdleMs{kIdleBoundMs};
std::atomic<long> gDeadlineMs{kExchangeDeadlineMs};

// libcurl's process-wide start-up, done on the first exchange rather than at load time so that
// loading the library stays free of work. A start-up that fails (memory) is tried again by the
// next exchange instead of failing every later one. It is never undone: other exchanges may
// still run on other threads while the process ends.
bool CurlReady() {
  static std::atomic<bool> ready{false};
  static std::mutex starting;
  if (ready.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(starting);
  if (!ready.load(std::memory_order_relaxed) && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
    ready.store(true, std::memory_order_release);
  }
  return ready.load(std::memory_order_relaxed);
}

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

struct Exchange {
  AnswerText answer;
  int status = 0;  // of the answer whose head is being read or whose body is arriving
  bool outOfMemory = false;
};

// What a body byte of a refused answer would cost is not spent: anything but a 200 ends the
// transfer before its body is read.
size_t OnBodyBytes(char* data, size_t, size_t size, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->status != 200) return 0;  // ends the transfer with CURLE_WRITE_ERROR
  try {
    if (!exchange->answer.Append(data, size)) return 0;  // past the bound: nothing is kept
  } catch (...) {
    exchange->outOfMemory = true;
    return 0;
  }
  return size;
}

// "HTTP/1.1 200 OK": the three digits after the first blank, or 0.
int StatusOfLine(const char* line, size_t size) {
  const char* blank = static_cast<const char*>(std::memchr(line, ' ', size));
  if (blank == nullptr || static_cast<size_t>(line + size - blank) < 4) return 0;
  int status = 0;
  for (int i = 1; i <= 3; ++i) {
    if (blank[i] < '0' || blank[i] > '9') return 0;
    status = status * 10 + (blank[i] - '0');
  }
  return status;
}

// A status line starts a new answer (after a 401 that libcurl answers with credentials, for
// instance); only the last answer's body is the exchange's answer. At the end of a head, any
// status but 200 ends the exchange there, unread: an interim 1xx head is followed by the real
// one, and a 401 may be a challenge that libcurl answers (it then reads no body of it; a final
// 401's body is refused by OnBodyBytes at its first byte).
size_t OnHeaderLine(char* data, size_t, size_t size, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    exchange->answer.Restart();
    exchange->status = StatusOfLine(data, size);
    return size;
  }
  const bool endOfHead = (size == 2 && data[0] == '\r' && data[1] == '\n') || (size == 1 && data[0] == '\n');
  if (endOfHead) {
    const int status = exchange->status;
    if (status != 200 && status != 401 && (status < 100 || status > 199)) return 0;
  }
  return size;
}

// The host goes into a URL that libcurl parses again, so only the characters of a host name or
// an address are let through: anything else (a user part, a second port, a path) would change
// where the request goes.
bool IsPlainHostName(const std::string& host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

// What a secure connection is given beside libcurl's own settings.
struct TlsSetup {
  X509_STORE* trust = nullptr;  // lent to the exchange
  SessionScope sessions;
};

// Gives the connection the store lent to its exchange in place of the one libcurl would parse,
// and the process-wide sessions of its host name and port. libcurl installs a key log callback
// when SSLKEYLOGFILE is set in the environment, which would write the session's traffic secrets
// to that file: it is taken away again here, before the handshake.
//
// libcurl also switches TLS 1.2 session tickets off on every context it makes. A server that
// keeps no session cache of its own (nginx by default) then has nothing to resume from, and every
// TLS 1.2 exchange with it was a full handshake: tickets are asked for again here. TLS 1.3
// resumes from tickets whatever that option says.
//
// OpenSSL wipes each record it decrypted once the application has read it, so that a freed
// read buffer keeps nothing of an answer (the session identifier of a Login, for one). libcurl
// asks OpenSSL to free its read buffer whenever it is empty, which with the wiping means a whole
// buffer wiped, freed and allocated again for every record: the connection keeps its buffers
// instead, for the one exchange it lives.
CURLcode OnSslContext(CURL*, void* sslContext, void* data) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  const auto* setup = static_cast<const TlsSetup*>(data);
  SSL_CTX_set_keylog_callback(context, nullptr);
  SSL_CTX_clear_options(context, SSL_OP_NO_TICKET);
  SSL_CTX_set_options(context, SSL_OP_CLEANSE_PLAINTEXT);
  SSL_CTX_clear_mode(context, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set1_cert_store(context, setup->trust);
  ResumeSessionsOf(context, &setup->sessions);  // without it, a full handshake as before
  return CURLE_OK;
}

long SecondsAtLeastOne(long ms) { return std::max(1L, (ms + 999) / 1000); }

bool Configure(CURL* handle, const ExchangeTarget& target, const std::string& url, std::string_view body,
               curl_slist* headers, const TlsSetup* tls, long deadlineMs, Exchange* exchange) {
  const bool common =
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, target.secure ? "https" : "http") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, gConnectMs.load()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, SecondsAtLeastOne(gIdleMs.load())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, deadlineMs) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(AnswerText::kReadSize)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBodyBytes) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, exchange) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeaderLine) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, exchange) == CURLE_OK;
  if (!common) return false;
  if (!target.secure) return true;
  // The trust anchors come from the lent store, so libcurl is given no bundle or directory of its
  // own to parse; the server is verified against the same anchors. Sessions of earlier exchanges
  // to the same host name and port are offered for resumption from the process-wide cache
  // (libcurl's own cache lives and dies with the handle); a server that does not take one up
  // gets a full handshake, verified as always.
  // TLS 1.2 at least, whatever the system's OpenSSL configuration would allow.
  const bool trusted = curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, OnSslContext) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, tls) == CURLE_OK;
  if (!trusted) return false;
  // The target's credentials answer a server's challenge; offering more than one method makes
  // libcurl wait for the 401 instead of sending them with the first request. Only the methods
  // that use these credentials are offered: Negotiate (Kerberos, SPNEGO) would spend the user's
  // own tickets instead and tell the server who the user is. They are never offered on the
  // plain path, where they would travel in the clear.
  constexpr unsigned long kAuthMethods = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;
  return curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(kAuthMethods)) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_USERNAME, target.user.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PASSWORD, target.password.c_str()) == CURLE_OK;
}

std::string Exchanged(const ExchangeTarget& target, std::string_view body) {
  if (!IsPlainHostName(target.host) || target.port == 0 || target.port > 65535) return {};
  if (!target.path.empty() && target.path.front() != '/') return {};
  if (!CurlReady()) return {};

  const std::string url = (target.secure ? "https://" : "http://") + target.host + ":" + std::to_string(target.port) +
                          (target.path.empty() ? std::string("/") : target.path);

  // The one header of the request; libcurl's own "Expect" is switched off (an empty value removes
  // a header), "Accept: */*" stays as the Windows client sends it, and no User-Agent is set.
  HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  if (!headers) return {};
  if (!curl_slist_append(headers.get(), "Expect:")) return {};

  // Lent until the handle and its connection are gone (declared before the handle, so it ends
  // after it): no other connection may use the store meanwhile.
  const TrustStoreLease trust = target.secure ? LeaseTrustStore() : TrustStoreLease();
  if (target.secure && !trust) return {};
  TlsSetup tls;
  tls.trust = trust.get();
  tls.sessions = SessionScope{target.host, target.port, trust.stamp()};

  EasyHandle handle(curl_easy_init());
  if (!handle) return {};
  using Clock = std::chrono::steady_clock;
  const long deadlineMs = std::max(1L, gDeadlineMs.load());
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  Exchange exchange;
  if (!Configure(handle.get(), target, url, body, headers.get(), &tls, deadlineMs, &exchange)) return {};

  CURLcode result = curl_easy_perform(handle.get());
  // A connection that could not be made is tried once more on the secure path, within what is
  // left of the deadline; nothing else is retried, least of all a certificate failure.
  if (result == CURLE_COULDNT_CONNECT && target.secure) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    exchange.answer.Restart();
    exchange.status = 0;
    if (curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left)) != CURLE_OK) return {};
    result = curl_easy_perform(handle.get());
  }
  // An answer past the bound is refused whole, announced (Content-Length) or found out.
  if (exchange.outOfMemory || exchange.answer.refused() || result == CURLE_FILESIZE_EXCEEDED) return {};
  // libcurl ends a stalled body and an exchange out of time alike; only the stall keeps what
  // was read. libcurl counts in whole milliseconds and may end a hair before the deadline.
  constexpr auto kClockSlack = std::chrono::milliseconds(100);
  if (result == CURLE_OPERATION_TIMEDOUT && Clock::now() + kClockSlack >= deadline) return {};

  long status = 0;
  if (curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) return {};
  // The answer's head said 200. A failure after that (a connection closed or reset in the middle
  // of the body, a stalled body) is a failing read: what was read so far is the answer.
  return exchange.answer.Take();
}

}  // namespace

std::string PostExchange(const ExchangeTarget& target, std::string_view body) {
  std::string answer;
  try {
    answer = Exchanged(target, body);
  } catch (...) {
  }
  // What OpenSSL noted on the way (a refused certificate, memory) is not left in the calling
  // thread's error queue, where the host's own use of OpenSSL would find it.
  ERR_clear_error();
  return answer;
}

void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& timeouts) {
  gConnectMs.store(timeouts.connectMs);
  gIdleMs.store(timeouts.idleMs);
  gDeadlineMs.store(timeouts.deadlineMs);
}

}  // namespace brisolt::platform
