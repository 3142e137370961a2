/*
 * Parses the signer filter in three passes: the outer slashes are checked and cut off, the places
 * where attributes begin are gathered, and each stretch between two of them is split into name and
 * value. One helper decides what an attribute start looks like, both for the first attribute and
 * for those after a comma.
 */
#include "signer_filter.h"

#include <cctype>
#include <vector>

namespace tessaron {
namespace {

// Where an attribute starts: "S_" followed by capital letters and "=".
bool AttributeStartsAt(const std::string& text, std::size_t at) {
  if (text.compare(at, 2, "S_") != 0) return false;
  std::size_t i = at + 2;
  while (i < text.size() && std::isupper(static_cast<unsigned char>(text[i]))) ++i;
  return i > at + 2 && i < text.size() && text[i] == '=';
}

}  // namespace

std::optional<SignerFilter> SignerFilter::Parse(const std::string& text, std::string& problem) {
  // At least four characters, so that the opening and closing slashes cannot share one, as they
  // would in "///".
  if (text.size() < 4 || text.compare(0, 2, "//") != 0 || text.compare(text.size() - 2, 2, "//") != 0) {
    problem = "the signer filter must start and end with //";
    return std::nullopt;
  }
  const std::string inner = text.substr(2, text.size() - 4);
  if (!AttributeStartsAt(inner, 0)) {
    problem = "the signer filter must start with an S_ attribute";
    return std::nullopt;
  }
  // Attributes are separated by commas that open the next attribute, so values may hold commas.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == ',' && AttributeStartsAt(inner, i + 1)) starts.push_back(i + 1);
  }
  SignerFilter filter;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // With "S_O=A,B,S_CN=C" the starts are 0 and 8; the first attribute ends at 7, before the
    // comma, and keeps "A,B" as its value.
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 1 : inner.size();
    std::string attribute = inner.substr(starts[k], end - starts[k]);
    std::size_t equals = attribute.find('=');
    std::string name = attribute.substr(2, equals - 2);
    std::string value = attribute.substr(equals + 1);
    std::optional<std::string>* slot = name == "OU"   ? &filter.unit
                                     : name == "O"    ? &filter.organization
                                     : name == "CN"   ? &filter.commonName
                                                      : nullptr;
    if (!slot) {
      problem = "the signer filter names S_" + name + ", which this component does not know";
      return std::nullopt;
    }
    // An empty value, as in "S_O=", fills the slot too, so a second S_O is still refused.
    if (slot->has_value()) {
      problem = "the signer filter names S_" + name + " twice";
      return std::nullopt;
    }
    *slot = value;
  }
  return filter;
}

}  // namespace tessaron
