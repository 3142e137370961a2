#include "sandbox_server.h"

#include <httplib.h>

#include "corvane_page.h"
#include "gateway_text_service.h"
#include "identify_service.h"
#include "request_log.h"
#include "verify_mid_page.h"

namespace sandbox {
namespace {

constexpr std::size_t kMaxBody = 256 * 1024;

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void AddRoutes(httplib::SSLServer& server, Brokerage& brokerage) {
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second sandbox share the
  // port and take half of the requests.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(kMaxBody);
  server.Post("/Gateway/GatewayText.ashx", [&brokerage](const httplib::Request& request,
                                                        httplib::Response& response) {
    response.set_content(AnswerGatewayText(brokerage, request.body), "application/json");
  });
  server.Post("/Gateway/GetIdentifyNo.ashx", [&brokerage](const httplib::Request& request,
                                                          httplib::Response& response) {
    response.set_content(AnswerIdentifyRequest(brokerage, request.body, request.get_header_value("Host")),
                         "application/json");
  });
  server.Post("/Corvane/Corvane", [&brokerage](const httplib::Request& request,
                                               httplib::Response& response) {
    response.set_content(AnswerCorvanePage(brokerage, request.params, request.body),
                         "application/json");
  });
  server.Get("/Password/VerifyMID.aspx", [&brokerage](const httplib::Request& request,
                                                      httplib::Response& response) {
    nlohmann::ordered_json received = nlohmann::ordered_json::object();
    for (const auto& [key, value] : request.params) received[key] = value;
    LogReceived("verification page", received);
    VerificationResult result = VerifyMidAddress(brokerage, request.params);
    std::string verdict = result.accepted ? "accepted" : "refused";
    LogAnswered("verification page", {{"result", verdict}, {"reason", result.reason}});
    response.status = result.accepted ? 200 : 403;
    response.set_header("X-Sandbox-Verification", verdict + ": " + result.reason);
    response.set_content("<!DOCTYPE html><html><head><title>Mobile-ID verification</title></head>"
                         "<body><h1>Mobile-ID verification: " + verdict + "</h1><p>" +
                             HtmlEscape(result.reason) + "</p></body></html>\n",
                         "text/html; charset=utf-8");
  });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.status == 404) {
      LogNote("no such page: " + request.method + " " + request.path);
      response.set_content("not a page of the sandbox\n", "text/plain");
    }
  });
}

}  // namespace

SandboxServer::SandboxServer(Brokerage& brokerage) : brokerage_(brokerage) {}

SandboxServer::~SandboxServer() { Stop(); }

bool SandboxServer::Bind(std::string& problem) {
  for (unsigned port : brokerage_.options.ports) {
    auto server = std::make_unique<httplib::SSLServer>(brokerage_.ca.serverCertificatePath().c_str(),
                                                       brokerage_.ca.serverKeyPath().c_str());
    if (!server->is_valid()) {
      problem = "the TLS certificate in " + brokerage_.ca.serverCertificatePath() + " cannot be used";
      return false;
    }
    AddRoutes(*server, brokerage_);
    if (!server->bind_to_port("127.0.0.1", static_cast<int>(port))) {
      problem = "cannot listen on 127.0.0.1:" + std::to_string(port) +
                " (is another sandbox or test server running?)";
      return false;
    }
    servers_.push_back(std::move(server));
  }
  return true;
}

void SandboxServer::Start() {
  for (auto& server : servers_) {
    threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
  }
}

void SandboxServer::Stop() {
  for (auto& server : servers_) server->stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace sandbox
