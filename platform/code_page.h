// Conversions between narrow texts of a numbered code page and UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace brisolt::platform {

constexpr unsigned kCodePageBig5 = 950;
constexpr unsigned kCodePageUtf8 = 65001;

// Converts a narrow text of `codePage` to UTF-16 (the whole view: callers cut it at its first
// NUL byte where the text is a zero-terminated one). Returns 0, or the system's error code of the
// failed conversion, in which case `wide` is left as it was. Malformed input is replaced by the
// system's substitution characters, never rejected.
unsigned NarrowToWide(std::string_view narrow, unsigned codePage, std::u16string& wide);

// Converts UTF-16 to a narrow text of `codePage`; results as NarrowToWide.
unsigned WideToNarrow(std::u16string_view wide, unsigned codePage, std::string& narrow);

// True when every byte of `narrow` belongs to a character of `codePage`, so that NarrowToWide
// converts it without a substitute: no lead byte at the end or before a byte that cannot be its
// trail byte, and no byte or pair that the code page leaves undefined. Throws
// std::runtime_error when the system refuses the code page itself.
bool IsWellFormed(std::string_view narrow, unsigned codePage);

// True when `narrow` converts to UTF-16 and back to exactly the same bytes. Big5 has characters
// with two codes (A2CC and A451 are both U+5341), and a conversion back gives only one of them,
// not always the same one on each system: a text with the other code is not carried as it is.
// Throws std::bad_alloc when memory runs out and std::runtime_error when the system refuses a
// conversion.
bool ComesBackUnchanged(std::string_view narrow, unsigned codePage);

// True when a conversion's error code says that memory ran out.
bool IsOutOfMemory(unsigned errorCode);

// The calling thread's ANSI code page.
unsigned ThreadAnsiCodePage();

// The code page of the component's strings and of the texts signed through it: the calling
// thread's ANSI code page, or the one the build fixes (BRISOLT_TEXT_CODE_PAGE). 950 on POSIX.
unsigned ComponentCodePage();

}  // namespace brisolt::platform
