/*
 * Holds the gateway's mutable state behind one mutex, so that control calls and connection threads
 * can use it at the same time. Answers are queued per port, and Receive records a request and
 * picks its answer under a single lock. Port settings are handed out as copies, which a connection
 * then passes to OpenConnection for its record. Reset empties everything and raises a generation
 * number, by which late reports from older connections are recognised and dropped.
 */
#include "gateway_state.h"

#include <algorithm>
#include <strings.h>

#include "control_codec.h"

namespace brisolt::test_gateway {

// The match is exact and case-sensitive; on false, `behaviour` keeps the value it had.
bool ParseBehaviour(const std::string& name, Behaviour& behaviour) {
  static const std::pair<const char*, Behaviour> kNames[] = {
      {"normal", Behaviour::Normal},          {"close-before-body", Behaviour::CloseBeforeBody},
      {"reset-mid-body", Behaviour::ResetMidBody}, {"silent", Behaviour::Silent},
      {"no-length", Behaviour::NoLength},     {"trickle", Behaviour::Trickle},
      {"challenge", Behaviour::Challenge},    {"endless", Behaviour::Endless},
      {"drip", Behaviour::Drip},              {"mute", Behaviour::Mute},
      {"head-drip", Behaviour::HeadDrip},
  };
  for (const auto& [text, value] : kNames) {
    if (name == text) {
      behaviour = value;
      return true;
    }
  }
  return false;
}

bool ParseTlsVersions(const std::string& name, TlsVersions& versions) {
  if (name == "any") {
    versions = TlsVersions::Any;
  } else if (name == "1.1") {
    versions = TlsVersions::Only11;
  } else if (name == "1.2") {
    versions = TlsVersions::Only12;
  } else if (name == "1.2-tickets") {
    versions = TlsVersions::Only12Tickets;
  } else if (name == "1.3") {
    versions = TlsVersions::Only13;
  } else {
    return false;
  }
  return true;
}

GatewayState::GatewayState(std::vector<unsigned> servicePorts) : ports_(std::move(servicePorts)) { Reset(); }

// Reads without the lock, which works because ports_ is set in the constructor and not changed
// afterwards.
bool GatewayState::IsServicePort(unsigned port) const {
  return std::find(ports_.begin(), ports_.end(), port) != ports_.end();
}

void GatewayState::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.clear();
  settings_.clear();
  // Each service port gets its default entry back, so a reset also undoes TLS version and delay
  // choices.
  for (unsigned port : ports_) settings_[port] = PortSetting{};
  requests_.clear();
  connections_.clear();
  ++generation_;
}

bool GatewayState::Enqueue(unsigned port, ScriptedAnswer answer) {
  if (!IsServicePort(port)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_[port].push_back(std::move(answer));
  return true;
}

void GatewayState::SetPersona(unsigned port, const std::string& persona) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_[port].persona = persona;
}

// Takes no lock here: Setting locks the mutex itself, and std::mutex cannot be locked twice by one
// thread.
std::string GatewayState::Persona(unsigned port) const { return Setting(port).persona; }

void GatewayState::SetTlsVersions(unsigned port, TlsVersions versions) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_[port].versions = versions;
}

void GatewayState::SetDelay(unsigned port, unsigned delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_[port].delayMs = delayMs;
}

PortSetting GatewayState::Setting(unsigned port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = settings_.find(port);
  return it == settings_.end() ? PortSetting{} : it->second;
}

GatewayState::ConnectionHandle GatewayState::OpenConnection(unsigned port, const PortSetting& setting) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Filled from the caller's copy of the setting, so the record shows what this connection met
  // even if the port has been changed since.
  ConnectionRecord record;
  record.port = port;
  record.persona = setting.persona;
  record.outcome = "open";
  record.delayMs = setting.delayMs;
  connections_.push_back(std::move(record));
  // For example, the first connection after construction gets {1, 0}. After a Reset the next one
  // gets {2, 0}, and an outcome reported with {1, 0} is ignored although index 0 exists again.
  return {generation_, connections_.size() - 1};
}

void GatewayState::SetHandshake(ConnectionHandle handle, const std::string& version, bool resumed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle.generation == generation_ && handle.index < connections_.size()) {
    connections_[handle.index].tlsVersion = version;
    connections_[handle.index].resumed = resumed;
  }
}

void GatewayState::SetOutcome(ConnectionHandle handle, const std::string& outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle.generation == generation_ && handle.index < connections_.size())
    connections_[handle.index].outcome = outcome;
}

namespace {

bool CarriesCredentials(const ReceivedRequest& request, const std::string& credentials) {
  const std::string expected = "Basic " + test::control::Base64Encode(credentials);
  // The header name is compared without regard to case, but the value must match byte for byte,
  // including the spelling of "Basic".
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& field) {
    return strcasecmp(field.first.c_str(), "Authorization") == 0 && field.second == expected;
  });
}

}  // namespace

ScriptedAnswer GatewayState::Receive(ReceivedRequest request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before an answer is chosen, so requests that end in a 401 or 500 show up in
  // Requests() too. It is a copy because the matching below still reads `request`.
  requests_.push_back(request);
  auto& script = scripts_[request.port];
  const auto first = std::find_if(script.begin(), script.end(), [&](const ScriptedAnswer& a) {
    // With a queue of A (forBody "x") and B (forBody empty), a request with body "y" takes B and
    // leaves A waiting.
    return a.forBody.empty() || request.body.find(a.forBody) != std::string::npos;
  });
  if (first == script.end()) {
    ScriptedAnswer none;
    none.status = 500;
    return none;
  }
  if (first->behaviour == Behaviour::Challenge && !CarriesCredentials(request, first->credentials)) {
    // The script is not erased on this path, so the client's next attempt finds it again.
    ScriptedAnswer challenge;
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"brisolt-test\""}};
    return challenge;
  }
  ScriptedAnswer answer = std::move(*first);
  script.erase(first);
  // The credentials have been accepted by now, so the answer goes out as an ordinary one.
  if (answer.behaviour == Behaviour::Challenge) answer.behaviour = Behaviour::Normal;
  return answer;
}

std::vector<ReceivedRequest> GatewayState::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<ConnectionRecord> GatewayState::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

}  // namespace brisolt::test_gateway
