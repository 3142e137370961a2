/*
 * Gathers what the session threads report and turns it into JSON. Each reporting method takes the
 * one mutex, adds to plain counters, maps or lists and lets go again, so no update from another
 * thread is lost. Json holds the same mutex while it builds the whole text, so its figures belong
 * to one moment of the run. Elapsed reads only the start time set by the constructor and needs no
 * lock of its own, which lets Call and Failure use it while they hold the mutex.
 */
#include "soak_tally.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace soak {
namespace {
constexpr std::size_t kFailureLinesKept = 200;
}

Tally::Tally() : start_(std::chrono::steady_clock::now()) {}

double Tally::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Tally::Call(const std::string& function, const std::string& fault, bool documented) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_;
  ++byFunction_[function];
  // The first call with a fault kind creates its zeroed entry, so a kind that no call reported is
  // absent from the JSON.
  FaultOutcomes& outcome = byFault_[fault];
  ++outcome.armed;
  ++(documented ? outcome.documented : outcome.undocumented);
  // At 125 seconds the division gives 2.08, cut to index 2. The resize fills skipped minutes with
  // 0, so a minute without calls keeps its place.
  std::size_t minute = static_cast<std::size_t>(Elapsed() / 60);
  if (perMinute_.size() <= minute) perMinute_.resize(minute + 1, 0);
  ++perMinute_[minute];
}

void Tally::Failure(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++failures_;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%8.1fs ", Elapsed());
  // Past the limit only this list stops growing: the count and the printed lines go on, so
  // "undocumented" may exceed the length of "undocumented_first".
  if (failureLines_.size() < kFailureLinesKept) failureLines_.push_back(stamp + line);
  std::printf("UNDOCUMENTED %s%s\n", stamp, line.c_str());
  std::fflush(stdout);
}

void Tally::Signature(bool pkcs7, bool verified) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!verified) ++unverified_;
  else ++(pkcs7 ? pkcs7Verified_ : pkcs1Verified_);
}

void Tally::Round() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++rounds_;
}

void Tally::Refusal() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++refusals_;
}

long Tally::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

long Tally::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

long Tally::signaturesVerified() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pkcs1Verified_ + pkcs7Verified_;
}

long Tally::signaturesUnverified() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unverified_;
}

std::string Tally::Json(double seconds, int sessions, double faultRate) const {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::ordered_json out;
  out["seconds"] = seconds;
  out["sessions"] = sessions;
  out["fault_rate"] = faultRate;
  out["rounds"] = rounds_;
  out["calls"] = calls_;
  // The rate uses the caller's duration, not Elapsed: 1200 calls in 90 seconds give 800. Zero
  // seconds give 0 instead of a division by zero.
  out["calls_per_minute"] = seconds > 0 ? static_cast<double>(calls_) * 60.0 / seconds : 0.0;
  out["calls_by_minute"] = perMinute_;
  out["calls_by_function"] = byFunction_;
  nlohmann::ordered_json faults = nlohmann::ordered_json::object();
  for (const auto& [kind, outcome] : byFault_)
    faults[kind] = {{"calls", outcome.armed}, {"documented", outcome.documented},
                    {"undocumented", outcome.undocumented}};
  out["outcomes_by_fault"] = faults;
  out["refused_windows"] = refusals_;
  out["signatures"] = {{"pkcs1_verified", pkcs1Verified_}, {"pkcs7_verified", pkcs7Verified_},
                       {"unverified", unverified_}, {"sampled", "all"}};
  out["undocumented"] = failures_;
  out["undocumented_first"] = failureLines_;
  return out.dump(1);
}

}  // namespace soak
