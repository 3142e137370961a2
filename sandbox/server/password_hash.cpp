/*
 * Makes and checks self-describing password hashes. HashPassword writes the iteration count and
 * salt beside the result, and PasswordMatches reads them back to repeat the same derivation, so
 * both must go through Derive.
 */
#include "password_hash.h"

#include <cstdlib>
#include <vector>

#include <openssl/evp.h>

#include "crypto_text.h"

namespace sandbox {
namespace {

// Used for new hashes only; stored ones carry their own count, so changing this leaves them valid.
constexpr int kIterations = 60000;
constexpr std::size_t kHashBytes = 32;

// The salt goes in as its hex characters, not as decoded bytes; decoding it would make the
// existing hashes fail. The 32 result bytes become 64 lowercase hex digits, and a failed
// derivation gives an empty text.
std::string Derive(const std::string& password, const std::string& saltHex, int iterations) {
  std::vector<unsigned char> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(saltHex.data()),
                        static_cast<int>(saltHex.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1)
    return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : out) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

}  // namespace

std::string HashPassword(const std::string& password) {
  std::string salt = RandomHex(16);
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + salt + "$" +
         Derive(password, salt, kIterations);
}

bool PasswordMatches(const std::string& password, const std::string& stored) {
  const std::string scheme = "pbkdf2-sha256$";
  if (stored.compare(0, scheme.size(), scheme) != 0) return false;
  std::size_t iterationsEnd = stored.find('$', scheme.size());
  if (iterationsEnd == std::string::npos) return false;
  std::size_t saltEnd = stored.find('$', iterationsEnd + 1);
  if (saltEnd == std::string::npos) return false;
  int iterations = std::atoi(stored.substr(scheme.size(), iterationsEnd - scheme.size()).c_str());
  // atoi gives 0 for text that is not a number, which the lower bound refuses; the upper bound
  // limits how long one check can run.
  if (iterations < 1000 || iterations > 10000000) return false;
  std::string salt = stored.substr(iterationsEnd + 1, saltEnd - iterationsEnd - 1);
  std::string expected = stored.substr(saltEnd + 1);
  std::string actual = Derive(password, salt, iterations);
  // Without the empty test, a failed derivation would be compared with the stored text as if it
  // were a hash.
  return !actual.empty() && ConstantTimeEquals(actual, expected);
}

}  // namespace sandbox
