/*
 * Arms and clears sandbox faults through POST requests that carry a token. Address and token are
 * read once, at construction, so Ready, which tests only that neither is empty, gives the same
 * answer for the object's whole life and belongs before the other calls. Arm yields the number
 * that ClearStillArmed takes later. Answers are searched as plain text, not parsed as JSON.
 */
#include "soak_control.h"

#include <cstdlib>

#include "ascii_text.h"
#include "outbox.h"
#include "page_fetch.h"

namespace soak {
namespace {

// The number after "name": in a flat JSON answer, or -1.
long NumberMember(const std::string& json, const std::string& name) {
  std::size_t at = json.find("\"" + name + "\"");
  if (at == std::string::npos) return -1;
  at = json.find(':', at);
  if (at == std::string::npos) return -1;
  // strtol skips blanks and stops at the first non-digit: {"id": 17} gives 17, a quoted value
  // gives 0.
  return std::strtol(json.c_str() + at + 1, nullptr, 10);
}

}  // namespace

SoakControl::SoakControl(const std::string& sandboxData)
    : address_(demo::FirstLine(sandboxData + "/control-address")),
      token_(demo::FirstLine(sandboxData + "/control-token")),
      sandboxData_(sandboxData) {}

bool SoakControl::Ready(std::string& problem) const {
  if (address_.empty() || token_.empty()) {
    problem = "no control address or token in " + sandboxData_ + " (is the sandbox running there?)";
    return false;
  }
  return true;
}

int SoakControl::Arm(const std::string& members, std::string& problem) const {
  demo::ControlAnswer answer = demo::PostToControl(address_ + "/control/faults", token_, "{" + members + "}");
  long id = answer.reached && answer.status == 200 ? NumberMember(answer.body, "id") : -1;
  // Catches -1 (no answer, another status, no such member) and strtol's 0 alike.
  if (id <= 0) {
    problem = "the sandbox did not arm {" + members + "}: " +
              (answer.reached ? std::to_string(answer.status) + " " + sandbox::TrimBlanks(answer.body) : answer.problem);
    return 0;
  }
  return static_cast<int>(id);
}

bool SoakControl::ClearStillArmed(int id, std::string& problem) const {
  demo::ControlAnswer answer =
      demo::PostToControl(address_ + "/control/faults/clear", token_, "{\"id\":" + std::to_string(id) + "}");
  if (!answer.reached || answer.status != 200) {
    // False is returned here too, so only `problem` tells a failed request from a fault already
    // taken.
    problem = "the sandbox did not clear fault #" + std::to_string(id) + ": " +
              (answer.reached ? std::to_string(answer.status) : answer.problem);
    return false;
  }
  return answer.body.find("true") != std::string::npos;
}

// The body names no id, and the answer is ignored.
void SoakControl::ClearAll() const { demo::PostToControl(address_ + "/control/faults/clear", token_, "{}"); }

}  // namespace soak
