// Windows layout of the component's strings: oleaut32's BSTR, made with SysAllocStringLen and
// released with SysFreeString, as the real component does.
#include "bstr_memory.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdlib>
#include <cstring>

namespace tessaron_double {

Bstr AllocBstr(const std::u16string& units) {
  BSTR bstr = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units.data()),
                                static_cast<UINT>(units.size()));
  if (bstr == nullptr) std::abort();
  return reinterpret_cast<Bstr>(bstr);
}

void FreeBstr(Bstr bstr) { SysFreeString(reinterpret_cast<BSTR>(bstr)); }

BstrInspection InspectBstr(const char16_t* bstr) {
  BstrInspection seen;
  if (bstr == nullptr) return seen;
  // The byte length that oleaut32 keeps in front of the text.
  seen.prefixBytes = SysStringByteLen(reinterpret_cast<BSTR>(const_cast<char16_t*>(bstr)));
  for (const char16_t* p = bstr; *p != 0; ++p) seen.units.push_back(*p);
  // A string that oleaut32 did not make has no such prefix, and its "length" then disagrees
  // with the units up to the terminator (except by chance).
  seen.layoutConsistent = seen.prefixBytes == seen.units.size() * sizeof(char16_t);
  return seen;
}

}  // namespace tessaron_double
