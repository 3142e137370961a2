// The web certification authority's Corvane page (POST /Corvane/Corvane?BusinessNo=...), as the
// development signing component calls it. The query carries the parameters the query service
// issued; the identify number must be live and unused and the other parameters must match it.
// The body is JSON: {"csr": "<PEM PKCS#10>"} for ApplyCert and RenewCert, {} for DeleteCert.
//
// Answers are JSON with "errCode" ("0" for success) and "errMsg"; on success "certificate"
// (PEM), "serial" and "caCertificate" for an issue, and "revoked" (the serials revoked) always.
//   E10 request not understood         E11 identify number not valid or parameters mismatch
//   E20 certificate request rejected   E21 no certificate to renew
//   E22 no certificate to delete       E30 issuing failed
// A new certificate replaces the customer's earlier ones, which are revoked.
#pragma once

#include <map>
#include <string>

#include "brokerage.h"

namespace sandbox {

std::string AnswerCorvanePage(Brokerage& brokerage, const std::multimap<std::string, std::string>& query,
                              const std::string& body);

}  // namespace sandbox
