#include "conversion_counter.h"

#include <string>
#include <string_view>

namespace brisolt_bench {
namespace {
// The reader benchmarks run on one thread; a plain counter keeps the wrappers as cheap as a call.
std::uint64_t g_calls = 0;
}  // namespace

std::uint64_t ConversionCalls() { return g_calls; }

}  // namespace brisolt_bench

// The linker's --wrap names: __wrap_X receives the calls of X, __real_X is the original.
#define BRISOLT_NARROW_TO_WIDE "_ZN7brisolt8platform12NarrowToWideESt17basic_string_viewIcSt11char_traitsIcEEjRNSt7__cxx1112basic_stringIDsS2_IDsESaIDsEEE"
#define BRISOLT_WIDE_TO_NARROW "_ZN7brisolt8platform12WideToNarrowESt17basic_string_viewIDsSt11char_traitsIDsEEjRNSt7__cxx1112basic_stringIcS2_IcESaIcEEE"

unsigned RealNarrowToWide(std::string_view narrow, unsigned codePage, std::u16string& wide) __asm__("__real_" BRISOLT_NARROW_TO_WIDE);
unsigned RealWideToNarrow(std::u16string_view wide, unsigned codePage, std::string& narrow) __asm__("__real_" BRISOLT_WIDE_TO_NARROW);
unsigned CountedNarrowToWide(std::string_view narrow, unsigned codePage, std::u16string& wide) __asm__("__wrap_" BRISOLT_NARROW_TO_WIDE);
unsigned CountedWideToNarrow(std::u16string_view wide, unsigned codePage, std::string& narrow) __asm__("__wrap_" BRISOLT_WIDE_TO_NARROW);

unsigned CountedNarrowToWide(std::string_view narrow, unsigned codePage, std::u16string& wide) {
  ++brisolt_bench::g_calls;
  return RealNarrowToWide(narrow, codePage, wide);
}

unsigned CountedWideToNarrow(std::u16string_view wide, unsigned codePage, std::string& narrow) {
  ++brisolt_bench::g_calls;
  return RealWideToNarrow(wide, codePage, narrow);
}
