// The code-page conversions of the JSON reader beside glibc's iconv on the same texts.
#include "bench_inputs.h"
#include "bench_main.h"
#include "support/code_page_text.h"

namespace brisolt_bench {
namespace {

using Conversion = std::string (*)(const std::string&);

// These four wrappers share one signature, so Convert can time any of them through the same
// function pointer.
std::string LibraryToUtf8(const std::string& text) { return brisolt::Cp950ToUtf8(text); }
std::string LibraryToCp950(const std::string& text) { return brisolt::Utf8ToCp950(text); }
std::string IconvToUtf8(const std::string& text) { return Iconv(text, "CP950", "UTF-8"); }
std::string IconvToCp950(const std::string& text) { return Iconv(text, "UTF-8", "CP950"); }

// The text comes as a pointer because the benchmark runs after Register has returned; it points
// into the list of JsonInputs, which outlives the run.
void Convert(benchmark::State& state, Conversion conversion, const std::string* text) {
  for (auto _ : state) {
    std::string converted = conversion(*text);
    benchmark::DoNotOptimize(converted.data());
  }
  // Throughput counts source bytes, so the two directions are not directly comparable: a Chinese
  // character counts as two bytes from code page 950 but three from UTF-8.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  state.counters["text_bytes"] = static_cast<double>(text->size());
}

void Register() {
  // This builds all inputs during registration, even if the command line's filter then selects
  // none of these benchmarks.
  for (const JsonInput& input : JsonInputs()) {
    if (input.ascii) continue;
    const std::string prefix = "convert/" + input.name + "/";
    for (auto* benchmark : {
             benchmark::RegisterBenchmark((prefix + "cp950-to-utf8/library").c_str(), Convert, LibraryToUtf8, &input.cp950),
             benchmark::RegisterBenchmark((prefix + "cp950-to-utf8/iconv").c_str(), Convert, IconvToUtf8, &input.cp950),
             benchmark::RegisterBenchmark((prefix + "utf8-to-cp950/library").c_str(), Convert, LibraryToCp950, &input.utf8),
             benchmark::RegisterBenchmark((prefix + "utf8-to-cp950/iconv").c_str(), Convert, IconvToCp950, &input.utf8)}) {
      benchmark->MinTime(MinTime(0.2));
    }
  }
}

const Registration kRegistration(Register);

}  // namespace
}  // namespace brisolt_bench
