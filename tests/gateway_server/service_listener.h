// Listens on one service port of 127.0.0.1 and serves each connection on a thread of its own.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "connection.h"

namespace brisolt::test_gateway {

class ServiceListener {
 public:
  ServiceListener(unsigned port, GatewayState& state, const TlsPersonas& personas, ServeOptions options);
  ~ServiceListener();
  ServiceListener(const ServiceListener&) = delete;
  ServiceListener& operator=(const ServiceListener&) = delete;

  // Binds and starts accepting; false with `error` set when the port cannot be had.
  bool Start(std::string& error);
  // Stops accepting and waits for every connection thread; options.stopping must be set first.
  void Stop();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void AcceptLoop();
  void ReapFinished(bool all);

  static constexpr std::size_t kMaxConnections = 64;

  unsigned port_;
  GatewayState& state_;
  const TlsPersonas& personas_;
  ServeOptions options_;
  int listenFd_ = -1;
  std::thread acceptor_;
  std::list<Worker> workers_;
};

}  // namespace brisolt::test_gateway
