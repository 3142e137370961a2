// The development signing component's logic behind its six entry points. Each operation takes
// and returns UTF-8 text; the reply is one JSON object with "errCode" ("0" for success) and
// "errMsg", plus the members of the operation.
//
// The component's own error codes (the certification authority's are passed on as they come):
//   T01 the certificate store cannot be written      T02 the page address is not understood
//   T03 the Corvane page was not reached             T04 the Corvane page's answer is not understood
//   T10 no certificate matches the signer filter     T11 the signer filter is not understood
//   T20 no certificate selected                      T21 signing failed
//   T23 the selected certificate is not valid now
// (T22 is no longer given: a text that code page 950 cannot carry is signed in UTF-8.)
//   T99 unexpected failure
#pragma once

#include <mutex>
#include <string>

namespace tessaron {

class Tessaron {
 public:
  static Tessaron& Instance();

  void InitWeb(const std::string& businessNo, const std::string& companyName);
  std::string QueryState(const std::string& idno, const std::string& filter);
  std::string Invoke(int a, int b, const std::string& pageAddress);
  std::string SelectSigner(const std::string& filter, const std::string& idno, int flags);
  // `text` is the UTF-16 argument as given: it is turned back into the host's bytes.
  std::string SignPkcs1(const std::u16string& text);
  std::string SignPkcs7(const std::u16string& text);

 private:
  enum class Form { Pkcs1, Pkcs7 };
  std::string Sign(const std::u16string& text, Form form);

  std::mutex mutex_;            // the selection and the store's files
  std::string selectedSerial_;  // the certificate that signs, set by SelectSigner
  std::string selectedOwner_;   // its customer (common name), for the sandbox's faults
  std::string businessNo_;
};

}  // namespace tessaron
