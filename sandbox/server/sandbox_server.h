// The HTTPS listeners: one TLS server on 127.0.0.1 per port, all with the same routes.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brokerage.h"

namespace httplib {
class SSLServer;
}

namespace sandbox {

class SandboxServer {
 public:
  explicit SandboxServer(Brokerage& brokerage);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Binds every port of the options; false with `problem` set when one cannot be bound.
  bool Bind(std::string& problem);
  // Serves on background threads until Stop.
  void Start();
  void Stop();

 private:
  Brokerage& brokerage_;
  std::vector<std::unique_ptr<httplib::SSLServer>> servers_;
  std::vector<std::thread> threads_;
};

}  // namespace sandbox
