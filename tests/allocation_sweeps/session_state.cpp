/*
 * Reads a session's members directly by casting its handle to CUserSession, and copies them into a
 * snapshot that can be compared later. ReadSession first proves through the getters that the
 * library and this program agree on the object's layout. TextBuffers makes the same cast without
 * that proof, so it relies on an earlier ReadSession on the same library. A new text field needs
 * an enumerator, a case in Text and in FieldName, an entry in kAllFields and a larger kFieldCount.
 */
#include "session_state.h"

#include <stdexcept>

#include "frame/user_session.h"

namespace brisolt::oom {
namespace {

// The cast checks nothing, so the handle must be that of a live session.
const CUserSession& SessionOf(BrisoltHandle handle) { return *static_cast<const CUserSession*>(handle); }

// Returns a reference into the session, not a copy; the address comparison in ReadSession and
// TextBuffers depends on that.
const std::string& Text(const CUserSession& s, Field field) {
  switch (field) {
    case Field::kIdno:
      return s.IDNO;
    case Field::kSessionId:
      return s.SessionID;
    case Field::kSn:
      return s.SN;
    case Field::kCn:
      return s.CN;
    case Field::kNtb:
      return s.NTB;
    case Field::kNta:
      return s.NTA;
    case Field::kUserPhone:
      return s.UserPhone;
    case Field::kUserEmail:
      return s.UserEmail;
    case Field::kMidWebUrl:
      return s.MIDwebURL;
    case Field::kErrorMsg:
      return s.ErrorMsg;
  }
  throw std::logic_error("no such field");
}

// Sets the order in which differences are listed. A field left out here would be neither copied
// nor compared, with no error.
constexpr Field kAllFields[] = {Field::kIdno,      Field::kSessionId, Field::kSn,        Field::kCn,
                                Field::kNtb,       Field::kNta,       Field::kUserPhone, Field::kUserEmail,
                                Field::kMidWebUrl, Field::kErrorMsg};

}  // namespace

const char* FieldName(Field field) {
  switch (field) {
    case Field::kIdno:
      return "IDNO";
    case Field::kSessionId:
      return "SessionID";
    case Field::kSn:
      return "SN";
    case Field::kCn:
      return "CN";
    case Field::kNtb:
      return "NTB";
    case Field::kNta:
      return "NTA";
    case Field::kUserPhone:
      return "UserPhone";
    case Field::kUserEmail:
      return "UserEmail";
    case Field::kMidWebUrl:
      return "MIDwebURL";
    case Field::kErrorMsg:
      return "ErrorMsg";
  }
  return "?";
}

SessionState ReadSession(const brisolt_test::BrisoltApi& api, BrisoltHandle handle) {
  const CUserSession& session = SessionOf(handle);
  // IDNO and MIDwebURL have no row, so they are read without a cross-check of their own.
  const struct {
    const char* (*getter)(BrisoltHandle);
    Field field;
  } shown[] = {{api.GetSession, Field::kSessionId},
               {api.GetSN, Field::kSn},
               {api.GetCN, Field::kCn},
               {api.GetNTB, Field::kNtb},
               {api.GetNTA, Field::kNta},
               {api.GetUserPhone, Field::kUserPhone},
               {api.GetUserEmail, Field::kUserEmail},
               {api.GetErrorMsg, Field::kErrorMsg}};
  for (const auto& s : shown) {
    // Compares addresses, not characters: two empty strings at different offsets have equal
    // content, yet only the right member has the getter's pointer.
    if (s.getter(handle) != Text(session, s.field).c_str())
      throw std::logic_error(std::string("the getter of ") + FieldName(s.field) +
                             " does not show the field read from the session: the library was built from another tree");
  }
  SessionState state;
  state.loggedIn = session.LoggedIn;
  state.otpChecked = session.OTPChecked;
  for (Field field : kAllFields) state[field] = Text(session, field);
  return state;
}

std::vector<const void*> TextBuffers(BrisoltHandle handle) {
  std::vector<const void*> buffers;
  // An address holds only until its string reallocates, so collect these after the call being
  // examined.
  for (Field field : kAllFields) buffers.push_back(Text(SessionOf(handle), field).data());
  return buffers;
}

std::vector<std::string> ChangedFields(const SessionState& before, const SessionState& after) {
  std::vector<std::string> changed;
  // The flags are not in kAllFields, so they are compared separately and come first.
  if (before.loggedIn != after.loggedIn) changed.push_back("LoggedIn");
  if (before.otpChecked != after.otpChecked) changed.push_back("OTPChecked");
  for (Field field : kAllFields) {
    if (before[field] != after[field]) changed.push_back(FieldName(field));
  }
  return changed;
}

std::string DescribeChanges(const SessionState& before, const SessionState& after) {
  std::string text;
  auto add = [&](const std::string& piece) { text += (text.empty() ? "" : ", ") + piece; };
  // The new value is enough here, since a flag that differs must have held the opposite before.
  if (before.loggedIn != after.loggedIn) add(std::string("LoggedIn ") + (after.loggedIn ? "set" : "cleared"));
  if (before.otpChecked != after.otpChecked) add(std::string("OTPChecked ") + (after.otpChecked ? "set" : "cleared"));
  for (Field field : kAllFields) {
    if (before[field] != after[field])
      add(std::string(FieldName(field)) + " \"" + before[field] + "\" -> \"" + after[field] + "\"");
  }
  return text.empty() ? "nothing changed" : text;
}

}  // namespace brisolt::oom
