// The multi-byte text functions of the process's code page (or of code page 950 where the build
// fixes it, BRISOLT_TEXT_CODE_PAGE; always 950 on POSIX): a double-byte character (lead byte and
// trail byte) is always treated as one character.
#pragma once

#include <string>
#include <string_view>

namespace brisolt::platform {

// True when `byte` starts a double-byte character in the process's code page.
bool IsLeadByte(unsigned char byte);

// Bytes taken by the character that starts at `at`: 2 for a lead byte followed by a byte that
// the code page allows after it, else 1. A lead byte before anything else (a quotation mark, a
// control character, the end) is a character of its own, so it can never hide the byte after it.
size_t CharacterLengthAt(std::string_view text, size_t at);

// Upper case by the process's code page: a-z become A-Z, a double-byte character is mapped as
// one character by the locale's upper-case mapping, never byte by byte.
std::string ToUpperMb(std::string_view text);

// Orders two texts as the multi-byte string comparison of the process's code page does.
int CompareMb(std::string_view a, std::string_view b);

// Position of the first occurrence of `needle` in `text` at or after `from` that starts on a
// character boundary, or std::string::npos.
size_t FindMb(std::string_view text, std::string_view needle, size_t from = 0);

// `text` without the white space characters of the process's code page at both ends.
std::string TrimMb(std::string_view text);

// The white space of every code page the library meets, and of the texts it trims and parses:
// the blank and the controls from tab to carriage return (isspace in the C locale).
constexpr bool IsSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace brisolt::platform
