// OLE automation strings of oleaut32, made from and read into texts of the component's code
// page (the thread's ANSI code page, or the one the build fixes).
#include "platform/bstr.h"

#include <windows.h>
#include <oleauto.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/code_page.h"

namespace brisolt::platform {

Bstr MakeBstr(const std::string& narrow) {
  std::u16string wide;
  if (const unsigned code = NarrowToWide(narrow, ComponentCodePage(), wide)) {
    throw std::runtime_error("MultiByteToWideChar(), code: " + std::to_string(code));
  }
  BSTR bstr = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                                static_cast<UINT>(wide.size()));
  if (bstr == nullptr) throw std::bad_alloc();
  return bstr;
}

std::string ReadBstr(Bstr bstr) {
  if (bstr == nullptr) return std::string();
  const BSTR text = static_cast<BSTR>(bstr);
  const std::u16string wide(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  std::string narrow;
  if (const unsigned code = WideToNarrow(wide, ComponentCodePage(), narrow)) {
    throw std::runtime_error("WideCharToMultiByte(), code: " + std::to_string(code));
  }
  return narrow;
}

void FreeBstr(Bstr bstr) { SysFreeString(static_cast<BSTR>(bstr)); }

}  // namespace brisolt::platform
