// The JSON reader on every input, beside RapidJSON's DOM parse and nlohmann::json on the same
// content in the same program. The reader is measured as the library uses it (code page 950 in,
// converted, parsed) and without its conversion (parsing the already converted UTF-8 text).
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "bench_inputs.h"
#include "bench_main.h"
#include "conversion_counter.h"
#include "support/code_page_text.h"
#include "support/json_reader.h"

namespace brisolt_bench {
namespace {

// Called after the loop, once the iteration count is final: 200 iterations of 5000 bytes report
// 1000000 bytes. RapidJson and Nlohmann pass the UTF-8 size, the others the cp950 size, so where
// the two sizes differ compare times, not rates, across these groups.
void Throughput(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["document_bytes"] = static_cast<double>(bytes);
}

void Reader(benchmark::State& state, const JsonInput* input) {
  // Only the growth from this start value is reported, averaged per iteration: 600 calls in 200
  // iterations show as 3.
  const std::uint64_t callsBefore = ConversionCalls();
  for (auto _ : state) {
    // Both objects are made anew on each pass, so their construction and destruction are timed
    // too.
    brisolt::JsonDocument document;
    brisolt::JsonReader reader;
    const bool parsed = reader.Parse(input->cp950, document);
    benchmark::DoNotOptimize(parsed);
    if (!parsed) return Fail(state, reader.Failure());
  }
  Throughput(state, input->cp950.size());
  state.counters["conversion_calls"] =
      benchmark::Counter(static_cast<double>(ConversionCalls() - callsBefore), benchmark::Counter::kAvgIterations);
}

void ReaderWithoutConversion(benchmark::State& state, const JsonInput* input) {
  // Converted once, ahead of the loop, and so outside the measured time.
  const std::string converted = brisolt::Cp950ToUtf8(input->cp950);
  for (auto _ : state) {
    brisolt::JsonDocument document;
    brisolt::JsonReader reader;
    const bool parsed = reader.ParseUtf8(converted, document);
    benchmark::DoNotOptimize(parsed);
    if (!parsed) return Fail(state, reader.Failure());
  }
  // The cp950 size, not that of the parsed text, keeps this rate on the same base as Reader's.
  Throughput(state, input->cp950.size());
}

void RapidJson(benchmark::State& state, const JsonInput* input) {
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(input->utf8.data(), input->utf8.size());
    benchmark::DoNotOptimize(document.IsObject());
    if (document.HasParseError()) return Fail(state, "RapidJSON refused the input");
  }
  Throughput(state, input->utf8.size());
}

// What a user of RapidJSON does with a code page 950 answer: convert it with iconv, then parse.
void IconvRapidJson(benchmark::State& state, const JsonInput* input) {
  for (auto _ : state) {
    // Inside the loop, so the conversion and its new string are timed with each parse.
    const std::string utf8 = Iconv(input->cp950, "CP950", "UTF-8");
    rapidjson::Document document;
    document.Parse(utf8.data(), utf8.size());
    benchmark::DoNotOptimize(document.IsObject());
    if (document.HasParseError()) return Fail(state, "RapidJSON refused the input");
  }
  Throughput(state, input->cp950.size());
}

void Nlohmann(benchmark::State& state, const JsonInput* input) {
  for (auto _ : state) {
    // No callback and no exceptions: bad input comes back as a discarded value, which the check
    // below turns into a failure.
    nlohmann::json document = nlohmann::json::parse(input->utf8, nullptr, false);
    benchmark::DoNotOptimize(document.is_object());
    if (document.is_discarded()) return Fail(state, "nlohmann::json refused the input");
  }
  Throughput(state, input->utf8.size());
}

void Register() {
  // The runs start after Register has returned and still hold &input, so JsonInputs() must hand
  // out objects that outlive it.
  for (const JsonInput& input : JsonInputs()) {
    const std::string prefix = "json/" + input.name + "/";
    std::vector<benchmark::internal::Benchmark*> added{
        benchmark::RegisterBenchmark((prefix + "reader").c_str(), Reader, &input),
        benchmark::RegisterBenchmark((prefix + "reader-no-conversion").c_str(), ReaderWithoutConversion, &input),
        benchmark::RegisterBenchmark((prefix + "rapidjson").c_str(), RapidJson, &input),
        benchmark::RegisterBenchmark((prefix + "nlohmann").c_str(), Nlohmann, &input)};
    // ASCII text has the same bytes in both encodings, so there is nothing to convert.
    if (!input.ascii) {
      added.push_back(benchmark::RegisterBenchmark((prefix + "iconv+rapidjson").c_str(), IconvRapidJson, &input));
    }
    for (auto* benchmark : added) {
      benchmark->MinTime(MinTime(0.3));
      Repeat(benchmark, Smoke() ? 1 : 3);
    }
  }
}

// Nothing uses this object by name; it exists for its constructor, which receives Register.
const Registration kRegistration(Register);

}  // namespace
}  // namespace brisolt_bench
