// The answer handling of every gateway operation: the fuzz input is the answer (or, split at
// NUL bytes, the answers of the operation's exchanges, in order) of the in-memory exchange.
// Each operation must end with one of its documented results and leave either the empty text
// or one of its error texts in ErrorMsg.
//
// Input: byte 0 chooses the operation, byte 1 the session's customer ID and SendOTP's channel;
// the rest are the answers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_exchange.h"
#include "frame/user_session.h"
#include "fuzz_library.h"
#include "gateway/identify_no.h"
#include "platform/mb_text.h"
#include "support/json_reader.h"

namespace {

// The abort is what makes the fuzzing engine keep the input as a crash, so every broken rule has
// to end here.
[[noreturn]] void Fault(const char* what, const std::string& error) {
  std::fprintf(stderr, "gateway answer fuzzer: %s (ErrorMsg \"%s\")\n", what, error.c_str());
  std::abort();
}

void Expect(bool condition, const char* what, const std::string& error) {
  if (!condition) Fault(what, error);
}

// Result and ErrorMsg of a session operation whose results are 0 for success and `others`.
void ExpectOutcome(int result, std::initializer_list<int> allowed, const std::string& error, const char* word) {
  bool known = false;
  for (int value : allowed) known = known || value == result;
  Expect(known, "an undocumented result", error);
  Expect(brisolt_fuzz::IsErrorTextForm(error, word), "ErrorMsg is neither empty nor an error text", error);
  // Only -1 demands a text. A general rule for non-zero results would be wrong, because 1 and 2
  // are successes of GetUserOTPType, and Login's 2 is checked by its own prefix.
  if (result == -1) Expect(!error.empty(), "failure with an empty ErrorMsg", error);
}

// The common answer handling, written from the rules, for a single-exchange operation: what
// ErrorMsg must say unless the answer is a success, in which case `root` is its object.
struct Expected {
  // Decides which other fields count: text is empty for kUnexpected and kSuccess, and code is
  // filled only once the answer's Code was read as a text.
  enum Kind { kMessage, kUnexpected, kRefusal, kSuccess } kind = kUnexpected;
  std::string text;  // kMessage: the message; kRefusal: the whole refusal text
  std::string code;
};

// The range from tab to carriage return is the five codes 9 to 13, so vertical tab and form feed
// are trimmed too.
bool IsHttpWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The order of the checks decides which failure is expected when several apply. With word "Login",
// {"Code":"002","Message":"bad"} gives kRefusal, the text "errCode:002;errMsg:Login bad" and code
// "002". The document belongs to the caller, so that after a success it can read on from the root.
Expected ExpectedAnswer(const std::string& raw, const char* word, brisolt::JsonDocument& document) {
  // Trimming comes before the empty test, so an answer of blanks alone expects "No Result Data"
  // and not "JSON data error".
  size_t begin = 0, end = raw.size();
  while (begin < end && IsHttpWhiteSpace(raw[begin])) ++begin;
  while (end > begin && IsHttpWhiteSpace(raw[end - 1])) --end;
  const std::string answer = raw.substr(begin, end - begin);
  if (answer.empty()) return {Expected::kMessage, "No Result Data", ""};
  brisolt::JsonReader reader;
  if (!reader.Parse(answer, document)) return {Expected::kMessage, "JSON data error", ""};
  const brisolt::JsonValue& root = document.Root();
  if (root.Kind() != brisolt::JsonKind::Object) return {Expected::kUnexpected, "", ""};
  const brisolt::JsonValue* code = root.Find("Code");
  if (code == nullptr) return {Expected::kMessage, "No Code", ""};
  if (!code->IsText()) return {Expected::kUnexpected, "", ""};
  const std::string codeText = code->Text();
  // Success is settled before Message is looked up, so a "000" answer needs no Message.
  if (codeText == "000") return {Expected::kSuccess, "", codeText};
  const brisolt::JsonValue* message = root.Find("Message");
  if (message == nullptr) return {Expected::kMessage, "No Message", codeText};
  if (!message->IsText()) return {Expected::kUnexpected, "", codeText};
  return {Expected::kRefusal, "errCode:" + codeText + ";errMsg:" + word + " " + message->Text(), codeText};
}

// Checks ErrorMsg against a failure the model predicts; true when the model predicts success.
bool MatchesUnlessSuccess(const Expected& expected, const char* word, int result, const std::string& error) {
  // Code 999 marks failures found while reading the answer; a refusal carries the gateway's own
  // code and is compared whole instead.
  const std::string prefix = std::string("errCode:999;errMsg:") + word + " ";
  switch (expected.kind) {
    case Expected::kMessage:
      Expect(result == -1 && error == prefix + expected.text, "not the expected message failure", error);
      return false;
    case Expected::kUnexpected:
      Expect(result == -1 && error == prefix + "Exception", "not the unexpected-failure text", error);
      return false;
    case Expected::kRefusal:
      // The result is left to the caller here, since Login turns one refusal code into 2 where the
      // other operations give -1.
      Expect(error == expected.text, "not the refusal text", error);
      return false;
    default:
      return true;
  }
}

// What a success answer's "datas" must hold, and the failure if it does not: a member `name`
// of `object` that must be an object (kObject) or a text (kText).
enum class Need { kObject, kText };
// Writes failure only when it returns null. Callers chain the lookups and skip the rest after a
// null, so the text always names the first member that failed.
const brisolt::JsonValue* Required(const brisolt::JsonValue& object, const char* name, Need need, std::string& failure) {
  const brisolt::JsonValue* value = object.Find(name);
  if (value == nullptr) {
    failure = std::string("No ") + name;
    return nullptr;
  }
  const bool fits = need == Need::kObject ? value->Kind() == brisolt::JsonKind::Object : value->IsText();
  if (!fits) {
    failure = "Exception";
    return nullptr;
  }
  return value;
}

void CheckLoginModel(const std::string& answer, int result, const brisolt::CUserSession& session) {
  brisolt::JsonDocument document;
  const Expected expected = ExpectedAnswer(answer, "Login", document);
  const std::string& error = session.ErrorMsg;
  if (!MatchesUnlessSuccess(expected, "Login", result, error)) {
    // Code "002" is the one refusal with a result of its own; "001", for example, must give -1.
    if (expected.kind == Expected::kRefusal) Expect(result == (expected.code == "002" ? 2 : -1), "refusal result", error);
    return;
  }
  std::string failure;
  const brisolt::JsonValue* datas = Required(document.Root(), "datas", Need::kObject, failure);
  // Without datas the SessionID lookup is skipped, which keeps "No datas" as the expected text.
  const brisolt::JsonValue* id = datas != nullptr ? Required(*datas, "SessionID", Need::kText, failure) : nullptr;
  if (id == nullptr) {
    Expect(result == -1 && error == "errCode:999;errMsg:Login " + failure, "not the datas failure", error);
    return;
  }
  // The session ID is compared with StoredText, whereas Code and Message are read with Text. The
  // session starts with "S1", so a Login that leaves the old ID in place fails here unless the
  // answer holds the same one.
  Expect(result == 0 && error.empty() && session.SessionID == id->StoredText(), "Login success not as read", error);
}

// Uses the library's own TrimMb, so the model checks that the contacts are trimmed and takes the
// trimming rule itself as given.
std::string TrimMbModel(const std::string& text) { return brisolt::platform::TrimMb(text); }

void CheckOtpTypeModel(const std::string& answer, int result, const brisolt::CUserSession& session) {
  brisolt::JsonDocument document;
  const Expected expected = ExpectedAnswer(answer, "GetUserOTPType", document);
  const std::string& error = session.ErrorMsg;
  if (!MatchesUnlessSuccess(expected, "GetUserOTPType", result, error)) {
    if (expected.kind == Expected::kRefusal) Expect(result == -1, "refusal result", error);
    return;
  }
  std::string failure;
  const brisolt::JsonValue* datas = Required(document.Root(), "datas", Need::kObject, failure);
  const brisolt::JsonValue* contact = datas ? Required(*datas, "CustContact", Need::kObject, failure) : nullptr;
  const brisolt::JsonValue* phone = contact ? Required(*contact, "TelMobile", Need::kText, failure) : nullptr;
  // A phone that was found implies a contact that was found, so testing phone is enough before
  // using contact. When both members are missing, the expected text is "No TelMobile".
  const brisolt::JsonValue* email = phone ? Required(*contact, "Email", Need::kText, failure) : nullptr;
  if (email == nullptr) {
    Expect(result == -1 && error == "errCode:999;errMsg:GetUserOTPType " + failure, "not the datas failure", error);
    return;
  }
  const std::string phoneText = TrimMbModel(phone->Text()), emailText = TrimMbModel(email->Text());
  // Checked before the type, so both contacts must be stored even when they are empty and the
  // result is -1.
  Expect(session.UserPhone == phoneText && session.UserEmail == emailText, "contacts not as read", error);
  // Works on the trimmed texts: phone "0912" with an e-mail of blanks gives 0, the reverse gives
  // 1, both filled give 2 and neither gives -1.
  const int type = !phoneText.empty() && !emailText.empty() ? 2 : !phoneText.empty() ? 0 : !emailText.empty() ? 1 : -1;
  Expect(result == type, "not the contact type of the answer", error);
  if (type == -1) Expect(error == "errCode:999;errMsg:GetUserOTPType Phone and Email are all empty", "neither", error);
}

// For operations that need nothing beyond Code "000" from a success answer. Every refusal must
// give -1 here, "002" included.
void CheckPlainModel(const std::string& answer, int result, const std::string& error, const char* word) {
  brisolt::JsonDocument document;
  const Expected expected = ExpectedAnswer(answer, word, document);
  if (MatchesUnlessSuccess(expected, word, result, error)) {
    Expect(result == 0 && error.empty(), "success answer not taken as success", error);
  } else if (expected.kind == Expected::kRefusal) {
    Expect(result == -1, "refusal result", error);
  }
}

// OpenCert: the status request (first answer), then, unless the situation needs no notice, the
// notice itself (second answer, or the first again when there is only one).
void CheckOpenCertModel(const std::vector<std::string>& pieces, int result, const std::string& error) {
  brisolt::JsonDocument document;
  // Failures of the first exchange carry the word CheckCertStatus although OpenCert was called, so
  // the model uses that word until the notice is reached.
  const Expected status = ExpectedAnswer(pieces[0], "CheckCertStatus", document);
  if (!MatchesUnlessSuccess(status, "CheckCertStatus", result, error)) {
    Expect(result == -1, "a failed status request with another result", error);
    return;
  }
  std::string failure;
  const brisolt::JsonValue* datas = document.Root().Find("datas");
  std::string situation;
  if (datas == nullptr) {
    failure = "No datas";
  } else if (datas->Kind() != brisolt::JsonKind::Array) {
    failure = "Exception";
  } else {
    // The last Situation wins: "GY" followed by "AA" leaves "AA". Objects without the member are
    // skipped, but an element that is not an object, or a Situation that is not a text, ends the
    // loop as a failure even after a value was found.
    for (size_t i = 0; i < datas->Count() && failure.empty(); ++i) {
      const brisolt::JsonValue& element = datas->At(i);
      if (element.Kind() != brisolt::JsonKind::Object) {
        failure = "Exception";
        break;
      }
      const brisolt::JsonValue* value = element.Find("Situation");
      if (value == nullptr) continue;
      if (!value->IsText()) failure = "Exception";
      else situation = value->Text();
    }
    // An empty datas array, a missing Situation and a last Situation with empty text all end in
    // the same message.
    if (failure.empty() && situation.empty()) failure = "No Situation";
  }
  if (!failure.empty()) {
    Expect(result == -1 && error == "errCode:999;errMsg:CheckCertStatus " + failure, "not the status failure", error);
    return;
  }
  // For these three values OpenCert must succeed after the status request alone, which the count
  // of one sent body proves.
  if (situation == "GY" || situation == "CY" || situation == "EY") {
    Expect(result == 0 && error.empty() && brisolt_fuzz::SentBodies().size() == 1, "a notice where none is due", error);
    return;
  }
  Expect(brisolt_fuzz::SentBodies().size() == 2, "no notice after the status", error);
  // Follows the exchange's rule of repeating its last answer. With a single piece the notice
  // receives the status answer again, whose code is "000" by this point, so success is expected.
  CheckPlainModel(pieces.size() > 1 ? pieces[1] : pieces[0], result, error, "OpenCert");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brisolt_fuzz::MakeLibraryReady();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // Both control bytes are needed before the answers start; an input of exactly two bytes still
  // runs, with one empty answer.
  if (size < 2) return 0;
  const std::uint8_t operation = data[0] % 6;
  const std::uint8_t variant = data[1];
  const std::string_view answers(reinterpret_cast<const char*>(data + 2), size - 2);
  // The split gives at least one piece even for empty input, so front() below has an element to
  // refer to.
  const std::vector<std::string> pieces = brisolt_fuzz::SplitAtNul(answers);
  const std::string& first = pieces.front();
  // Must come before the operation: it also rewinds the answer list and clears the sent bodies, on
  // which the request counts below depend.
  brisolt_fuzz::SetAnswers(pieces);

  brisolt::CUserSession session((variant & 1) != 0 ? "SALE0001" : "A123456789");
  session.SessionID = "S1";
  session.SN = "01AB";
  // Login starts logged out, so a true flag afterwards must come from the call itself; the other
  // operations start from a logged-in session.
  session.LoggedIn = operation != 0;
  // A reference, not a copy, so the checks after each call see the text that the call left.
  const std::string& error = session.ErrorMsg;

  switch (operation) {
    case 0: {
      const int result = session.Login("pw\"\\");
      ExpectOutcome(result, {0, -1, 2}, error, "Login");
      if (result == 0) Expect(error.empty() && session.LoggedIn, "Login succeeded without its effects", error);
      if (result == 2) Expect(error.rfind("errCode:002;errMsg:Login ", 0) == 0, "result 2 without code 002", error);
      if (result != 0) Expect(!session.LoggedIn, "a failed Login logged in", error);
      CheckLoginModel(first, result, session);
      break;
    }
    case 1: {
      const int result = session.GetUserOTPType();
      ExpectOutcome(result, {0, 1, 2, -1}, error, "GetUserOTPType");
      if (result >= 0) Expect(error.empty(), "a contact type with an error text", error);
      if (result == 0) Expect(!session.UserPhone.empty() && session.UserEmail.empty(), "type 0 is not phone only", error);
      if (result == 1) Expect(session.UserPhone.empty() && !session.UserEmail.empty(), "type 1 is not e-mail only", error);
      if (result == 2) Expect(!session.UserPhone.empty() && !session.UserEmail.empty(), "type 2 is not both", error);
      CheckOtpTypeModel(first, result, session);
      break;
    }
    case 2: {
      // Bit 1 of the variant picks the channel, apart from bit 0, which picked the customer ID:
      // variant 2 gives channel 1, variant 1 gives channel 2.
      const int result = session.SendOTP((variant & 2) != 0 ? 1 : 2, "0912\"345");
      ExpectOutcome(result, {0, -1}, error, "SendOTP");
      CheckPlainModel(first, result, error, "SendOTP");
      if (result == 0) Expect(error.empty(), "success with an error text", error);
      break;
    }
    case 3: {
      const int result = session.CheckOTP("12\\34");
      ExpectOutcome(result, {0, -1}, error, "CheckOTP");
      CheckPlainModel(first, result, error, "CheckOTP");
      // Holds in both directions: success must set the flag and failure must leave it false.
      Expect((result == 0) == session.OTPChecked, "OTPChecked does not follow the result", error);
      if (result == 0) Expect(error.empty(), "success with an error text", error);
      break;
    }
    case 4: {
      const int result = session.OpenCert();
      Expect(result == 0 || result == -1, "an undocumented result", error);
      // Written out instead of using ExpectOutcome, which takes one word, because the text may
      // name either of the two requests. The model below also covers the rule that -1 comes with a
      // text.
      Expect(brisolt_fuzz::IsErrorTextForm(error, "OpenCert") || brisolt_fuzz::IsErrorTextForm(error, "CheckCertStatus"),
             "ErrorMsg is neither empty nor an error text", error);
      if (result == 0) Expect(error.empty(), "success with an error text", error);
      Expect(brisolt_fuzz::SentBodies().size() <= 2, "more than two requests", error);
      CheckOpenCertModel(pieces, result, error);
      break;
    }
    default: {
      // A marker that no error text can equal, so the call is shown to write the text on success
      // as well as on failure.
      std::string errorText = "stale";
      const brisolt::IdentifyNoReply reply = brisolt::GetIdentifyNo(session.IDNO, "ApplyCert", errorText).Take();
      Expect(errorText != "stale", "GetIdentifyNo left the error text as it was", errorText);
      Expect(brisolt_fuzz::IsErrorTextForm(errorText, "GetIdentifyNo"), "not an error text", errorText);
      // The record must be empty only for codes other than 999. A 999 failure can come partway
      // through filling the record, so fields read before it may hold values.
      if (errorText.rfind("errCode:999;", 0) != 0 && !errorText.empty()) {
        Expect(reply.IdentifyNo.empty() && reply.CorvaneURL.empty(), "a refusal with a filled record", errorText);
      }
      break;
    }
  }
  // SetAnswers reset the count, so every operation except SendOTP is held to at least one exchange
  // for this input.
  Expect(brisolt_fuzz::SentBodies().size() >= 1 || operation == 2, "the operation sent nothing", error);
  return 0;
}
