// Everything one session holds, read straight from the session object behind a handle, so that
// a call's effect on every field (the two flags and the verification address included, which no
// getter shows) can be compared with what the call may change.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "library_instance.h"

namespace brisolt::oom {

enum class Field { kIdno, kSessionId, kSn, kCn, kNtb, kNta, kUserPhone, kUserEmail, kMidWebUrl, kErrorMsg };
constexpr std::size_t kFieldCount = 10;
const char* FieldName(Field field);

struct SessionState {
  bool loggedIn = false;
  bool otpChecked = false;
  std::array<std::string, kFieldCount> texts;

  const std::string& operator[](Field field) const { return texts[static_cast<std::size_t>(field)]; }
  std::string& operator[](Field field) { return texts[static_cast<std::size_t>(field)]; }
};

// Reads the session behind `handle`. Throws std::logic_error when a getter's text is not the
// field it was read from, that is when the session object does not have the layout this
// program was compiled with.
SessionState ReadSession(const brisolt_test::BrisoltApi& api, BrisoltHandle handle);

// The addresses of the session's text buffers: a block among them that a call allocated is the
// session's, not a leak.
std::vector<const void*> TextBuffers(BrisoltHandle handle);

// The fields (flags by their names "LoggedIn", "OTPChecked") whose values differ.
std::vector<std::string> ChangedFields(const SessionState& before, const SessionState& after);

// "SessionID \"a\" -> \"b\"" for each differing field, for messages.
std::string DescribeChanges(const SessionState& before, const SessionState& after);

}  // namespace brisolt::oom
