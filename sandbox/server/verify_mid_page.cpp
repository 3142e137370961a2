/*
 * Checks a verification address step by step and returns the first reason to refuse it, or
 * acceptance when the hash made from its own date matches.
 */
#include "verify_mid_page.h"

#include <ctime>

#include "crypto_text.h"

namespace sandbox {
namespace {

std::string LocalDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// Missing and repeated parameters both give null. The pointer refers into `query` and is valid
// only as long as that is.
const std::string* Single(const std::multimap<std::string, std::string>& query, const char* name) {
  if (query.count(name) != 1) return nullptr;
  return &query.find(name)->second;
}

}  // namespace

VerificationResult VerifyMidAddress(const Brokerage& brokerage,
                                    const std::multimap<std::string, std::string>& query) {
  const std::string* id = Single(query, "IDNO");
  const std::string* hashKey = Single(query, "HashKey");
  const std::string* source = Single(query, "Source");
  if (!id || !hashKey || !source)
    return {false, "the address needs IDNO, HashKey and Source, each once"};
  if (!brokerage.customers.Find(*id)) return {false, "IDNO is not a customer"};
  if (source->empty()) return {false, "Source is empty"};
  // 8 digits of date and 64 of SHA-256 in hexadecimal; this also makes the substr calls below
  // valid.
  if (hashKey->size() != 72) return {false, "HashKey must be 72 characters: date and hash"};
  std::string date = hashKey->substr(0, 8);
  std::time_t now = std::time(nullptr);
  if (date != LocalDate(now) && date != LocalDate(now - 86400))
    return {false, "the date in HashKey (" + date + ") is not today's"};
  // Hashes the date from the address, not today's, so yesterday's address still matches after
  // midnight.
  std::string expected = Sha256Hex(*id + brokerage.options.midInfix + date);
  if (!ConstantTimeEquals(hashKey->substr(8), expected)) return {false, "HashKey does not match"};
  return {true, "the address is valid for " + *id};
}

}  // namespace sandbox
