// OLE automation strings for the signing component's arguments and results.
#pragma once

#include <string>

namespace brisolt::platform {

// A BSTR as the component's entry points take and return it. The layout is the platform's
// (oleaut32 on Windows; length prefix, UTF-16 units and a two-byte terminator in one malloc
// block on POSIX); the logic above only passes the pointer along.
using Bstr = void*;

// Makes a BSTR from a narrow text of the component's code page (ComponentCodePage). Throws
// std::bad_alloc or std::runtime_error when it cannot.
Bstr MakeBstr(const std::string& narrow);

// Reads a BSTR back into a narrow text of the component's code page. Null reads as
// the empty text.
std::string ReadBstr(Bstr bstr);

void FreeBstr(Bstr bstr);

// Owns one BSTR made by the library and frees it when it goes out of scope.
class OwnedBstr {
 public:
  explicit OwnedBstr(Bstr bstr) : bstr_(bstr) {}
  explicit OwnedBstr(const std::string& narrow) : bstr_(MakeBstr(narrow)) {}
  ~OwnedBstr() { FreeBstr(bstr_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;

  Bstr get() const { return bstr_; }
  // Hands the string over to a callee that keeps it.
  Bstr release() {
    Bstr b = bstr_;
    bstr_ = nullptr;
    return b;
  }

 private:
  Bstr bstr_;
};

}  // namespace brisolt::platform
