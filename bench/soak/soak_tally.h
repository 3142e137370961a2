// What the soak run counted, from every session thread: calls (by function and by minute), the
// outcome of every fault kind armed, the signatures verified, and every outcome the documents do
// not promise, with the call and the fault.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

struct FaultOutcomes {
  long armed = 0;         // calls that met this fault ("none": calls without one)
  long documented = 0;    // the result and text the documents promise
  long undocumented = 0;  // anything else
};

class Tally {
 public:
  Tally();

  void Call(const std::string& function, const std::string& fault, bool documented);
  // An outcome the documents do not promise (or a fault that the call did not take).
  void Failure(const std::string& line);
  void Signature(bool pkcs7, bool verified);
  void Round();
  void Refusal();

  long failures() const;
  long calls() const;
  long signaturesVerified() const;
  long signaturesUnverified() const;
  // The figures as JSON text.
  std::string Json(double seconds, int sessions, double faultRate) const;

 private:
  double Elapsed() const;

  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point start_;
  long calls_ = 0, failures_ = 0, rounds_ = 0, refusals_ = 0;
  long pkcs1Verified_ = 0, pkcs7Verified_ = 0, unverified_ = 0;
  std::map<std::string, long> byFunction_;
  std::map<std::string, FaultOutcomes> byFault_;
  std::vector<long> perMinute_;
  std::vector<std::string> failureLines_;  // the first ones
};

}  // namespace soak
