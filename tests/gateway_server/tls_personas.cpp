/*
 * Builds two server contexts per persona from the same chain and key, one with OpenSSL's default
 * session cache and one with the cache off. Connections borrow them by name through Context, and
 * the maps stay the owners. The three built-in personas have no files and appear only in Knows and
 * Names.
 */
#include "tls_personas.h"

#include <openssl/err.h>

namespace brisolt::test_gateway {
namespace {

// Reports the oldest queued error, usually the root cause, and empties the queue so that the rest
// cannot leak into a later message.
std::string OpenSslError() {
  char text[256] = "unknown OpenSSL error";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

TlsPersonas::ContextHandle TlsPersonas::Make(const std::string& chainFile, const std::string& keyFile) {
  ContextHandle context(SSL_CTX_new(TLS_server_method()));
  if (!context) return nullptr;
  // Only a default floor; TlsStream::Accept sets its own limits on each connection.
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context.get(), chainFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1)
    return nullptr;
  return context;
}

bool TlsPersonas::Load(const std::string& name, const std::string& chainFile, const std::string& keyFile,
                       std::string& error) {
  ContextHandle context = Make(chainFile, keyFile);
  ContextHandle ticketsOnly = context ? Make(chainFile, keyFile) : nullptr;
  if (!ticketsOnly) {
    error = "persona " + name + ": " + OpenSslError();
    return false;
  }
  // No session kept on the server: a session ID offered by a client finds nothing, and only a
  // ticket this context issued resumes.
  SSL_CTX_set_session_cache_mode(ticketsOnly.get(), SSL_SESS_CACHE_OFF);
  // Stored only once both contexts exist, so a failed Load leaves the maps as they were. Loading a
  // name again replaces its contexts.
  contexts_[name] = std::move(context);
  ticketsOnly_[name] = std::move(ticketsOnly);
  return true;
}

SSL_CTX* TlsPersonas::Context(const std::string& name, bool ticketsOnly) const {
  const auto& contexts = ticketsOnly ? ticketsOnly_ : contexts_;
  auto it = contexts.find(name);
  return it == contexts.end() ? nullptr : it->second.get();
}

bool TlsPersonas::Knows(const std::string& name) const {
  return name == kPlainHttpPersona || name == kSilentPersona || name == kStallPersona || contexts_.count(name) != 0;
}

std::vector<std::string> TlsPersonas::Names() const {
  std::vector<std::string> names{kPlainHttpPersona, kSilentPersona, kStallPersona};
  for (const auto& entry : contexts_) names.push_back(entry.first);
  return names;
}

}  // namespace brisolt::test_gateway
