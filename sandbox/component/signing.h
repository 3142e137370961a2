// The component's cryptography: key pairs and certificate requests for the certification
// authority, and the two signature forms the library asks for.
#pragma once

#include <optional>
#include <string>

#include "openssl_ptr.h"

namespace tessaron {

// A new RSA 2048 key pair; null when the generator fails.
sandbox::PkeyPtr NewSigningKey();

// A PEM PKCS#10 request for the key, with the customer ID as its common name (the authority
// decides the certificate's full subject).
std::string CertificateRequestPem(EVP_PKEY* key, const std::string& commonName);

// Base64 of the RSA PKCS#1 v1.5 signature over SHA-256 of `bytes`.
std::optional<std::string> SignPkcs1Base64(EVP_PKEY* key, const std::string& bytes,
                                           std::string& problem);

// Base64 of a DER CMS SignedData that holds `bytes` (attached, signed as binary) and the
// signer's certificate.
std::optional<std::string> SignPkcs7Base64(X509* certificate, EVP_PKEY* key,
                                           const std::string& bytes, std::string& problem);

}  // namespace tessaron
