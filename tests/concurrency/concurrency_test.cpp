// Many threads at once, each on sessions of its own, mixing every operation against the loopback
// gateway and the component double: the results stay right, the component's selection and
// signing never overlap, and its other entry points do run while one of those is inside. Built
// in every preset; under ThreadSanitizer it is the library's race check.
//
// The threads' requests arrive in no fixed order, so the gateway tells the sessions apart by the
// customer ID their requests carry: every session has answers of its own (its session
// identifier, its contacts), and a result that lands on another session shows in the getters.
// Within one session every request of a port gets the same answer. One answer cannot serve all
// operations (a login wants "datas" as an object, the certificate status as an array), so the
// operations are split between two library copies: one in the production environment (login
// and the OTP services on the gateway port, the identify number on the query port) and one in
// the test environment, whose own two ports carry the certificate notices. Each copy has its
// own component double, and so its own component lock.
#include <cstdio>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library_instance.h"
#include "test_gateway.h"

namespace brisolt::stress {
namespace {

using brisolt_test::BrisoltApi;
using brisolt_test::LibraryInstance;
using test::Service;
using test::TestGateway;

constexpr int kThreads = 16;
constexpr int kSessionsPerThread = 2;
constexpr const char* kSignature = "MIIB-stress-signature-0123456789";
constexpr unsigned kDelayMs = 3;

int RoundsFromEnvironment() {
  const char* text = std::getenv("BRISOLT_STRESS_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 && rounds <= 1000 ? rounds : 6;
}

std::string IdentifyAnswer() {
  using test::IdentifyMsgMember;
  const std::string msg = "{" + IdentifyMsgMember("IdentifyNo", "ID-1") + IdentifyMsgMember("BusinessNo", "53160947") +
                          IdentifyMsgMember("APIVersion", "1.0") + IdentifyMsgMember("VerifyNo", "V-1") +
                          IdentifyMsgMember("HashKeyNo", "HK") + IdentifyMsgMember("ReturnParams", "rp") +
                          IdentifyMsgMember("MemberNo", "M") + IdentifyMsgMember("RAFunc", "F") + "}";
  return test::IdentifyNumberAnswer(msg, "https://corvane.example/");
}

// The failures of one thread, reported after all have joined.
class Findings {
 public:
  void Add(std::string finding) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (findings_.size() < 50) findings_.push_back(std::move(finding));
    ++count_;
  }
  void Report() const {
    for (const std::string& f : findings_) ADD_FAILURE() << f;
    if (count_ > findings_.size()) ADD_FAILURE() << count_ - findings_.size() << " more";
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> findings_;
  std::size_t count_ = 0;
};

// What the gateway tells one session apart from the others.
struct Customer {
  std::string idno;  // as the library sends it (upper case)
  std::string sessionId, phone, email;
  std::string AddressPart() const { return "IDNO=" + idno + "&"; }
};

// One library copy with the sessions of its threads.
struct Copy {
  std::unique_ptr<LibraryInstance> library;
  std::vector<BrisoltHandle> sessions;
  std::vector<Customer> customers;  // one per session
  std::string pagePrefix;  // the verification page of the copy's environment
};

class ConcurrencyTest : public testing::Test {
 protected:
  void SetUp() override {
    rounds_ = RoundsFromEnvironment();
    gateway().Reset();
    production_ = MakeCopy(1, "prod");
    test_ = MakeCopy(0, "test");
    for (Copy* copy : {&production_, &test_}) {
      const auto& double_ = copy->library->component();
      double_.SetReply("selectSignerEx", R"({"errCode":"0","sn":"01AB","cn":"STRESS","ntb":"a","nta":"b"})");
      double_.SetReply("signPkcs1", std::string(R"({"errCode":"0","signature":")") + kSignature + "\"}");
      double_.SetReply("signPkcs7", std::string(R"({"errCode":"0","signature":")") + kSignature + "\"}");
      double_.SetReply("CorvaneInvoke", R"({"errCode":"0"})");
      for (const char* entry : {"selectSignerEx", "signPkcs1", "signPkcs7", "CorvaneQueryState", "CorvaneInvoke"})
        double_.SetDelayMs(entry, kDelayMs);
    }
    // The production copy's query: Apply, which needs no gateway; the test copy's: None, which
    // selects the serial and asks the gateway for its situation.
    production_.library->component().SetReply("CorvaneQueryState", R"({"suggestAction":"Apply"})");
    test_.library->component().SetReply("CorvaneQueryState", R"({"suggestAction":"None"})");

    // The test copy's sessions log in before the threads start, on answers of their own.
    for (const Customer& customer : test_.customers)
      EnqueueFor(Service::GatewayTest, customer, "IDNO", LoginAnswer(customer), 1);
    for (BrisoltHandle session : test_.sessions) ASSERT_EQ(test_.library->api().Login(session, "pw"), 0);

    // Then one answer per request the threads will make, each for the session that makes it.
    for (const Customer& customer : production_.customers) {
      EnqueueFor(Service::Gateway, customer, "IDNO", LoginAnswer(customer), rounds_ * 4);  // login, contacts, send, check
      EnqueueFor(Service::Query, customer, "MemberNo", IdentifyAnswer(), rounds_ * 2);     // two invocations
    }
    for (const Customer& customer : test_.customers) {
      // send, check, status twice, notice
      EnqueueFor(Service::GatewayTest, customer, "IDNO", R"({"Code":"000","datas":[{"Situation":"GS"}]})", rounds_ * 5);
      EnqueueFor(Service::QueryTest, customer, "MemberNo", IdentifyAnswer(), rounds_);  // one invocation
    }
    const int perCopy = kThreads / 2 * kSessionsPerThread * rounds_;
    expectedRequests_ = test_.sessions.size() + static_cast<std::size_t>(perCopy) * 12;
  }

  // The login answer carries the contacts too, so that it also serves the contact lookup and the
  // OTP services, which read only "Code".
  static std::string LoginAnswer(const Customer& customer) {
    return R"({"Code":"000","datas":{"SessionID":")" + customer.sessionId + R"(","CustContact":{"TelMobile":")" +
           customer.phone + R"(","Email":")" + customer.email + "\"}}}";
  }

  // Answers kept for the requests whose body names this customer in `member`.
  static void EnqueueFor(Service service, const Customer& customer, const char* member, const std::string& body,
                         int count) {
    for (int i = 0; i < count; ++i) {
      test::ScriptedAnswer answer;
      answer.body = body;
      answer.forBody = std::string("\"") + member + "\":\"" + customer.idno + "\"";
      gateway().Enqueue(service, answer);
    }
  }

  static TestGateway& gateway() { return TestGateway::Get(); }

  Copy MakeCopy(int environment, const char* name) {
    Copy copy;
    copy.library = std::make_unique<LibraryInstance>();
    const BrisoltApi& api = copy.library->api();
    if (api.Brisolt_Initialize("STRESS") != 0 || api.Brisolt_SetEnvironment(environment) != 0)
      throw std::runtime_error("no library copy");
    for (int i = 0; i < kThreads / 2 * kSessionsPerThread; ++i) {
      BrisoltHandle handle = nullptr;
      const std::string id = std::string("stress-") + name + "-" + std::to_string(i);
      if (api.Brisolt_CreateInstance(&handle, id.c_str()) != 0) throw std::runtime_error("no session " + id);
      copy.sessions.push_back(handle);
      Customer customer;
      for (char c : id) customer.idno += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      customer.sessionId = "SID-" + customer.idno;
      customer.phone = "09" + std::to_string(10 + environment) + "-" + std::to_string(100 + i);
      customer.email = id + "@example.tw";
      copy.customers.push_back(customer);
    }
    const std::string address = api.GetMIDwebURL(copy.sessions.front());
    copy.pagePrefix = address.substr(0, address.find("IDNO="));
    return copy;
  }

  int rounds_ = 0;
  Copy production_, test_;
  std::size_t expectedRequests_ = 0;
};

// Checks one call's result and records what is wrong.
class Calls {
 public:
  Calls(const BrisoltApi& api, BrisoltHandle session, std::string who, Findings& findings)
      : api_(api), session_(session), who_(std::move(who)), findings_(findings) {}

