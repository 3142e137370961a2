// The identify-number answer and its Msg scan.
//
// Byte 0 even: ScanMsgValue on fuzzed Msg text and key (the key is the text before the first
// NUL byte, or, when that is empty, one of the eight keys chosen by byte 1), checked against a
// scan written from the rules: key, then the first colon and the first comma at or after it,
// value from 3 bytes after the colon, (comma - colon - 5) bytes long, clipped.
// Byte 0 odd: GetIdentifyNo through the in-memory exchange, the rest being the answer; a
// success must give the record that the same scan of the answer's Msg gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_exchange.h"
#include "frame/failure.h"
#include "fuzz_library.h"
#include "gateway/identify_no.h"
#include "platform/mb_text.h"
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

bool IsBig5Trail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE); }

// First occurrence of `needle` at or after `from` that starts on a character boundary of the
// process's code page (a lead byte and a trail byte after it are one character; a lead byte
// before any other byte is a character of its own).
size_t FindOnBoundary(const std::string& text, const std::string& needle, size_t from) {
  size_t i = 0;
  for (;;) {
    if (i >= from && text.compare(i, needle.size(), needle) == 0 && i + needle.size() <= text.size()) return i;
    if (i >= text.size()) return std::string::npos;
    const bool pair = i + 1 < text.size() && brisolt::platform::IsLeadByte(static_cast<unsigned char>(text[i])) &&
                      IsBig5Trail(static_cast<unsigned char>(text[i + 1]));
    i += pair ? 2 : 1;
  }
}

struct ScanOutcome {
  bool ok = false;
  std::string value;  // or the failure message
};

ScanOutcome ReferenceScan(const std::string& msg, const std::string& key) {
  const size_t keyAt = FindOnBoundary(msg, key, 0);
  if (keyAt == std::string::npos) return {false, "No " + key};
  const size_t colon = FindOnBoundary(msg, ":", keyAt);
  if (colon == std::string::npos) return {false, "No :"};
  const size_t comma = FindOnBoundary(msg, ",", keyAt);
  if (comma == std::string::npos) return {false, "No ,"};
  const long long length = static_cast<long long>(comma) - static_cast<long long>(colon) - 5;
  const size_t start = colon + 3;
  if (length <= 0 || start >= msg.size()) return {true, std::string()};
  return {true, msg.substr(start, static_cast<size_t>(length))};
}

ScanOutcome LibraryScan(const std::string& msg, const std::string& key) {
  try {
    return {true, brisolt::ScanMsgValue(msg, key)};
  } catch (const brisolt::MessageFailure& failure) {
    return {false, failure.what()};
  }
}

void CheckScan(const std::string& msg, const std::string& key) {
  const ScanOutcome expected = ReferenceScan(msg, key);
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
    const ScanOutcome expected = ReferenceScan(msg, kKeys[k]);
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
