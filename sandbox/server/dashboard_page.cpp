// The dashboard: plain HTML rendered here, a small script that keeps the request log and the
// state section fresh and arms and clears faults through the control interface, and a style
// sheet. No build step, nothing fetched from elsewhere.
#include <string>

#include "ascii_text.h"
#include "control_service.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

// Makes one table cell from a JSON value. Escaping happens here, so Table and FaultRows can hand
// over raw values; text that is escaped beforehand would be escaped twice.
std::string Cell(const Json& value) {
  if (value.is_string()) return "<td>" + HtmlEscaped(value.get<std::string>()) + "</td>";
  // True shows as "yes" and false as a blank cell, so the few customers with a flag stand out.
  if (value.is_boolean()) return std::string("<td>") + (value.get<bool>() ? "yes" : "") + "</td>";
  // Numbers and the rest appear as their JSON text: 42 seconds left gives "42".
  return "<td>" + HtmlEscaped(value.dump()) + "</td>";
}

// A table of the rows' members, with these headings; `id` names the table for the tests.
std::string Table(const char* id, const Json& rows, const std::vector<std::pair<const char*, const char*>>& columns,
                  const char* empty) {
  // The paragraph takes the same id as the table it stands in for, so a test finds the element
  // whether or not there are rows.
  if (rows.empty()) return std::string("<p class=\"empty\" id=\"") + id + "\">" + empty + "</p>\n";
  std::string html = std::string("<table id=\"") + id + "\"><thead><tr>";
  // Headings, like `id` and `empty`, go into the HTML unescaped: pass only fixed texts from the
  // code, never data.
  for (const auto& [member, heading] : columns) html += std::string("<th>") + heading + "</th>";
  html += "</tr></thead><tbody>\n";
  for (const auto& row : rows) {
    html += "<tr>";
    // A member the row lacks gives an empty cell, which keeps the later cells under their
    // headings. It also means that a misspelt member name shows as a blank column and not as an
    // error.
    for (const auto& [member, heading] : columns) html += Cell(row.value(member, Json("")));
    html += "</tr>\n";
  }
  return html + "</tbody></table>\n";
}

// Built apart from Table because a fault's row needs more than its values: the fault's number as
// an attribute, "everyone" for an empty customer, and a button that clears it.
std::string FaultRows(const Json& faults) {
  if (faults.empty()) return "<p class=\"empty\" id=\"faults\">No fault armed: every request is answered as usual.</p>\n";
  std::string html = "<table id=\"faults\"><thead><tr><th>#</th><th>kind</th><th>customer</th><th>target</th>"
                     "<th>code</th><th>message</th><th>value</th><th>seconds</th><th>left</th><th></th></tr></thead><tbody>\n";
  for (const auto& fault : faults) {
    // id, kind, customer, target and remaining are read with [] on a const value, so FaultJson
    // must supply them for each fault. code, message, value and seconds may be absent and then
    // show as blank cells.
    std::string id = std::to_string(fault["id"].get<int>());
    // The button's data-id is what the script sends as "id" to /control/faults/clear. It comes
    // from an int, so it needs no escaping.
    html += "<tr data-fault=\"" + id + "\">" + Cell(fault["id"]) + Cell(fault["kind"]) +
            Cell(fault["customer"].get<std::string>().empty() ? Json("everyone") : fault["customer"]) +
            Cell(fault["target"]) + Cell(fault.value("code", Json(""))) + Cell(fault.value("message", Json(""))) +
            Cell(fault.value("value", Json(""))) + Cell(fault.value("seconds", Json(""))) + Cell(fault["remaining"]) +
            "<td><button type=\"button\" class=\"clear\" data-id=\"" + id + "\">clear</button></td></tr>\n";
  }
  return html + "</tbody></table>\n";
}

}  // namespace

