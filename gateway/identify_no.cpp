#include "gateway/identify_no.h"

#include "brisolt_settings.h"
#include "frame/failure.h"
#include "frame/library_state.h"
#include "gateway/gateway_exchange.h"
#include "gateway/json_text_builder.h"
#include "gateway/sha256_hex.h"
#include "platform/mb_text.h"

namespace brisolt {

namespace {

constexpr OperationTexts kGetIdentifyNo("GetIdentifyNo");

}  // namespace

std::string ScanMsgValue(const std::string& msg, const std::string& key) {
  const size_t keyAt = platform::FindMb(msg, key);
  if (keyAt == std::string::npos) FailWith("No " + key);
  // Both searches start at the key: the comma is not searched for from the colon.
  const size_t colon = platform::FindMb(msg, ":", keyAt);
  if (colon == std::string::npos) FailWith("No :");
  const size_t comma = platform::FindMb(msg, ",", keyAt);
  if (comma == std::string::npos) FailWith("No ,");
  // The value stands between \" after the colon and \" before the comma.
  const size_t start = colon + 3;
  const long long length = static_cast<long long>(comma) - static_cast<long long>(colon) - 5;
  if (start >= msg.size() || length <= 0) return std::string();
  return msg.substr(start, static_cast<size_t>(length));
}

Contained<IdentifyNoReply> GetIdentifyNo(const std::string& memberNo, const std::string& raFunc,
                                         std::string& errorText) {
  // The record is filled as the scan goes, so a failure part of the way keeps what was read.
  IdentifyNoReply record;
  Contained<int> ran = RunContained(kGetIdentifyNo, errorText, 0, [&] {
    const LibraryState& library = Library();
    const std::string hashKey = Sha256Hex(memberNo + raFunc + library.source + settings::kIdentifyHashSuffix);
    if (hashKey.empty()) FailWith("HashRSA256 Error");
    const std::string address = library.addresses.queryBase + "/Gateway/GetIdentifyNo.ashx";
    JsonTextBuilder body;
    body.AddPair("MemberNo", memberNo);
    body.AddPair("RAFunc", raFunc);
    body.AddPair("HashKey", hashKey);
    body.AddPair("Source", library.source);
    const ServiceAnswer answer = PostAndRead(address, body.Close());
    const std::string code = answer.Code();
    // "Msg" is read before the code is judged, so a refusal without it fails with "No Msg".
    const std::string msg = answer.RequireText("Msg", "No Msg");
    if (!IsSuccessCode(code)) {
      errorText = kGetIdentifyNo.Refusal(code, msg);
      return 0;
    }
    record.IdentifyNo = ScanMsgValue(msg, "IdentifyNo");
    record.BusinessNo = ScanMsgValue(msg, "BusinessNo");
    record.APIVersion = ScanMsgValue(msg, "APIVersion");
    record.VerifyNo = ScanMsgValue(msg, "VerifyNo");
    record.HashKeyNo = ScanMsgValue(msg, "HashKeyNo");
    record.ReturnParams = ScanMsgValue(msg, "ReturnParams");
    record.MemberNo = ScanMsgValue(msg, "MemberNo");
    record.RAFunc = ScanMsgValue(msg, "RAFunc");
    record.CorvaneURL = std::string(answer.Require("CorvaneURL", "No CorvaneURL").StoredText());
    errorText.clear();
    return 0;
  });
  return ran.Carrying(std::move(record));
}

}  // namespace brisolt
