/*
 * Answers one call to the certificate page: it redeems the identify number, then either revokes
 * the customer's certificates or issues a new one and revokes those before it. The customer and
 * the function come from the redeemed grant, not straight from the query. Refusals and successes
 * travel the same way, as JSON with an errCode, so the outer function can log and return either
 * without telling them apart.
 */
#include "corvane_page.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "request_log.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

Json PageRefusal(const char* code, const std::string& message) {
  return Json{{"errCode", code}, {"errMsg", message}};
}

// A missing parameter and an empty one both give an empty text, so Redeem cannot tell them apart.
std::string QueryValue(const std::multimap<std::string, std::string>& query, const char* name) {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

Json PageAnswer(Brokerage& brokerage, const std::multimap<std::string, std::string>& query,
            const std::string& body) {
  // The values are matched by position: their order must stay in step with the members of
  // PageParameters.
  PageParameters page{QueryValue(query, "BusinessNo"), QueryValue(query, "ApiVersion"),
                      QueryValue(query, "VerifyNo"),   QueryValue(query, "HashKeyNo"),
                      QueryValue(query, "ReturnParams"), QueryValue(query, "MemberNo"),
                      QueryValue(query, "RAFunc"),     QueryValue(query, "IdentifyNo")};
  // An empty body becomes {}, since a deletion needs no data. The shape is checked before Redeem,
  // so a malformed body is refused without presenting the identify number.
  Json request = Json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return PageRefusal("E10", "the body is not a JSON object");

  std::string reason;
  auto grant = brokerage.identify.Redeem(page, reason);
  if (!grant) return PageRefusal("E11", reason);

  std::time_t now = std::time(nullptr);
  const std::string& customer = grant->memberNo;
  if (grant->raFunc == "DeleteCert") {
    auto revoked = brokerage.registry.RevokeAll(customer);
    // An empty list means that no unrevoked certificate was left, so a second deletion in a row
    // ends here.
    if (revoked.empty()) return PageRefusal("E22", "the customer has no certificate to delete");
    return Json{{"errCode", "0"}, {"errMsg", ""}, {"revoked", revoked}};
  }

  if (grant->raFunc == "RenewCert" && !brokerage.registry.HasActive(customer, now))
    return PageRefusal("E21", "the customer has no valid certificate to renew: apply instead");
  auto csr = request.find("csr");
  if (csr == request.end() || !csr->is_string())
    return PageRefusal("E10", "the body has no \"csr\" text");
  // Comes before any revocation: when the request is rejected, the customer keeps the certificates
  // he has.
  auto issued = brokerage.ca.IssueForCustomer(csr->get<std::string>(), customer,
                                              brokerage.IssuingOrganization(),
                                              brokerage.options.certificateDays, reason);
  if (!issued) return PageRefusal("E20", reason);
  // Must run before Add: it revokes whatever the customer has unrevoked, and would take the new
  // certificate with it if that were already in the registry.
  auto revoked = brokerage.registry.RevokeAll(customer);
  brokerage.registry.Add(CertificateRecord{issued->serial, customer, brokerage.IssuingOrganization(),
                                           issued->notBefore, issued->notAfter,
                                           CertificateState::Issued});
  LogNote("issued certificate " + issued->serial + " to " + customer);
  return Json{{"errCode", "0"},
              {"errMsg", ""},
              {"serial", issued->serial},
              {"certificate", issued->pem},
              {"caCertificate", brokerage.ca.caCertificatePem()},
              {"revoked", revoked}};
}

}  // namespace

std::string AnswerCorvanePage(Brokerage& brokerage,
                              const std::multimap<std::string, std::string>& query,
                              const std::string& body) {
  Json received = Json::object();
  for (const auto& [key, value] : query) received[key] = value;
  // Only the size of the body is logged, not the certificate request itself.
  if (!body.empty()) received["body"] = std::to_string(body.size()) + " bytes";
  LogReceived("Corvane page", received);
  Json answer = PageAnswer(brokerage, query, body);
  // The log gets a copy in which the long PEM texts are replaced by their sizes; the caller still
  // receives them whole. Refusals and deletions have neither member, hence the contains test.
  Json logged = answer;
  for (const char* pem : {"certificate", "caCertificate"}) {
    if (logged.contains(pem)) logged[pem] = "(PEM, " + std::to_string(answer[pem].get<std::string>().size()) + " bytes)";
  }
  LogAnswered("Corvane page", logged);
  return answer.dump();
}

}  // namespace sandbox
