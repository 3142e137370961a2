// The gateway's view of a certificate, and the notice that it was opened.
#pragma once

#include <string>

#include "frame/failure.h"

namespace brisolt {

// The gateway's situation code of the certificate `certId` of customer `idno` ("GY", "GS", ...),
// or the empty text on any failure, with `errorText` then holding the reason. Never throws; Take() gives the result.
Contained<std::string> CheckCertStatus(const std::string& idno, const std::string& certId, std::string& errorText);

// Tells the gateway that the certificate was opened. True when it accepted; false with
// `errorText` holding the reason. Never throws; Take() gives the result.
Contained<bool> SendOpenCert(const std::string& idno, const std::string& certId, std::string& errorText);

}  // namespace brisolt
