/*
 * Plays the server's part on one accepted connection, following the setting of its port and a
 * scripted answer. ServeConnection opens the connection's record and, when the port has a delay,
 * puts a relay between the peer and the server. Serve then makes the plain or TLS stream, reads
 * one request, hands it to the shared GatewayState for an answer and lets Deliver send or spoil
 * that answer. Each way out stores an outcome text in the record. The long holds and the slow or
 * endless sends watch the stopping flag, so that shutdown need not wait for them to run out.
 */
#include "connection.h"

#include <strings.h>

#include <thread>

#include "delaying_relay.h"
#include "request_reader.h"

namespace brisolt::test_gateway {
namespace {

// How long "mute" and "endless" keep at it when the peer does not leave: longer than any bound
// of the client under test.
constexpr std::chrono::seconds kLongHold{150};
// "drip" and "head-drip": one byte of the body (or of the head) at a time, this far apart.
constexpr std::chrono::milliseconds kDripPause{200};

// A status outside the list still gives a complete status line: 418 becomes "HTTP/1.1 418 Status".
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Header names compare without regard to case, so a scripted "content-type" also replaces the
// default one in AnswerHead.
bool HasHeader(const HeaderFields& headers, const char* name) {
  for (const auto& field : headers)
    if (strcasecmp(field.first.c_str(), name) == 0) return true;
  return false;
}

std::string AnswerHead(const ScriptedAnswer& answer) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + ReasonPhrase(answer.status) + "\r\n";
  if (!HasHeader(answer.headers, "Content-Type")) head += "Content-Type: application/json\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  // Without a length, the peer can tell the end of the body only by the close of the connection.
  if (answer.behaviour != Behaviour::NoLength && answer.behaviour != Behaviour::Endless) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

// Returns the outcome to record for the connection.
const char* Deliver(WireStream& stream, int fd, const ScriptedAnswer& answer, const ServeOptions& options) {
  const std::string head = AnswerHead(answer);
  switch (answer.behaviour) {
    case Behaviour::Normal:
    case Behaviour::Challenge:
    case Behaviour::NoLength:
      if (stream.WriteAll((head + answer.body).data(), head.size() + answer.body.size())) stream.Finish();
      return "answered";
    case Behaviour::CloseBeforeBody:
      // The head has already announced the full body length, so the peer is left waiting for bytes
      // that never come.
      if (stream.WriteAll(head.data(), head.size())) stream.Finish();
      return "closed-before-body";
    case Behaviour::ResetMidBody: {
      // Half the body reaches the peer, and is read by it, for certain before the reset does:
      // a reset may take with it what the peer's socket holds unread (as Windows sockets do).
      const std::string half = head + answer.body.substr(0, answer.body.size() / 2);
      // A body of 5 bytes sends 2, while the head still promises 5. Finish is not called on this
      // path.
      if (stream.WriteAll(half.data(), half.size())) {
        WaitUntilDelivered(fd, std::chrono::seconds(2));
        WaitUntilPeerHasRead(fd, std::chrono::seconds(2));
      }
      ArmReset(fd);
      return "reset-mid-body";
    }
    case Behaviour::Trickle: {
      if (!stream.WriteAll(head.data(), head.size())) return "answered";
      constexpr std::size_t kPiece = 1000;
      // A body of 2500 bytes goes out as 1000, 1000 and 500, with a pause of 2 ms after each
      // piece.
      for (std::size_t at = 0; at < answer.body.size(); at += kPiece) {
        const std::size_t piece = std::min(kPiece, answer.body.size() - at);
        if (!stream.WriteAll(answer.body.data() + at, piece)) return "answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      stream.Finish();
      return "answered";
    }
    case Behaviour::Silent:
      HoldSilently(fd, options.holdLimit, *options.stopping);
      return "held";
    case Behaviour::Mute:
      HoldSilently(fd, kLongHold, *options.stopping);
      return "held";
    case Behaviour::Endless: {
      // The body again and again, as fast as the peer takes it, until the peer leaves.
      if (!stream.WriteAll(head.data(), head.size()) || answer.body.empty()) return "answered";
      const auto end = std::chrono::steady_clock::now() + kLongHold;
      while (!options.stopping->load() && std::chrono::steady_clock::now() < end) {
        if (!stream.WriteAll(answer.body.data(), answer.body.size())) return "answered";
      }
      stream.Finish();
      return "answered";
    }
    case Behaviour::HeadDrip: {
      // At 200 ms a byte, the 17 bytes of "HTTP/1.1 200 OK" and its line end alone take 3.4
      // seconds. The body then follows in one write.
      for (char byte : head) {
        if (options.stopping->load()) return "answered";
        std::this_thread::sleep_for(kDripPause);
        if (!stream.WriteAll(&byte, 1)) return "answered";
      }
      if (stream.WriteAll(answer.body.data(), answer.body.size())) stream.Finish();
      return "answered";
    }
    case Behaviour::Drip: {
      if (!stream.WriteAll(head.data(), head.size())) return "answered";
      for (char byte : answer.body) {
        // Checked before each byte, so a stop takes effect after at most one more pause and write.
        if (options.stopping->load()) return "answered";
        std::this_thread::sleep_for(kDripPause);
        if (!stream.WriteAll(&byte, 1)) return "answered";
      }
      stream.Finish();
      return "answered";
    }
  }
  // Reached only by a behaviour value that has no case above.
  return "answered";
}

// Together with HighestVersion this gives the accepted range: Only11 spans TLS 1.0 to 1.1, Only13
// is 1.3 alone, both Only12 settings are 1.2 alone, and other values span 1.2 to 1.3.
int LowestVersion(TlsVersions versions) {
  switch (versions) {
    case TlsVersions::Only11: return TLS1_VERSION;
    case TlsVersions::Only13: return TLS1_3_VERSION;
    default: return TLS1_2_VERSION;
  }
}
int HighestVersion(TlsVersions versions) {
  switch (versions) {
    case TlsVersions::Only11: return TLS1_1_VERSION;
    case TlsVersions::Only12:
    case TlsVersions::Only12Tickets: return TLS1_2_VERSION;
    default: return TLS1_3_VERSION;
  }
}

// Owns the socket for the whole exchange. The stream works on the bare fd and, as a local, is
// destroyed before the socket parameter.
void Serve(Socket socket, unsigned port, const PortSetting& setting, GatewayState::ConnectionHandle record,
           GatewayState& state, const TlsPersonas& personas, const ServeOptions& options) {
  const int fd = socket.fd();
  const std::string& persona = setting.persona;
  SetIoTimeouts(fd, options.ioTimeoutSeconds);

  // Both holding personas are dealt with before any handshake or read, and differ only in how long
  // they hold.
  if (persona == kSilentPersona) {
    HoldSilently(fd, options.holdLimit, *options.stopping);
    state.SetOutcome(record, "held");
    return;
  }
  if (persona == kStallPersona) {
    HoldSilently(fd, kLongHold, *options.stopping);
    state.SetOutcome(record, "held");
    return;
  }

  std::unique_ptr<WireStream> stream;
  if (persona == kPlainHttpPersona) {
    stream = std::make_unique<PlainStream>(fd);
  } else {
    auto tls = TlsStream::Accept(fd, personas.Context(persona, setting.versions == TlsVersions::Only12Tickets),
                                 LowestVersion(setting.versions),
                                 HighestVersion(setting.versions));
    if (!tls) {
      state.SetOutcome(record, "tls-failed");
      return;
    }
    // Must come before the move, which leaves tls null. Plain connections record no handshake.
    state.SetHandshake(record, tls->Version(), tls->Resumed());
    stream = std::move(tls);
  }

  ReceivedRequest request;
  request.port = port;
  switch (ReadRequest(*stream, request)) {
    case ReadOutcome::Request:
      break;
    case ReadOutcome::NotHttp:
    case ReadOutcome::Malformed: {
      static const std::string kBadRequest =
          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      // This reply is fixed, and the request never reaches state.Receive.
      if (stream->WriteAll(kBadRequest.data(), kBadRequest.size())) stream->Finish();
      state.SetOutcome(record, "bad-request");
      return;
    }
    case ReadOutcome::Incomplete:
      state.SetOutcome(record, "no-request");
      return;
  }
  const ScriptedAnswer answer = state.Receive(std::move(request));
  // The outcome is stored only once Deliver returns, so a held connection has none until its hold
  // ends.
  state.SetOutcome(record, Deliver(*stream, fd, answer, options));
}

}  // namespace

void ServeConnection(Socket socket, unsigned port, GatewayState& state, const TlsPersonas& personas,
                     const ServeOptions& options) {
  // A single copy serves both the record and the exchange, so a later change to the port's setting
  // does not affect a connection in progress.
  const PortSetting setting = state.Setting(port);
  const auto record = state.OpenConnection(port, setting);
  if (setting.delayMs == 0) {
    Serve(std::move(socket), port, setting, record, state, personas, options);
    return;
  }
  // Covers the peer's own socket, which the relay takes over. Serve sets the timeouts again on the
  // socket it is given.
  SetIoTimeouts(socket.fd(), options.ioTimeoutSeconds);
  const auto relay = DelayingRelay::Start(std::move(socket), std::chrono::milliseconds(setting.delayMs),
                                          std::chrono::seconds(options.ioTimeoutSeconds), *options.stopping);
  if (!relay) {
    state.SetOutcome(record, "no-request");
    return;
  }
  // The server's end is closed when Serve returns, before the relay waits for its pumps.
  Serve(relay->TakeServerSide(), port, setting, record, state, personas, options);
}

}  // namespace brisolt::test_gateway
