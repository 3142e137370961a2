// SignPkcs7 through the exported function beside the component's entry point called directly
// with the same arguments (a string made from the same text, the same integer), with two
// components: the test double with its fixed reply, which shows the library's own cost in
// nanoseconds, and the development component, which signs with RSA-2048 and shows the share a
// user feels. Then both on 1 to 8 threads, each with a session of its own.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bstr_memory.h"
#include "library_instance.h"
#include "test_platform.h"

namespace brisolt_bench {
namespace {

using brisolt_test::LibraryInstance;
using brisolt_test::TessaronEntryPoints;

constexpr const char* kCustomer = "A123456789";
constexpr const char* kTextToSign = "20240517|A123456789|9801234567|2330|B|1000|612.00|ROD";
constexpr int kPkcs7Flags = 1;
constexpr int kMaxThreads = 8;

using SignFn = TessaronEntryPoints::Bstr (*)(TessaronEntryPoints::Bstr, std::int32_t);

// One loaded library copy with its component, a session per thread, and the component's
// signPkcs7 as the library itself resolved it.
struct SigningSetup {
  std::unique_ptr<LibraryInstance> library;
  std::vector<BrisoltHandle> sessions;
  SignFn direct = nullptr;
  const brisolt_test::ComponentDouble* double_ = nullptr;  // null for the development component
  std::string problem;

  bool Ready() const { return problem.empty(); }
};

void MakeSessions(SigningSetup& setup) {
  if (setup.library->api().Brisolt_Initialize("TradeDesk 7") != 0) throw std::runtime_error("Brisolt_Initialize failed");
  for (int i = 0; i < kMaxThreads; ++i) {
    BrisoltHandle handle = nullptr;
    const std::string id = i == 0 ? std::string(kCustomer) : std::string(kCustomer) + "-" + std::to_string(i);
    if (setup.library->api().Brisolt_CreateInstance(&handle, id.c_str()) != 0) throw std::runtime_error("no session");
    setup.sessions.push_back(handle);
  }
}

SigningSetup& DoubleSetup() {
  static SigningSetup setup = [] {
    SigningSetup made;
    try {
      made.library = std::make_unique<LibraryInstance>();
      made.double_ = &made.library->component();
      made.direct = made.double_->entryPoints().signPkcs7;
      MakeSessions(made);
    } catch (const std::exception& e) {
      made.problem = e.what();
    }
    return made;
  }();
  return setup;
}

// A certificate store for the development component with one RSA-2048 certificate whose subject
// the library's production signer filter names for the first session's customer ID. The
// component keeps "<name>.cert.pem" with "<name>.key.pem" and reads the store on every call, so
// it holds this one certificate only. The certificate is self-signed, which the component does
// not mind when it signs.
std::string MakeRsaStore() {
  const std::string store = brisolt_test::MakeScratchDirectory();
  const std::string base = store + "/bench";
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout '" + base + ".key.pem' -out '" + base +
      ".cert.pem' -subj '/OU=The Varnock Group/O=Certification Service Provider/CN=" + kCustomer +
      "' -set_serial 20740 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
  return store;
}

SigningSetup& RsaSetup() {
  static SigningSetup setup = [] {
    SigningSetup made;
    const std::string component = BRISOLT_BENCH_RSA_COMPONENT;
    if (component.empty() || !std::ifstream(component)) {
      made.problem = "the development component (sandbox/component) is not built";
      return made;
    }
    try {
      // The component reads where its store is from its environment on every call.
      setenv("TESSARON_STORE", MakeRsaStore().c_str(), 1);
      made.library = std::make_unique<LibraryInstance>(brisolt_test::ComponentPlacement::kAbsent);
      const std::string copy = brisolt_test::CopyFileInto(component, made.library->directory());
      MakeSessions(made);
      // The library loaded the copy; this finds the same loaded instance.
      void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (module == nullptr) throw std::runtime_error("the library did not load the development component");
      made.direct = reinterpret_cast<SignFn>(dlsym(module, "signPkcs7"));
      if (made.direct == nullptr) throw std::runtime_error("the development component lacks signPkcs7");
      // The component keeps one selected certificate for all callers; it signs every session's
      // texts with it.
      BrisoltHandle first = made.sessions.front();
      if (made.library->api().SelectSignerEx(first) != 0) {
        throw std::runtime_error(std::string("SelectSignerEx: ") + made.library->api().GetErrorMsg(first));
      }
    } catch (const std::exception& e) {
      made.problem = e.what();
    }
    return made;
  }();
  return setup;
}

// The export, as a host calls it.
bool SignThroughLibrary(const SigningSetup& setup, BrisoltHandle session) {
  unsigned char signature[8192];
  unsigned int length = sizeof signature;
  return setup.library->api().SignPkcs7(session, kTextToSign, signature, &length) == 0 && length != 0;
}

// The entry point, called as directly as it can be: the argument string made from the text, the
// call, and both strings released.
bool SignDirectly(const SigningSetup& setup) {
  static const std::u16string units(kTextToSign, kTextToSign + std::char_traits<char>::length(kTextToSign));
  tessaron_double::Bstr argument = tessaron_double::AllocBstr(units);
  tessaron_double::Bstr reply = setup.direct(argument, kPkcs7Flags);
  const bool answered = reply != nullptr;
  tessaron_double::FreeBstr(reply);
  tessaron_double::FreeBstr(argument);
  return answered;
}

SigningSetup& SetupOf(bool rsa) { return rsa ? RsaSetup() : DoubleSetup(); }

// The double keeps a record of every call; the record is dropped before each run so that its
// growth stays the same for both ways of calling.
void ForgetCalls(const SigningSetup& setup) {
  if (setup.double_ != nullptr) setup.double_->Reset();
}

void Library(benchmark::State& state, bool rsa) {
  SigningSetup& setup = SetupOf(rsa);
  if (!setup.Ready()) return Fail(state, setup.problem);
  if (state.thread_index() == 0) ForgetCalls(setup);
  const BrisoltHandle session = setup.sessions.at(static_cast<std::size_t>(state.thread_index()));
  for (auto _ : state) {
    if (!SignThroughLibrary(setup, session)) return Fail(state, setup.library->api().GetErrorMsg(session));
  }
  state.SetItemsProcessed(state.iterations());
}

void Direct(benchmark::State& state, bool rsa) {
  SigningSetup& setup = SetupOf(rsa);
  if (!setup.Ready()) return Fail(state, setup.problem);
  if (state.thread_index() == 0) ForgetCalls(setup);
  for (auto _ : state) {
    if (!SignDirectly(setup)) return Fail(state, "the entry point returned nothing");
  }
  state.SetItemsProcessed(state.iterations());
}

// The serialised floor: direct calls of all threads under one process-wide mutex, as a host that
// serialises the component itself would make them.
void DirectSerialised(benchmark::State& state, bool rsa) {
  static std::mutex serialise;
  SigningSetup& setup = SetupOf(rsa);
  if (!setup.Ready()) return Fail(state, setup.problem);
  if (state.thread_index() == 0) ForgetCalls(setup);
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(serialise);
    if (!SignDirectly(setup)) return Fail(state, "the entry point returned nothing");
  }
  state.SetItemsProcessed(state.iterations());
}

// Both ways alternately in one loop, each call timed on its own, so that both see the same
// machine at the same moment: the difference of the two means is the library's cost.
void Paired(benchmark::State& state, bool rsa) {
  using Clock = std::chrono::steady_clock;
  SigningSetup& setup = SetupOf(rsa);
  if (!setup.Ready()) return Fail(state, setup.problem);
  ForgetCalls(setup);
  const BrisoltHandle session = setup.sessions.front();
  double libraryNs = 0, directNs = 0;
  std::int64_t pairs = 0;
  for (auto _ : state) {
    const bool libraryFirst = (pairs & 1) == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool throughLibrary = (turn == 0) == libraryFirst;
      const auto start = Clock::now();
      const bool signedOk = throughLibrary ? SignThroughLibrary(setup, session) : SignDirectly(setup);
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      if (!signedOk) return Fail(state, "a signature failed");
      (throughLibrary ? libraryNs : directNs) += ns;
    }
    ++pairs;
  }
  const double perLibrary = libraryNs / static_cast<double>(pairs);
  const double perDirect = directNs / static_cast<double>(pairs);
  state.counters["library_ns"] = perLibrary;
  state.counters["direct_ns"] = perDirect;
  state.counters["overhead_ns"] = perLibrary - perDirect;
  state.counters["overhead_percent"] = 100.0 * (perLibrary - perDirect) / perDirect;
}

