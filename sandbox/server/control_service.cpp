/*
 * Registers the control routes on an HTTPS server and builds the JSON they answer from the
 * brokerage's current data. A pre-routing handler looks at the token before a route runs, so the
 * route handlers carry no check of their own and a new route is covered as soon as it is added.
 * Requests that arm or clear faults change the brokerage's fault list and then call faultsChanged
 * before they answer. The builders for the state and the fault kinds also serve the dashboard,
 * which therefore shows the same data as the JSON routes.
 */
#include "control_service.h"

#include <fstream>
#include <sstream>

#include <httplib.h>

#include "crypto_text.h"
#include "request_log.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char kTokenCookie[] = "sandbox_token";
// Applied after the whole outbox file has been read, so it bounds the answer and not the reading.
constexpr std::size_t kOutboxShown = 50;

// Walks the Cookie header pair by pair and returns the value of the first pair with the right
// name, or an empty text. For "theme=dark; sandbox_token=abc" the first part is "theme=dark"; the
// next starts at 11 with a blank, which is skipped, and "abc" is returned.
std::string CookieToken(const httplib::Request& request) {
  std::string cookies = request.get_header_value("Cookie");
  // The equals sign belongs to the key, so a cookie named "sandbox_token2" does not match.
  std::string key = std::string(kTokenCookie) + "=";
  std::size_t at = 0;
  while (at < cookies.size()) {
    std::size_t end = cookies.find(';', at);
    // The last pair has no semicolon after it: it runs to the end of the header, and the step to
    // end + 1 then stops the loop.
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(at, end - at);
    std::size_t first = part.find_first_not_of(' ');
    // A part of blanks alone gives npos, and compare would throw std::out_of_range from there, so
    // that test has to come first.
    if (first != std::string::npos && part.compare(first, key.size(), key) == 0)
      return part.substr(first + key.size());
    at = end + 1;
  }
  return {};
}

// X-Sandbox-Token wins; Authorization counts only when the former is missing or empty. A value
// shorter than the seven characters of "Bearer " simply compares unequal, so substr(7) is reached
// only when the prefix is there.
std::string HeaderToken(const httplib::Request& request) {
  std::string given = request.get_header_value("X-Sandbox-Token");
  std::string bearer = request.get_header_value("Authorization");
  if (given.empty() && bearer.compare(0, 7, "Bearer ") == 0) given = bearer.substr(7);
  return given;
}

// Refusing an empty text first means that a request without a token fails whatever the expected
// token is.
bool TokenMatches(const std::string& given, const std::string& token) {
  return !given.empty() && ConstantTimeEquals(given, token);
}

void SendJson(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
  // character. The default handler would throw instead, and one bad byte in a log or outbox text
  // would cost the whole answer.
  response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n",
                       "application/json; charset=utf-8");
}

// The words of an outbox line that are passed on; a word with another key has no member to go to
// and is dropped.
struct OutboxLine {
  std::string time, customer, channel, to;
};

// The outbox, newest first; the codes stay in the file, not on the dashboard.
std::vector<OutboxLine> ReadOutbox(const std::string& path) {
  std::vector<OutboxLine> lines;
  // When the file cannot be opened the first getline fails, and the result is an empty list, not
  // an error.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    OutboxLine entry;
    std::istringstream words(line);
    std::string word;
    // The first word is taken as the time without a key; the rest are key=value words. "10:15:02
    // customer=A123456789 to=0912345678" fills time, customer and to, and leaves channel empty.
    // Blanks separate words, so a value ends at the first one.
    words >> entry.time;
    while (words >> word) {
      std::size_t equals = word.find('=');
      if (equals == std::string::npos) continue;
      std::string key = word.substr(0, equals), value = word.substr(equals + 1);
      if (key == "customer") entry.customer = value;
      if (key == "channel") entry.channel = value;
      if (key == "to") entry.to = value;
    }
    lines.push_back(entry);
  }
  // Lines are reversed before the cut, so the cut drops the oldest: of 60 lines, 60 down to 11
  // remain.
  std::vector<OutboxLine> newest(lines.rbegin(), lines.rend());
  if (newest.size() > kOutboxShown) newest.resize(kOutboxShown);
  return newest;
}

