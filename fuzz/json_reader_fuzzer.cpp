// The JSON reader on any text: parse, walk the whole tree with every lookup the callers use,
// and check that a second parse of the same text gives the same tree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json_reference.h"
#include "support/code_page_text.h"
#include "support/json_reader.h"

namespace {

using brisolt::JsonKind;
using brisolt::JsonValue;

// The member names the library looks up in answers and replies.
constexpr const char* kProtocolNames[] = {
    "Code", "Message", "datas", "Msg", "CorvaneURL", "SessionID", "CustContact", "TelMobile", "Email",
    "Situation", "errCode", "errMsg", "sn", "cn", "ntb", "nta", "signature", "suggestAction", "",
};

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "json reader fuzzer: %s\n", what);
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fault(what);
}

// Compares contents, not pointers, and gives false for null, so a refusal without a reason is a
// fault too. A reason added to the reader has to be added here and to ReferenceReader, or the
// first input that meets it aborts the run.
bool KnownFailure(const char* reason) {
  if (reason == nullptr) return false;
  return std::strcmp(reason, "Unexpected termination") == 0 || std::strcmp(reason, "Unexpected symbol") == 0 ||
         std::strcmp(reason, "Symbols not in pairs") == 0 || std::strcmp(reason, "Nesting too deep") == 0 ||
         std::strcmp(reason, "Too many values") == 0;
}

// Only JsonKindError counts as the expected failure. An exception of another type passes through
// and ends the run as uncaught, and a normal return gives false.
template <typename Fn>
bool ThrowsKindError(Fn&& fn) {
  try {
    fn();
  } catch (const brisolt::JsonKindError&) {
    return true;
  }
  return false;
}

// The first member of `object` in document order named `name`, found without Find.
const JsonValue* FirstNamed(const JsonValue& object, std::string_view name) {
  for (size_t i = 0; i < object.Count(); ++i) {
    if (object.At(i).Name() == name) return &object.At(i);
  }
  return nullptr;
}

void Walk(const JsonValue& value, int depth) {
  // The root arrives with depth 0, so a container at nesting level n is walked with n - 1 and its
  // scalars with n.
  Expect(depth <= brisolt::JsonReader::kMaxNestingDepth + 1, "tree deeper than the reader's bound");
  switch (value.Kind()) {
    case JsonKind::Object:
      for (size_t i = 0; i < value.Count(); ++i) {
        const JsonValue& member = value.At(i);
        const JsonValue* found = value.Find(member.Name());
        Expect(found != nullptr, "Find misses a member's own name");
        // Compares addresses, so repeated names are told apart: in {"a":1,"a":2} the lookup for
        // the second member must give the first, which is why the result is not compared with the
        // member itself.
        Expect(found == FirstNamed(value, member.Name()), "Find gives another than the first member of that name");
        Expect(found->Name() == member.Name(), "Find gives a member of another name");
        Walk(member, depth + 1);
      }
      for (const char* name : kProtocolNames) {
        Expect(value.Find(name) == FirstNamed(value, name), "Find of a protocol name disagrees with a scan");
      }
      Expect(ThrowsKindError([&] { (void)value.Text(); }), "Text() of an object does not fail");
      Expect(ThrowsKindError([&] { (void)value.StoredText(); }), "StoredText() of an object does not fail");
      break;
    case JsonKind::Array:
      Expect(ThrowsKindError([&] { (void)value.Find("Code"); }), "Find on an array does not fail");
      for (size_t i = 0; i < value.Count(); ++i) {
        Expect(value.At(i).Name().empty(), "an array element has a name");
        Walk(value.At(i), depth + 1);
      }
      Expect(ThrowsKindError([&] { (void)value.Text(); }), "Text() of an array does not fail");
      break;
    case JsonKind::String:
    case JsonKind::BareScalar: {
      Expect(value.Count() == 0, "a text value has children");
      // Taken before the first Text() call and compared again after two of them, so a conversion
      // that altered the stored text would show.
      const std::string_view stored = value.StoredText();
      const std::string text = value.Text();
      Expect(text == brisolt::Utf8ToCp950(stored), "Text() is not the converted stored text");
      // Trailing blanks are gone unless the text is blanks only.
      if (!text.empty() && text.back() == ' ') {
        // Text() has just been matched with Utf8ToCp950, so this tests that conversion: a result
        // "ab " is a fault, while one of blanks alone passes.
        Expect(text.find_first_not_of(' ') == std::string::npos, "Text() keeps trailing blanks");
      }
      Expect(value.Text() == text, "a second Text() differs");
      Expect(value.StoredText() == stored, "StoredText() changed after Text()");
      if (value.Kind() == JsonKind::BareScalar) {
        // Unquoted true, false and null must have become Boolean or Null values. The same words in
        // quotation marks are of kind String and are exempt.
        Expect(stored != "true" && stored != "false" && stored != "null", "a keyword kept as a bare scalar");
        // Blanks before a delimiter do not belong to the token: [1 ,2] has to store "1". The empty
        // test keeps back() off an empty view.
        Expect(stored.empty() || stored.back() != ' ', "a bare scalar keeps a trailing blank");
      }
      Expect(ThrowsKindError([&] { (void)value.BooleanValue(); }), "BooleanValue() of a text does not fail");
      break;
    }
    case JsonKind::Boolean:
      (void)value.BooleanValue();
      Expect(ThrowsKindError([&] { (void)value.Text(); }), "Text() of a boolean does not fail");
      break;
    case JsonKind::Null:
      Expect(ThrowsKindError([&] { (void)value.Text(); }), "Text() of null does not fail");
      break;
    default:
      Fault("a value of no known kind");
  }
}

