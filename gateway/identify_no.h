// The identify number and page values that the query service issues for one Corvane operation.
#pragma once

#include <string>

#include "frame/failure.h"

namespace brisolt {

struct IdentifyNoReply {
  std::string IdentifyNo;
  std::string BusinessNo;
  std::string APIVersion;
  std::string VerifyNo;
  std::string HashKeyNo;
  std::string ReturnParams;
  std::string MemberNo;
  std::string RAFunc;
  std::string CorvaneURL;
};

// Asks the query service. `errorText` is the only success signal: empty after success; any other
// text means failure and the record must not be used. Never throws; Take() gives the result.
Contained<IdentifyNoReply> GetIdentifyNo(const std::string& memberNo, const std::string& raFunc, std::string& errorText);

// The value of `key` in the escaped object text of "Msg" (\"key\":\"value\",). Throws the message
// failures "No <key>", "No :" and "No ,".
std::string ScanMsgValue(const std::string& msg, const std::string& key);

}  // namespace brisolt
