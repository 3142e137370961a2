// The one HTTPS client of the sandbox's own programs: the development component's requests (the
// Corvane page, the question whether a fault is armed) and the demo's (the verification page,
// the control interface). The server's certificate is always verified in full, against the
// system's trust store or, where the platform allows one (libcurl), a CA file given here;
// WinINet verifies against the system's roots only. No redirect is followed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sandbox_https {

struct Request {
  std::string method = "POST";       // "POST" or "GET"
  std::string address;               // https://host[:port]/path[?query]
  std::string jsonBody;              // POST: sent as application/json
  std::vector<std::string> headers;  // further "Name: value" lines
  std::string caFile;                // libcurl only; empty: the system's trust store
  std::string keptHeader;            // the value of this answer header is kept (any case)
  std::size_t maxBody = 1 << 20;     // a longer answer fails
  long connectSeconds = 15;          // libcurl's bounds; WinINet keeps its own
  long totalSeconds = 60;
};

struct Answer {
  bool reached = false;  // the server answered; `status` and `body` are its answer
  long status = 0;
  std::string body;
  std::string keptHeader;
  std::string problem;   // why not reached
};

Answer Send(const Request& request);

}  // namespace sandbox_https
