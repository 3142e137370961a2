/*
 * Wraps OpenSSL to make RSA keys, certificate requests and signatures. The two signing functions
 * return nullopt with OpenSSL's error text in `problem`, while the key and request makers signal
 * failure by an empty result alone.
 */
#include "signing.h"

#include <vector>

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "crypto_text.h"

namespace tessaron {

sandbox::PkeyPtr NewSigningKey() { return sandbox::PkeyPtr(EVP_RSA_gen(2048)); }

std::string CertificateRequestPem(EVP_PKEY* key, const std::string& commonName) {
  sandbox::X509RequestPtr request(X509_REQ_new());
  if (!request) return {};
  // The name belongs to the request: it is filled in place and must not be freed here.
  X509_NAME* name = X509_REQ_get_subject_name(request.get());
  // Length -1 makes OpenSSL read the name up to its terminating zero. X509_REQ_sign returns the
  // signature's length, so its failure test is <= 0 and not a comparison with 1.
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                 0) != 1 ||
      X509_REQ_set_pubkey(request.get(), key) != 1 ||
      X509_REQ_sign(request.get(), key, EVP_sha256()) <= 0)
    return {};
  sandbox::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509_REQ(bio.get(), request.get()) != 1) return {};
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied before it is released on return.
  return std::string(data, static_cast<std::size_t>(length));
}

std::optional<std::string> SignPkcs1Base64(EVP_PKEY* key, const std::string& bytes,
                                           std::string& problem) {
  sandbox::DigestContextPtr context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyContext = nullptr;
  std::size_t length = 0;
  // The key context belongs to the digest context and is not freed separately. The call with a
  // null output only asks how large the signature can be.
  if (!context || EVP_DigestSignInit(context.get(), &keyContext, EVP_sha256(), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    problem = sandbox::TakeOpenSslError();
    return std::nullopt;
  }
  std::vector<unsigned char> signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    problem = sandbox::TakeOpenSslError();
    return std::nullopt;
  }
  // The second call has set `length` to the bytes actually written, and only those are encoded.
  return sandbox::Base64Encode(std::string(reinterpret_cast<const char*>(signature.data()), length));
}

std::optional<std::string> SignPkcs7Base64(X509* certificate, EVP_PKEY* key,
                                           const std::string& bytes, std::string& problem) {
  sandbox::BioPtr content(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  // Without CMS_BINARY the content would be converted to CRLF line endings, and the signature
  // would cover other bytes than the caller's.
  sandbox::CmsPtr cms(content ? CMS_sign(certificate, key, nullptr, content.get(), CMS_BINARY)
                              : nullptr);
  sandbox::BioPtr der(BIO_new(BIO_s_mem()));
  if (!cms || !der || i2d_CMS_bio(der.get(), cms.get()) != 1) {
    problem = sandbox::TakeOpenSslError();
    return std::nullopt;
  }
  char* data = nullptr;
  long length = BIO_get_mem_data(der.get(), &data);
  return sandbox::Base64Encode(std::string(data, static_cast<std::size_t>(length)));
}

}  // namespace tessaron
