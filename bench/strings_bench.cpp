// The component's string arguments and replies (BSTR) as the library makes and reads them,
// beside what a caller of the entry points would write with iconv; and the local address that
// every gateway request carries, looked up anew for each request.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_inputs.h"
#include "bench_main.h"
#include "platform/bstr.h"
#include "platform/local_address.h"

namespace brisolt_bench {
namespace {

const std::string kTextToSign = "20240517|A123456789|9801234567|2330|B|1000|612.00|ROD";
const std::string kReply = R"({"errCode":"0","errMsg":"","signature":"MIIGLQYJKoZIhvcNAQcCoIIGHjCCBhoCAQExDzANBglghkgBZQMEAgEFADBhBgkqhkiG9w0BBwGgVARSMjAyNDA1MTd8QTEyMzQ1Njc4OXw5ODAxMjM0NTY3fDIzMzB8QnwxMDAwfDYxMi4wMHxST0Sg"})";

void LibraryArgument(benchmark::State& state) {
  for (auto _ : state) {
    brisolt::platform::OwnedBstr argument(kTextToSign);
    benchmark::DoNotOptimize(argument.get());
  }
}

// The same string by hand: iconv to UTF-16LE, then the length prefix and terminator in one block.
void IconvArgument(benchmark::State& state) {
  for (auto _ : state) {
    const std::string units = Iconv(kTextToSign, "CP950", "UTF-16LE");
    const auto length = static_cast<std::uint32_t>(units.size());
    char* block = static_cast<char*>(std::malloc(sizeof length + units.size() + 2));
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + sizeof length, units.data(), units.size());
    block[sizeof length + units.size()] = block[sizeof length + units.size() + 1] = 0;
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

void LibraryReply(benchmark::State& state) {
  brisolt::platform::OwnedBstr reply(kReply);
  for (auto _ : state) {
    std::string text = brisolt::platform::ReadBstr(reply.get());
    benchmark::DoNotOptimize(text.data());
  }
}

void IconvReply(benchmark::State& state) {
  brisolt::platform::OwnedBstr reply(kReply);
  for (auto _ : state) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, static_cast<char*>(reply.get()) - sizeof bytes, sizeof bytes);
    std::string text = Iconv(std::string(static_cast<const char*>(reply.get()), bytes), "UTF-16LE", "CP950");
    benchmark::DoNotOptimize(text.data());
  }
}

void ClientAddress(benchmark::State& state) {
  for (auto _ : state) {
    std::string address = brisolt::platform::GetClientIP();
    benchmark::DoNotOptimize(address.data());
  }
}

void Register() {
  benchmark::RegisterBenchmark("bstr/argument/library", LibraryArgument)->MinTime(MinTime(0.2));
  benchmark::RegisterBenchmark("bstr/argument/iconv", IconvArgument)->MinTime(MinTime(0.2));
  benchmark::RegisterBenchmark("bstr/reply/library", LibraryReply)->MinTime(MinTime(0.2));
  benchmark::RegisterBenchmark("bstr/reply/iconv", IconvReply)->MinTime(MinTime(0.2));
  benchmark::RegisterBenchmark("host/client-address", ClientAddress)->MinTime(MinTime(0.2));
}

const Registration kRegistration(Register);

}  // namespace
}  // namespace brisolt_bench
