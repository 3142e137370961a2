// The whole flow against the sandbox through include/BrisoltLib.hpp: login, OTP, certificate,
// signatures, verification address.
//
//   brisolt-cpp-example --library build/sandbox/sandbox-bin/libBrisoltLib.so
//                       --sandbox-data build/sandbox/sandbox-data
//
// Without --sandbox-data the OTP code is asked for on the terminal.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "BrisoltLib.hpp"

#if defined(_WIN32)
// <windows.h> came with BrisoltLib.hpp.
static brisolt::Functions Load(const std::string& path) {
  // The module stays loaded until the process ends, because the functions resolved from it point
  // into its code.
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) throw std::runtime_error("cannot load " + path);
  return brisolt::ResolveFunctions([&](const char* name) { return GetProcAddress(module, name); });
}
#else
#include <dlfcn.h>
static brisolt::Functions Load(const std::string& path) {
  // RTLD_NOW makes an unresolved function symbol fail here instead of at its first call, and
  // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error(dlerror());
  return brisolt::ResolveFunctions([&](const char* name) { return dlsym(module, name); });
}
#endif

// The newest code the sandbox's outbox holds for the customer (lines "... customer=<ID> ...
// code=<code> ...").
static std::string NewestCode(const std::string& outbox, const std::string& customer) {
  // An outbox that cannot be opened yields no lines, and so an empty code.
  std::ifstream in(outbox);
  std::string line, code;
  while (std::getline(in, line)) {
    // The space after the ID makes the match whole, so a longer ID that begins with the same
    // characters is passed over.
    if (line.find(" customer=" + customer + " ") == std::string::npos) continue;
    const std::size_t at = line.find(" code=");
    // The 6 is the length of " code=". When the code ends the line, find gives npos and substr
    // stops at the line's end. Later matches overwrite earlier ones, which is how the newest code
    // wins.
    if (at != std::string::npos) code = line.substr(at + 6, line.find(' ', at + 6) - (at + 6));
  }
  return code;
}

static void Write(const std::string& directory, const std::string& name, const std::string& bytes) {
  // Binary mode keeps the bytes as they are. In text mode Windows would write each LF as CR LF,
  // and order.txt would no longer hold the signed bytes.
  std::ofstream(directory + "/" + name, std::ios::binary) << bytes;
}

int main(int argc, char** argv) {
  std::map<std::string, std::string> options{{"--customer", "A123456789"}, {"--password", "Sandbox-2468"}};
  // Arguments are read as pairs of name and value, and a given value replaces the default. A last
  // name without a value is ignored: with "--out dir --customer" the loop stops at index 3 because
  // 4 is not below argc.
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  try {
    brisolt::Library library(Load(options["--library"]));
    library.Initialize("CppExample/1.0");
    library.SetEnvironment(brisolt::Environment::Test);  // the sandbox issues test certificates
    brisolt::Session session = library.SessionFor(options["--customer"]);

    // This outcome comes back as a value, not as an exception, so it needs its own exit, with the
    // same code 1 as the failures caught below.
    if (session.Login(options["--password"]) == brisolt::LoginOutcome::PasswordMustChange) {
      std::cerr << "the password must be changed first: " << session.GetErrorMsg() << "\n";
      return 1;
    }
    std::cout << "logged in, session " << session.GetSession().substr(0, 8) << "\n";

    // One flag picks both the contact and the channel, so the code cannot be sent by SMS to an
    // e-mail address.
    const bool byEmail = session.GetUserOTPType() == brisolt::OtpType::Email;
    const std::string contact = byEmail ? session.GetUserEmail() : session.GetUserPhone();
    session.SendOTP(byEmail ? brisolt::OtpChannel::Email : brisolt::OtpChannel::Sms, contact);
    std::string code;
    // The test uses count because operator[] would insert the missing name and make it look given.
    // The outbox is read only after SendOTP, or an older code would be found.
    if (options.count("--sandbox-data") != 0) {
      code = NewestCode(options["--sandbox-data"] + "/outbox.txt", session.customerId());
    } else {
      std::cout << "OTP code sent to " << contact << ": " << std::flush;
      std::getline(std::cin, code);
    }
    session.CheckOTP(code);
    std::cout << "OTP confirmed\n";

    // The state is kept from before the operation so that the line printed below can show it
    // beside a fresh query. States other than these three leave the certificate alone.
    const brisolt::CertificateState state = session.CorvaneQueryState();
    if (state == brisolt::CertificateState::Apply || state == brisolt::CertificateState::Invalid) {
      session.CorvaneInvoke("ApplyCert");
    } else if (state == brisolt::CertificateState::Renew) {
      session.CorvaneInvoke("RenewCert");
    }
    std::cout << "certificate state " << static_cast<int>(state) << " -> "
              << static_cast<int>(session.CorvaneQueryState()) << "\n";

    // The component holds one selection for the whole process, so this customer's signer is chosen
    // before anything is signed.
    const brisolt::Certificate certificate = session.SelectSignerEx();
    std::cout << "signer " << certificate.serialNumber << " " << brisolt::Utf8FromCp950(certificate.commonName)
              << " valid to " << certificate.notAfter << "\n";
    session.OpenCert();

    // "委託單：買進 台積電 1000 股", strictly in code page 950.
    const std::string order = brisolt::Cp950FromUtf8(
        "\xE5\xA7\x94\xE8\xA8\x97\xE5\x96\xAE\xEF\xBC\x9A\xE8\xB2\xB7\xE9\x80\xB2 "
        "\xE5\x8F\xB0\xE7\xA9\x8D\xE9\x9B\xBB 1000 \xE8\x82\xA1",
        "order");
    // Both signatures cover the same code page 950 bytes. Checking them against the UTF-8 form of
    // the order would fail.
    const std::string pkcs1 = session.SignPkcs1(order);
    const std::string pkcs7 = session.SignPkcs7(order);
    std::cout << "PKCS#1 " << pkcs1.size() << " and PKCS#7 " << pkcs7.size() << " characters of base64\n";
    std::cout << "verification page " << session.GetMIDwebURL() << "\n";

    if (options.count("--out") != 0) {
      const std::string& out = options["--out"];
      Write(out, "order.txt", order);  // the bytes that were signed
      Write(out, "pkcs1.b64", pkcs1);
      Write(out, "pkcs7.b64", pkcs7);
      Write(out, "serial.txt", certificate.serialNumber);
    }
    std::cout << "example: done\n";
    return 0;
  } catch (const brisolt::Error& e) {
    std::cerr << e.function() << " failed: code " << e.code() << ", step " << e.operation() << ": "
              << brisolt::Utf8FromCp950(e.message()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "failed: " << e.what() << "\n";
  }
  // Both catch blocks end up here, so a caller sees 0 only after the whole flow has run.
  return 1;
}
