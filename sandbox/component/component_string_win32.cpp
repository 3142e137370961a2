/*
 * Maps the component's strings onto the OLE string functions, taking lengths from the strings' own
 * prefix, so zeros inside a text survive in both directions.
 */
#include "component_string.h"

namespace tessaron {

std::u16string ReadComponentString(ComponentString text) {
  if (!text) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

ComponentString MakeComponentString(const std::u16string& text) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                           static_cast<UINT>(text.size()));
}

void FreeComponentString(ComponentString text) { SysFreeString(text); }

}  // namespace tessaron
