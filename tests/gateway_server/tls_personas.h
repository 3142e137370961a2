// The certificates a service port can show: one server context per TLS persona, loaded from the
// files named on the command line.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brisolt::test_gateway {

// Personas that are not a certificate: plain HTTP on the HTTPS port, and ports that accept and
// never answer, not even the TLS handshake.
inline constexpr const char* kPlainHttpPersona = "plain-http";
inline constexpr const char* kSilentPersona = "silent";
// Like "silent", but held as long as "mute" holds a connection, past any bound of the client.
inline constexpr const char* kStallPersona = "stall";

class TlsPersonas {
 public:
  // Loads the chain and key of one persona; false with `error` set when OpenSSL refuses them.
  bool Load(const std::string& name, const std::string& chainFile, const std::string& keyFile, std::string& error);

  // The context of a TLS persona, or null for a name without certificates. `ticketsOnly`: the
  // persona's context that keeps no session cache and resumes only from its session tickets.
  SSL_CTX* Context(const std::string& name, bool ticketsOnly = false) const;

  // True for every name SetPersona may choose: the loaded ones and the three above.
  bool Knows(const std::string& name) const;
  std::vector<std::string> Names() const;

 private:
  struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  using ContextHandle = std::unique_ptr<SSL_CTX, ContextDeleter>;
  static ContextHandle Make(const std::string& chainFile, const std::string& keyFile);
  std::map<std::string, ContextHandle> contexts_;
  std::map<std::string, ContextHandle> ticketsOnly_;
};

}  // namespace brisolt::test_gateway
