// The control interface: scripted faults, the sandbox's state and its request log, for a host's
// tests (JSON) and for the dashboard in the browser (HTML). It listens on loopback only, on a
// port of its own, and answers only requests that carry the token the sandbox wrote to its data
// directory: in the header X-Sandbox-Token (or "Authorization: Bearer <token>"), or, for the
// dashboard's pages, in the cookie that /sandbox/?token=<token> sets.
//
//   GET  /control/faults          {"faults": [...], "kinds": [...]}
//   POST /control/faults          arm one: {"kind", "customer", "target", "count", "code",
//                                 "message", "value", "seconds"}; answers the fault armed
//   POST /control/faults/clear    {"id": N} one fault, {} all of them
//   GET  /control/state           customers, sessions, outbox, certificates, faults
//   GET  /control/log?after=SEQ   the request log's newest lines
//   GET  /sandbox/                the dashboard
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "brokerage.h"

namespace httplib {
class SSLServer;
}

namespace sandbox {

void AddControlRoutes(httplib::SSLServer& server, Brokerage& brokerage, const std::string& token,
                      std::function<void()> faultsChanged);

// What /control/state and /control/faults answer (the fault kinds), for the dashboard too.
nlohmann::ordered_json SandboxStateJson(Brokerage& brokerage);
nlohmann::ordered_json FaultKindsJson();

// The dashboard's page and its state section, rendered on the server.
std::string DashboardPage(Brokerage& brokerage, const std::string& token);
std::string DashboardState(Brokerage& brokerage);
// Its script and style sheet, kept in the tree as they are served.
const char* DashboardScript();
const char* DashboardStyle();

}  // namespace sandbox
