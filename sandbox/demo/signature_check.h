// The host's own check of the two signatures: the PKCS#7 form must chain to the sandbox's CA,
// hold exactly the order text and be signed by the selected certificate; the PKCS#1 form must
// verify with that certificate's public key.
#pragma once

#include <string>

#include "openssl_ptr.h"

namespace demo {

struct Pkcs7Check {
  bool valid = false;
  std::string problem;
  sandbox::X509Ptr signer;  // the signer's certificate, when valid
};

Pkcs7Check CheckPkcs7(const std::string& base64, const std::string& content,
                      const std::string& caFile, const std::string& expectedSerial);

// Empty when the signature verifies; otherwise why not.
std::string CheckPkcs1(const std::string& base64, const std::string& content, X509* signer);

}  // namespace demo
