// Reads one HTTP request from a connection exactly as it was sent: the request line, every
// header in order with its name as written, and the body bytes that Content-Length announces.
#pragma once

#include "gateway_state.h"
#include "wire_stream.h"

namespace brisolt::test_gateway {

enum class ReadOutcome {
  Request,     // a whole request
  NotHttp,     // the first bytes are a TLS handshake, not HTTP (a TLS client on a plain port)
  Malformed,   // a request line, header or length that cannot be read
  Incomplete,  // the peer ended, failed or fell silent before the request was whole
};

ReadOutcome ReadRequest(WireStream& stream, ReceivedRequest& request);

}  // namespace brisolt::test_gateway
