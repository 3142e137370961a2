// The sandbox's throw-away certification authority: made on first start and kept in the data
// directory (ca/), it signs the sandbox's own TLS certificate (tls/) and the customers'
// certificates that the Corvane page issues. Its certificate is name-constrained to loopback
// names, so a CA that a developer chose to trust can never vouch for a real server.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "openssl_ptr.h"

namespace sandbox {

inline constexpr const char* kCustomerUnit = "The Varnock Group";
inline constexpr const char* kOrganizationProduction = "Certification Service Provider";
inline constexpr const char* kOrganizationEvaluation =
    "Certificate Service Provider - Evaluation Only";

struct IssuedCertificate {
  std::string pem;
  std::string serial;  // uppercase hexadecimal
  long long notBefore = 0;
  long long notAfter = 0;
};

class CertificateAuthority {
 public:
  // Loads the CA from `dataDirectory`, or makes it; makes a new TLS certificate when the kept one
  // is missing, expires within a day or lacks one of `serverNames`. Throws std::runtime_error.
  static CertificateAuthority Open(const std::string& dataDirectory,
                                   const std::vector<std::string>& serverNames);

  const std::string& caCertificatePath() const { return caCertificatePath_; }
  const std::string& serverCertificatePath() const { return serverCertificatePath_; }
  const std::string& serverKeyPath() const { return serverKeyPath_; }
  std::string caCertificatePem() const;

  // Issues a customer certificate for the public key of `requestPem` (a PKCS#10 request whose
  // signature must verify and whose key must be RSA of at least 2048 bits). The subject is the
  // CA's choice: OU and O of the brokerage's certification service, CN the customer ID.
  std::optional<IssuedCertificate> IssueForCustomer(const std::string& requestPem,
                                                    const std::string& customerId,
                                                    const std::string& organization, int days,
                                                    std::string& reason);

 private:
  CertificateAuthority() = default;

  std::string caCertificatePath_;
  std::string serverCertificatePath_;
  std::string serverKeyPath_;
  X509Ptr caCertificate_;
  PkeyPtr caKey_;
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};

}  // namespace sandbox
