// The library's ready state for the fuzzers that link its logic statically: start-up proper
// would load the component from the library's own directory, which a fuzzer executable does
// not have, so the fuzzer marks the library initialised itself, with a component whose
// selection answers from a reply the fuzzer sets.
#pragma once

#include <string>

namespace brisolt_fuzz {

// Marks the library initialised with the source text "FUZZ" and a component centre; once.
void MakeLibraryReady();

// The reply of the stand-in selectSignerEx (narrow text, converted as the component's wide
// string would be read back).
void SetSelectReply(std::string narrow);

// True when `text` is empty or one of the error texts ("errCode:" code ";errMsg:" word ...).
bool IsErrorTextForm(const std::string& text, const char* word);

}  // namespace brisolt_fuzz
