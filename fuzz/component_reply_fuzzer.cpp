// The component's replies, read by the component operations of a real library copy loaded
// beside the component double (as the interface tests load it), and read as raw bytes by the
// reply reader itself.
//
// Byte 0 chooses: 0 SelectSignerEx, 1 SignPkcs7, 2 CorvaneQueryState, 3 the raw reply reader.
// Byte 1: bit 0 makes the first entry point return a null string; the rest is SignPkcs7's
// buffer capacity. The remaining bytes, split at NUL bytes, are the replies in the order the
// operation calls the component (CorvaneQueryState: its own reply, then selectSignerEx's) and,
// after them, the gateway's answer to the certificate-status request. The double takes UTF-8,
// so malformed sequences reach the library as U+FFFD; the raw reader takes the bytes as they are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "component/component_reply.h"
#include "frame/failure.h"
#include "library_instance.h"

namespace {

std::unique_ptr<brisolt_test::LibraryInstance> g_library;
BrisoltHandle g_session = nullptr;
std::string g_gatewayAnswer;

[[noreturn]] void Fault(const char* what, const char* detail) {
  std::fprintf(stderr, "component reply fuzzer: %s (\"%s\")\n", what, detail != nullptr ? detail : "(null)");
  std::abort();
}

void Expect(bool condition, const char* what, const char* detail = "") {
  if (!condition) Fault(what, detail);
}

// Empty, or "errCode:" code ";errMsg:" one of `words` and a blank.
bool IsErrorText(const char* text, std::initializer_list<const char*> words) {
  if (text == nullptr) return false;
  const std::string error(text);
  if (error.empty()) return true;
  if (error.rfind("errCode:", 0) != 0) return false;
  for (const char* word : words) {
    if (error.find(std::string(";errMsg:") + word + " ") != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> SplitAtNul(const std::uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) pieces.emplace_back();
    else pieces.back().push_back(static_cast<char>(data[i]));
  }
  return pieces;
}

const std::string& Piece(const std::vector<std::string>& pieces, size_t index) {
  static const std::string empty;
  return index < pieces.size() ? pieces[index] : empty;
}

void ExpectGettersReadable() {
  const brisolt_test::BrisoltApi& api = g_library->api();
  for (auto getter : {api.GetSN, api.GetCN, api.GetNTB, api.GetNTA, api.GetSession, api.GetErrorMsg}) {
    Expect(getter(g_session) != nullptr, "a getter gives a null pointer");
  }
}

void RunSelectSigner(const brisolt_test::ComponentDouble& component, const std::vector<std::string>& pieces, bool null) {
  if (null) component.SetNullReply("selectSignerEx");
  else component.SetReply("selectSignerEx", Piece(pieces, 0));
  const int result = g_library->api().SelectSignerEx(g_session);
  const char* error = g_library->api().GetErrorMsg(g_session);
  Expect(result == 0 || result == -1, "SelectSignerEx: an undocumented result", error);
  Expect(IsErrorText(error, {"SelectSignerEx"}), "SelectSignerEx: not an error text", error);
  Expect((result == 0) == (error[0] == '\0'), "SelectSignerEx: result and error text disagree", error);
}

void RunSignPkcs7(const brisolt_test::ComponentDouble& component, const std::vector<std::string>& pieces, bool null,
                  unsigned capacity) {
  if (null) component.SetNullReply("signPkcs7");
  else component.SetReply("signPkcs7", Piece(pieces, 0));
  constexpr unsigned kBufferSize = 128;
  unsigned char buffer[kBufferSize];
  std::memset(buffer, 0xA5, sizeof buffer);
  unsigned int length = capacity;
  const int result = g_library->api().SignPkcs7(g_session, "text to sign", buffer, &length);
  const char* error = g_library->api().GetErrorMsg(g_session);
  Expect(result == 0 || result == 1 || result == -1, "SignPkcs7: an undocumented result", error);
  Expect(IsErrorText(error, {"SignPkcs7"}), "SignPkcs7: not an error text", error);
  if (result == 0) {
    Expect(length > 0 && length <= capacity && error[0] == '\0', "SignPkcs7: a copy of a wrong length", error);
  } else {
    Expect(length == 0, "SignPkcs7: a failure with a length", error);
  }
  if (result == 1) Expect(error[0] == '\0', "SignPkcs7: a small buffer with an error text", error);
  const unsigned written = result == 0 ? length : 0;
  for (unsigned i = written; i < kBufferSize; ++i) Expect(buffer[i] == 0xA5, "SignPkcs7: wrote past its copy", error);
}

void RunQueryState(const brisolt_test::ComponentDouble& component, const std::vector<std::string>& pieces, bool null) {
  if (null) component.SetNullReply("CorvaneQueryState");
  else component.SetReply("CorvaneQueryState", Piece(pieces, 0));
  component.SetReply("selectSignerEx", Piece(pieces, 1));
  g_gatewayAnswer = Piece(pieces, 2);
  const int result = g_library->api().CorvaneQueryState(g_session);
  const char* error = g_library->api().GetErrorMsg(g_session);
  Expect(result >= -1 && result <= 4, "CorvaneQueryState: an undocumented result", error);
  Expect(IsErrorText(error, {"CorvaneQueryState", "SelectSignerEx", "CheckCertStatus"}),
         "CorvaneQueryState: not an error text", error);
  if (result >= 0) Expect(error[0] == '\0', "CorvaneQueryState: a state with an error text", error);
}

// The reply reader on the raw bytes, against the reading written from the rules: CR LF pairs
// removed, parsed, an object, "errCode" and then "errMsg" or the members an operation reads.
// Outcomes as text: "ok", "refused:<error text>", "message:<text>" or "unexpected".
std::string ExpectedRawOutcome(const std::string& raw, const char* const* names, size_t count) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    else text.push_back(raw[i]);
  }
  brisolt::JsonReader reader;
  brisolt::JsonDocument document;
  if (!reader.Parse(text, document)) return "message:JSON data error";
  const brisolt::JsonValue& root = document.Root();
  if (root.Kind() != brisolt::JsonKind::Object) return "unexpected";
  auto member = [&](const char* name, std::string& out) -> std::string {
    const brisolt::JsonValue* value = root.Find(name);
    if (value == nullptr) return std::string("message:") + name + " not found";
    if (!value->IsText()) return "unexpected";
    out = value->Text();
    return std::string();
  };
  std::string code, message, ignored;
  if (std::string failure = member("errCode", code); !failure.empty()) return failure;
  if (code != "0") {
    if (std::string failure = member("errMsg", message); !failure.empty()) return failure;
    return "refused:errCode:" + code + ";errMsg:SelectSignerEx " + message;
  }
  for (size_t i = 0; i < count; ++i) {
    if (std::string failure = member(names[i], ignored); !failure.empty()) return failure;
  }
  return "ok";
}

