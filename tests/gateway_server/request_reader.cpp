/*
 * Reads from the stream until the empty line that ends the head, parses the request line and
 * headers, then reads on until the announced body is complete. The helpers return false for text
 * they cannot parse, which ReadRequest reports as Malformed, while a read that yields nothing
 * becomes Incomplete. One call serves one request: its buffer is local, so surplus bytes are not
 * kept for a later call.
 */
#include "request_reader.h"

#include <strings.h>

#include <cstdint>

namespace brisolt::test_gateway {
namespace {

constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::uint64_t kBodyLimit = 64ull * 1024 * 1024;
constexpr unsigned char kTlsHandshakeRecord = 0x16;

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// At most 19 digits are allowed, so the sum cannot overflow: the largest, 9999999999999999999, is
// below 2^64.
bool ParseLength(const std::string& text, std::uint64_t& length) {
  if (text.empty() || text.size() > 19) return false;
  length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Parses the head (without its final empty line) into `request`; false when it is malformed.
bool ParseHead(const std::string& head, ReceivedRequest& request, std::uint64_t& bodyLength) {
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  // The path is what lies between the first and last space: "GET /a HTTP/1.1" has them at 3 and 6,
  // giving "/a". With a single space both positions coincide and the line is refused.
  const auto firstSpace = requestLine.find(' ');
  const auto lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string::npos || lastSpace == firstSpace) return false;
  request.method = requestLine.substr(0, firstSpace);
  request.path = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  request.version = requestLine.substr(lastSpace + 1);

  bodyLength = 0;
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string name = line.substr(0, colon);
    std::string value = TrimBlanks(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), "Content-Length") == 0 && !ParseLength(value, bodyLength)) return false;
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  return bodyLength <= kBodyLimit;
}

}  // namespace

ReadOutcome ReadRequest(WireStream& stream, ReceivedRequest& request) {
  std::string buffered;
  char chunk[16384];
  std::size_t headEnd;
  while ((headEnd = buffered.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each further read, so the buffer can pass the limit by at most one chunk.
    if (buffered.size() > kHeadLimit) return ReadOutcome::Malformed;
    const long got = stream.Read(chunk, sizeof chunk);
    if (got <= 0) return ReadOutcome::Incomplete;
    buffered.append(chunk, static_cast<std::size_t>(got));
    // Tested as soon as a byte is there: a TLS client waits for a reply after its first message,
    // so looking for the end of a head would only run into the read timeout or the peer's end.
    if (static_cast<unsigned char>(buffered[0]) == kTlsHandshakeRecord) return ReadOutcome::NotHttp;
  }
  std::uint64_t bodyLength = 0;
  if (!ParseHead(buffered.substr(0, headEnd), request, bodyLength)) return ReadOutcome::Malformed;
  // The last read may already have brought in part of the body, or all of it.
  request.body = buffered.substr(headEnd + 4);
  while (request.body.size() < bodyLength) {
    const long got = stream.Read(chunk, sizeof chunk);
    if (got <= 0) return ReadOutcome::Incomplete;
    request.body.append(chunk, static_cast<std::size_t>(got));
  }
  if (request.body.size() > bodyLength) request.body.resize(static_cast<std::size_t>(bodyLength));
  return ReadOutcome::Request;
}

}  // namespace brisolt::test_gateway
