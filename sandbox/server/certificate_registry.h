// What the certification authority has issued, and what became of each certificate: kept in
// issued.json in the data directory, so that the gateway still knows a customer's certificate
// after the sandbox restarts (the component's store outlives the sandbox too).
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

enum class CertificateState { Issued, Opened, Revoked };
const char* CertificateStateName(CertificateState state);

struct CertificateRecord {
  std::string serial;
  std::string customerId;
  std::string organization;
  long long notBefore = 0;
  long long notAfter = 0;
  CertificateState state = CertificateState::Issued;
};

class CertificateRegistry {
 public:
  explicit CertificateRegistry(std::string path);  // loads the file when it exists

  void Add(const CertificateRecord& record);
  // Revokes every certificate of the customer that is not revoked yet; returns their serials.
  std::vector<std::string> RevokeAll(const std::string& customerId);
  bool HasActive(const std::string& customerId, std::time_t now);
  std::optional<CertificateRecord> Find(const std::string& serial);
  bool MarkOpened(const std::string& serial);
  std::vector<CertificateRecord> All();

  // The gateway's situation code for a certificate of the customer:
  // "NN" unknown (or another customer's), "GR" revoked, "GE" expired,
  // "GY" issued and opened, "GN" issued and not opened yet.
  std::string Situation(const std::string& customerId, const std::string& serial, std::time_t now);

 private:
  void Save();  // with mutex_ held

  std::string path_;
  std::mutex mutex_;
  std::map<std::string, CertificateRecord> records_;  // by upper-case serial
};

}  // namespace sandbox
