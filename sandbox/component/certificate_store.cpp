/*
 * Keeps certificates and their private keys as pairs of PEM files in one directory and finds them
 * again by subject or serial. Nothing is cached: Matching and FindBySerial both go through All,
 * which reads the directory afresh and leaves out entries it cannot use. Save checks that
 * certificate and key belong together before it touches the disk, then writes both through
 * WriteText. Entries carry the path of the key, not the key itself, which LoadKey reads on demand.
 */
#include "certificate_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "component_platform.h"
#include "crypto_text.h"

namespace tessaron {
namespace fs = std::filesystem;
namespace {

// All finds certificates by this ending, and Save and Remove build names with both endings, so a
// change here hides the pairs already stored.
constexpr const char* kCertificateSuffix = ".cert.pem";
constexpr const char* kKeySuffix = ".key.pem";

// Binary mode keeps the bytes as they are on every platform. An unopened file gives nullopt, an
// empty one the empty text.
std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes through a temporary file, created new and never through a link, that then replaces
// the target; a private file is readable by its owner only from the moment it exists.
bool WriteText(const fs::path& path, const std::string& text, bool privateFile) {
  fs::path temporary = path;
  // The temporary sits beside its target, so the rename stays within one directory. A leftover
  // such as "0A.cert.pem.new" does not end in ".cert.pem", so All passes over it.
  temporary += ".new";
  std::error_code error;
  fs::remove(temporary, error);  // one left by a crash, or planted: removed, not followed
  if (!CreateNewFile(temporary.string(), text, privateFile)) return false;
  fs::rename(temporary, path, error);
  return !error;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first, as the subtraction would wrap around for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A part the filter leaves unset accepts any entry; a set one must be equal to the letter. A
// subject without that field is held as the empty text.
bool Matches(const StoredCertificate& entry, const SignerFilter& filter) {
  return (!filter.unit || *filter.unit == entry.unit) &&
         (!filter.organization || *filter.organization == entry.organization) &&
         (!filter.commonName || *filter.commonName == entry.commonName);
}

}  // namespace

std::vector<StoredCertificate> CertificateStore::All() const {
  std::vector<StoredCertificate> entries;
  std::error_code error;
  // With the error code given, a directory that does not exist yet yields no entries instead of an
  // exception.
  for (const auto& file : fs::directory_iterator(directory_, error)) {
    std::string name = file.path().filename().string();
    if (!EndsWith(name, kCertificateSuffix)) continue;
    // The name serves only to find the key: "0A1B.cert.pem" has 13 characters, less 9 for the
    // suffix leaves "0A1B", so the key is "0A1B.key.pem". The entry's serial is taken from the
    // certificate itself.
    std::string serial = name.substr(0, name.size() - std::string(kCertificateSuffix).size());
    fs::path keyPath = fs::path(directory_) / (serial + kKeySuffix);
    auto pem = ReadText(file.path());
    if (!pem || !fs::exists(keyPath, error)) continue;
    sandbox::X509Ptr certificate = sandbox::CertificateFromPem(*pem);
    if (!certificate) continue;
    StoredCertificate entry;
    entry.serial = sandbox::SerialHex(certificate.get());
    entry.keyPath = keyPath.string();
    entry.unit = sandbox::SubjectEntry(certificate.get(), NID_organizationalUnitName).value_or("");
    entry.organization = sandbox::SubjectEntry(certificate.get(), NID_organizationName).value_or("");
    entry.commonName = sandbox::SubjectEntry(certificate.get(), NID_commonName).value_or("");
    entry.notBefore = sandbox::NotBefore(certificate.get());
    entry.notAfter = sandbox::NotAfter(certificate.get());
    // Ownership passes from the unique pointer to a shared one, so copies of an entry share one
    // X509, freed with the last of them.
    entry.certificate = std::shared_ptr<X509>(certificate.release(), X509_free);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<StoredCertificate> CertificateStore::Matching(const SignerFilter& filter) const {
  std::vector<StoredCertificate> found;
  for (auto& entry : All()) {
    if (Matches(entry, filter)) found.push_back(std::move(entry));
  }
  std::sort(found.begin(), found.end(), [](const StoredCertificate& a, const StoredCertificate& b) {
    return a.notAfter > b.notAfter;
  });
  return found;
}

std::optional<StoredCertificate> CertificateStore::FindBySerial(const std::string& serial) const {
  for (auto& entry : All()) {
    // An exact comparison, letter case included, so the caller must give the serial in the form
    // SerialHex makes.
    if (entry.serial == serial) return entry;
  }
  return std::nullopt;
}

bool CertificateStore::Save(const std::string& certificatePem, EVP_PKEY* key, std::string& serial,
                            std::string& problem) {
  sandbox::X509Ptr certificate = sandbox::CertificateFromPem(certificatePem);
  if (!certificate) {
    problem = "the certification authority answered with no certificate";
    return false;
  }
  if (X509_check_private_key(certificate.get(), key) != 1) {
    sandbox::TakeOpenSslError();
    problem = "the issued certificate is not for this component's key";
    return false;
  }
  if (!MakeStoreDirectory(directory_)) {
    problem = "cannot make the certificate store " + directory_;
    return false;
  }
  serial = sandbox::SerialHex(certificate.get());
  fs::path base = fs::path(directory_) / serial;
  // The key goes first. If the second write fails, a key without a certificate remains, which All
  // never lists; serial is already set by then.
  if (!WriteText(base.string() + kKeySuffix, sandbox::PrivateKeyToPem(key), true) ||
      !WriteText(base.string() + kCertificateSuffix, certificatePem, false)) {
    problem = "cannot write the certificate store " + directory_;
    return false;
  }
  return true;
}

bool IsSerialText(const std::string& serial) {
  if (serial.empty() || serial.size() > kLongestSerial) return false;
  for (char c : serial) {
    // Plain ranges do not depend on the locale. They also keep out dots and slashes, so a text
    // like "../x" cannot lead out of the directory.
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

void CertificateStore::Remove(const std::string& serial) {
  if (!IsSerialText(serial)) return;  // never a file name made of anything else
  std::error_code error;
  // The certificate goes first, so a removal cut short leaves a key that All does not list. Errors
  // are dropped, and a file already gone is no matter.
  fs::remove(fs::path(directory_) / (serial + kCertificateSuffix), error);
  fs::remove(fs::path(directory_) / (serial + kKeySuffix), error);
}

sandbox::PkeyPtr CertificateStore::LoadKey(const StoredCertificate& entry) const {
  auto pem = ReadText(entry.keyPath);
  return pem ? sandbox::PrivateKeyFromPem(*pem) : nullptr;
}

}  // namespace tessaron
