// The 22 exported functions. Each session function is a thin frame: a handle the library did
// not give out (null included) gives the failure value at once; otherwise the session operation
// of the same name runs, and whatever still escapes it gives the failure value.
#include "include/BrisoltLib.h"

#include "frame/library_state.h"
#include "frame/session_registry.h"
#include "frame/user_session.h"

namespace {

using brisolt::CUserSession;

// A getter given a foreign handle returns this static text, so the host receives a readable
// pointer, not null.
const char kEmptyText[] = "";

// The handle is looked up before `operation` runs, so a foreign pointer is never dereferenced as a
// session. The catch matters even for operations that run under RunReporting, because that
// rethrows when the error text itself cannot be written, and no exception may cross the C
// boundary.
template <typename Operation>
int IntegerFrame(BrisoltHandle handle, Operation&& operation) {
  CUserSession* session = brisolt::SessionOfHandle(handle);
  if (session == nullptr) return -1;
  try {
    return operation(*session);
  } catch (...) {
    return -1;
  }
}

// `field` picks the member, so one lookup serves all the plain text getters. The pointer leads
// into the session's own string: a later operation that rewrites the member, as SelectSignerEx
// does with SN, can invalidate it, so the host must copy the text first.
const char* Field(BrisoltHandle handle, std::string CUserSession::*field) {
  const CUserSession* session = brisolt::SessionOfHandle(handle);
  return session != nullptr ? (session->*field).c_str() : kEmptyText;
}

}  // namespace

extern "C" {

// Needs no frame, since there is no handle yet and InitializeLibrary catches its own failures.
// Until it has succeeded, Brisolt_CreateInstance gives -1.
BRISOLT_API int BRISOLT_CALL Brisolt_Initialize(const char* source) { return brisolt::InitializeLibrary(source); }

BRISOLT_API int BRISOLT_CALL Brisolt_SetEnvironment(int environment) { return brisolt::SetEnvironment(environment); }

BRISOLT_API int BRISOLT_CALL Brisolt_CreateInstance(BrisoltHandle* handle, const char* customerId) {
  return brisolt::CreateInstance(handle, customerId);
}

BRISOLT_API int BRISOLT_CALL Login(BrisoltHandle h, const char* password) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.Login(password); });
}

BRISOLT_API int BRISOLT_CALL GetUserOTPType(BrisoltHandle h) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.GetUserOTPType(); });
}

BRISOLT_API const char* BRISOLT_CALL GetUserPhone(BrisoltHandle h) { return Field(h, &CUserSession::UserPhone); }

BRISOLT_API const char* BRISOLT_CALL GetUserEmail(BrisoltHandle h) { return Field(h, &CUserSession::UserEmail); }

// Runs a session operation that may throw, so unlike the Field getters it needs a catch, with the
// empty text as its failure value.
BRISOLT_API const char* BRISOLT_CALL GetMIDwebURL(BrisoltHandle h) {
  CUserSession* session = brisolt::SessionOfHandle(h);
  if (session == nullptr) return kEmptyText;
  try {
    return session->GetMIDwebURL();
  } catch (...) {
    return kEmptyText;
  }
}

BRISOLT_API int BRISOLT_CALL SendOTP(BrisoltHandle h, int nFunc, const char* contact) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.SendOTP(nFunc, contact); });
}

BRISOLT_API int BRISOLT_CALL CheckOTP(BrisoltHandle h, const char* code) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.CheckOTP(code); });
}

BRISOLT_API int BRISOLT_CALL CorvaneQueryState(BrisoltHandle h) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.CorvaneQueryState(); });
}

BRISOLT_API int BRISOLT_CALL CorvaneInvoke(BrisoltHandle h, const char* operation) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.CorvaneInvoke(operation); });
}

BRISOLT_API int BRISOLT_CALL SelectSignerEx(BrisoltHandle h) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.SelectSignerEx(); });
}

BRISOLT_API int BRISOLT_CALL OpenCert(BrisoltHandle h) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.OpenCert(); });
}

// `length` carries the buffer's capacity in and the signature's size out. A 256-byte signature
// with *length 128 gives 1 and leaves *length 0, so the needed size is not reported.
BRISOLT_API int BRISOLT_CALL SignPkcs1(BrisoltHandle h, const char* data, unsigned char* signature, unsigned int* length) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.SignPkcs1(data, signature, length); });
}

// Follows the same buffer rules as SignPkcs1. The signature is copied as raw bytes without a
// terminating NUL, so the host must go by *length.
BRISOLT_API int BRISOLT_CALL SignPkcs7(BrisoltHandle h, const char* data, unsigned char* signature, unsigned int* length) {
  return IntegerFrame(h, [&](CUserSession& s) { return s.SignPkcs7(data, signature, length); });
}

BRISOLT_API const char* BRISOLT_CALL GetSN(BrisoltHandle h) { return Field(h, &CUserSession::SN); }
BRISOLT_API const char* BRISOLT_CALL GetCN(BrisoltHandle h) { return Field(h, &CUserSession::CN); }
BRISOLT_API const char* BRISOLT_CALL GetNTB(BrisoltHandle h) { return Field(h, &CUserSession::NTB); }
BRISOLT_API const char* BRISOLT_CALL GetNTA(BrisoltHandle h) { return Field(h, &CUserSession::NTA); }
BRISOLT_API const char* BRISOLT_CALL GetSession(BrisoltHandle h) { return Field(h, &CUserSession::SessionID); }
// Empty for a foreign handle too, so the return value decides, not this text. A signing call that
// gives 1 has already cleared it, because the component's reply succeeded.
BRISOLT_API const char* BRISOLT_CALL GetErrorMsg(BrisoltHandle h) { return Field(h, &CUserSession::ErrorMsg); }

}  // extern "C"