void RunRawReply(const std::uint8_t* data, size_t size) {
  static constexpr brisolt::OperationTexts kTexts("SelectSignerEx");
  static constexpr const char* kNames[] = {"sn", "cn", "ntb", "nta"};
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string outcome;
  try {
    const brisolt::ComponentReply reply(text);
    std::string error;
    if (reply.Succeeded(kTexts, error)) {
      Expect(error.empty(), "success wrote an error text", error.c_str());
      for (const char* name : kNames) (void)reply.Text(name);
      outcome = "ok";
    } else {
      outcome = "refused:" + error;
    }
  } catch (const brisolt::MessageFailure& failure) {
    outcome = std::string("message:") + failure.what();
  } catch (const std::exception&) {
    outcome = "unexpected";
  }
  const std::string expected = ExpectedRawOutcome(text, kNames, 4);
  if (outcome != expected) {
    std::fprintf(stderr, "expected %s\n", expected.c_str());
    Fault("the reply reader disagrees with the rules", outcome.c_str());
  }
}

}  // namespace

// The fuzz build of the library asks this for the answer of every gateway exchange.
extern "C" __attribute__((visibility("default"))) const char* BrisoltFuzz_GatewayAnswer(const char* /*body*/) {
  return g_gatewayAnswer.c_str();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_library = std::make_unique<brisolt_test::LibraryInstance>();
  g_session = g_library->InitializeAndCreate("A123456789", "FUZZ");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::uint8_t operation = data[0] % 4;
  const bool null = (data[1] & 1) != 0;
  const unsigned capacity = data[1] >> 1;
  if (operation == 3) {
    RunRawReply(data + 2, size - 2);
    return 0;
  }
  const brisolt_test::ComponentDouble& component = g_library->component();
  component.Reset();  // also drops the calls recorded by the last input
  const std::vector<std::string> pieces = SplitAtNul(data + 2, size - 2);
  switch (operation) {
    case 0: RunSelectSigner(component, pieces, null); break;
    case 1: RunSignPkcs7(component, pieces, null, capacity); break;
    default: RunQueryState(component, pieces, null); break;
  }
  ExpectGettersReadable();
  return 0;
}
