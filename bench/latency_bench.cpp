// Round trips per operation on a slow link: every gateway and query-service operation through
// the test gateway's delaying relay, on TLS 1.2 only and TLS 1.3 only, at several one-way delays.
// Each operation is timed as the first exchange with its host in a fresh library copy (the
// operations behind the logged-in gate log in first on the other environment's gateway, which
// has no delay and another host port, so their own exchange is still the first with its host)
// and then again on later calls. The gateway's records say how many connections each call made
// and whether their handshakes resumed. Needs the gateway that tests/run-tests.sh starts.
//
//   brisolt_bench_latency --out FILE.json [--delays 10,25,50] [--later 4]
//
// Times are wall-clock, per call; the report divides them by the round-trip time (twice the
// delay) and fits time against the round-trip time, whose slope is the round trips a call takes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "library_instance.h"
#include "test_gateway.h"

namespace {

using brisolt::test::RecordedConnection;
using brisolt::test::Service;
using brisolt::test::TestGateway;
using brisolt_test::BrisoltApi;
using brisolt_test::LibraryInstance;
using Clock = std::chrono::steady_clock;

constexpr const char* kSessionId = "7F3A9C2E-5B1D-4E8F-A6C3-0D2B4E6F8A1C";
constexpr const char* kPhone = "0912-000-000";

std::string ContactAnswer() {
  return std::string(R"({"Code":"000","Msg":"","datas":{"SessionID":")") + kSessionId +
         R"(","IDNO":"A123456789","CustContact":{"TelMobile":")" + kPhone + R"(","Email":"trader@example.tw"}}})";
}

std::string IdentifyAnswer() {
  using brisolt::test::IdentifyMsgMember;
  const std::string msg = "{" + IdentifyMsgMember("IdentifyNo", "ID-1") + IdentifyMsgMember("BusinessNo", "53160947") +
                          IdentifyMsgMember("APIVersion", "1.0") + IdentifyMsgMember("VerifyNo", "V-1") +
                          IdentifyMsgMember("HashKeyNo", "HK") + IdentifyMsgMember("ReturnParams", "rp") +
                          IdentifyMsgMember("MemberNo", "M") + IdentifyMsgMember("RAFunc", "F") + "}";
  return brisolt::test::IdentifyNumberAnswer(msg, "https://corvane.example/");
}

const char kSituationAnswer[] = R"({"Code":"000","datas":[{"Situation":"GS"}]})";

struct Operation {
  const char* name;
  bool needsLogin;
  // The answers one call takes, in order, on the production services.
  std::vector<std::pair<Service, std::string>> answers;
  std::function<int(const BrisoltApi&, BrisoltHandle)> call;
  int success;
};

std::vector<Operation> Operations() {
  const std::string contact = ContactAnswer();
  return {
      {"Login", false, {{Service::Gateway, contact}}, [](auto& api, auto h) { return api.Login(h, "pw"); }, 0},
      {"GetUserOTPType", true, {{Service::Gateway, contact}}, [](auto& api, auto h) { return api.GetUserOTPType(h); }, 2},
      {"SendOTP", true, {{Service::Gateway, contact}}, [](auto& api, auto h) { return api.SendOTP(h, 1, kPhone); }, 0},
      {"CheckOTP", true, {{Service::Gateway, contact}}, [](auto& api, auto h) { return api.CheckOTP(h, "123456"); }, 0},
      {"OpenCert", true, {{Service::Gateway, kSituationAnswer}, {Service::Gateway, kSituationAnswer}},
       [](auto& api, auto h) { return api.OpenCert(h); }, 0},
      {"CorvaneQueryState", true, {{Service::Gateway, kSituationAnswer}},
       [](auto& api, auto h) { return api.CorvaneQueryState(h); }, 4},
      {"CorvaneInvoke", false, {{Service::Query, IdentifyAnswer()}},
       [](auto& api, auto h) { return api.CorvaneInvoke(h, "DeleteCert"); }, 0},
  };
}

struct Call {
  double ms = 0;
  int connections = 0;
  int resumed = 0;
};

// A text as a JSON string's content (the failure texts hold no control characters).
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Json(const Call& call) {
  std::ostringstream text;
  text << "{\"ms\":" << call.ms << ",\"connections\":" << call.connections << ",\"resumed\":" << call.resumed << "}";
  return text.str();
}

Call Timed(const Operation& op, const BrisoltApi& api, BrisoltHandle session) {
  TestGateway& gateway = TestGateway::Get();
  const std::size_t before = gateway.Connections().size();
  for (const auto& [service, body] : op.answers) gateway.Answer(service, body);
  const auto start = Clock::now();
  const int result = op.call(api, session);
  Call call;
  call.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (result != op.success)
    throw std::runtime_error(std::string(op.name) + " returned " + std::to_string(result) + ": " + api.GetErrorMsg(session));
  const auto connections = gateway.Connections();
  for (std::size_t i = before; i < connections.size(); ++i) {
    if (connections[i].delayMs == 0) continue;
    ++call.connections;
    if (connections[i].resumed) ++call.resumed;
  }
  return call;
}

