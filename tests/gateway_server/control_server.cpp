/*
 * Turns JSON messages on a loopback HTTP port into changes of the shared GatewayState, and reports
 * what the gateway has recorded. The constructor registers the routes, Start binds the port and
 * runs the accept loop on its own thread, and Stop ends that loop and joins it. A request passes
 * the run token check first, then its route. Handlers that parse a message validate it with the
 * helpers before touching the state, and their exceptions become a 400 reply. Shutdown is only
 * signalled here, through a flag shared with the owner.
 */
#include "control_server.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "control_codec.h"

namespace brisolt::test_gateway {
namespace {

using nlohmann::json;
namespace control = test::control;

// A control request the gateway cannot carry out; answered with 400 and the reason.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Bytes(const json& text, const char* what) {
  std::string bytes;
  if (!text.is_string() || !control::TextToBytes(text.get<std::string>(), bytes))
    throw Refusal(std::string(what) + " must be a string of code points up to U+00FF");
  return bytes;
}

// A missing "port" makes at() throw, which Guarded reports like a Refusal. The type test comes
// first, so -1, 2.5 or "443" is refused instead of being converted by get().
unsigned ServicePort(const json& message, const GatewayState& state) {
  const json& port = message.at("port");
  if (!port.is_number_unsigned() || !state.IsServicePort(port.get<unsigned>()))
    throw Refusal("port must be one of the service ports");
  return port.get<unsigned>();
}

// Builds the whole answer before anything is queued, so a refused message leaves the state
// untouched. Absent fields fall back to status 200, behaviour "normal" and empty credentials.
ScriptedAnswer ParseAnswer(const json& message) {
  ScriptedAnswer answer;
  answer.status = message.value("status", 200);
  // The padding is required: "aGk=" decodes to "hi", while "aGk" is refused because its length is
  // not a multiple of four.
  if (message.contains("body") && !control::Base64Decode(message.at("body").get<std::string>(), answer.body))
    throw Refusal("body must be base64");
  if (message.contains("headers")) {
    // Headers come as pairs in an array, not as an object, so a script can repeat a name and fix
    // the order.
    for (const json& field : message.at("headers")) {
      if (!field.is_array() || field.size() != 2) throw Refusal("each header must be [name, value]");
      answer.headers.emplace_back(Bytes(field[0], "a header name"), Bytes(field[1], "a header value"));
    }
  }
  const std::string behaviour = message.value("behaviour", "normal");
  if (!ParseBehaviour(behaviour, answer.behaviour)) throw Refusal("unknown behaviour " + behaviour);
  answer.credentials = message.value("credentials", "");
  if (message.contains("for_body") && !control::Base64Decode(message.at("for_body").get<std::string>(), answer.forBody))
    throw Refusal("for_body must be base64");
  // Checked only after both fields are read, since it depends on their combination. The colon is
  // what matters here: "user:" passes, "user" does not.
  if (answer.behaviour == Behaviour::Challenge && answer.credentials.find(':') == std::string::npos)
    throw Refusal("a challenge needs credentials \"user:password\"");
  return answer;
}

// The list keeps order and repeated names, as a JSON object would not. BytesToText also guards
// dump(), which throws on strings that are not valid UTF-8.
json HeadersJson(const HeaderFields& headers) {
  json list = json::array();
  for (const auto& [name, value] : headers)
    list.push_back(json::array({control::BytesToText(name), control::BytesToText(value)}));
  return list;
}

void Reply(httplib::Response& response, int status, const json& message) {
  response.status = status;
  response.set_content(message.dump(), "application/json");
}

// Runs a handler and turns its failures into a 400 with the reason.
template <typename Handler>
httplib::Server::Handler Guarded(Handler handler) {
  // The handler is captured by copy because the server calls it long after Guarded has returned.
  // Parse errors, missing keys and wrong JSON types derive from std::exception just as Refusal
  // does, so handlers need no checks of their own for them.
  return [handler](const httplib::Request& request, httplib::Response& response) {
    try {
      handler(request, response);
    } catch (const std::exception& failure) {
      Reply(response, 400, json{{"error", failure.what()}});
    }
  };
}

}  // namespace

ControlServer::ControlServer(GatewayState& state, const TlsPersonas& personas, std::atomic<bool>& shutdownRequested,
                             std::string runToken)
    : state_(state), personas_(personas), shutdownRequested_(shutdownRequested), runToken_(std::move(runToken)) {
  AddRoutes();
}

// The accept loop uses server_, so it has to end before the members go; destroying a thread that
// is still joinable would also terminate the process.
ControlServer::~ControlServer() { Stop(); }

