// Small text forms of cryptographic values shared by the sandbox's three programs.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "openssl_ptr.h"

namespace sandbox {

// Lowercase hexadecimal SHA-256 of the bytes, as the brokerage's hash keys are written.
std::string Sha256Hex(const std::string& bytes);

// Base64 without line breaks, and its reverse (nullopt for malformed input).
std::string Base64Encode(const std::string& bytes);
std::optional<std::string> Base64Decode(const std::string& text);

// `byteCount` random bytes from the system's generator, as lowercase hexadecimal.
std::string RandomHex(std::size_t byteCount);

// Comparison whose duration does not depend on where the texts differ.
bool ConstantTimeEquals(const std::string& a, const std::string& b);

// PEM forms. The readers return null for anything that is not one object of the kind.
std::string CertificateToPem(X509* certificate);
X509Ptr CertificateFromPem(const std::string& pem);
std::string PrivateKeyToPem(EVP_PKEY* key);
PkeyPtr PrivateKeyFromPem(const std::string& pem);

// The serial number as uppercase hexadecimal without separators ("5A0C..."), the form in which
// the component reports it and the gateway looks it up.
std::string SerialHex(X509* certificate);

// The first entry of `nid` in the subject (for example NID_commonName) as UTF-8, or nullopt.
std::optional<std::string> SubjectEntry(X509* certificate, int nid);

// Validity as seconds since the epoch.
std::time_t NotBefore(X509* certificate);
std::time_t NotAfter(X509* certificate);

// The error queue of OpenSSL as one line, emptied; for log lines and replies.
std::string TakeOpenSslError();

}  // namespace sandbox
