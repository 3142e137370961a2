// One accepted connection of a service port, read and written either in the clear or through
// TLS, with the ways the server can end it.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace brisolt::test_gateway {

// Owns a socket descriptor.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Blocking reads and writes on the socket give up after `seconds`, so that no client can hold a
// connection thread forever.
void SetIoTimeouts(int fd, int seconds);

// Waits, at most `limit`, until the peer has acknowledged everything written.
void WaitUntilDelivered(int fd, std::chrono::milliseconds limit);

// Waits, at most `limit`, until the peer (a process on this machine) has read from its socket
// everything that reached it, so that a reset that follows cannot take unread bytes with it.
// Seen through the kernel's table of TCP sockets; without it, returns at once.
void WaitUntilPeerHasRead(int fd, std::chrono::milliseconds limit);

// Makes the coming close of the descriptor a reset instead of an orderly end.
void ArmReset(int fd);

// Keeps the connection open without a word until the peer closes it, `limit` passes or the
// server stops.
void HoldSilently(int fd, std::chrono::seconds limit, const std::atomic<bool>& stopping);

class WireStream {
 public:
  virtual ~WireStream() = default;
  // Bytes read; 0 at the end of the stream; negative on failure or time-out.
  virtual long Read(char* buffer, std::size_t size) = 0;
  virtual bool WriteAll(const char* data, std::size_t size) = 0;
  // Ends the stream in order (TLS close_notify, then the end of the socket's sending side) and
  // waits a bounded time for the peer's end, so that unread bytes never turn the close into a
  // reset that could overtake the answer.
  void Finish();

 protected:
  explicit WireStream(int fd) : fd_(fd) {}
  virtual void EndOfWriting() {}
  int fd_;
};

class PlainStream final : public WireStream {
 public:
  explicit PlainStream(int fd) : WireStream(fd) {}
  long Read(char* buffer, std::size_t size) override;
  bool WriteAll(const char* data, std::size_t size) override;
};

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslHandle = std::unique_ptr<SSL, SslDeleter>;

class TlsStream final : public WireStream {
 public:
  // Runs the server side of the handshake with the versions from `lowest` to `highest`
  // (TLS1_2_VERSION, TLS1_3_VERSION); null when it fails.
  static std::unique_ptr<TlsStream> Accept(int fd, SSL_CTX* context, int lowest, int highest);
  long Read(char* buffer, std::size_t size) override;
  bool WriteAll(const char* data, std::size_t size) override;
  // The version the handshake agreed on ("TLSv1.2", "TLSv1.3").
  std::string Version() const;
  // True when the handshake resumed a session of an earlier connection.
  bool Resumed() const;

 private:
  TlsStream(int fd, SslHandle ssl) : WireStream(fd), ssl_(std::move(ssl)) {}
  void EndOfWriting() override;
  SslHandle ssl_;
};

}  // namespace brisolt::test_gateway
