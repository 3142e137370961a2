// One customer's session: the object behind an exported handle.
#pragma once

#include <string>

namespace brisolt {

class CUserSession {
 public:
  explicit CUserSession(std::string idno) : IDNO(std::move(idno)) {}

  // Gateway operations.
  int Login(const char* password);
  int GetUserOTPType();
  int SendOTP(int nFunc, const char* contact);
  int CheckOTP(const char* code);
  int OpenCert();
  const char* GetMIDwebURL();

  // Component operations.
  int CorvaneQueryState();
  int CorvaneInvoke(const char* operation);
  int SelectSignerEx();
  int SignPkcs1(const char* data, unsigned char* signature, unsigned int* length);
  int SignPkcs7(const char* data, unsigned char* signature, unsigned int* length);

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
// "Not Initialize".
void RequireLibraryReady();
void RequireLoggedIn(const CUserSession& session);

// A null text argument counts as the empty text.
inline std::string TextArgument(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace brisolt
