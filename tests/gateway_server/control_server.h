// The test gateway's control port: plain HTTP with JSON messages, through which tests reset the
// gateway, script answers, choose personas and read back what arrived.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

#include "gateway_state.h"
#include "tls_personas.h"

namespace brisolt::test_gateway {

class ControlServer {
 public:
  // With a non-empty `runToken`, every call but /health must carry it in the header
  // X-Brisolt-Run-Token: a test of another run that reached this server by mistake is refused
  // instead of mixing its scripts with this run's.
  ControlServer(GatewayState& state, const TlsPersonas& personas, std::atomic<bool>& shutdownRequested,
                std::string runToken);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Start(unsigned port, std::string& error);
  void Stop();

 private:
  void AddRoutes();

  GatewayState& state_;
  const TlsPersonas& personas_;
  std::atomic<bool>& shutdownRequested_;
  const std::string runToken_;
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace brisolt::test_gateway
