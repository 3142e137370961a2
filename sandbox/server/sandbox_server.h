// The listeners: one TLS server on 127.0.0.1 per service port, all with the same routes, and the
// control interface with the dashboard on a port of its own (also loopback only). A refused-
// connection fault closes the service ports until it ends; the control port stays open.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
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
  SandboxServer(Brokerage& brokerage, std::string controlToken);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Binds every port of the options; false with `problem` set when one cannot be bound.
  bool Bind(std::string& problem);
  // Serves on background threads until Stop.
  void Start();
  void Stop();

  // Closes or opens the service ports as the refused-connection fault in force asks.
  void FollowRefusal();

 private:
  bool BindServices(std::string& problem);
  void StartServices();
  void StopServices();

  Brokerage& brokerage_;
  std::string controlToken_;
  std::mutex listenerMutex_;  // the service listeners, their threads and `refusing_`
  std::vector<std::unique_ptr<httplib::SSLServer>> services_;
  std::vector<std::thread> serviceThreads_;
  bool refusing_ = false;
  bool stopped_ = false;      // after Stop no listener opens again
  std::unique_ptr<httplib::SSLServer> control_;
  std::thread controlThread_;
  std::thread watcher_;  // ends a refusal when its time is up
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool stopping_ = false;
};

}  // namespace sandbox
