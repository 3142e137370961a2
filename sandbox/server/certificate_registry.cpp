/*
 * Keeps the issued certificates in memory, keyed by upper-case serial, and mirrors them to a JSON
 * file. The constructor loads the file once; later lookups use memory, and each change rewrites
 * the whole file before its method returns. One mutex guards the records in the public methods, so
 * lookups and changes from several threads do not mix. A record starts as issued, can be opened
 * once, and does not leave the revoked state except by being added again.
 */
#include "certificate_registry.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ascii_text.h"
#include "file_text.h"

namespace sandbox {
namespace {

}  // namespace

const char* CertificateStateName(CertificateState state) {
  switch (state) {
    case CertificateState::Issued: return "issued";
    case CertificateState::Opened: return "opened";
    case CertificateState::Revoked: return "revoked";
  }
  return "issued";
}

namespace {

// An unknown name falls back to Issued, so a misspelt state in the file is read as a certificate
// not yet opened.
CertificateState StateFromName(const std::string& name) {
  if (name == "opened") return CertificateState::Opened;
  if (name == "revoked") return CertificateState::Revoked;
  return CertificateState::Issued;
}

}  // namespace

CertificateRegistry::CertificateRegistry(std::string path) : path_(std::move(path)) {
  auto text = ReadFileText(path_);
  // A file that cannot be read means an empty registry, as on a first start. One that is readable
  // but is not a JSON array throws instead, so that the next save does not overwrite it.
  if (!text) return;
  auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_array())
    throw std::runtime_error(path_ + " is damaged; remove it to start with no issued certificates");
  for (const auto& entry : json) {
    CertificateRecord record;
    record.serial = UpperAscii(entry.value("serial", ""));
    record.customerId = entry.value("customer", "");
    record.organization = entry.value("organization", "");
    record.notBefore = entry.value("notBefore", 0LL);
    record.notAfter = entry.value("notAfter", 0LL);
    record.state = StateFromName(entry.value("state", "issued"));
    // An entry without a serial is dropped, and of two entries with the same serial the later one
    // wins.
    if (!record.serial.empty()) records_[record.serial] = record;
  }
}

// The caller must already hold mutex_. Locking it here as well would deadlock, since a std::mutex
// cannot be taken twice by one thread.
void CertificateRegistry::Save() {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const auto& [serial, record] : records_) {
    json.push_back({{"serial", serial},
                    {"customer", record.customerId},
                    {"organization", record.organization},
                    {"notBefore", record.notBefore},
                    {"notAfter", record.notAfter},
                    {"state", CertificateStateName(record.state)}});
  }
  WriteFileText(path_, json.dump(2) + "\n");
}

void CertificateRegistry::Add(const CertificateRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  CertificateRecord copy = record;
  copy.serial = UpperAscii(copy.serial);
  // An existing record with this serial is replaced as a whole, its state included.
  records_[copy.serial] = copy;
  Save();
}

// Returns only the serials revoked by this call, expired ones among them. A second call for the
// same customer returns an empty list and does not touch the file.
std::vector<std::string> CertificateRegistry::RevokeAll(const std::string& customerId) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> revoked;
  for (auto& [serial, record] : records_) {
    if (record.customerId == customerId && record.state != CertificateState::Revoked) {
      record.state = CertificateState::Revoked;
      revoked.push_back(serial);
    }
  }
  if (!revoked.empty()) Save();
  return revoked;
}

bool CertificateRegistry::HasActive(const std::string& customerId, std::time_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [serial, record] : records_) {
    // A certificate whose end equals now is no longer active, which agrees with the expiry test in
    // Situation.
    if (record.customerId == customerId && record.state != CertificateState::Revoked &&
        record.notAfter > now)
      return true;
  }
  return false;
}

std::optional<CertificateRecord> CertificateRegistry::Find(const std::string& serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = records_.find(UpperAscii(serial));
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

bool CertificateRegistry::MarkOpened(const std::string& serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = records_.find(UpperAscii(serial));
  // Only an issued certificate can be opened; a second attempt, a revoked certificate and an
  // unknown serial all return false and leave the file alone.
  if (it == records_.end() || it->second.state != CertificateState::Issued) return false;
  it->second.state = CertificateState::Opened;
  Save();
  return true;
}

std::string CertificateRegistry::Situation(const std::string& customerId, const std::string& serial,
                                           std::time_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = records_.find(UpperAscii(serial));
  // A serial that belongs to another customer gets the same answer as an unknown one, so the reply
  // does not reveal that it exists.
  if (it == records_.end() || it->second.customerId != customerId) return "NN";
  const CertificateRecord& record = it->second;
  // The order decides the answer when several conditions hold: a certificate that is both revoked
  // and expired gives "GR", and an opened one past its end gives "GE", not "GY".
  if (record.state == CertificateState::Revoked) return "GR";
  if (record.notAfter <= now) return "GE";
  return record.state == CertificateState::Opened ? "GY" : "GN";
}

// Returns copies made under the lock, so the caller can go through them while other threads change
// the registry.
std::vector<CertificateRecord> CertificateRegistry::All() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CertificateRecord> all;
  for (const auto& [serial, record] : records_) all.push_back(record);
  return all;
}

}  // namespace sandbox
