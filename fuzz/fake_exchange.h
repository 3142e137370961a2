// The in-memory exchange of the fuzz builds: every POST is answered from a list of answers set
// by the fuzzer, in order; once the list is used up, the last answer is given again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisolt_fuzz {

// Answers for the coming exchanges; an empty list answers every exchange with the empty text,
// as a failed transfer does.
void SetAnswers(std::vector<std::string> answers);

// Splits `input` at its NUL bytes into answers: a real answer never holds one, because the
// transport cuts each chunk at its first NUL byte.
std::vector<std::string> SplitAtNul(std::string_view input);

// What the exchanges since the last SetAnswers were sent.
const std::vector<std::string>& SentBodies();

}  // namespace brisolt_fuzz
