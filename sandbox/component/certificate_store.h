// The component's software certificate store: a directory with two files per certificate,
// "<serial>.cert.pem" and "<serial>.key.pem" (the private key, readable by its owner only).
// It stands in for the smart card or key store of the closed component.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "openssl_ptr.h"
#include "signer_filter.h"

namespace tessaron {

struct StoredCertificate {
  std::string serial;  // uppercase hexadecimal
  std::string keyPath;
  std::shared_ptr<X509> certificate;
  std::string unit, organization, commonName;
  std::time_t notBefore = 0;
  std::time_t notAfter = 0;
};

// A serial number as the store names its files: hexadecimal digits only, at most 40 of them
// (20 bytes, the longest serial RFC 5280 allows). Anything else from outside is refused before a
// file name is made of it.
inline constexpr std::size_t kLongestSerial = 40;
bool IsSerialText(const std::string& serial);

class CertificateStore {
 public:
  explicit CertificateStore(std::string directory) : directory_(std::move(directory)) {}
  const std::string& directory() const { return directory_; }

  // The certificates whose subject matches the filter, newest expiry first (also expired ones).
  std::vector<StoredCertificate> Matching(const SignerFilter& filter) const;
  std::optional<StoredCertificate> FindBySerial(const std::string& serial) const;

  // Keeps a certificate with its private key; false with `problem` set when the files cannot be
  // written or the certificate does not belong to the key.
  bool Save(const std::string& certificatePem, EVP_PKEY* key, std::string& serial,
            std::string& problem);
  void Remove(const std::string& serial);
  sandbox::PkeyPtr LoadKey(const StoredCertificate& entry) const;

 private:
  std::vector<StoredCertificate> All() const;
  std::string directory_;
};

}  // namespace tessaron
