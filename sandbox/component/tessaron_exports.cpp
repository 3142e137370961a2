// The six C entry points of the development signing component. Argument strings belong to the
// caller, except the two of initWeb, which pass to the component; every returned string belongs
// to the caller, who releases it. Nothing thrown leaves an entry point.
#include <cstdint>
#include <exception>

#include "component_string.h"
#include "tessaron.h"
#include "utf16.h"

#if defined(_WIN32)
#define TESSARON_EXPORT extern "C"
#define TESSARON_CALL __cdecl
#else
#define TESSARON_EXPORT extern "C" __attribute__((visibility("default")))
#define TESSARON_CALL
#endif

namespace {

using tessaron::ComponentString;
using tessaron::Tessaron;

std::string Text(ComponentString s) { return tessaron::Utf16ToUtf8(tessaron::ReadComponentString(s)); }

template <typename Operation>
ComponentString Answer(Operation operation) {
  std::string reply;
  try {
    reply = operation();
  } catch (...) {
    reply = "{\"errCode\":\"T99\",\"errMsg\":\"unexpected failure\"}";
  }
  try {
    return tessaron::MakeComponentString(tessaron::Utf8ToUtf16(reply));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

TESSARON_EXPORT std::int32_t TESSARON_CALL initWeb(ComponentString businessNo, ComponentString companyName) {
  std::int32_t result = 0;
  try {
    Tessaron::Instance().InitWeb(Text(businessNo), Text(companyName));
  } catch (...) {
    result = -1;
  }
  // These two are the component's to release.
  tessaron::FreeComponentString(businessNo);
  tessaron::FreeComponentString(companyName);
  return result;
}

TESSARON_EXPORT ComponentString TESSARON_CALL CorvaneQueryState(ComponentString idno, ComponentString filter) {
  return Answer([&] { return Tessaron::Instance().QueryState(Text(idno), Text(filter)); });
}

TESSARON_EXPORT ComponentString TESSARON_CALL CorvaneInvoke(std::int32_t a, std::int32_t b, ComponentString page) {
  return Answer([&] { return Tessaron::Instance().Invoke(a, b, Text(page)); });
}

TESSARON_EXPORT ComponentString TESSARON_CALL selectSignerEx(ComponentString filter, ComponentString idno,
                                              ComponentString /*empty*/, std::int32_t flags) {
  return Answer([&] { return Tessaron::Instance().SelectSigner(Text(filter), Text(idno), flags); });
}

TESSARON_EXPORT ComponentString TESSARON_CALL signPkcs1(ComponentString data, std::int32_t /*flags*/) {
  return Answer([&] { return Tessaron::Instance().SignPkcs1(tessaron::ReadComponentString(data)); });
}

TESSARON_EXPORT ComponentString TESSARON_CALL signPkcs7(ComponentString data, std::int32_t /*flags*/) {
  return Answer([&] { return Tessaron::Instance().SignPkcs7(tessaron::ReadComponentString(data)); });
}