// Returns the inside of the page's "state" element without the element itself. The script assigns
// this text to innerHTML again and again, and a wrapper in it would nest the element in itself.
std::string DashboardState(Brokerage& brokerage) {
  // The sections are all rendered from this one result, so the brokerage is asked once for each
  // rendering.
  Json state = SandboxStateJson(brokerage);
  std::string html;
  // data-id 0 stands for all faults. The button is outside the table, so it is there even when no
  // fault is armed.
  html += "<section><h2>Faults armed</h2>\n" + FaultRows(state["faults"]) +
          "<p><button type=\"button\" class=\"clear\" data-id=\"0\" id=\"clear-all\">clear all</button></p></section>\n";
  // In each pair the first text is the member's name in StateJson and the second the heading;
  // renaming a member there calls for the same change here.
  html += "<section><h2>Customers</h2>\n" +
          Table("customers", state["customers"],
                {{"id", "ID"}, {"name", "name"}, {"phone", "mobile"}, {"email", "e-mail"},
                 {"sales", "sales"}, {"mustChangePassword", "must change password"}},
                "No customers.") +
          "<h3>Sessions</h3>\n" +
          Table("sessions", state["sessions"],
                {{"customer", "customer"}, {"session", "session"}, {"secondsLeft", "seconds left"}},
                "Nobody is logged in.") +
          "</section>\n";
  // The code column shows the mask that StateJson puts in, not the code.
  html += "<section><h2>OTP outbox <small>(newest first; the codes are in the outbox file)</small></h2>\n" +
          Table("outbox", state["outbox"],
                {{"time", "time"}, {"customer", "customer"}, {"channel", "channel"}, {"to", "to"}, {"code", "code"}},
                "No OTP sent yet.") +
          "</section>\n";
  // State and dates arrive as finished text, the dates in the server's local time, and are shown
  // unchanged.
  html += "<section><h2>Certificates</h2>\n" +
          Table("certificates", state["certificates"],
                {{"serial", "serial"}, {"customer", "customer"}, {"state", "state"},
                 {"notBefore", "valid from"}, {"notAfter", "valid to"}},
                "No certificate issued yet.") +
          "</section>\n";
  return html;
}

// Renders the whole page with the state already in it, so that the first view does not wait for
// the script. Only the request log starts empty: the script fills it from its first call on.
std::string DashboardPage(Brokerage& brokerage, const std::string& token) {
  std::string kinds;
  for (const auto& kind : FaultKindsJson()) {
    std::string name = kind["kind"].get<std::string>();
    // The data attributes hold the kind's defaults. When a kind is chosen, the script copies them
    // into the target, code and message fields, so their names must match those it reads from
    // option.dataset.
    kinds += "<option value=\"" + HtmlEscaped(name) + "\" data-target=\"" + HtmlEscaped(kind["target"].get<std::string>()) +
             "\" data-code=\"" + HtmlEscaped(kind["code"].get<std::string>()) + "\" data-message=\"" +
             HtmlEscaped(kind["message"].get<std::string>()) + "\">" + HtmlEscaped(name) + ": " +
             HtmlEscaped(kind["what"].get<std::string>()) + "</option>\n";
  }
  // The names of the form's inputs become the JSON members posted to /control/faults, and the ids
  // are what the script looks up, so neither can be renamed here alone. The token goes into a meta
  // element because the control routes want it in a header, which the script has to set.
  // ports.front() requires at least one configured port.
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"sandbox-token\" content=\"" + HtmlEscaped(token) + "\">\n"
         "<title>BrisoltLib sandbox</title>\n<link rel=\"stylesheet\" href=\"dashboard.css\">\n"
         "<script src=\"dashboard.js\" defer></script></head>\n<body>\n"
         "<header><h1>BrisoltLib sandbox</h1><p>The brokerage on " +
         HtmlEscaped("https://localhost:" + std::to_string(brokerage.options.ports.front())) +
         ", data in " + HtmlEscaped(brokerage.options.dataDirectory) + "</p></header>\n"
         "<section><h2>Arm a fault</h2>\n<form id=\"arm\">\n"
         "<label>kind <select name=\"kind\" id=\"kind\">\n" + kinds + "</select></label>\n"
         "<label>customer <input name=\"customer\" id=\"customer\" placeholder=\"everyone\" size=\"12\"></label>\n"
         "<label>target <input name=\"target\" id=\"target\" size=\"16\"></label>\n"
         "<label>code <input name=\"code\" id=\"code\" size=\"5\"></label>\n"
         "<label>message <input name=\"message\" id=\"message\" size=\"36\"></label>\n"
         "<label>value <input name=\"value\" id=\"value\" size=\"10\"></label>\n"
         "<label>seconds <input name=\"seconds\" id=\"seconds\" size=\"4\"></label>\n"
         "<label>requests <input name=\"count\" id=\"count\" value=\"1\" size=\"3\"></label>\n"
         "<button type=\"submit\" id=\"arm-button\">arm</button>\n"
         "<span id=\"arm-result\" role=\"status\"></span>\n</form></section>\n"
         "<div id=\"state\">\n" + DashboardState(brokerage) + "</div>\n"
         "<section><h2>Request log <small>(live; passwords and OTP codes hidden, sessions shortened)</small></h2>\n"
         "<table id=\"log\"><thead><tr><th>time</th><th></th><th>what</th><th>body or answer</th></tr></thead>"
         "<tbody></tbody></table></section>\n</body></html>\n";
}