void ControlServer::AddRoutes() {
  // Runs ahead of the routes. Unhandled passes the request on to them, Handled ends it with the
  // 403 written here. An empty runToken_ switches the check off, and /health stays open so that a
  // caller can probe the server without knowing its token.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (runToken_.empty() || request.path == "/health" ||
        request.get_header_value("X-Brisolt-Run-Token") == runToken_)
      return httplib::Server::HandlerResponse::Unhandled;
    Reply(response, 403, json{{"error", "this test gateway was started for another test run"}});
    return httplib::Server::HandlerResponse::Handled;
  });
  server_.Get("/health", [](const httplib::Request&, httplib::Response& response) {
    Reply(response, 200, json{{"ok", true}});
  });
  server_.Post("/reset", [this](const httplib::Request&, httplib::Response& response) {
    state_.Reset();
    Reply(response, 200, json{{"ok", true}});
  });
  server_.Post("/enqueue", Guarded([this](const httplib::Request& request, httplib::Response& response) {
    const json message = json::parse(request.body);
    const unsigned port = ServicePort(message, state_);
    // ParseAnswer finishes before Enqueue is entered, so a refusal cannot leave half an answer in
    // the queue.
    state_.Enqueue(port, ParseAnswer(message));
    Reply(response, 200, json{{"ok", true}});
  }));
  server_.Post("/persona", Guarded([this](const httplib::Request& request, httplib::Response& response) {
    const json message = json::parse(request.body);
    const unsigned port = ServicePort(message, state_);
    const std::string persona = message.at("persona").get<std::string>();
    // Refused here, where the test sees the reason at once, and before SetPersona, so the port
    // keeps its earlier persona.
    if (!personas_.Knows(persona)) throw Refusal("persona " + persona + " has no certificate on this server");
    state_.SetPersona(port, persona);
    Reply(response, 200, json{{"ok", true}});
  }));
  server_.Post("/tls-versions", Guarded([this](const httplib::Request& request, httplib::Response& response) {
    const json message = json::parse(request.body);
    const unsigned port = ServicePort(message, state_);
    const std::string name = message.at("versions").get<std::string>();
    TlsVersions versions;
    if (!ParseTlsVersions(name, versions)) throw Refusal("versions must be \"any\", \"1.1\", \"1.2\", \"1.2-tickets\" or \"1.3\", not " + name);
    state_.SetTlsVersions(port, versions);
    Reply(response, 200, json{{"ok", true}});
  }));
  server_.Post("/delay", Guarded([this](const httplib::Request& request, httplib::Response& response) {
    const json message = json::parse(request.body);
    const unsigned port = ServicePort(message, state_);
    const json& delay = message.at("delay_ms");
    // 10000 is still accepted, 10001 is not. The type test must stand first, as get() would
    // convert a negative number or a fraction.
    if (!delay.is_number_unsigned() || delay.get<unsigned>() > 10000) throw Refusal("delay_ms must be 0 to 10000");
    state_.SetDelay(port, delay.get<unsigned>());
    Reply(response, 200, json{{"ok", true}});
  }));
  server_.Get("/requests", [this](const httplib::Request&, httplib::Response& response) {
    json list = json::array();
    for (const ReceivedRequest& request : state_.Requests()) {
      // Request line and headers stay readable as text, while the body travels as base64 because
      // it may hold arbitrary bytes.
      list.push_back(json{{"port", request.port},
                          {"method", control::BytesToText(request.method)},
                          {"path", control::BytesToText(request.path)},
                          {"version", control::BytesToText(request.version)},
                          {"headers", HeadersJson(request.headers)},
                          {"body", control::Base64Encode(request.body)}});
    }
    Reply(response, 200, json{{"requests", list}});
  });
  server_.Get("/connections", [this](const httplib::Request&, httplib::Response& response) {
    json list = json::array();
    for (const ConnectionRecord& connection : state_.Connections())
      list.push_back(json{{"port", connection.port},
                          {"persona", connection.persona},
                          {"outcome", connection.outcome},
                          {"tls_version", connection.tlsVersion},
                          {"resumed", connection.resumed},
                          {"delay_ms", connection.delayMs}});
    Reply(response, 200, json{{"connections", list}});
  });
  server_.Get("/personas", [this](const httplib::Request&, httplib::Response& response) {
    Reply(response, 200, json{{"personas", personas_.Names()}});
  });
  server_.Post("/shutdown", [this](const httplib::Request&, httplib::Response& response) {
    // Only raises the flag. Calling Stop from a handler would wait for the listening thread, which
    // itself waits for running handlers to finish.
    shutdownRequested_.store(true);
    Reply(response, 200, json{{"ok", true}});
  });
}

bool ControlServer::Start(unsigned port, std::string& error) {
  // Binding happens on the caller's thread, so a port already in use is reported through `error`
  // before a thread exists. The loopback address keeps the control port unreachable from other
  // machines.
  if (!server_.bind_to_port("127.0.0.1", static_cast<int>(port))) {
    error = "control port " + std::to_string(port) + " cannot be bound";
    return false;
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  return true;
}

void ControlServer::Stop() {
  // The loop must be told to stop before the join, which would otherwise wait forever. The
  // joinable test allows a call without a successful Start, and the destructor's second call after
  // an explicit Stop.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace brisolt::test_gateway