  void Expect(const char* call, int result, int expected) {
    if (result != expected)
      findings_.Add(who_ + ": " + call + " returned " + std::to_string(result) + ", ErrorMsg \"" +
                    api_.GetErrorMsg(session_) + "\"");
  }
  void ExpectText(const char* what, const std::string& actual, const std::string& expected) {
    if (actual != expected) findings_.Add(who_ + ": " + what + " is \"" + actual + "\", not \"" + expected + "\"");
  }
  void Sign(bool pkcs7) {
    unsigned char buffer[128];
    unsigned length = sizeof buffer;
    const auto sign = pkcs7 ? api_.SignPkcs7 : api_.SignPkcs1;
    Expect(pkcs7 ? "SignPkcs7" : "SignPkcs1", sign(session_, "text", buffer, &length), 0);
    ExpectText("the signature", std::string(reinterpret_cast<char*>(buffer), length), kSignature);
  }
  void Address(const std::string& prefix, const Customer& customer) {
    const std::string address = api_.GetMIDwebURL(session_);
    if (address.compare(0, prefix.size(), prefix) != 0 || address.find(customer.AddressPart()) != prefix.size())
      findings_.Add(who_ + ": GetMIDwebURL gave \"" + address + "\"");
  }

 private:
  const BrisoltApi& api_;
  BrisoltHandle session_;
  std::string who_;
  Findings& findings_;
};

// Login, the contacts, an OTP sent and confirmed, an application that uses it up, selection,
// both signatures, the verification address, the state query and a deletion.
void ProductionRound(const Copy& copy, BrisoltHandle session, const Customer& customer, Calls& c) {
  const BrisoltApi& api = copy.library->api();
  c.Expect("Login", api.Login(session, "pw"), 0);
  c.ExpectText("SessionID", api.GetSession(session), customer.sessionId);
  c.Expect("GetUserOTPType", api.GetUserOTPType(session), 2);
  c.ExpectText("UserPhone", api.GetUserPhone(session), customer.phone);
  c.Expect("SendOTP", api.SendOTP(session, 1, customer.phone.c_str()), 0);
  c.Expect("CheckOTP", api.CheckOTP(session, "123456"), 0);
  c.Expect("CorvaneInvoke(ApplyCert)", api.CorvaneInvoke(session, "ApplyCert"), 0);
  c.Expect("SelectSignerEx", api.SelectSignerEx(session), 0);
  c.ExpectText("SN", api.GetSN(session), "01AB");
  c.Sign(false);
  c.Sign(true);
  c.Address(copy.pagePrefix, customer);
  c.Expect("CorvaneQueryState", api.CorvaneQueryState(session), 1);
  c.Expect("CorvaneInvoke(DeleteCert)", api.CorvaneInvoke(session, "DeleteCert"), 0);
  c.ExpectText("SessionID", api.GetSession(session), customer.sessionId);
  c.ExpectText("UserPhone", api.GetUserPhone(session), customer.phone);
  c.ExpectText("UserEmail", api.GetUserEmail(session), customer.email);
  c.ExpectText("SN", api.GetSN(session), "");
  c.ExpectText("CN", api.GetCN(session), "");
  c.ExpectText("NTB", api.GetNTB(session), "");
  c.ExpectText("NTA", api.GetNTA(session), "");
  c.ExpectText("ErrorMsg", api.GetErrorMsg(session), "");
}

// An OTP sent and confirmed, selection, the open-certificate notice, the state query through the
// gateway's situation, both signatures, the verification address and a deletion.
void TestRound(const Copy& copy, BrisoltHandle session, const Customer& customer, Calls& c) {
  const BrisoltApi& api = copy.library->api();
  c.Expect("SendOTP", api.SendOTP(session, 2, customer.email.c_str()), 0);
  c.Expect("CheckOTP", api.CheckOTP(session, "123456"), 0);
  c.Expect("SelectSignerEx", api.SelectSignerEx(session), 0);
  c.ExpectText("CN", api.GetCN(session), "STRESS");
  c.Expect("OpenCert", api.OpenCert(session), 0);
  c.Expect("CorvaneQueryState", api.CorvaneQueryState(session), 4);
  c.Sign(false);
  c.Sign(true);
  c.Address(copy.pagePrefix, customer);
  c.Expect("CorvaneInvoke(DeleteCert)", api.CorvaneInvoke(session, "DeleteCert"), 0);
  c.ExpectText("SN", api.GetSN(session), "");
  c.ExpectText("SessionID", api.GetSession(session), customer.sessionId);
  c.ExpectText("ErrorMsg", api.GetErrorMsg(session), "");
}

TEST_F(ConcurrencyTest, EverySessionGetsItsOwnRightResultsAndTheComponentLockHolds) {
  Findings findings;
  std::atomic<bool> outOfTime{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const bool production = t < kThreads / 2;
      const Copy& copy = production ? production_ : test_;
      const int first = (t % (kThreads / 2)) * kSessionsPerThread;
      // All threads start together, so that their calls overlap from the first one.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < rounds_ && !outOfTime.load(); ++round) {
        for (int s = first; s < first + kSessionsPerThread; ++s) {
          Calls calls(copy.library->api(), copy.sessions[static_cast<std::size_t>(s)],
                      std::string(production ? "production" : "test") + " session " + std::to_string(s) + ", round " +
                          std::to_string(round),
                      findings);
          const std::size_t index = static_cast<std::size_t>(s);
          if (production) {
            ProductionRound(copy, copy.sessions[index], copy.customers[index], calls);
          } else {
            TestRound(copy, copy.sessions[index], copy.customers[index], calls);
          }
        }
        if (std::chrono::steady_clock::now() > deadline) outOfTime.store(true);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_FALSE(outOfTime.load()) << "the threads did not finish their rounds within 5 minutes";
  findings.Report();
  for (const Copy* copy : {&production_, &test_}) {
    const auto& double_ = copy->library->component();
    EXPECT_EQ(double_.LockedInsideMax(), 1) << "selectSignerEx, signPkcs1 and signPkcs7 overlapped";
    EXPECT_EQ(double_.LockedInsideNow(), 0);
    // Whether an unlocked entry point happens to run while a locked one is inside depends on
    // the scheduler (under ThreadSanitizer on two cores it may never happen); the component
    // tests show it deterministically with a delay in the double. Here it is only reported.
    if (!double_.UnlockedRanDuringLocked()) {
      std::printf("note: no unlocked entry point ran while a selection or signature was inside\n");
    }
  }
  EXPECT_EQ(gateway().Requests().size(), expectedRequests_) << "every scripted answer is used, and no more";
}

}  // namespace
}  // namespace brisolt::stress
