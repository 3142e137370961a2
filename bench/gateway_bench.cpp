// Login against the loopback TLS test gateway beside a plain libcurl POST of the same bytes to
// the same server, each on a fresh connection as the library's transport makes them; then Login
// on 1, 2, 4 and 8 sessions in as many threads. Needs the gateway that tests/run-tests.sh starts
// (and its trust namespace, in which the test CA is trusted).
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_main.h"
#include "library_instance.h"
#include "test_gateway.h"

namespace brisolt_bench {
namespace {

using brisolt::test::Service;
using brisolt::test::TestGateway;

constexpr int kMaxThreads = 8;
constexpr const char* kUrl = "https://localhost:28443/Gateway/GatewayText.ashx";

// The gateway's answer to a successful login, a few hundred bytes as the real one is.
const char kLoginAnswer[] =
    R"({"Code":"000","Msg":"","datas":{"SessionID":"7F3A9C2E-5B1D-4E8F-A6C3-0D2B4E6F8A1C","IDNO":"A123456789",)"
    R"("LastLogin":"2024/05/17 09:31:02","PwdExpire":"2024/11/30","Branch":"5850","Level":"3"}})";

struct GatewaySetup {
  std::unique_ptr<brisolt_test::LibraryInstance> library;
  std::vector<BrisoltHandle> sessions;
  std::string loginBody;  // the bytes the library posted for a login, as the server received them
  std::string problem;
};

GatewaySetup& Setup() {
  static GatewaySetup setup = [] {
    GatewaySetup made;
    try {
      TestGateway::Get().Reset();
      made.library = std::make_unique<brisolt_test::LibraryInstance>();
      if (made.library->api().Brisolt_Initialize("TradeDesk 7") != 0) throw std::runtime_error("Brisolt_Initialize failed");
      for (int i = 0; i < kMaxThreads; ++i) {
        BrisoltHandle handle = nullptr;
        const std::string id = "A12345678" + std::to_string(i);
        if (made.library->api().Brisolt_CreateInstance(&handle, id.c_str()) != 0) throw std::runtime_error("no session");
        made.sessions.push_back(handle);
      }
      TestGateway::Get().Answer(Service::Gateway, kLoginAnswer);
      if (made.library->api().Login(made.sessions.front(), "pw") != 0) {
        throw std::runtime_error(std::string("Login: ") + made.library->api().GetErrorMsg(made.sessions.front()));
      }
      const auto requests = TestGateway::Get().Requests();
      if (requests.size() != 1) throw std::runtime_error("the gateway did not see the login");
      made.loginBody = requests.front().body;
      TestGateway::Get().Reset();
    } catch (const std::exception& e) {
      made.problem = std::string("test gateway: ") + e.what() + " (run under tests/run-tests.sh)";
    }
    return made;
  }();
  return setup;
}

// Queues one answer per request this run will make; the recording of the previous run is
// dropped first so that the server's memory stays bounded.
void QueueAnswers(benchmark::State& state) {
  if (state.thread_index() != 0) return;
  TestGateway& gateway = TestGateway::Get();
  gateway.Reset();
  const std::int64_t answers = static_cast<std::int64_t>(state.max_iterations) * state.threads() * 2;
  for (std::int64_t i = 0; i < answers; ++i) gateway.Answer(Service::Gateway, kLoginAnswer);
}

size_t Collect(char* data, size_t, size_t size, void* user) {
  static_cast<std::string*>(user)->append(data, size);
  return size;
}

// libcurl's default CA bundle, parsed once per thread, for the POST of a user who keeps it as
// the library does (a store shared between threads is not safe inside libcrypto).
X509_STORE* SharedTrustStore() {
  thread_local X509_STORE* store = [] {
    X509_STORE* made = X509_STORE_new();
    CURL* handle = curl_easy_init();
    char* bundle = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle);
    if (bundle == nullptr || X509_STORE_load_file(made, bundle) != 1) {
      X509_STORE_free(made);
      made = nullptr;
    } else {
      X509_STORE_set_flags(made, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    }
    curl_easy_cleanup(handle);
    return made;
  }();
  return store;
}

CURLcode UseSharedStore(CURL*, void* sslContext, void*) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), SharedTrustStore());
  return CURLE_OK;
}

enum class Trust { kLibcurlDefault, kShared };

