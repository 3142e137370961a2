// The query service's identify-number request (POST /Gateway/GetIdentifyNo.ashx). It checks the
// HashKey (SHA-256 of MemberNo, RAFunc, Source and the agreed suffix) and issues an identify
// number with the other Corvane page parameters, written into "Msg" as an escaped JSON text in
// which every member is followed by a comma, and a "CorvaneURL" that points back at the sandbox.
//
// Answer codes besides "000":
//   101 HashKey does not match    102 RAFunc not one of ApplyCert, RenewCert, DeleteCert
//   103 MemberNo unknown          190 request not understood
#pragma once

#include <optional>
#include <string>

#include "brokerage.h"

namespace sandbox {

// `hostHeader` is the Host the request came to; the CorvaneURL names the same host and port.
// The answer to one identify-number request; a query fault taken for it answers instead.
std::string AnswerIdentifyRequest(Brokerage& brokerage, const std::string& body,
                                  const std::string& hostHeader,
                                  const std::optional<Fault>& fault = std::nullopt);

// The base address that the sandbox puts into CorvaneURL for a request that came to
// `hostHeader`: the same loopback host and port, or localhost and the first port otherwise.
std::string CorvaneBaseAddress(const SandboxOptions& options, const std::string& hostHeader);

}  // namespace sandbox
