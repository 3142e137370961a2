// The JSON inputs of the reader's benchmarks. Each comes in two forms with the same content: the
// code page 950 bytes that the library's reader takes, and the UTF-8 bytes that the other
// parsers take (made from the code page 950 form, so characters without a Big5 form are dropped
// from both).
#pragma once

#include <string>
#include <vector>

namespace brisolt_bench {

struct JsonInput {
  std::string name;   // short, used in benchmark names
  std::string group;  // "gateway", "array-64k", "mixed-1m", "big5", "standard"
  std::string cp950;  // what the library's reader parses
  std::string utf8;   // what RapidJSON and nlohmann::json parse
  bool ascii = false; // both forms are the same ASCII bytes
};

// Every input, made on first use: the generated ones always, the standard ones when their files
// are found (BRISOLT_BENCH_DATA in the environment, else the shared data beside the repository).
const std::vector<JsonInput>& JsonInputs();

// glibc's iconv, dropping what the target lacks or the source does not hold validly (as
// `iconv -c` does). Throws std::runtime_error when the converter cannot be opened.
std::string Iconv(const std::string& text, const char* from, const char* to);

}  // namespace brisolt_bench
