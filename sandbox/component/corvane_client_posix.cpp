/*
 * Posts JSON to the Corvane page with libcurl and accepts nothing but a status 200 answer. The
 * options are all set on one easy handle before curl_easy_perform, which calls Collect for each
 * piece of the answer and blocks until the transfer ends. Collect fills the body of the exchange
 * directly, so the failure paths after the transfer must empty it again.
 */
#include "corvane_client.h"

#include <memory>

#include <curl/curl.h>

namespace tessaron {
namespace {

constexpr std::size_t kMaxAnswer = 1 << 20;

struct EasyRelease {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListRelease {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  std::size_t bytes = size * count;
  // A count other than the one offered makes libcurl stop with a write error. The limit is 1048576
  // bytes; an answer of exactly that size still passes.
  if (body->size() + bytes > kMaxAnswer) return 0;  // ends the transfer
  body->append(data, bytes);
  return bytes;
}

}  // namespace

PageExchange PostToCorvanePage(const std::string& address, const std::string& jsonBody,
                               const std::string& caFile) {
  PageExchange exchange;
  std::unique_ptr<CURL, EasyRelease> curl(curl_easy_init());
  // Appending to null starts a new list. libcurl does not copy it, so it must live until the
  // transfer is over.
  std::unique_ptr<curl_slist, ListRelease> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  if (!curl || !headers) {
    exchange.problem = "cannot start an HTTPS exchange";
    return exchange;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Setting the fields also makes the request a POST. libcurl keeps only the pointer, so jsonBody
  // must stay unchanged during the transfer.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, jsonBody.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(jsonBody.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange.body);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole host process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    // The buffer holds the more detailed text but may stay empty, so the general text for the code
    // stands in.
    exchange.problem = std::string("the Corvane page was not reached: ") +
                       (error[0] ? error : curl_easy_strerror(result));
    exchange.body.clear();
    return exchange;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed by default, so a 302 ends here as well.
  if (status != 200) {
    exchange.problem = "the Corvane page answered with status " + std::to_string(status);
    exchange.body.clear();
    return exchange;
  }
  exchange.answered = true;
  return exchange;
}

}  // namespace tessaron
