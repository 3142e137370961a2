/*
 * Turns cryptographic values into strings and back through OpenSSL: digests, Base64, random bytes,
 * PEM objects and certificate fields. The PEM writers fill a memory BIO that BioText copies out,
 * while the readers parse from a BIO laid over the caller's string. Failures come back as an empty
 * string, null, nullopt or a zero time. OpenSSL's own reasons wait in the calling thread's error
 * queue until TakeOpenSslError drains it, so it has to run on the same thread.
 */
#include "crypto_text.h"

#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace sandbox {
namespace {

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// A null time or a failed OpenSSL call gives 0, the same value as the epoch itself.
std::time_t SecondsSinceEpoch(const ASN1_TIME* when) {
  using AsnTimePtr = std::unique_ptr<ASN1_TIME, OpenSslRelease<ASN1_TIME, ASN1_TIME_free>>;
  // The epoch as text: no time_t crosses into OpenSSL, whose width differs between builds.
  AsnTimePtr epoch(ASN1_TIME_new());
  if (epoch && ASN1_TIME_set_string(epoch.get(), "19700101000000Z") != 1) epoch.reset();
  int days = 0;
  int seconds = 0;
  if (!epoch || !when || ASN1_TIME_diff(&days, &seconds, epoch.get(), when) != 1) return 0;
  // Both parts carry the same sign. One minute into 2 January 1970 is 1 day and 60 seconds, so
  // 86460.
  return static_cast<std::time_t>(days) * 86400 + seconds;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string Base64Encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 4 bytes need 4 * 2 + 1 = 9. The returned length leaves the NUL out.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length));
}

std::optional<std::string> Base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(3 * (text.size() / 4) + 1);
  int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes; take them off again.
  std::size_t padding = 0;
  // "QQ==" decodes to 3 bytes, of which 2 are padding, leaving 1. The multiple-of-four check above
  // means a non-empty text has at least four characters, so size() - 2 is in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  return std::string(reinterpret_cast<const char*>(out.data()),
                     static_cast<std::size_t>(length) - padding);
}

std::string RandomHex(std::size_t byteCount) {
  std::vector<unsigned char> bytes(byteCount);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  // The sizes must match first, because CRYPTO_memcmp reads a.size() bytes from both; texts of
  // different length return at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string CertificateToPem(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return {};
  return BioText(bio.get());
}

X509Ptr CertificateFromPem(const std::string& pem) {
  // This BIO reads the caller's bytes in place without copying, so it must not outlive `pem`.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

std::string PrivateKeyToPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher or passphrase is passed, so the key is written unencrypted and the result is itself
  // a secret.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  return BioText(bio.get());
}

PkeyPtr PrivateKeyFromPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string SerialHex(X509* certificate) {
  BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  if (!serial) return {};
  // BN_bn2hex writes whole bytes, so serial 10 becomes "0A". Its buffer must be released with
  // OPENSSL_free once copied.
  char* hex = BN_bn2hex(serial.get());
  if (!hex) return {};
  std::string text(hex);
  OPENSSL_free(hex);
  return text;
}

std::optional<std::string> SubjectEntry(X509* certificate, int nid) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  int index = X509_NAME_get_index_by_NID(subject, nid, -1);
  if (index < 0) return std::nullopt;
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  // The subject and its entry still belong to the certificate; only this converted copy has to be
  // freed here.
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::nullopt;
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::time_t NotBefore(X509* certificate) { return SecondsSinceEpoch(X509_get0_notBefore(certificate)); }
std::time_t NotAfter(X509* certificate) { return SecondsSinceEpoch(X509_get0_notAfter(certificate)); }

std::string TakeOpenSslError() {
  std::string text;
  unsigned long code = 0;
  // Each call removes the oldest entry, so a later failure is not reported together with these.
  while ((code = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown OpenSSL failure" : text;
}

}  // namespace sandbox
