// A gateway request body (the Login request's members, in order) made by the library's builder,
// by nlohmann::ordered_json and by RapidJSON's Writer.
#include <nlohmann/json.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <utility>
#include <vector>

#include "bench_main.h"
#include "gateway/json_text_builder.h"

namespace brisolt_bench {
namespace {

// The three benchmarks share these members, built at the first call and reused. The password holds
// a quote and a backslash, so each writer has to escape something.
const std::vector<std::pair<std::string, std::string>>& LoginMembers() {
  static const std::vector<std::pair<std::string, std::string>> members{
      {"Program", "/Common/Login/Password"}, {"ProgramType", "account"}, {"IDNO", "A123456789"},
      {"Func", "2"}, {"PawdType", "0"}, {"Password", "pa\"ss\\word"}, {"ClientIP", "192.168.1.20"},
      {"Source", "TradeDesk 7"}};
  return members;
}

void Builder(benchmark::State& state) {
  for (auto _ : state) {
    brisolt::JsonTextBuilder body;
    for (const auto& [name, value] : LoginMembers()) body.AddPair(name, value);
    // Handing the pointer to DoNotOptimize keeps the compiler from discarding the work as unused.
    benchmark::DoNotOptimize(body.Close().data());
  }
}

void Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    // The ordered variant keeps members in insertion order; plain nlohmann::json would sort them
    // by name and produce a different text.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    for (const auto& [name, value] : LoginMembers()) body[name] = value;
    std::string text = body.dump();
    benchmark::DoNotOptimize(text.data());
  }
}

void RapidJsonWriter(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [name, value] : LoginMembers()) {
      // Passing the length saves RapidJSON a search for the terminating zero.
      writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
      writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    }
    writer.EndObject();
    // The copy is part of the measured work, so this benchmark ends with a std::string of its own,
    // as the nlohmann one does.
    std::string text(buffer.GetString(), buffer.GetSize());
    benchmark::DoNotOptimize(text.data());
  }
}

void Register() {
  benchmark::RegisterBenchmark("body/login/builder", Builder)->MinTime(MinTime(0.2));
  benchmark::RegisterBenchmark("body/login/nlohmann", Nlohmann)->MinTime(MinTime(0.2));
  benchmark::RegisterBenchmark("body/login/rapidjson", RapidJsonWriter)->MinTime(MinTime(0.2));
}

// Constructed before main, this only stores Register; the benchmarks are registered later, once
// MinTime knows whether the run is short.
const Registration kRegistration(Register);

}  // namespace
}  // namespace brisolt_bench
