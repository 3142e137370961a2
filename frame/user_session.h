// One customer's session: the object behind an exported handle.
#pragma once

#include <string>

namespace brisolt {

class CUserSession {
 public:
  explicit CUserSession(std::string idno) : IDNO(std::move(idno)) {}

  // Gateway operations, defined in gateway/.
  int Login(const char* password);               // login.cpp
  int GetUserOTPType();                          // otp_contact.cpp
  int SendOTP(int nFunc, const char* contact);   // otp.cpp
  int CheckOTP(const char* code);                // otp.cpp
  int OpenCert();                                // cert_notices.cpp
  const char* GetMIDwebURL();                    // mid_web_url.cpp

  // Component operations, defined in component/.
  int CorvaneQueryState();                       // query_state.cpp
  int CorvaneInvoke(const char* operation);      // corvane_invoke.cpp
  int SelectSignerEx();                          // signer_selection.cpp
  int SignPkcs1(const char* data, unsigned char* signature, unsigned int* length);  // signing.cpp
  int SignPkcs7(const char* data, unsigned char* signature, unsigned int* length);  // signing.cpp

  bool LoggedIn = false;
  bool OTPChecked = false;
  const std::string IDNO;
  std::string SessionID;
  std::string SN;
  std::string CN;
  std::string NTB;
  std::string NTA;
  std::string UserPhone;
  std::string UserEmail;
  std::string MIDwebURL;
  std::string ErrorMsg;
};

// The gates every session operation tests first; a failed gate is the message failure
// "Not Initialize" (frame/user_session.cpp).
void RequireLibraryReady();
void RequireLoggedIn(const CUserSession& session);

// A null text argument counts as the empty text.
inline std::string TextArgument(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace brisolt
