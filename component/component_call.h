// Calling the component's entry points: a missing entry point is an unexpected failure, and
// every reply is read once and released by the library.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/bstr.h"

namespace brisolt {

class MissingEntryPoint : public std::runtime_error {
 public:
  MissingEntryPoint() : std::runtime_error("the component lacks this entry point") {}
};

template <typename Fn>
Fn EntryPoint(Fn fn) {
  if (fn == nullptr) throw MissingEntryPoint();
  return fn;
}

// Reads a returned BSTR as narrow text of the component's code page and releases it.
inline std::string TakeReply(platform::Bstr reply) {
  platform::OwnedBstr owner(reply);
  return platform::ReadBstr(reply);
}

}  // namespace brisolt
