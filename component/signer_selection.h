// Finding the customer's certificate in the component.
#pragma once

#include <string>

#include "frame/failure.h"

namespace brisolt {

// The distinguished-name filter for the customer's certificate in the current environment.
std::string SignerFilter(const std::string& idno);

class CCertCenter;

// Calls selectSignerEx for `idno` and notes whose selection the component now holds; the
// caller holds the component lock. The component's raw reply.
std::string SelectSignerLocked(CCertCenter& center, const std::string& idno);

// Selects the certificate of `idno` and gives only its serial number. Returns 0 with the serial
// in `serial`, or -1 with `errorText` set; never throws (Take() gives the result).
Contained<int> SelectSignerSerial(std::string idno, std::string& serial, std::string& errorText);

}  // namespace brisolt
