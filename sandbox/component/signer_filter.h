// The distinguished-name filter by which the library names a certificate:
// "//S_OU=<unit>,S_O=<organisation>,S_CN=<common name>//". Any of the three may be left out; a
// certificate matches when every named attribute equals the subject's, exactly.
#pragma once

#include <optional>
#include <string>

namespace tessaron {

struct SignerFilter {
  std::optional<std::string> unit;          // S_OU
  std::optional<std::string> organization;  // S_O
  std::optional<std::string> commonName;    // S_CN

  // nullopt, with `problem` set, for a text that is not such a filter or names an attribute
  // this component does not know.
  static std::optional<SignerFilter> Parse(const std::string& text, std::string& problem);
};

}  // namespace tessaron