// What a user writes without the library: one easy handle per request, the JSON body, the
// content type, the system's verification of the server (libcurl's default, which parses the
// CA bundle for every handle; or, for kShared, the thread's parsed store handed to each of its
// connections).
bool PlainPost(const std::string& body, Trust trust = Trust::kLibcurlDefault) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return false;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  std::string answer;
  if (trust == Trust::kShared) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, UseSharedStore);
  }
  curl_easy_setopt(handle, CURLOPT_URL, kUrl);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  return result == CURLE_OK && status == 200 && !answer.empty();
}

bool LibraryLogin(const GatewaySetup& setup, BrisoltHandle session) { return setup.library->api().Login(session, "pw") == 0; }

void Login(benchmark::State& state) {
  GatewaySetup& setup = Setup();
  if (!setup.problem.empty()) return Fail(state, setup.problem);
  QueueAnswers(state);
  const BrisoltHandle session = setup.sessions.at(static_cast<std::size_t>(state.thread_index()));
  for (auto _ : state) {
    if (!LibraryLogin(setup, session)) return Fail(state, setup.library->api().GetErrorMsg(session));
  }
  state.SetItemsProcessed(state.iterations());
}

void CurlPost(benchmark::State& state, Trust trust) {
  GatewaySetup& setup = Setup();
  if (!setup.problem.empty()) return Fail(state, setup.problem);
  if (trust == Trust::kShared && SharedTrustStore() == nullptr) return Fail(state, "libcurl's CA bundle did not load");
  QueueAnswers(state);
  for (auto _ : state) {
    if (!PlainPost(setup.loginBody, trust)) return Fail(state, "the plain POST failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// Login and the plain POST alternately, each timed on its own, so both meet the same machine.
void Paired(benchmark::State& state, Trust trust) {
  using Clock = std::chrono::steady_clock;
  GatewaySetup& setup = Setup();
  if (!setup.problem.empty()) return Fail(state, setup.problem);
  QueueAnswers(state);
  const BrisoltHandle session = setup.sessions.front();
  double loginNs = 0, postNs = 0;
  std::int64_t pairs = 0;
  for (auto _ : state) {
    const bool loginFirst = (pairs & 1) == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool login = (turn == 0) == loginFirst;
      const auto start = Clock::now();
      const bool ok = login ? LibraryLogin(setup, session) : PlainPost(setup.loginBody, trust);
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      if (!ok) return Fail(state, login ? setup.library->api().GetErrorMsg(session) : "the plain POST failed");
      (login ? loginNs : postNs) += ns;
    }
    ++pairs;
  }
  const double perLogin = loginNs / static_cast<double>(pairs);
  const double perPost = postNs / static_cast<double>(pairs);
  state.counters["login_us"] = perLogin / 1000.0;
  state.counters["post_us"] = perPost / 1000.0;
  state.counters["ratio"] = perLogin / perPost;
  state.counters["overhead_percent"] = 100.0 * (perLogin - perPost) / perPost;
}

void Register() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int repetitions = Smoke() ? 1 : 5;
  const double minTime = MinTime(1.0);
  Repeat(benchmark::RegisterBenchmark("gateway/login/library", Login), repetitions)
      ->MinTime(minTime)->UseRealTime();
  Repeat(benchmark::RegisterBenchmark("gateway/login/curl-post", CurlPost, Trust::kLibcurlDefault), repetitions)
      ->MinTime(minTime)->UseRealTime();
  Repeat(benchmark::RegisterBenchmark("gateway/login/curl-post-shared-trust", CurlPost, Trust::kShared), repetitions)
      ->MinTime(minTime)->UseRealTime();
  Repeat(benchmark::RegisterBenchmark("gateway/login/paired", Paired, Trust::kLibcurlDefault), repetitions)
      ->MinTime(minTime)->UseRealTime();
  Repeat(benchmark::RegisterBenchmark("gateway/login/paired-shared-trust", Paired, Trust::kShared), repetitions)
      ->MinTime(minTime)->UseRealTime();
  for (int threads = 1; threads <= kMaxThreads; threads *= 2) {
    Repeat(benchmark::RegisterBenchmark("gateway/threads/login", Login), repetitions)
        ->Threads(threads)->MinTime(minTime)->UseRealTime();
    Repeat(benchmark::RegisterBenchmark("gateway/threads/curl-post", CurlPost, Trust::kLibcurlDefault), repetitions)
        ->Threads(threads)->MinTime(minTime)->UseRealTime();
    Repeat(benchmark::RegisterBenchmark("gateway/threads/curl-post-shared-trust", CurlPost, Trust::kShared), repetitions)
        ->Threads(threads)->MinTime(minTime)->UseRealTime();
  }
}

const Registration kRegistration(Register);

}  // namespace
}  // namespace brisolt_bench
