// Serves one connection of a service port: shows the port's persona, reads the request,
// records it and delivers the scripted answer in the scripted way.
#pragma once

#include <atomic>
#include <chrono>

#include "gateway_state.h"
#include "tls_personas.h"
#include "wire_stream.h"

namespace brisolt::test_gateway {

struct ServeOptions {
  int ioTimeoutSeconds = 10;                 // a blocked read or write of a connection
  std::chrono::seconds holdLimit{20};        // how long "silent" keeps a connection open
  const std::atomic<bool>* stopping = nullptr;
};

void ServeConnection(Socket socket, unsigned port, GatewayState& state, const TlsPersonas& personas,
                     const ServeOptions& options);

}  // namespace brisolt::test_gateway
