/*
 * Serves the sandbox's service routes on one TLS listener per service port, and the control routes
 * on a listener of their own. A POST to a service route first asks the brokerage for an armed
 * fault, then makes its answer with that fault in hand. Bind must succeed before Start, which
 * gives each listener a thread and adds a watcher that calls FollowRefusal to close or reopen the
 * service ports. `listenerMutex_` guards the service listeners, `watchMutex_` only the watcher's
 * stop flag, and no thread holds both at once.
 */
#include "sandbox_server.h"

#include <chrono>

#include <httplib.h>

#include "ascii_text.h"
#include "big5_text.h"
#include "control_service.h"
#include "corvane_page.h"
#include "gateway_text_service.h"
#include "identify_service.h"
#include "library_request.h"
#include "request_log.h"
#include "verify_mid_page.h"

namespace sandbox {
namespace {

constexpr std::size_t kMaxBody = 256 * 1024;
// An answer of 1000 bytes goes out in 20 pieces of 50. One of 1010 bytes has the same piece size
// and needs a 21st piece for the last 10 bytes.
constexpr int kTricklePieces = 20;

// What a request is, as far as faults care: the library operation that made it and its customer.
struct RequestAim {
  std::string target;
  std::string customer;
};

// A body that does not parse gives an empty aim, so TakeFault takes no fault for it and the
// service's own answer deals with the body. The body is parsed here for the aim only; the answer
// functions receive the raw text again.
RequestAim AimOfLibraryRequest(const std::string& body, const char* customerMember,
                               bool gateway) {
  std::string problem;
  auto request = LibraryRequest::Parse(body, problem);
  if (!request) return {};
  return RequestAim{gateway ? GatewayOperation(request->Text("Program"), request->Text("Func"))
                            : std::string("GetIdentifyNo"),
                    request->Text(customerMember)};
}

// Blocks the calling thread, here the one that serves the connection. Fractions count down to a
// millisecond: 0.25 sleeps 250 ms.
void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
}

// Answers one service request, through the transport fault when one was taken for it; `answer`
// makes the service's own answer (it runs for delay, trickle and reset, as a real server would
// have done the work before the network failed).
void Respond(httplib::Response& response, const std::optional<Fault>& fault,
             const std::function<std::string()>& answer, const char* contentType) {
  // A fault of another family leaves the transport intact; the gateway and identify routes also
  // hand the fault to their answer function, which can act on it. The kind must be one that
  // FindFaultKind knows, as its result is used unchecked.
  if (!fault || std::string(FindFaultKind(fault->kind)->family) != "transport") {
    response.set_content(answer(), contentType);
    return;
  }
  const std::string& kind = fault->kind;
  // This kind and bad-json never call `answer`, so the service does none of its work for the
  // request.
  if (kind == "status-500") {
    LogNote(FaultLabel(*fault) + ": status 500");
    response.status = 500;
    response.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>\n", "text/html");
  } else if (kind == "bad-json") {
    LogNote(FaultLabel(*fault) + ": a body that does not parse");
    response.set_content("<html><body>Service Unavailable</body></html>\n", "application/json");
  } else if (kind == "delay") {
    LogNote(FaultLabel(*fault) + ": answering in " + SecondsText(fault->seconds));
    // The wait comes first, so whatever `answer` checks or changes happens after the delay.
    Sleep(fault->seconds);
    response.set_content(answer(), contentType);
  } else if (kind == "trickle" || kind == "reset") {
    // The provider below runs after Respond has returned, so it shares ownership of the text.
    // `answer` itself must run here, because it refers to the handler's local variables.
    auto text = std::make_shared<std::string>(answer());
    bool reset = kind == "reset";
    LogNote(FaultLabel(*fault) + (reset ? ": closing after half of the answer"
                                        : ": the answer trickles over " + SecondsText(fault->seconds)));
    // At least one byte, or an answer shorter than 20 bytes would give pieces of size 0 and never
    // advance.
    std::size_t piece = std::max<std::size_t>(1, text->size() / kTricklePieces);
    double pause = fault->seconds / kTricklePieces;
    response.set_content_provider(
        text->size(), contentType,
        [text, piece, pause, reset](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // The full length was already announced, so the client sees a broken answer: of 1000
          // bytes it is sent 500, then the provider gives up at offset 500.
          if (reset && offset >= text->size() / 2) return false;  // the connection ends here
          // The first piece goes out at once. With 1000 bytes over 10 seconds there are 19 pauses
          // of 0.5 s, 9.5 s in all.
          if (!reset && offset > 0) Sleep(pause);
          std::size_t n = std::min(piece, text->size() - offset);
          return sink.write(text->data() + offset, n);
        });
  }
}

std::optional<Fault> TakeFault(Brokerage& brokerage, const RequestAim& aim) {
  if (aim.target.empty()) return std::nullopt;
  return brokerage.faults.Take(aim.target, aim.customer);
}

void AddServiceRoutes(httplib::SSLServer& server, Brokerage& brokerage) {
  server.set_payload_max_length(kMaxBody);
  server.Post("/Gateway/GatewayText.ashx", [&brokerage](const httplib::Request& request,
                                                        httplib::Response& response) {
    auto fault = TakeFault(brokerage, AimOfLibraryRequest(request.body, "IDNO", true));
    Respond(response, fault, [&] { return AnswerGatewayText(brokerage, request.body, fault); },
            "application/json");
  });
  server.Post("/Gateway/GetIdentifyNo.ashx", [&brokerage](const httplib::Request& request,
                                                          httplib::Response& response) {
    auto fault = TakeFault(brokerage, AimOfLibraryRequest(request.body, "MemberNo", false));
    Respond(response, fault, [&] {
      return AnswerIdentifyRequest(brokerage, request.body, request.get_header_value("Host"), fault);
    }, "application/json");
  });
  server.Post("/Corvane/Corvane", [&brokerage](const httplib::Request& request,
                                               httplib::Response& response) {
    // This request is a form, not a library request, so the target is fixed and the customer comes
    // from a parameter, empty when it is missing.
    auto fault = TakeFault(brokerage, RequestAim{"Corvane", request.get_param_value("MemberNo")});
    Respond(response, fault, [&] { return AnswerCorvanePage(brokerage, request.params, request.body); },
            "application/json");
  });
  // The development component asks before each call whether a fault is armed for it.
  server.Post("/Tessaron/Faults", [&brokerage](const httplib::Request& request,
                                               httplib::Response& response) {
    // Parsing without exceptions turns malformed text into a value that is not an object, and a
    // missing member reads as null. Either way the checks below fail and the answer stays
    // {"fault": false}.
    auto asked = nlohmann::ordered_json::parse(request.body, nullptr, false);
    nlohmann::ordered_json answer{{"fault", false}};
    if (asked.is_object() && asked.value("entry", nlohmann::ordered_json()).is_string() &&
        asked.value("customer", nlohmann::ordered_json()).is_string()) {
      std::string entry = asked["entry"].get<std::string>();
      if (auto fault = brokerage.faults.Take(entry, asked["customer"].get<std::string>())) {
        answer["fault"] = true;
        // An advice carries only the suggested action; the other kinds carry an error code and
        // message instead.
        if (fault->kind == "component-advice") {
          answer["suggestAction"] = fault->value;
          LogNote(FaultLabel(*fault) + ": the component advises " + fault->value);
        } else {
          answer["errCode"] = fault->code;
          answer["errMsg"] = fault->message;
          LogNote(FaultLabel(*fault) + ": " + entry + " fails with " + fault->code);
        }
      }
    }
    response.set_content(answer.dump(), "application/json");
  });
  server.Get("/Password/VerifyMID.aspx", [&brokerage](const httplib::Request& request,
                                                      httplib::Response& response) {
    nlohmann::ordered_json received = nlohmann::ordered_json::object();
    // A repeated parameter keeps only its last value in this log record. The check below gets the
    // full multimap, so it still sees the repetition.
    for (const auto& [key, value] : request.params) received[key] = value;
    LogReceived("verification page", received);
    VerificationResult result = VerifyMidAddress(brokerage, request.params);
    std::string verdict = result.accepted ? "accepted" : "refused";
    LogAnswered("verification page", {{"result", verdict}, {"reason", result.reason}});
    response.status = result.accepted ? 200 : 403;
    response.set_header("X-Sandbox-Verification", verdict + ": " + result.reason);
    // The reason can quote the query, such as the first eight characters of HashKey, hence the
    // escaping.
    response.set_content("<!DOCTYPE html><html><head><title>Mobile-ID verification</title></head>"
                         "<body><h1>Mobile-ID verification: " + verdict + "</h1><p>" +
                             HtmlEscaped(result.reason) + "</p></body></html>\n",
                         "text/html; charset=utf-8");
  });
  // The library also calls this for other error statuses, among them the 403 of the verification
  // page and the 500 of a fault; those keep the body they have.
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.status == 404) {
      LogNote("no such page: " + request.method + " " + request.path);
      response.set_content("not a page of the sandbox\n", "text/plain");
    }
  });
}

