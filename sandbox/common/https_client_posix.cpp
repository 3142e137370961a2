/*
 * Carries out one blocking HTTPS exchange with libcurl and returns either the server's answer or
 * the problem that prevented it. Send prepares the header list and options, then runs the
 * transfer, during which libcurl passes body chunks to CollectBody and header lines to
 * CollectHeader. Both reach the request's limits and the answer being filled through a Reading on
 * Send's stack.
 */
#include "https_client.h"

#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace sandbox_https {
namespace {

struct EasyRelease {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListRelease {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Reading {
  const Request* request;
  Answer* answer;
  // Tells a transfer ended by CollectBody from libcurl's other failures.
  bool tooLong = false;
};

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto* reading = static_cast<Reading*>(target);
  const std::size_t bytes = size * count;
  if (reading->answer->body.size() + bytes > reading->request->maxBody) {
    reading->tooLong = true;
    return 0;  // ends the transfer
  }
  reading->answer->body.append(data, bytes);
  return bytes;
}

bool SameName(const std::string& line, const std::string& name) {
  // The colon must follow the name directly, so "etag" matches "ETag: x" but not "ETags: x". An
  // empty name matches nothing.
  if (name.empty() || line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto* reading = static_cast<Reading*>(target);
  const std::size_t bytes = size * count;
  const std::string line(data, bytes);
  if (SameName(line, reading->request->keptHeader)) {
    const std::string value = line.substr(reading->request->keptHeader.size() + 1);
    const std::size_t first = value.find_first_not_of(" \t");
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    // For " abc\r\n", first is 1 and last is 3, which keeps "abc". If the header comes more than
    // once, the last one wins.
    reading->answer->keptHeader = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  }
  return bytes;
}

}  // namespace

Answer Send(const Request& request) {
  Answer answer;
  std::unique_ptr<CURL, EasyRelease> curl(curl_easy_init());
  std::unique_ptr<curl_slist, ListRelease> headers;
  bool listed = true;
  auto add = [&](const std::string& line) {
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (longer == nullptr) listed = false;
    else if (!headers) headers.reset(longer);
  };
  if (request.method == "POST") add("Content-Type: application/json");
  for (const std::string& line : request.headers) add(line);
  if (!curl || !listed) {
    answer.problem = "cannot start an HTTPS exchange";
    return answer;
  }
  CURL* c = curl.get();
  Reading reading{&request, &answer};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, request.address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    // libcurl keeps this pointer without copying, so the body must stay unchanged until the
    // transfer ends. The explicit size below lets it contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.jsonBody.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.jsonBody.size()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reading);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connectSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, request.totalSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!request.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());

  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    answer.problem = reading.tooLong ? std::string("the answer is too long")
                                     : std::string(error[0] ? error : curl_easy_strerror(result));
    // Drops a partly received body, so a failed exchange never passes for an answer.
    answer.body.clear();
    return answer;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  // Any HTTP status counts as reached, 404 or 500 included; judging it is left to the caller.
  answer.reached = true;
  return answer;
}

}  // namespace sandbox_https
