// The gateway text service (POST /Gateway/GatewayText.ashx): login, OTP contact lookup, OTP
// send and check, certificate status and the open-certificate notice, told apart by "Program".
//
// Answer codes besides "000":
//   001 customer ID or password wrong        002 password must be changed first
//   003 session token not valid (log in)     004 OTP code wrong
//   005 no valid OTP code (expired, used or never sent)
//   006 contact not registered for the customer
//   007 too many wrong codes: the code is cancelled
//   008 wrong login service for this kind of ID
//   020 certificate unknown to the gateway   021 certificate revoked or expired
//   090 request not understood               091 unknown "Program"
//   092 the OTP could not be delivered
#pragma once

#include <optional>
#include <string>

#include "brokerage.h"

namespace sandbox {

// The answer body for one request body (Big5 bytes, as the library sends them).
// The answer to one request; a gateway refusal or situation fault taken for it answers instead.
std::string AnswerGatewayText(Brokerage& brokerage, const std::string& body,
                              const std::optional<Fault>& fault = std::nullopt);

// The library operation that sends this Program (and Func): "Login", "SendOTP", ...; empty when
// none does.
std::string GatewayOperation(const std::string& program, const std::string& func);

}  // namespace sandbox
