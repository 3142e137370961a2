// What the test gateway knows: the scripted answers waiting on each service port, the TLS
// persona each port shows to new connections, and everything that arrived.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brisolt::test_gateway {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// How the server delivers an answer; see ServeConnection for what each one does on the wire.
enum class Behaviour { Normal, CloseBeforeBody, ResetMidBody, Silent, NoLength, Trickle, Challenge, Endless, Drip, Mute, HeadDrip };

bool ParseBehaviour(const std::string& name, Behaviour& behaviour);

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  HeaderFields headers;
  Behaviour behaviour = Behaviour::Normal;
  std::string credentials;  // "user:password" that a Challenge answer waits for
  std::string forBody;      // when not empty, only a request whose body holds these bytes takes it
};

struct ReceivedRequest {
  unsigned port = 0;
  std::string method, path, version;
  HeaderFields headers;  // in arrival order, names as sent
  std::string body;
};

struct ConnectionRecord {
  unsigned port = 0;
  std::string persona;
  std::string outcome;  // "open" until the connection says more
  std::string tlsVersion;  // "TLSv1.2", "TLSv1.3" once a handshake completed, else ""
  bool resumed = false;    // the handshake resumed an earlier session
  unsigned delayMs = 0;    // the one-way delay the connection's relay added (0: no relay)
};

// The TLS versions a service port accepts: both (the default), or only one of them.
// Only11: TLS 1.0 and 1.1 with the legacy ciphers they need, for clients that must refuse them.
// Only12Tickets: TLS 1.2 from a server that keeps no sessions of its own and resumes only from
// the session tickets it issued, as nginx does by default.
enum class TlsVersions { Any, Only12, Only13, Only11, Only12Tickets };

bool ParseTlsVersions(const std::string& name, TlsVersions& versions);

// What a new connection of a service port meets, as the port is set when it is accepted.
struct PortSetting {
  std::string persona = "good";
  TlsVersions versions = TlsVersions::Any;
  unsigned delayMs = 0;
};

class GatewayState {
 public:
  explicit GatewayState(std::vector<unsigned> servicePorts);

  bool IsServicePort(unsigned port) const;

  // Forgets every script, recording and persona choice.
  void Reset();
  bool Enqueue(unsigned port, ScriptedAnswer answer);
  void SetPersona(unsigned port, const std::string& persona);
  std::string Persona(unsigned port) const;
  void SetTlsVersions(unsigned port, TlsVersions versions);
  // A relay that delays every byte by `delayMs` each way (0: none); see DelayingRelay.
  void SetDelay(unsigned port, unsigned delayMs);
  PortSetting Setting(unsigned port) const;

  // Notes a new connection; the handle lets the connection fill in its outcome later without
  // touching the records of a later test if a reset came in between.
  struct ConnectionHandle {
    std::uint64_t generation;
    std::size_t index;
  };
  ConnectionHandle OpenConnection(unsigned port, const PortSetting& setting);
  void SetOutcome(ConnectionHandle handle, const std::string& outcome);
  // What the completed handshake was: its version and whether it resumed a session.
  void SetHandshake(ConnectionHandle handle, const std::string& version, bool resumed);

  // Records the request and takes the answer for it: the first script of its port that the
  // request may take (see forBody), or a 500 with an empty body when there is none. A Challenge script stays first and is answered with a
  // 401 until a request carries its credentials.
  ScriptedAnswer Receive(ReceivedRequest request);

  std::vector<ReceivedRequest> Requests() const;
  std::vector<ConnectionRecord> Connections() const;

 private:
  mutable std::mutex mutex_;
  std::vector<unsigned> ports_;
  std::map<unsigned, std::deque<ScriptedAnswer>> scripts_;
  std::map<unsigned, PortSetting> settings_;
  std::vector<ReceivedRequest> requests_;
  std::vector<ConnectionRecord> connections_;
  std::uint64_t generation_ = 0;
};

}  // namespace brisolt::test_gateway