// The script asks for the log each second, starting after lastSeq, and puts each new line on top.
// It fetches the state section again only when new lines came, or after arming or clearing. Log
// texts are set through textContent, so markup in them is shown and not interpreted. The click
// handler sits on the document because the clear buttons are replaced with every refresh; handlers
// on the buttons themselves would be lost.
const char* DashboardScript() {
  // Blank form fields are left out of the request, and count and seconds are sent as numbers: "3"
  // and "1.5" become 3 and 1.5. The state section is fetched with the cookie, the control routes
  // with the header. The raw string ends at the first )JS" in the text, so the script must not
  // contain that sequence.
  return R"JS('use strict';
// Keeps the request log and the state section fresh, and arms and clears faults. Every call
// carries the control token from the page's meta element in its header.
const token = document.querySelector('meta[name="sandbox-token"]').content;
let lastSeq = 0;

function call(method, path, body) {
  const init = {method, headers: {'X-Sandbox-Token': token}, cache: 'no-store'};
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return fetch(path, init);
}

async function refreshLog() {
  const answer = await call('GET', '/control/log?after=' + lastSeq);
  const {entries} = await answer.json();
  const body = document.querySelector('#log tbody');
  for (const entry of entries) {
    const row = document.createElement('tr');
    row.className = entry.arrow === '<-' ? 'received' : entry.arrow === '->' ? 'answered' : 'note';
    if (entry.text.startsWith('fault #')) row.classList.add('fault');
    for (const text of [entry.time, entry.arrow, entry.what, entry.text]) {
      const cell = document.createElement('td');
      cell.textContent = text;
      row.appendChild(cell);
    }
    body.insertBefore(row, body.firstChild);
    lastSeq = entry.seq;
  }
  return entries.length;
}

async function refreshState() {
  const answer = await fetch('/sandbox/?part=state', {cache: 'no-store', credentials: 'same-origin'});
  if (answer.ok) document.getElementById('state').innerHTML = await answer.text();
}

async function tick() {
  try {
    if (await refreshLog() > 0) await refreshState();
    document.body.dataset.lastSeq = String(lastSeq);
  } catch (e) {
    document.body.dataset.problem = String(e);
  }
}

function fillDefaults() {
  const option = document.getElementById('kind').selectedOptions[0];
  document.getElementById('target').value = option.dataset.target;
  document.getElementById('code').value = option.dataset.code;
  document.getElementById('message').value = option.dataset.message;
}

document.getElementById('kind').addEventListener('change', fillDefaults);
fillDefaults();

document.getElementById('arm').addEventListener('submit', async (event) => {
  event.preventDefault();
  const form = new FormData(event.target);
  const fault = {};
  for (const [key, value] of form.entries()) {
    if (value === '') continue;
    fault[key] = key === 'count' ? parseInt(value, 10) : key === 'seconds' ? parseFloat(value) : value;
  }
  const answer = await call('POST', '/control/faults', fault);
  const result = await answer.json();
  document.getElementById('arm-result').textContent =
      answer.ok ? 'armed fault #' + result.id : 'not armed: ' + result.error;
  await refreshState();
  await tick();
});

document.addEventListener('click', async (event) => {
  const button = event.target.closest('button.clear');
  if (!button) return;
  await call('POST', '/control/faults/clear', {id: parseInt(button.dataset.id, 10)});
  await refreshState();
  await tick();
});

tick();
setInterval(tick, 1000);
)JS";
}

// The classes received, answered and fault are set by the script on the log's rows, and "empty" by
// the server on the paragraphs that replace tables. The log rules go by position: the second cell
// is the arrow and the last the text, so a change in the order of its columns must be followed
// here.
const char* DashboardStyle() {
  return R"CSS(body { font: 14px/1.4 system-ui, sans-serif; margin: 1em 2em; color: #222; }
header h1 { margin-bottom: 0; }
header p { margin-top: 0.2em; color: #555; }
section { margin: 1.2em 0; }
h2 { font-size: 1.15em; border-bottom: 1px solid #ccc; padding-bottom: 0.2em; }
h2 small { font-weight: normal; color: #666; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 0.2em 0.6em; border-bottom: 1px solid #eee; vertical-align: top; }
th { background: #f4f4f4; }
#log td:last-child { font-family: ui-monospace, monospace; font-size: 12px; word-break: break-all; }
#log tr.received td:nth-child(2) { color: #1a5fb4; }
#log tr.answered td:nth-child(2) { color: #26a269; }
#log tr.fault { background: #fff3cd; }
#faults tr { background: #fff3cd; }
form label { margin-right: 0.8em; white-space: nowrap; }
.empty { color: #666; font-style: italic; }
#arm-result { margin-left: 1em; font-weight: bold; }
)CSS";
}

}  // namespace sandbox