// One operation in a fresh library copy: its first call and `later` more.
std::string Measure(const Operation& op, const std::string& versions, unsigned delayMs, int later) {
  TestGateway& gateway = TestGateway::Get();
  gateway.Reset();
  for (Service service : {Service::Gateway, Service::GatewayTest, Service::Query, Service::QueryTest})
    gateway.SetTlsVersions(service, versions);
  gateway.SetDelay(Service::Gateway, delayMs);
  gateway.SetDelay(Service::Query, delayMs);

  LibraryInstance library;
  const BrisoltApi& api = library.api();
  const auto& component = library.component();
  component.SetReply("CorvaneQueryState", R"({"suggestAction":"None"})");
  component.SetReply("selectSignerEx", R"({"errCode":"0","sn":"01AB","cn":"TRADER","ntb":"a","nta":"b"})");
  component.SetReply("CorvaneInvoke", R"({"errCode":"0"})");
  if (api.Brisolt_Initialize("TradeDesk 7") != 0) throw std::runtime_error("Brisolt_Initialize failed");
  BrisoltHandle session = nullptr;
  if (api.Brisolt_CreateInstance(&session, "a123456789") != 0) throw std::runtime_error("no session");
  if (op.needsLogin) {
    // On the test environment's gateway: no delay, and a host port of its own.
    if (api.Brisolt_SetEnvironment(0) != 0) throw std::runtime_error("Brisolt_SetEnvironment(0) failed");
    gateway.Answer(Service::GatewayTest, ContactAnswer());
    if (api.Login(session, "pw") != 0) {
      std::ostringstream text;
      text << "{\"operation\":\"" << op.name << "\",\"versions\":\"" << versions << "\",\"delay_ms\":" << delayMs
           << ",\"exchanges\":" << op.answers.size() << ",\"failed\":\"the login before it: " << Escaped(api.GetErrorMsg(session))
           << "\"}";
      return text.str();
    }
    if (api.Brisolt_SetEnvironment(1) != 0) throw std::runtime_error("Brisolt_SetEnvironment(1) failed");
  }

  std::ostringstream text;
  text << "{\"operation\":\"" << op.name << "\",\"versions\":\"" << versions << "\",\"delay_ms\":" << delayMs
       << ",\"exchanges\":" << op.answers.size();
  Call first;
  try {
    first = Timed(op, api, session);
  } catch (const std::exception& failure) {
    // A stack that cannot speak these versions at all (Wine's TLS and TLS 1.3) is reported as such.
    text << ",\"failed\":\"" << Escaped(failure.what()) << "\"}";
    return text.str();
  }
  text << ",\"first\":" << Json(first) << ",\"later\":[";
  for (int i = 0; i < later; ++i) text << (i ? "," : "") << Json(Timed(op, api, session));
  text << "]}";
  return text.str();
}

// The load average (1, 5, 15 minutes), printed beside the figures: the machine is shared.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return in ? one + " " + five + " " + fifteen : "?";
}

std::vector<unsigned> Numbers(const std::string& list) {
  std::vector<unsigned> numbers;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) numbers.push_back(static_cast<unsigned>(std::stoul(item)));
  return numbers;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::vector<unsigned> delays{10, 25, 50};
  int later = 4;
  const char* smokeFlag = std::getenv("BRISOLT_BENCH_SMOKE");
  const bool smoke = smokeFlag != nullptr && *smokeFlag == '1';
  if (smoke) {
    delays = {5};
    later = 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--out" && hasValue) {
      out = argv[++i];
    } else if (option == "--delays" && hasValue) {
      delays = Numbers(argv[++i]);
    } else if (option == "--later" && hasValue) {
      later = std::max(1, std::atoi(argv[++i]));
    }
    // Anything else (the Google Benchmark arguments the other programs take) is not for us.
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: brisolt_bench_latency --out FILE.json [--delays 10,25,50] [--later 4]\n");
    return 2;
  }
  try {
    const std::string loadAtStart = LoadAverage();
    std::vector<std::string> runs;
    for (const char* versions : {"1.2", "1.3"})
      for (unsigned delay : delays)
        for (const Operation& op : Operations()) {
          runs.push_back(Measure(op, versions, delay, later));
          std::fprintf(stderr, "%s\n", runs.back().c_str());
        }
    TestGateway::Get().Reset();
    std::ofstream file(out);
    file << "{\"stack\":\"" BRISOLT_BENCH_STACK "\",\"load_at_start\":\"" << loadAtStart << "\",\"load_at_end\":\"" << LoadAverage()
         << "\",\"short_run\":" << (smoke ? "true" : "false") << ",\"runs\":[\n";
    for (std::size_t i = 0; i < runs.size(); ++i) file << runs[i] << (i + 1 < runs.size() ? ",\n" : "\n");
    file << "]}\n";
    return file.good() ? 0 : 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "brisolt_bench_latency: %s (run under tests/run-tests.sh)\n", failure.what());
    return 1;
  }
}