void Register() {
  for (const bool rsa : {false, true}) {
    const std::string prefix = rsa ? "sign/rsa2048/" : "sign/double/";
    // The double answers in about a microsecond: fixed iteration counts keep its record of calls
    // bounded. The RSA component takes about a millisecond per signature.
    const std::int64_t iterations = Smoke() ? 50 : rsa ? 400 : 100000;
    const int repetitions = Smoke() ? 1 : 5;
    Repeat(benchmark::RegisterBenchmark((prefix + "library").c_str(), Library, rsa), repetitions)
        ->Iterations(iterations)->UseRealTime();
    Repeat(benchmark::RegisterBenchmark((prefix + "direct").c_str(), Direct, rsa), repetitions)
        ->Iterations(iterations)->UseRealTime();
    Repeat(benchmark::RegisterBenchmark((prefix + "paired").c_str(), Paired, rsa), repetitions)
        ->Iterations(iterations)->UseRealTime();
    // On threads the RSA component is slow and serialised: fewer calls and runs keep it short.
    const int threadRepetitions = Smoke() ? 1 : rsa ? 3 : 5;
    for (int threads = 1; threads <= kMaxThreads; threads *= 2) {
      const std::int64_t perThread = Smoke() ? 20 : rsa ? 100 : 20000;
      Repeat(benchmark::RegisterBenchmark((prefix + "threads/library").c_str(), Library, rsa), threadRepetitions)
          ->Threads(threads)->Iterations(perThread)->UseRealTime();
      Repeat(benchmark::RegisterBenchmark((prefix + "threads/direct-serialised").c_str(), DirectSerialised, rsa), threadRepetitions)
          ->Threads(threads)->Iterations(perThread)->UseRealTime();
    }
  }
}

const Registration kRegistration(Register);

}  // namespace
}  // namespace brisolt_bench