// Gives the time in the process's local time zone. localtime_r fills a buffer of the caller's,
// which matters because the server may run handlers on several threads at once.
std::string DateText(long long seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Each section is collected on its own from its part of the brokerage. The member names are a
// contract: the dashboard's tables pick their columns by them.
Json StateJson(Brokerage& brokerage) {
  Json state = Json::object();
  Json customers = Json::array();
  for (const auto& [id, customer] : brokerage.customers.all()) {
    // The password hash is left out on purpose of this list, so it reaches neither the JSON nor
    // the dashboard.
    customers.push_back({{"id", id},
                         {"name", customer.name},
                         {"phone", customer.phone},
                         {"email", customer.email},
                         {"sales", customer.sales},
                         {"mustChangePassword", customer.mustChangePassword}});
  }
  state["customers"] = customers;
  Json sessions = Json::array();
  for (const auto& session : brokerage.sessions.Live()) {
    sessions.push_back({{"customer", session.customerId},
                        {"session", session.tokenPrefix},
                        {"secondsLeft", session.secondsLeft}});
  }
  state["sessions"] = sessions;
  Json outbox = Json::array();
  for (const auto& line : ReadOutbox(brokerage.options.dataDirectory + "/outbox.txt")) {
    // The code is a fixed mask: ReadOutbox does not keep the real one, so it cannot slip through
    // here.
    outbox.push_back({{"time", line.time}, {"customer", line.customer}, {"channel", line.channel},
                      {"to", line.to}, {"code", "******"}});
  }
  state["outbox"] = outbox;
  Json certificates = Json::array();
  for (const auto& record : brokerage.registry.All()) {
    certificates.push_back({{"serial", record.serial},
                            {"customer", record.customerId},
                            {"state", CertificateStateName(record.state)},
                            {"notBefore", DateText(record.notBefore)},
                            {"notAfter", DateText(record.notAfter)}});
  }
  state["certificates"] = certificates;
  Json faults = Json::array();
  for (const auto& fault : brokerage.faults.Armed()) faults.push_back(FaultJson(fault));
  state["faults"] = faults;
  return state;
}

Json KindsJson() {
  Json kinds = Json::array();
  for (const auto& kind : FaultKinds()) {
    kinds.push_back({{"kind", kind.name}, {"family", kind.family}, {"target", kind.target},
                     {"code", kind.code}, {"message", kind.message}, {"what", kind.what}});
  }
  return kinds;
}

// Each entry carries its seq, which a caller passes back as `after` to ask for what came later.
Json LogJson(long long after) {
  Json entries = Json::array();
  for (const auto& entry : LogSince(after)) {
    entries.push_back({{"seq", entry.seq}, {"time", entry.clock}, {"arrow", entry.arrow},
                       {"what", entry.what}, {"text", entry.text}});
  }
  return Json{{"entries", entries}};
}

}  // namespace

