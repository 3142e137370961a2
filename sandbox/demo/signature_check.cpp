/*
 * Checks an order's signatures with OpenSSL in two forms. The CMS check decodes the structure,
 * verifies it against one CA file, compares the embedded content and the signer's serial, and
 * hands back a copy of the signer's certificate. The raw check tests a SHA-256 signature with the
 * key of a certificate that the caller supplies, and does not examine that certificate's chain or
 * dates.
 */
#include "signature_check.h"


#include <openssl/pem.h>

#include "ascii_text.h"
#include "crypto_text.h"

namespace demo {

Pkcs7Check CheckPkcs7(const std::string& base64, const std::string& content,
                      const std::string& caFile, const std::string& expectedSerial) {
  Pkcs7Check check;
  auto der = sandbox::Base64Decode(base64);
  if (!der) {
    check.problem = "the PKCS#7 signature is not base64";
    return check;
  }
  sandbox::BioPtr in(BIO_new_mem_buf(der->data(), static_cast<int>(der->size())));
  sandbox::CmsPtr cms(in ? d2i_CMS_bio(in.get(), nullptr) : nullptr);
  if (!cms) {
    check.problem = "the PKCS#7 signature is not a DER CMS structure";
    return check;
  }
  sandbox::X509StorePtr trust(X509_STORE_new());
  if (!trust || X509_STORE_load_file(trust.get(), caFile.c_str()) != 1) {
    sandbox::TakeOpenSslError();
    check.problem = "cannot read the sandbox CA " + caFile;
    return check;
  }
  sandbox::BioPtr out(BIO_new(BIO_s_mem()));
  // No separate content is passed, so the structure must embed what was signed, and the verified
  // bytes are written to out. CMS_BINARY keeps them free of line-ending conversion, which the
  // exact comparison below depends on.
  if (CMS_verify(cms.get(), nullptr, trust.get(), nullptr, out.get(), CMS_BINARY) != 1) {
    check.problem = "CMS verification failed: " + sandbox::TakeOpenSslError();
    return check;
  }
  char* data = nullptr;
  long length = BIO_get_mem_data(out.get(), &data);
  if (std::string(data, static_cast<std::size_t>(length)) != content) {
    check.problem = "the signed content is not the order text";
    return check;
  }
  // The signers are known only after CMS_verify has succeeded. The returned stack is ours to free,
  // but its certificates belong to cms, so the signer is duplicated to outlive it.
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  if (!signers || sk_X509_num(signers) != 1) {
    sk_X509_free(signers);
    check.problem = "the signature does not have exactly one signer";
    return check;
  }
  check.signer.reset(X509_dup(sk_X509_value(signers, 0)));
  sk_X509_free(signers);
  // Both sides are put in upper case because hexadecimal digits may come in either. The signer is
  // already stored at this point, so a caller has to look at valid and not at whether signer is
  // set.
  if (sandbox::UpperAscii(sandbox::SerialHex(check.signer.get())) != sandbox::UpperAscii(expectedSerial)) {
    check.problem = "signed by " + sandbox::SerialHex(check.signer.get()) +
                    ", not by the selected certificate " + expectedSerial;
    return check;
  }
  check.valid = true;
  return check;
}

std::string CheckPkcs1(const std::string& base64, const std::string& content, X509* signer) {
  auto signature = sandbox::Base64Decode(base64);
  if (!signature) return "the PKCS#1 signature is not base64";
  EVP_PKEY* key = X509_get0_pubkey(signer);
  sandbox::DigestContextPtr context(EVP_MD_CTX_new());
  if (!key || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
    return "cannot prepare the verification: " + sandbox::TakeOpenSslError();
  // No padding mode is set, so an RSA key uses the default PKCS#1 v1.5 padding. Zero means a
  // mismatch and a negative value an error; both end in the same message.
  int result = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                signature->size(), reinterpret_cast<const unsigned char*>(content.data()),
                                content.size());
  if (result != 1) {
    sandbox::TakeOpenSslError();
    return "the RSA SHA-256 signature does not verify with the certificate's public key";
  }
  return {};
}

}  // namespace demo
