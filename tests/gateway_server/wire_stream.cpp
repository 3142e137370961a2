/*
 * Carries bytes over a socket, plain or through OpenSSL, and controls how a connection ends.
 * WriteAll loops until everything is handed over, and Read gives a positive count, 0 for an
 * orderly end or a negative value for a failure or timeout. The free functions work on the raw
 * descriptor: they wait for delivery, arrange a reset or hold a connection open. All the waits are
 * bounded by a deadline on the steady clock.
 */
#include "wire_stream.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace brisolt::test_gateway {

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

// The limits apply to each single blocking call, not to a whole request; a call that runs out
// fails, and the read or write above it reports that. Zero seconds would mean no limit.
void SetIoTimeouts(int fd, int seconds) {
  timeval limit{};
  limit.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void WaitUntilDelivered(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int unacknowledged = 0;
    // SIOCOUTQ counts bytes in the send queue that are not yet acknowledged. Zero means they
    // reached the peer's kernel, not that its program has read them; WaitUntilPeerHasRead covers
    // that.
    if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// An address as the kernel's socket table prints it: each 32-bit word of the address in the
// machine's own order, then the port.
std::string TableAddress(const sockaddr_storage& address) {
  char text[64] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    std::snprintf(text, sizeof text, "%08X:%04X", v4.sin_addr.s_addr, ntohs(v4.sin_port));
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::uint32_t words[4];
    std::memcpy(words, &v6.sin6_addr, sizeof words);
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                  ntohs(v6.sin6_port));
  }
  return text;
}

// Bytes that reached the peer's socket and that the peer has not read yet, if the table shows it.
std::optional<unsigned long> PeerUnread(int fd) {
  sockaddr_storage mine{}, peer{};
  socklen_t mineSize = sizeof mine, peerSize = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineSize) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
    return std::nullopt;
  // The peer's socket is the row whose local end is our peer and whose remote end is us.
  const std::string local = TableAddress(peer), remote = TableAddress(mine);
  std::ifstream table(mine.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
  std::string line;
  std::getline(table, line);  // column names
  while (std::getline(table, line)) {
    char row[8], rowLocal[64], rowRemote[64], state[8];
    unsigned long unsent = 0, unread = 0;
    // The fifth column is a pair of hex numbers, send queue and receive queue; the second is the
    // one wanted. A row that does not yield all six fields is skipped.
    if (std::sscanf(line.c_str(), "%7s %63s %63s %7s %lx:%lx", row, rowLocal, rowRemote, state, &unsent, &unread) != 6)
      continue;
    if (local == rowLocal && remote == rowRemote) return unread;
  }
  return std::nullopt;
}

}  // namespace

void WaitUntilPeerHasRead(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto unread = PeerUnread(fd);
    // No row also ends the wait: the peer's socket is gone or is not in this machine's table, so
    // there is nothing to watch.
    if (!unread || *unread == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Sends nothing by itself. With a linger time of zero, the later close sends a reset instead of an
// orderly end and discards what is still queued, so bytes that must arrive have to be delivered
// before then.
void ArmReset(int fd) {
  linger abortive{};
  abortive.l_onoff = 1;
  abortive.l_linger = 0;
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

void HoldSilently(int fd, std::chrono::seconds limit, const std::atomic<bool>& stopping) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char sink[4096];
  while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
    pollfd watch{fd, POLLIN, 0};
    // Wakes every 100 ms at the latest, so a stop request does not have to wait for the full
    // limit.
    const int ready = poll(&watch, 1, 100);
    if (ready < 0) return;
    if (ready == 0) continue;
    // Whatever the peer still sends is dropped; its end (or an error) ends the hold.
    if (recv(fd, sink, sizeof sink, 0) <= 0) return;
  }
}

// Ends an answer in order: the TLS closing alert has to go out before the write side is shut. The
// peer's remaining bytes are then drained for up to 2 seconds, because closing a socket with
// unread input makes Linux send a reset, which could cost the peer the end of the answer.
void WireStream::Finish() {
  EndOfWriting();
  shutdown(fd_, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char sink[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watch{fd_, POLLIN, 0};
    const int ready = poll(&watch, 1, 50);
    if (ready < 0) return;
    if (ready > 0 && recv(fd_, sink, sizeof sink, 0) <= 0) return;
  }
}

long PlainStream::Read(char* buffer, std::size_t size) { return static_cast<long>(recv(fd_, buffer, size, 0)); }

bool PlainStream::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error return instead of a SIGPIPE.
    const ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Runs the server handshake and returns null when it fails. The descriptor stays the caller's to
// close, since SSL_set_fd does not pass on ownership.
std::unique_ptr<TlsStream> TlsStream::Accept(int fd, SSL_CTX* context, int lowest, int highest) {
  SslHandle ssl(SSL_new(context));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return nullptr;
  // Set on the connection, not on the context, so ports with different version limits can share
  // one persona, and `lowest` can go below the context's TLS 1.2 floor.
  if (SSL_set_min_proto_version(ssl.get(), lowest) != 1 || SSL_set_max_proto_version(ssl.get(), highest) != 1)
    return nullptr;
  // Below TLS 1.2 the handshake signs with SHA-1 and MD5, which only security level 0 allows.
  if (highest < TLS1_2_VERSION) {
    SSL_set_security_level(ssl.get(), 0);
    if (SSL_set_cipher_list(ssl.get(), "DEFAULT@SECLEVEL=0") != 1) return nullptr;
  }
  if (SSL_accept(ssl.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return std::unique_ptr<TlsStream>(new TlsStream(fd, std::move(ssl)));
}

// Only a proper TLS closing alert counts as the end (0); a connection cut off without one gives
// -1, as do timeouts and protocol errors.
long TlsStream::Read(char* buffer, std::size_t size) {
  std::size_t got = 0;
  if (SSL_read_ex(ssl_.get(), buffer, size, &got) == 1) return static_cast<long>(got);
  const int error = SSL_get_error(ssl_.get(), 0);
  // The error queue belongs to the thread, and a leftover entry could make SSL_get_error misjudge
  // a later call.
  ERR_clear_error();
  return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsStream::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    // 16384 bytes is the most one TLS record carries, so 40000 bytes go out as 16384, 16384 and
    // 7232.
    const std::size_t piece = size < 16384 ? size : 16384;
    std::size_t written = 0;
    if (SSL_write_ex(ssl_.get(), data, piece, &written) != 1) {
      ERR_clear_error();
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

std::string TlsStream::Version() const { return SSL_get_version(ssl_.get()); }

bool TlsStream::Resumed() const { return SSL_session_reused(ssl_.get()) == 1; }

void TlsStream::EndOfWriting() {
  // Called once, so it sends our closing alert without waiting for the peer's; Finish drains
  // whatever comes back.
  SSL_shutdown(ssl_.get());
  ERR_clear_error();
}

}  // namespace brisolt::test_gateway
