// The identify-number answer and its Msg scan.
//
// Byte 0 even: ScanMsgValue on fuzzed Msg text and key (the key is the text before the first
// NUL byte, or, when that is empty, one of the eight keys chosen by byte 1), checked against a
// model of the scan written from its rules: the text's characters in code page 950, the key, the
// first colon and the first comma from the key on, and the bytes between the quotes after the
// colon and before the comma.
// Byte 0 odd: GetIdentifyNo through the in-memory exchange, the rest being the answer; a
// success must give the record that the same scan of the answer's Msg gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fake_exchange.h"
#include "frame/failure.h"
#include "fuzz_library.h"
#include "gateway/identify_no.h"
#include "support/json_reader.h"

namespace {

constexpr const char* kKeys[] = {"IdentifyNo", "BusinessNo", "APIVersion", "VerifyNo",
                                 "HashKeyNo",  "ReturnParams", "MemberNo", "RAFunc"};

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "identify number fuzzer: %s (\"%s\")\n", what, detail.c_str());
  std::abort();
}

void Expect(bool condition, const char* what, const std::string& detail = std::string()) {
  if (!condition) Fault(what, detail);
}

struct ScanOutcome {
  bool ok = false;
  std::string value;  // or the failure message
};

// The Msg scan modelled from its rules, not from the library's code. The text is cut into the
// characters of code page 950 first: a lead byte (0x81 to 0xFE) followed by a trail byte (0x40 to
// 0x7E, 0xA1 to 0xFE) is one character, any other byte is one on its own. A search finds only
// what starts a character.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool pair = lead >= 0x81 && lead <= 0xFE && ((next >= 0x40 && next <= 0x7E) || (next >= 0xA1 && next <= 0xFE));
    i += pair ? 2 : 1;
  }
  return starts;
}

ScanOutcome ModelScan(const std::string& msg, const std::string& key) {
  const std::vector<std::size_t> starts = CharacterStarts(msg);
  const auto first = [&](std::size_t from, auto matches) -> std::optional<std::size_t> {
    for (std::size_t s : starts)
      if (s >= from && matches(s)) return s;
    return std::nullopt;
  };
  // The key anywhere; then the first colon and, separately, the first comma from the key on.
  const auto keyAt = first(0, [&](std::size_t s) { return msg.substr(s, key.size()) == key; });
  if (!keyAt) return {false, "No " + key};
  const auto colon = first(*keyAt, [&](std::size_t s) { return msg[s] == ':'; });
  if (!colon) return {false, "No :"};
  const auto comma = first(*keyAt, [&](std::size_t s) { return msg[s] == ','; });
  if (!comma) return {false, "No ,"};
  // The value is what stands between the two bytes \" after the colon and the two bytes \"
  // before the comma: every byte of the text after the first and before the second. Where
  // they overlap or the text ends first, fewer bytes or none are left.
  std::string value;
  for (std::size_t p = 0; p < msg.size(); ++p)
    if (p > *colon + 2 && p + 2 < *comma) value += msg[p];
  return {true, value};
}

ScanOutcome LibraryScan(const std::string& msg, const std::string& key) {
  try {
    return {true, brisolt::ScanMsgValue(msg, key)};
  } catch (const brisolt::MessageFailure& failure) {
    return {false, failure.what()};
  }
}

void CheckScan(const std::string& msg, const std::string& key) {
  const ScanOutcome expected = ModelScan(msg, key);
  const ScanOutcome actual = LibraryScan(msg, key);
  Expect(actual.ok == expected.ok, "ScanMsgValue fails where the rules find a value, or the reverse", actual.value);
  Expect(actual.value == expected.value, "ScanMsgValue gives another value or message", actual.value);
}

// The Msg and CorvaneURL of an answer as the library reads them, when it has both as texts.
bool ReadAnswer(const std::string& answer, std::string& code, std::string& msg, std::string& url, bool& hasUrl) {
  brisolt::JsonReader reader;
  brisolt::JsonDocument document;
  if (!reader.Parse(answer, document) || document.Root().Kind() != brisolt::JsonKind::Object) return false;
  const brisolt::JsonValue* codeValue = document.Root().Find("Code");
  const brisolt::JsonValue* msgValue = document.Root().Find("Msg");
  if (codeValue == nullptr || msgValue == nullptr || !codeValue->IsText() || !msgValue->IsText()) return false;
  code = codeValue->Text();
  msg = msgValue->Text();
  const brisolt::JsonValue* urlValue = document.Root().Find("CorvaneURL");
  hasUrl = urlValue != nullptr && urlValue->IsText();
  if (hasUrl) url = std::string(urlValue->StoredText());
  return true;
}

void CheckGetIdentifyNo(const std::string& answer) {
  brisolt_fuzz::SetAnswers({answer});
  std::string errorText = "stale";
  const brisolt::IdentifyNoReply reply = brisolt::GetIdentifyNo("A123456789", "ApplyCert", errorText).Take();
  Expect(brisolt_fuzz::IsErrorTextForm(errorText, "GetIdentifyNo"), "not an error text", errorText);
  Expect(brisolt_fuzz::SentBodies().size() == 1, "not exactly one request", errorText);

  std::string code, msg, url;
  bool hasUrl = false;
  if (!ReadAnswer(answer, code, msg, url, hasUrl)) {
    Expect(!errorText.empty(), "success on an answer without Code and Msg texts", errorText);
    return;
  }
  if (code != "000") {
    Expect(errorText == "errCode:" + code + ";errMsg:GetIdentifyNo " + msg, "not the refusal text", errorText);
    return;
  }
  const std::string* fields[] = {&reply.IdentifyNo, &reply.BusinessNo, &reply.APIVersion, &reply.VerifyNo,
                                 &reply.HashKeyNo,  &reply.ReturnParams, &reply.MemberNo, &reply.RAFunc};
  for (size_t k = 0; k < 8; ++k) {
    const ScanOutcome expected = ModelScan(msg, kKeys[k]);
    if (!expected.ok) {
      Expect(errorText == "errCode:999;errMsg:GetIdentifyNo " + expected.value, "not the scan's failure text", errorText);
      for (size_t rest = k; rest < 8; ++rest) Expect(fields[rest]->empty(), "a field after the failure is filled");
      return;
    }
    Expect(*fields[k] == expected.value, "a field is not the scanned value", *fields[k]);
  }
  if (!hasUrl) {
    Expect(!errorText.empty(), "success without a CorvaneURL text", errorText);
    return;
  }
  Expect(errorText.empty(), "a complete answer fails", errorText);
  Expect(reply.CorvaneURL == url, "CorvaneURL is not the stored text", reply.CorvaneURL);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brisolt_fuzz::MakeLibraryReady();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((data[0] & 1) == 0) {
    const size_t nul = rest.find('\0');
    std::string key = nul == std::string::npos ? std::string() : rest.substr(0, nul);
    const std::string msg = nul == std::string::npos ? rest : rest.substr(nul + 1);
    if (key.empty()) key = kKeys[data[1] % 8];
    CheckScan(msg, key);
  } else {
    // An exchange never gives a NUL byte: the transport cuts its chunks at the first one.
    CheckGetIdentifyNo(rest.substr(0, rest.find('\0')));
  }
  return 0;
}