std::unique_ptr<httplib::SSLServer> NewListener(Brokerage& brokerage, std::string& problem) {
  auto server = std::make_unique<httplib::SSLServer>(brokerage.ca.serverCertificatePath().c_str(),
                                                     brokerage.ca.serverKeyPath().c_str());
  if (!server->is_valid()) {
    problem = "the TLS certificate in " + brokerage.ca.serverCertificatePath() + " cannot be used";
    return nullptr;
  }
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second sandbox share the
  // port and take half of the requests.
  server->set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A kept connection stays open longer than a client keeps it idle: WinINet under Wine keeps
  // connections for up to a minute (also those of HTTP/1.0 requests, which this server
  // answers as kept) and took up one just as the server closed it after five idle seconds,
  // failing the request. Answers that close the connection ("Connection: close") instead grew
  // a Wine process by some 30 KiB each.
  server->set_keep_alive_timeout(120);
  // The library also closes a kept connection after a number of requests; a count this high leaves
  // the idle time as the practical limit.
  server->set_keep_alive_max_count(100000);
  return server;
}

bool BindLoopback(httplib::SSLServer& server, unsigned port, std::string& problem) {
  if (server.bind_to_port("127.0.0.1", static_cast<int>(port))) return true;
  problem = "cannot listen on 127.0.0.1:" + std::to_string(port) +
            " (is another sandbox or test server running?)";
  return false;
}

}  // namespace