// Only registers handlers; listening is left to the caller. The handlers hold the brokerage by
// reference, so it must outlive the server, while the token and faultsChanged are copied into
// them.
void AddControlRoutes(httplib::SSLServer& server, Brokerage& brokerage, const std::string& token,
                      std::function<void()> faultsChanged) {
  server.set_payload_max_length(64 * 1024);
  // Every request shows its token first; the dashboard's pages may show it as the cookie. A
  // request for the page with ?token= sets the cookie and loads the page without it.
  server.set_pre_routing_handler([token](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/favicon.ico") {  // browsers ask for it unasked: nothing to hide, nothing to show
      response.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    // A prefix test: rfind from position 0 can match only at the start. Paths under /control/ are
    // not pages, so neither the cookie nor ?token= works for them.
    bool page = request.path.rfind("/sandbox/", 0) == 0;
    if (page && request.method == "GET" && request.has_param("token")) {
      if (!TokenMatches(request.get_param_value("token"), token)) {
        response.status = 403;
        response.set_content("wrong token\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      response.status = 303;
      // HttpOnly hides the cookie from scripts, so the dashboard's script takes the token from the
      // page's meta element instead. SameSite=Strict keeps the browser from sending it with
      // requests that other sites start.
      response.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token +
                                            "; Path=/; Secure; HttpOnly; SameSite=Strict");
      response.set_header("Location", "/sandbox/");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A browser attaches the cookie by itself, so it is good only for reading pages. Arming and
    // clearing need the header, which a plain form on another site cannot set.
    bool allowed = TokenMatches(HeaderToken(request), token) ||
                   (page && request.method == "GET" && TokenMatches(CookieToken(request), token));
    // Unhandled lets httplib go on to the route; Handled, as below, ends the request with the
    // response as it stands.
    if (allowed) return httplib::Server::HandlerResponse::Unhandled;
    // request.path does not include the query, so a token given there stays out of the log.
    LogNote("control interface: refused " + request.method + " " + request.path + " without the token");
    response.status = 401;
    response.set_header("WWW-Authenticate", "Bearer realm=\"brisolt-sandbox\"");
    response.set_content("the control interface needs the token in <data>/control-token\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get("/control/faults", [&brokerage](const httplib::Request&, httplib::Response& response) {
    Json faults = Json::array();
    for (const auto& fault : brokerage.faults.Armed()) faults.push_back(FaultJson(fault));
    SendJson(response, 200, Json{{"faults", faults}, {"kinds", KindsJson()}});
  });
  server.Post("/control/faults", [&brokerage, faultsChanged](const httplib::Request& request,
                                                              httplib::Response& response) {
    std::string problem;
    // With exceptions off, a malformed body gives a discarded value instead of a throw. Arm judges
    // it, and its reason for refusing comes back in `problem`.
    Json asked = Json::parse(request.body, nullptr, false);
    auto fault = brokerage.faults.Arm(asked, problem);
    if (!fault) {
      LogNote("control interface: fault not armed: " + problem);
      SendJson(response, 400, Json{{"error", problem}});
      return;
    }
    LogNote(FaultLabel(*fault) + " armed" +
            (fault->kind == "refused" ? "" : " for " + std::to_string(fault->remaining) + " request(s)"));
    // Called before the answer goes out, so a test that has received the 200 knows the callback
    // has already returned.
    faultsChanged();
    SendJson(response, 200, FaultJson(*fault));
  });
  server.Post("/control/faults/clear", [&brokerage, faultsChanged](const httplib::Request& request,
                                                                    httplib::Response& response) {
    // An empty body counts as {}, so a POST without one leaves id at 0, the number that stands for
    // all faults; the dashboard's "clear all" button sends the same 0.
    Json asked = Json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
    int id = 0;
    if (asked.is_object() && asked.contains("id")) {
      // Checked before get<int>(), which would throw on a text: {"id": "3"} is answered with 400,
      // {"id": 3} goes on.
      if (!asked["id"].is_number_integer()) {
        SendJson(response, 400, Json{{"error", "id is a fault's number"}});
        return;
      }
      id = asked["id"].get<int>();
    }
    bool cleared = brokerage.faults.Clear(id);
    LogNote(id == 0 ? std::string("all faults cleared") : "fault #" + std::to_string(id) + (cleared ? " cleared" : " was not armed"));
    faultsChanged();
    SendJson(response, 200, Json{{"cleared", cleared}});
  });
  server.Get("/control/state", [&brokerage](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, StateJson(brokerage));
  });
  server.Get("/control/log", [](const httplib::Request& request, httplib::Response& response) {
    // A missing `after` is an empty text, which atoll turns into 0, the value the dashboard also
    // starts from.
    long long after = std::atoll(request.get_param_value("after").c_str());
    SendJson(response, 200, LogJson(after));
  });

  server.Get("/sandbox/", [&brokerage, token](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    // Script and style may come only from this server and not inline, which is why they have
    // routes of their own below. Inline code added to the page would not run.
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; script-src 'self'; style-src 'self'; frame-ancestors 'none'");
    // The section alone, for the script to put in place of the old one without reloading the page
    // and losing the log or a half-filled form.
    if (request.get_param_value("part") == "state") {
      response.set_content(DashboardState(brokerage), "text/html; charset=utf-8");
      return;
    }
    response.set_content(DashboardPage(brokerage, token), "text/html; charset=utf-8");
  });
  server.Get("/sandbox/dashboard.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(DashboardScript(), "text/javascript; charset=utf-8");
  });
  server.Get("/sandbox/dashboard.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(DashboardStyle(), "text/css; charset=utf-8");
  });
  // The final slash matters: the page names its script and style sheet relatively, and
  // "dashboard.css" leads to /sandbox/dashboard.css only from /sandbox/.
  server.Get("/sandbox", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/sandbox/");
  });
}

nlohmann::ordered_json SandboxStateJson(Brokerage& brokerage) { return StateJson(brokerage); }
nlohmann::ordered_json FaultKindsJson() { return KindsJson(); }

}  // namespace sandbox