// The order matters: Expect does not return on a mismatch, so equal counts are settled before
// children[i] is indexed, and the kind before text or boolean is read. The cast ties node.kind to
// the numeric values of JsonKind, so renumbering that enum breaks the comparison.
void ExpectLikeReference(const JsonValue& value, const brisolt_fuzz::ReferenceNode& node) {
  Expect(static_cast<int>(value.Kind()) == node.kind, "reference: another kind");
  Expect(value.Name() == node.name, "reference: another name");
  Expect(value.Count() == node.children.size(), "reference: another count");
  if (value.IsText()) Expect(value.StoredText() == node.text, "reference: another stored text");
  if (value.Kind() == JsonKind::Boolean) Expect(value.BooleanValue() == node.boolean, "reference: another boolean");
  for (size_t i = 0; i < value.Count(); ++i) ExpectLikeReference(value.At(i), node.children[i]);
}

void ExpectSameTree(const JsonValue& a, const JsonValue& b) {
  Expect(a.Kind() == b.Kind(), "second parse: another kind");
  Expect(a.Name() == b.Name(), "second parse: another name");
  Expect(a.Count() == b.Count(), "second parse: another count");
  if (a.IsText()) Expect(a.StoredText() == b.StoredText(), "second parse: another stored text");
  if (a.Kind() == JsonKind::Boolean) Expect(a.BooleanValue() == b.BooleanValue(), "second parse: another boolean");
  for (size_t i = 0; i < a.Count(); ++i) ExpectSameTree(a.At(i), b.At(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  brisolt::JsonReader reader;
  brisolt::JsonDocument document;
  const std::string utf8 = brisolt::Cp950ToUtf8(text);
  const brisolt_fuzz::ReferenceResult reference = brisolt_fuzz::ReferenceReader(utf8).Parse();
  if (!reader.Parse(text, document)) {
    // Comes before the strcmp below, which must not get a null reason; likewise a parsed reference
    // has a null failure and is ruled out first.
    Expect(KnownFailure(reader.Failure()), "a parse failure without one of the reader's reasons");
    Expect(!reference.parsed, "the reader refuses what the grammar accepts");
    // Both readers must stop at the same first error: [1} is "Symbols not in pairs", [1,]
    // "Unexpected symbol" and [1 "Unexpected termination".
    Expect(std::strcmp(reader.Failure(), reference.failure) == 0, "the reader fails for another reason");
    return 0;
  }
  Expect(reference.parsed, "the reader accepts what the grammar refuses");
  const JsonValue& root = document.Root();
  ExpectLikeReference(root, reference.root);
  Expect(root.Kind() == JsonKind::Object || root.Kind() == JsonKind::Array, "a root that is neither object nor array");
  Walk(root, 0);

  // A fresh reader and document, so nothing left from the first parse can help the second. The
  // first document must stay alive meanwhile, because root refers into it.
  brisolt::JsonReader again;
  brisolt::JsonDocument second;
  Expect(again.Parse(text, second), "a text that parsed once does not parse again");
  ExpectSameTree(root, second.Root());
  return 0;
}
