/*
 * Keeps the outstanding grants in one map keyed by identify number, guarded by a mutex that both
 * methods hold from their first look at the map to their last. Issue fills the map and Redeem
 * empties it. Entries that nobody redeems go at a later Issue or when Redeem meets them expired.
 */
#include "identify_desk.h"


#include "ascii_text.h"
#include "crypto_text.h"

namespace sandbox {

IdentifyGrant IdentifyDesk::Issue(const std::string& memberNo, const std::string& raFunc) {
  IdentifyGrant grant{"ID" + UpperAscii(RandomHex(10)), "V" + UpperAscii(RandomHex(6)), memberNo, raFunc,
                      "sandbox"};
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  for (auto it = grants_.begin(); it != grants_.end();) {
    // erase returns the iterator after the removed entry, so the loop must not advance again.
    it = it->second.expires < now ? grants_.erase(it) : std::next(it);
  }
  grants_[grant.identifyNo] = Entry{grant, now + lifetime_};
  return grant;
}

std::optional<IdentifyGrant> IdentifyDesk::Redeem(const PageParameters& page, std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = grants_.find(page.identifyNo);
  if (it == grants_.end()) {
    reason = "IdentifyNo was not issued, is used up or has expired";
    return std::nullopt;
  }
  if (it->second.expires < std::chrono::steady_clock::now()) {
    grants_.erase(it);
    reason = "IdentifyNo has expired";
    return std::nullopt;
  }
  const IdentifyGrant& grant = it->second.grant;
  if (page.memberNo != grant.memberNo || page.raFunc != grant.raFunc ||
      page.verifyNo != grant.verifyNo || page.returnParams != grant.returnParams ||
      page.businessNo != kBusinessNo || page.apiVersion != kApiVersion ||
      page.hashKeyNo != kHashKeyNo) {
    // A mismatch leaves the grant in the map, still redeemable until it expires.
    reason = "page parameters do not match those issued with the IdentifyNo";
    return std::nullopt;
  }
  // Copied first, because grant refers into the entry that erase destroys.
  IdentifyGrant redeemed = grant;
  grants_.erase(it);
  return redeemed;
}

}  // namespace sandbox
