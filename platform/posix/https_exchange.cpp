// The POST exchange on libcurl, shaped after what the Windows internet client does: one request
// on one fresh easy handle, HTTP/1.0, no redirects, status 200 only, and the answer collected
// as 4096-byte reads that each end at their first NUL byte.
#include "platform/https_exchange.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/posix/trust_store.h"

namespace brisolt::platform {
namespace {

std::atomic<long> gConnectMs{ExchangeTimeouts{}.connectMs};
std::atomic<long> gIdleMs{ExchangeTimeouts{}.idleMs};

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

// The answer as the Windows client reads it: the body stream in consecutive reads of a
// 4096-byte buffer, each read kept as text, that is up to its first NUL byte. libcurl hands
// the body over in pieces of its own sizes, so the reads are re-cut here by stream offset and
// the result does not depend on how the network delivered the bytes.
class AnswerText {
 public:
  static constexpr std::size_t kReadSize = 4096;

  void Restart() noexcept {
    text_.clear();
    usedInRead_ = 0;
    readCutAtNul_ = false;
  }

  // May throw std::bad_alloc.
  void Append(const char* data, std::size_t size) {
    while (size > 0) {
      if (usedInRead_ == kReadSize) {
        usedInRead_ = 0;
        readCutAtNul_ = false;
      }
      const std::size_t take = std::min(size, kReadSize - usedInRead_);
      if (!readCutAtNul_) {
        const void* nul = std::memchr(data, '\0', take);
        const std::size_t keep = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : take;
        text_.append(data, keep);
        readCutAtNul_ = nul != nullptr;
      }
      usedInRead_ += take;
      data += take;
      size -= take;
    }
  }

  std::string Take() noexcept { return std::move(text_); }

 private:
  std::string text_;
  std::size_t usedInRead_ = 0;
  bool readCutAtNul_ = false;
};

struct Exchange {
  AnswerText answer;
  bool outOfMemory = false;
};

size_t OnBodyBytes(char* data, size_t, size_t size, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    exchange->answer.Append(data, size);
  } catch (...) {
    exchange->outOfMemory = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  return size;
}

// A status line starts a new answer (after a 401 that libcurl answers with credentials, for
// instance); only the last answer's body is the exchange's answer.
size_t OnHeaderLine(char* data, size_t, size_t size, void* user) {
  if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) static_cast<Exchange*>(user)->answer.Restart();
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

// Gives the connection the store lent to its exchange in place of the one libcurl would parse.
CURLcode OnSslContext(CURL*, void* sslContext, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

long SecondsAtLeastOne(long ms) { return std::max(1L, (ms + 999) / 1000); }

bool Configure(CURL* handle, const ExchangeTarget& target, const std::string& url, const std::string& body,
               curl_slist* headers, X509_STORE* trust, Exchange* exchange) {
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
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(AnswerText::kReadSize)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBodyBytes) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, exchange) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeaderLine) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, exchange) == CURLE_OK;
  if (!common) return false;
  if (!target.secure) return true;
  // The trust anchors come from the lent store, so libcurl is given no bundle or directory of its
  // own to parse; the server is verified against the same anchors.
  const bool trusted = curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, OnSslContext) == CURLE_OK &&
                       curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, trust) == CURLE_OK;
  if (!trusted) return false;
  // The target's credentials answer a server's challenge; CURLAUTH_ANY makes libcurl wait for
  // the 401 instead of sending them with the first request. They are never offered on the plain
  // path, where they would travel in the clear.
  return curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY)) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_USERNAME, target.user.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PASSWORD, target.password.c_str()) == CURLE_OK;
}

std::string Exchanged(const ExchangeTarget& target, const std::string& body) {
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

  EasyHandle handle(curl_easy_init());
  if (!handle) return {};
  Exchange exchange;
  if (!Configure(handle.get(), target, url, body, headers.get(), trust.get(), &exchange)) return {};

  CURLcode result = curl_easy_perform(handle.get());
  // A connection that could not be made is tried once more on the secure path; nothing else is
  // retried, least of all a certificate failure.
  if (result == CURLE_COULDNT_CONNECT && target.secure) {
    exchange.answer.Restart();
    result = curl_easy_perform(handle.get());
  }
  if (exchange.outOfMemory) return {};

  long status = 0;
  if (curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) return {};
  // The answer's head said 200. A failure after that (a connection closed or reset in the middle
  // of the body, a stalled body) is a failing read: what was read so far is the answer.
  return exchange.answer.Take();
}

}  // namespace

std::string PostExchange(const ExchangeTarget& target, const std::string& body) {
  try {
    return Exchanged(target, body);
  } catch (...) {
    return {};
  }
}

void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& timeouts) {
  gConnectMs.store(timeouts.connectMs);
  gIdleMs.store(timeouts.idleMs);
}

}  // namespace brisolt::platform
