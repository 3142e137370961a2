// The low-level SHA-256 functions keep no global or per-thread state, which suits a library
// linked statically into a host's process. Should a later OpenSSL drop them, only this file
// moves to the EVP interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "gateway/sha256_hex.h"

#include <openssl/sha.h>

namespace brisolt {

std::string Sha256Hex(const std::string& bytes) {
  SHA256_CTX context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (SHA256_Init(&context) != 1 || SHA256_Update(&context, bytes.data(), bytes.size()) != 1 ||
      SHA256_Final(digest, &context) != 1) {
    return std::string();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

}  // namespace brisolt
