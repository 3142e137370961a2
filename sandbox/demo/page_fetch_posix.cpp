/*
 * Runs two kinds of blocking HTTPS exchange through libcurl: a page visit that keeps the status
 * and one response header, and a JSON POST that keeps the status and the body. Each call makes its
 * own easy handle and gives curl pointers into the result struct, which the callbacks fill while
 * curl_easy_perform runs. A failed transfer leaves reached false and puts a text in problem,
 * whereas an HTTP error status such as 404 still counts as reached.
 */
#include "page_fetch.h"

#include <memory>

#include <curl/curl.h>

namespace demo {
namespace {

constexpr const char kVerdictHeader[] = "x-sandbox-verification:";

struct EasyRelease {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Curl treats any return value other than the number of bytes offered as a write error and ends
// the transfer, so the full size is reported although nothing is kept. Without this callback curl
// would write the page to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

std::size_t Keep(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct ListRelease {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Curl calls this for each header line without a terminating NUL, so the length comes from size *
// count. The name is matched in lower case, but the value is cut from the untouched line:
// "X-Sandbox-Verification: Ok\r\n" leaves " Ok\r\n" after 23 characters, first is 1, last is 2,
// and the target gets "Ok". A blank value gives an empty string, and a repeated header overwrites
// the earlier one.
std::size_t Header(char* data, std::size_t size, std::size_t count, void* target) {
  std::size_t bytes = size * count;
  std::string line(data, bytes);
  std::string lower;
  for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.compare(0, sizeof kVerdictHeader - 1, kVerdictHeader) == 0) {
    std::string value = line.substr(sizeof kVerdictHeader - 1);
    std::size_t first = value.find_first_not_of(" \t");
    std::size_t last = value.find_last_not_of(" \t\r\n");
    *static_cast<std::string*>(target) =
        first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  }
  return bytes;
}

}  // namespace

PageVisit VisitPage(const std::string& address) {
  PageVisit visit;
  std::unique_ptr<CURL, EasyRelease> curl(curl_easy_init());
  if (!curl) {
    visit.problem = "cannot start an HTTPS exchange";
    return visit;
  }
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &visit.verdict);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    // Curl can fail without writing to the buffer; its zeroed first byte then selects the general
    // text for the result code.
    visit.problem = error[0] ? error : curl_easy_strerror(result);
    return visit;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &visit.status);
  visit.reached = true;
  return visit;
}

ControlAnswer PostToControl(const std::string& address, const std::string& token,
                            const std::string& jsonBody) {
  ControlAnswer answer;
  std::unique_ptr<CURL, EasyRelease> curl(curl_easy_init());
  if (!curl) {
    answer.problem = "cannot start an HTTPS exchange";
    return answer;
  }
  CURL* c = curl.get();
  std::unique_ptr<curl_slist, ListRelease> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  std::string tokenHeader = "X-Sandbox-Token: " + token;
  curl_slist* all = curl_slist_append(headers.get(), tokenHeader.c_str());
  if (!all) {
    answer.problem = "out of memory";
    return answer;
  }
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Curl keeps this pointer instead of copying the body, so jsonBody must stay unchanged until the
  // transfer ends. The explicit size on the next line lets the body hold NUL bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, jsonBody.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(jsonBody.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Keep);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    answer.problem = error[0] ? error : curl_easy_strerror(result);
    return answer;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.reached = true;
  return answer;
}

}  // namespace demo