// Only a reference is kept, so the brokerage must outlive this object and its threads.
SandboxServer::SandboxServer(Brokerage& brokerage, std::string controlToken)
    : brokerage_(brokerage), controlToken_(std::move(controlToken)) {}

SandboxServer::~SandboxServer() { Stop(); }

// When a later port fails, the listeners of the earlier ones stay in `services_`; a caller that
// tries again has to clear the list first, or they would be in it twice.
bool SandboxServer::BindServices(std::string& problem) {
  for (unsigned port : brokerage_.options.ports) {
    auto server = NewListener(brokerage_, problem);
    if (!server) return false;
    AddServiceRoutes(*server, brokerage_);
    if (!BindLoopback(*server, port, problem)) return false;
    services_.push_back(std::move(server));
  }
  return true;
}

bool SandboxServer::Bind(std::string& problem) {
  if (!BindServices(problem)) return false;
  control_ = NewListener(brokerage_, problem);
  if (!control_) return false;
  // The callback lets a control request apply a refusal at once instead of waiting for the
  // watcher's next round.
  AddControlRoutes(*control_, brokerage_, controlToken_, [this] { FollowRefusal(); });
  return BindLoopback(*control_, brokerage_.options.controlPort, problem);
}

// The caller holds `listenerMutex_`. Each thread has a bare pointer to its listener, so the
// listener must stay in `services_` until that thread is joined.
void SandboxServer::StartServices() {
  for (auto& server : services_) {
    serviceThreads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
  }
}

// Also called under `listenerMutex_`. The order matters: stop makes the listening loops return,
// join waits for them, and only then may the listeners be destroyed.
void SandboxServer::StopServices() {
  for (auto& server : services_) server->stop();
  for (auto& thread : serviceThreads_) {
    if (thread.joinable()) thread.join();
  }
  serviceThreads_.clear();
  services_.clear();
}

void SandboxServer::Start() {
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    StartServices();
  }
  // Kept apart from the service threads, so a control request can run FollowRefusal, which joins
  // those threads, without waiting for itself.
  controlThread_ = std::thread([s = control_.get()] { s->listen_after_bind(); });
  watcher_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(watchMutex_);
    while (!stopping_) {
      // A refusal therefore ends up to about 100 ms late when no control request calls
      // FollowRefusal sooner.
      watchWake_.wait_for(lock, std::chrono::milliseconds(100));
      if (stopping_) break;
      // FollowRefusal may wait long for service threads, and Stop needs this mutex to set its
      // flag. A notification sent meanwhile reaches nobody, but the loop condition sees the flag.
      lock.unlock();
      FollowRefusal();
      lock.lock();
    }
  });
}

// Acts only when the fault's state and `refusing_` differ, so repeated calls from the watcher and
// the control routes change nothing. The lock keeps the two from closing or opening ports
// together.
void SandboxServer::FollowRefusal() {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  // The control port still serves while Stop closes the service ports, so a late control request
  // could otherwise open them again.
  if (stopped_) return;
  auto refusal = brokerage_.faults.Refusing();
  if (refusal && !refusing_) {
    StopServices();
    refusing_ = true;
    LogNote(FaultLabel(*refusal) + ": the service ports refuse connections for " +
            std::to_string(refusal->seconds) + " s");
  } else if (!refusal && refusing_) {
    std::string problem;
    if (!BindServices(problem)) {
      // Another program took the port meanwhile: try again on the next round.
      services_.clear();
      LogNote("the service ports cannot listen again yet: " + problem);
      // `refusing_` is still true, which is what brings the next call back into this branch.
      return;
    }
    StartServices();
    refusing_ = false;
    LogNote("the service ports accept connections again");
  }
}

// Joins the listener and watcher threads, so it must not be called from one of them. A second
// call, as from the destructor, finds nothing left to join.
void SandboxServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(watchMutex_);
    stopping_ = true;
  }
  watchWake_.notify_all();
  // Joined before `listenerMutex_` is taken: the watcher may be waiting for that mutex inside
  // FollowRefusal, and holding it here would deadlock.
  if (watcher_.joinable()) watcher_.join();
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    stopped_ = true;
    StopServices();
  }
  // Null when Bind failed before making it. The mutex is free again by now, so a control request
  // waiting in FollowRefusal can finish and let the join return.
  if (control_) control_->stop();
  if (controlThread_.joinable()) controlThread_.join();
}

}  // namespace sandbox
