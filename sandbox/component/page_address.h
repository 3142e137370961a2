// The Corvane page address the library builds: "https://host/Corvane/Corvane?BusinessNo=...".
// Its values stand in it unescaped, as the library appends them.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tessaron {

struct PageAddress {
  std::string address;  // as given
  std::map<std::string, std::string> query;

  std::string Value(const char* name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  }
  // nullopt, with `problem` set, for an address that is not https or has no query.
  static std::optional<PageAddress> Parse(const std::string& address, std::string& problem);
};

}  // namespace tessaron
