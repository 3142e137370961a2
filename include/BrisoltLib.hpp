// BrisoltLib.hpp: a header-only C++17 layer over BrisoltLib.h for C++ and MFC hosts.
//
// What it does once, so that a host need not:
//  - texts are std::string in code page 950 (Big5), checked before any call: a NUL inside, or a
//    lead byte without its trail byte, is refused with brisolt::UnmappableText. Hosts whose texts
//    are UTF-8 convert with Cp950FromUtf8 (strict: a character code page 950 lacks is refused,
//    never replaced) and Utf8FromCp950;
//  - every returned text is copied at once into a std::string and never freed;
//  - a failed call throws brisolt::Error right after it, with the code, the operation word and
//    the message parsed from the library's error text;
//  - signatures come back whole: the buffer starts at kSignatureCapacity and doubles on the
//    result 1 ("too small") up to kSignatureCapacityLimit;
//  - the thread rules: Initialize, SetEnvironment and session creation hold one process-wide
//    lock exclusively, every session call holds it shared, and each session serves one call at
//    a time (its own mutex, held until its error text or fields are read). A session already
//    made is handed out again without waiting for running calls;
//  - one Session object per customer: SessionFor gives the same session again for an ID that
//    has one (the library keeps one per upper-cased ID and never releases it). This layer
//    upper-cases a to z only; the library also folds double-byte letters, so IDs that differ
//    only in the case of a full-width letter (A2 E9 and A2 CF in code page 950) are one customer
//    there, and SessionFor throws for the second of them (result 1). Use one spelling per
//    customer.
//
// The functions are called through a table (Functions): LinkedFunctions() for a host linked
// against the import library, ResolveFunctions() for one that loads the DLL itself. The calling
// convention is the header's BRISOLT_CALL (cdecl on 32-bit Windows).
//
// The reference for every result and error text is docs/api.md.
#ifndef BRISOLTLIB_HPP
#define BRISOLTLIB_HPP

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "BrisoltLib.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace brisolt {

// ---------------------------------------------------------------------------------------------
// Values

enum class Environment : int { Test = BRISOLT_ENVIRONMENT_TEST, Production = BRISOLT_ENVIRONMENT_PRODUCTION };

// What a Login that was not refused gives. PasswordMustChange: the gateway answered "002"; the
// session is not logged in and ErrorText() holds the gateway's message.
enum class LoginOutcome : int {
  LoggedIn = BRISOLT_LOGIN_LOGGED_IN,
  PasswordMustChange = BRISOLT_LOGIN_PASSWORD_MUST_CHANGE,
};

// Which contacts the brokerage holds for the customer (GetUserOTPType).
enum class OtpType : int { Mobile = BRISOLT_OTP_TYPE_MOBILE, Email = BRISOLT_OTP_TYPE_EMAIL, Both = BRISOLT_OTP_TYPE_BOTH };

// Where SendOTP sends the code (its nFunc).
enum class OtpChannel : int { Sms = BRISOLT_OTP_CHANNEL_SMS, Email = BRISOLT_OTP_CHANNEL_EMAIL };

// What the customer's certificate needs (CorvaneQueryState).
enum class CertificateState : int {
  None = BRISOLT_CERTIFICATE_STATE_NONE,            // nothing to do
  Apply = BRISOLT_CERTIFICATE_STATE_APPLY,          // apply for one: CorvaneInvoke("ApplyCert")
  Renew = BRISOLT_CERTIFICATE_STATE_RENEW,          // renew it: CorvaneInvoke("RenewCert")
  Invalid = BRISOLT_CERTIFICATE_STATE_INVALID,      // the gateway: unknown, expired or revoked (NN, GE, CE, EE, GR, CR, ER)
  Suspended = BRISOLT_CERTIFICATE_STATE_SUSPENDED,  // the gateway's situation GS, CS or ES
};

// The selected certificate as the component reports it (GetSN, GetCN, GetNTB, GetNTA).
struct Certificate {
  std::string serialNumber, commonName, notBefore, notAfter;
};

// A PKCS#7 signature with a chain of several certificates, in base64, fits the first buffer.
constexpr std::size_t kSignatureCapacity = 64 * 1024;
constexpr std::size_t kSignatureCapacityLimit = 16 * 1024 * 1024;

// ---------------------------------------------------------------------------------------------
// Errors

// A library call that failed. The library's error text has the form
// "errCode:<code>;errMsg:<operation> <message>":
//  - code(): "999" for the library's own failures, else the gateway's, the query service's or
//    the component's code; empty when the call left no error text (the three library-wide
//    functions, or a failure without one: message() says what happened);
//  - operation(): the operation word, which can name a sub-step ("CheckCertStatus",
//    "SelectSignerEx", "GetIdentifyNo") rather than the function called;
//  - message(): the rest, code page 950, JSON escapes kept as the peer sent them;
//  - function(), result(): the C function called and what it returned; text(): the whole text.
class Error : public std::runtime_error {
 public:
  Error(std::string function, int result, std::string text, std::string code, std::string operation,
        std::string message)
      : std::runtime_error(text.empty() ? function + ": " + message : text),
        function_(std::move(function)),
        result_(result),
        text_(std::move(text)),
        code_(std::move(code)),
        operation_(std::move(operation)),
        message_(std::move(message)) {}

  // Parses an error text; `fallback` is the message when the text is empty.
  static Error FromErrorText(const std::string& function, int result, const std::string& text,
                             const std::string& fallback) {
    static constexpr std::string_view kCode = "errCode:";
    static constexpr std::string_view kMsg = ";errMsg:";
    const std::size_t separator = text.find(kMsg);
    if (text.compare(0, kCode.size(), kCode) == 0 && separator != std::string::npos) {
      std::string code = text.substr(kCode.size(), separator - kCode.size());
      const std::string rest = text.substr(separator + kMsg.size());
      const std::size_t blank = rest.find(' ');
      std::string operation = rest.substr(0, blank);
      std::string message = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
      return Error(function, result, text, std::move(code), std::move(operation), std::move(message));
    }
    return Error(function, result, text, std::string(), function, text.empty() ? fallback : text);
  }

  const std::string& function() const noexcept { return function_; }
  int result() const noexcept { return result_; }
  const std::string& text() const noexcept { return text_; }
  const std::string& code() const noexcept { return code_; }
  const std::string& operation() const noexcept { return operation_; }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string function_;
  int result_;
  std::string text_, code_, operation_, message_;
};

// A text argument that cannot be given to the library as it is; thrown before any call.
// position() is the byte offset in the text given.
class UnmappableText : public std::invalid_argument {
 public:
  UnmappableText(std::string argument, std::size_t position, const std::string& reason)
      : std::invalid_argument(argument + ": " + reason + " at byte " + std::to_string(position)),
        argument_(std::move(argument)),
        position_(position) {}
  const std::string& argument() const noexcept { return argument_; }
  std::size_t position() const noexcept { return position_; }

 private:
  std::string argument_;
  std::size_t position_;
};

// ---------------------------------------------------------------------------------------------
// Code page 950 and UTF-8

namespace detail {

inline bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// A text as the library's zero-terminated code page 950 argument: no NUL inside (the library
// would see the text end there) and no lead byte without its trail byte.
inline std::string Argument(std::string_view text, const char* argument) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == 0) throw UnmappableText(argument, i, "a NUL byte would end the text");
    if (IsLeadByte(b)) {
      if (i + 1 >= text.size() || !IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
        throw UnmappableText(argument, i, "a lead byte without its trail byte is not code page 950");
      }
      ++i;
    }
  }
  return std::string(text);
}

// The length of the UTF-8 sequence that starts with `b` (1 for a stray byte).
inline std::size_t Utf8Length(unsigned char b) { return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

#if defined(_WIN32)

inline std::wstring WideFrom(std::string_view text, UINT codePage, DWORD flags) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n == 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

inline std::string NarrowFrom(std::wstring_view wide, UINT codePage, DWORD flags, BOOL* usedDefault) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, usedDefault);
  std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), &narrow[0], n, nullptr,
                        usedDefault);
  }
  return narrow;
}

// Character by character, so that the first one code page 950 lacks can be named.
inline std::string Utf8To950(std::string_view utf8, const char* argument) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t n = Utf8Length(b);
    const std::wstring wide = i + n <= utf8.size() ? WideFrom(utf8.substr(i, n), CP_UTF8, MB_ERR_INVALID_CHARS)
                                                   : std::wstring();
    BOOL usedDefault = FALSE;
    const std::string bytes = wide.empty() ? std::string() : NarrowFrom(wide, 950, WC_NO_BEST_FIT_CHARS, &usedDefault);
    if (bytes.empty() || usedDefault) throw UnmappableText(argument, i, "no code page 950 form for this character");
    out += bytes;
    i += n;
  }
  return out;
}

inline std::string Utf8From950(std::string_view cp950) {
  return NarrowFrom(WideFrom(cp950, 950, 0), CP_UTF8, 0, nullptr);
}

#else

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no converter to ") + to);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts `in` up to its end or to the first sequence that does not convert; returns how
  // many bytes were taken.
  std::size_t Convert(std::string_view in, std::string& out) {
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buffer[256];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, sizeof buffer - outLeft);
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) break;
    }
    return in.size() - inLeft;
  }

 private:
  iconv_t cd_;
};

inline std::string Utf8To950(std::string_view utf8, const char* argument) {
  Iconv cd("CP950", "UTF-8");
  std::string out;
  const std::size_t taken = cd.Convert(utf8, out);
  if (taken != utf8.size()) throw UnmappableText(argument, taken, "no code page 950 form for this character");
  return out;
}

inline std::string Utf8From950(std::string_view cp950) {
  Iconv cd("UTF-8", "CP950");
  std::string out;
  while (!cp950.empty()) {
    const std::size_t taken = cd.Convert(cp950, out);
    if (taken == cp950.size()) break;
    out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no character
    cp950.remove_prefix(taken + 1);
  }
  return out;
}

#endif

// Names the first character of `utf8` whose code page 950 bytes decode to another character.
[[noreturn]] inline void RefuseFirstChangedCharacter(std::string_view utf8, const char* argument) {
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::string_view character = utf8.substr(i, n);
    if (Utf8From950(Utf8To950(character, argument)) != character) {
      throw UnmappableText(argument, i, "code page 950 gives this character back as another");
    }
    i += n;
  }
  throw UnmappableText(argument, 0, "code page 950 gives this text back as another");
}

}  // namespace detail

// A UTF-8 text in code page 950, strictly: a character the code page lacks, bytes that are not
// UTF-8, or a character whose bytes decode to another (an encoder may map one way, the yen sign
// onto the full-width yen sign) throw UnmappableText: never "?" or a look-alike, which would make
// the library send or sign another text.
inline std::string Cp950FromUtf8(std::string_view utf8, const char* argument = "text") {
  std::string cp950 = detail::Utf8To950(utf8, argument);
  if (detail::Utf8From950(cp950) != utf8) detail::RefuseFirstChangedCharacter(utf8, argument);
  return cp950;
}

// A code page 950 text in UTF-8; a byte that is no character becomes U+FFFD.
inline std::string Utf8FromCp950(std::string_view cp950) { return detail::Utf8From950(cp950); }

// ---------------------------------------------------------------------------------------------
// The function table

struct Functions {
  decltype(&::Brisolt_Initialize) Brisolt_Initialize;
  decltype(&::Brisolt_SetEnvironment) Brisolt_SetEnvironment;
  decltype(&::Brisolt_CreateInstance) Brisolt_CreateInstance;
  decltype(&::Login) Login;
  decltype(&::GetUserOTPType) GetUserOTPType;
  decltype(&::GetUserPhone) GetUserPhone;
  decltype(&::GetUserEmail) GetUserEmail;
  decltype(&::GetMIDwebURL) GetMIDwebURL;
  decltype(&::SendOTP) SendOTP;
  decltype(&::CheckOTP) CheckOTP;
  decltype(&::CorvaneQueryState) CorvaneQueryState;
  decltype(&::CorvaneInvoke) CorvaneInvoke;
  decltype(&::SelectSignerEx) SelectSignerEx;
  decltype(&::OpenCert) OpenCert;
  decltype(&::SignPkcs1) SignPkcs1;
  decltype(&::SignPkcs7) SignPkcs7;
  decltype(&::GetSN) GetSN;
  decltype(&::GetCN) GetCN;
  decltype(&::GetNTB) GetNTB;
  decltype(&::GetNTA) GetNTA;
  decltype(&::GetSession) GetSession;
  decltype(&::GetErrorMsg) GetErrorMsg;
};

// The functions of the library the host is linked against (BrisoltLib.lib, libBrisoltLib.so).
inline Functions LinkedFunctions() {
  return Functions{&::Brisolt_Initialize, &::Brisolt_SetEnvironment, &::Brisolt_CreateInstance,
                   &::Login,              &::GetUserOTPType,         &::GetUserPhone,
                   &::GetUserEmail,       &::GetMIDwebURL,           &::SendOTP,
                   &::CheckOTP,           &::CorvaneQueryState,      &::CorvaneInvoke,
                   &::SelectSignerEx,     &::OpenCert,               &::SignPkcs1,
                   &::SignPkcs7,          &::GetSN,                  &::GetCN,
                   &::GetNTB,             &::GetNTA,                 &::GetSession,
                   &::GetErrorMsg};
}

// The functions of a library the host loaded itself. `resolve(name)` gives the address of an
// export (GetProcAddress, dlsym) or null; a missing one throws Error.
template <typename Resolve>
Functions ResolveFunctions(Resolve&& resolve) {
  Functions f{};
  auto take = [&](auto& slot, const char* name) {
    const auto address = resolve(name);
    if (address == nullptr) throw Error(name, -1, "", "", name, "the library does not export this function");
    using Slot = std::remove_reference_t<decltype(slot)>;
    using Address = std::remove_cv_t<decltype(address)>;
    if constexpr (std::is_pointer_v<Address> && std::is_function_v<std::remove_pointer_t<Address>>) {
      // GetProcAddress's FARPROC: through void (*)(), the cast between function types that
      // compilers take without a warning.
      slot = reinterpret_cast<Slot>(reinterpret_cast<void (*)()>(address));
    } else {
      slot = reinterpret_cast<Slot>(address);  // dlsym's void*
    }
  };
  take(f.Brisolt_Initialize, "Brisolt_Initialize");
  take(f.Brisolt_SetEnvironment, "Brisolt_SetEnvironment");
  take(f.Brisolt_CreateInstance, "Brisolt_CreateInstance");
  take(f.Login, "Login");
  take(f.GetUserOTPType, "GetUserOTPType");
  take(f.GetUserPhone, "GetUserPhone");
  take(f.GetUserEmail, "GetUserEmail");
  take(f.GetMIDwebURL, "GetMIDwebURL");
  take(f.SendOTP, "SendOTP");
  take(f.CheckOTP, "CheckOTP");
  take(f.CorvaneQueryState, "CorvaneQueryState");
  take(f.CorvaneInvoke, "CorvaneInvoke");
  take(f.SelectSignerEx, "SelectSignerEx");
  take(f.OpenCert, "OpenCert");
  take(f.SignPkcs1, "SignPkcs1");
  take(f.SignPkcs7, "SignPkcs7");
  take(f.GetSN, "GetSN");
  take(f.GetCN, "GetCN");
  take(f.GetNTB, "GetNTB");
  take(f.GetNTA, "GetNTA");
  take(f.GetSession, "GetSession");
  take(f.GetErrorMsg, "GetErrorMsg");
  return f;
}

// ---------------------------------------------------------------------------------------------
// Sessions

namespace detail {

// Shared by every session call, exclusive for start-up, the environment and session creation.
inline std::shared_mutex& ProcessLock() {
  static std::shared_mutex lock;
  return lock;
}

struct SessionState {
  SessionState(const Functions& f, BrisoltHandle h, std::string id) : fn(f), handle(h), customerId(std::move(id)) {}
  const Functions fn;
  const BrisoltHandle handle;
  const std::string customerId;  // upper-cased
  std::mutex lock;               // one call at a time on this session
};

// The sessions made through this layer, by library (its Brisolt_CreateInstance) and upper-cased
// ID, guarded by RegistryLock() (taken after ProcessLock() where both are held). Like the
// library's sessions, never released.
using SessionMap = std::map<std::pair<const void*, std::string>, std::shared_ptr<SessionState>>;
inline SessionMap& Sessions() {
  static auto* sessions = new SessionMap();
  return *sessions;
}
inline std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// The customer ID as the library's registry compares it: a to z upper-cased, double-byte
// characters kept whole.
inline std::string CustomerKey(const std::string& id) {
  std::string key(id);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    if (IsLeadByte(b)) ++i;
    else if (b >= 'a' && b <= 'z') key[i] = static_cast<char>(b - 'a' + 'A');
  }
  return key;
}

inline std::string Copy(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace detail

namespace detail {

// Start-up's reason: the errno (POSIX) or last-error value (Windows) Brisolt_Initialize left.
inline long LastSystemError() {
#if defined(_WIN32)
  return static_cast<long>(GetLastError());
#else
  return errno;
#endif
}

inline std::string StartFailureText(long code) {
#if defined(_WIN32)
  const bool entryPointMissing = code == ERROR_PROC_NOT_FOUND, outOfMemory = code == ERROR_NOT_ENOUGH_MEMORY;
#else
  const bool entryPointMissing = code == ENOSYS, outOfMemory = code == ENOMEM;
#endif
  std::string what = entryPointMissing ? "the signing component lacks its entry point initWeb"
                     : outOfMemory     ? "memory ran out"
                                       : "the signing component could not be loaded from the library's own directory";
  return "start-up failed: " + what + " (system code " + std::to_string(code) + ")";
}

#if defined(_WIN32)
// The TextCodePage value of the version resource of the DLL that holds `address`: "system",
// "950", or empty when it names none (a DLL built before 1.0.1). A String entry holds its key
// in UTF-16, a zero, zero padding to 32 bits and its zero-terminated value.
inline std::wstring TextCodePageOfModuleAt(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return std::wstring();
  }
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // VS_VERSION_INFO, RT_VERSION
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const auto* units = loaded != nullptr ? static_cast<const wchar_t*>(LockResource(loaded)) : nullptr;
  if (units == nullptr) return std::wstring();
  const std::wstring_view block(units, SizeofResource(module, found) / sizeof(wchar_t));
  const std::wstring_view key(L"TextCodePage", 13);  // with its zero
  std::size_t at = block.find(key);
  if (at == std::wstring_view::npos) return std::wstring();
  at += key.size();
  while (at < block.size() && block[at] == L'\0') ++at;
  const std::size_t end = block.find(L'\0', at);
  return std::wstring(block.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
}
#endif

}  // namespace detail

// One customer's session: a cheap handle to state that lives as long as the process (the
// library never releases a session). Obtain it from Library::SessionFor. Every call runs under
// the session's own lock and throws Error right after a failure.
class Session {
 public:
  Session() = default;
  bool valid() const noexcept { return state_ != nullptr; }
  BrisoltHandle handle() const { return State().handle; }
  // The ID as the library holds it (upper-cased).
  const std::string& customerId() const { return State().customerId; }

  LoginOutcome Login(std::string_view password) {
    const std::string p = detail::Argument(password, "password");
    const int r = Call("Login", [&](const Functions& f, BrisoltHandle h) { return f.Login(h, p.c_str()); },
                       [](int v) { return v != BRISOLT_LOGIN_LOGGED_IN && v != BRISOLT_LOGIN_PASSWORD_MUST_CHANGE; }, "login failed");
    return static_cast<LoginOutcome>(r);
  }

  // Looks the contacts up; then GetUserPhone(), GetUserEmail().
  OtpType GetUserOTPType() {
    return static_cast<OtpType>(
        Call("GetUserOTPType", [](const Functions& f, BrisoltHandle h) { return f.GetUserOTPType(h); }));
  }
  std::string GetUserPhone() const { return Field(&Functions::GetUserPhone); }
  std::string GetUserEmail() const { return Field(&Functions::GetUserEmail); }

  void SendOTP(OtpChannel channel, std::string_view contact) {
    const std::string c = detail::Argument(contact, "contact");
    Call("SendOTP",
         [&](const Functions& f, BrisoltHandle h) { return f.SendOTP(h, static_cast<int>(channel), c.c_str()); });
  }

  void CheckOTP(std::string_view code) {
    const std::string c = detail::Argument(code, "code");
    Call("CheckOTP", [&](const Functions& f, BrisoltHandle h) { return f.CheckOTP(h, c.c_str()); });
  }

  CertificateState CorvaneQueryState() {
    return static_cast<CertificateState>(
        Call("CorvaneQueryState", [](const Functions& f, BrisoltHandle h) { return f.CorvaneQueryState(h); },
             IsMinusOne, "the component's certificate has an empty serial number"));
  }

  // "ApplyCert", "RenewCert" (both after CheckOTP) or "DeleteCert".
  void CorvaneInvoke(std::string_view operation) {
    const std::string o = detail::Argument(operation, "operation");
    Call("CorvaneInvoke", [&](const Functions& f, BrisoltHandle h) { return f.CorvaneInvoke(h, o.c_str()); });
  }

  // Selects the customer's certificate and returns what the component says of it.
  Certificate SelectSignerEx() {
    std::lock_guard<std::mutex> guard(State().lock);
    std::shared_lock<std::shared_mutex> process(detail::ProcessLock());
    const Functions& f = State().fn;
    const BrisoltHandle h = State().handle;
    const int r = f.SelectSignerEx(h);
    if (r != 0) throw Error::FromErrorText("SelectSignerEx", r, detail::Copy(f.GetErrorMsg(h)), "no certificate selected");
    return Certificate{detail::Copy(f.GetSN(h)), detail::Copy(f.GetCN(h)), detail::Copy(f.GetNTB(h)),
                       detail::Copy(f.GetNTA(h))};
  }

  // The certificate of the last SelectSignerEx; empty texts after a CorvaneInvoke.
  Certificate GetCertificate() const {
    std::lock_guard<std::mutex> guard(State().lock);
    std::shared_lock<std::shared_mutex> process(detail::ProcessLock());
    const Functions& f = State().fn;
    const BrisoltHandle h = State().handle;
    return Certificate{detail::Copy(f.GetSN(h)), detail::Copy(f.GetCN(h)), detail::Copy(f.GetNTB(h)),
                       detail::Copy(f.GetNTA(h))};
  }

  void OpenCert() { Call("OpenCert", [](const Functions& f, BrisoltHandle h) { return f.OpenCert(h); }); }

  // The signature of `text` (code page 950) as base64 text, however long it is.
  std::string SignPkcs1(std::string_view text, std::size_t capacity = kSignatureCapacity) {
    return Sign("SignPkcs1", &Functions::SignPkcs1, text, capacity);
  }
  std::string SignPkcs7(std::string_view text, std::size_t capacity = kSignatureCapacity) {
    return Sign("SignPkcs7", &Functions::SignPkcs7, text, capacity);
  }

  // The verification page address for today.
  std::string GetMIDwebURL() {
    std::lock_guard<std::mutex> guard(State().lock);
    std::shared_lock<std::shared_mutex> process(detail::ProcessLock());
    const Functions& f = State().fn;
    std::string address = detail::Copy(f.GetMIDwebURL(State().handle));
    if (address.empty()) {
      throw Error::FromErrorText("GetMIDwebURL", -1, detail::Copy(f.GetErrorMsg(State().handle)), "no address built");
    }
    return address;
  }

  std::string GetSession() const { return Field(&Functions::GetSession); }
  // The error text the last call on this session left.
  std::string GetErrorMsg() const { return Field(&Functions::GetErrorMsg); }

 private:
  friend class Library;
  explicit Session(std::shared_ptr<detail::SessionState> state) : state_(std::move(state)) {}

  static bool IsMinusOne(int result) { return result == BRISOLT_FAILED; }

  detail::SessionState& State() const {
    if (!state_) throw std::logic_error("brisolt::Session: no session (default-constructed)");
    return *state_;
  }

  template <typename Invoke, typename Failed = bool (*)(int)>
  int Call(const char* function, Invoke&& invoke, Failed failed = IsMinusOne,
           const char* fallback = "the call failed and left no error text") const {
    std::lock_guard<std::mutex> guard(State().lock);
    std::shared_lock<std::shared_mutex> process(detail::ProcessLock());
    const Functions& f = State().fn;
    const int result = invoke(f, State().handle);
    if (failed(result)) {
      throw Error::FromErrorText(function, result, detail::Copy(f.GetErrorMsg(State().handle)), fallback);
    }
    return result;
  }

  std::string Field(decltype(&::GetErrorMsg) Functions::*getter) const {
    std::lock_guard<std::mutex> guard(State().lock);
    std::shared_lock<std::shared_mutex> process(detail::ProcessLock());
    return detail::Copy((State().fn.*getter)(State().handle));
  }

  std::string Sign(const char* function, decltype(&::SignPkcs1) Functions::*sign, std::string_view text,
                   std::size_t capacity) {
    const std::string data = detail::Argument(text, "text");
    std::size_t size = capacity > 0 ? capacity : kSignatureCapacity;
    if (size > kSignatureCapacityLimit) size = kSignatureCapacityLimit;
    std::vector<unsigned char> buffer;
    for (;;) {
      buffer.assign(size, 0);
      unsigned int length = static_cast<unsigned int>(size);
      const int result = Call(
          function, [&](const Functions& f, BrisoltHandle h) { return (f.*sign)(h, data.c_str(), buffer.data(), &length); },
          IsMinusOne, "the component returned an empty signature");
      if (result == BRISOLT_OK) return std::string(reinterpret_cast<const char*>(buffer.data()), length);
      // BRISOLT_BUFFER_TOO_SMALL, and no size given. The component signs again with the larger buffer.
      if (size >= kSignatureCapacityLimit) {
        throw Error(function, result, "", "", function,
                    "the signature is larger than " + std::to_string(kSignatureCapacityLimit) + " bytes");
      }
      size = size * 2 < kSignatureCapacityLimit ? size * 2 : kSignatureCapacityLimit;
    }
  }

  std::shared_ptr<detail::SessionState> state_;
};

// The library as a whole: start-up, the environment and the sessions. Cheap to copy; every
// copy over the same functions shares the same sessions.
class Library {
 public:
  explicit Library(const Functions& functions = LinkedFunctions()) : fn_(functions) {}

  const Functions& functions() const noexcept { return fn_; }

  // Loads the signing component from the library's own directory; again after a success
  // changes nothing (the first source text stays). A failure's Error says why, from the
  // errno or last-error value the library leaves (docs/api.md, Brisolt_Initialize).
  void Initialize(std::string_view source) {
    const std::string s = detail::Argument(source, "source");
    RequireTextCodePage();
    std::unique_lock<std::shared_mutex> process(detail::ProcessLock());
    const int r = fn_.Brisolt_Initialize(s.c_str());
    const long reason = detail::LastSystemError();
    if (r != BRISOLT_OK) {
      throw Error("Brisolt_Initialize", r, "", "", "Brisolt_Initialize", detail::StartFailureText(reason));
    }
  }

  // On Windows: refuses, with Error, a DLL built to follow the system's code page in a process
  // whose ANSI code page is not 950. That DLL would read every Big5 text in the other code page
  // and sign another text. Initialize calls it first; elsewhere the library always uses 950.
  void RequireTextCodePage() const {
#if defined(_WIN32)
    const UINT codePage = GetACP();
    if (codePage != 950 &&
        detail::TextCodePageOfModuleAt(reinterpret_cast<const void*>(fn_.Brisolt_Initialize)) == L"system") {
      throw Error("Brisolt_Initialize", BRISOLT_FAILED, "", "", "Brisolt_Initialize",
                  "this BrisoltLib.dll follows the system's code page, and this process's code page is " +
                      std::to_string(codePage) +
                      ", not 950: it would sign another text than the one given. Use a BrisoltLib.dll built "
                      "with BRISOLT_TEXT_CODE_PAGE=950, or set the system's language for non-Unicode "
                      "programs to Chinese (Traditional, Taiwan)");
    }
#endif
  }

  void SetEnvironment(Environment environment) {
    std::unique_lock<std::shared_mutex> process(detail::ProcessLock());
    const int r = fn_.Brisolt_SetEnvironment(static_cast<int>(environment));
    if (r != 0) {
      throw Error("Brisolt_SetEnvironment", r, "", "", "Brisolt_SetEnvironment",
                  "environment " + std::to_string(static_cast<int>(environment)) + " refused");
    }
  }

  // The session of this customer: made on first use, the same session for the same ID (in any
  // mixture of case) afterwards.
  Session SessionFor(std::string_view customerId) {
    const std::string id = detail::Argument(customerId, "customerId");
    const std::string key = detail::CustomerKey(id);
    auto& sessions = detail::Sessions();
    const auto slot = std::make_pair(reinterpret_cast<const void*>(fn_.Brisolt_CreateInstance), key);
    {
      // A session already made is handed out without waiting for calls that are running.
      std::lock_guard<std::mutex> registry(detail::RegistryLock());
      if (const auto found = sessions.find(slot); found != sessions.end()) return Session(found->second);
    }
    std::unique_lock<std::shared_mutex> process(detail::ProcessLock());
    std::lock_guard<std::mutex> registry(detail::RegistryLock());
    if (const auto found = sessions.find(slot); found != sessions.end()) return Session(found->second);
    BrisoltHandle handle = nullptr;
    const int r = fn_.Brisolt_CreateInstance(&handle, id.c_str());
    if (r == BRISOLT_OK) {
      auto state = std::make_shared<detail::SessionState>(fn_, handle, key);
      sessions.emplace(slot, state);
      return Session(std::move(state));
    }
    if (r == BRISOLT_SESSION_EXISTS) {
      throw Error("Brisolt_CreateInstance", r, "", "", "Brisolt_CreateInstance",
                  "a session for " + key + " was made outside this layer; only its first handle reaches it");
    }
    throw Error("Brisolt_CreateInstance", r, "", "", "Brisolt_CreateInstance",
                "no session made: the library is not initialised (or memory ran out)");
  }

 private:
  Functions fn_;
};

}  // namespace brisolt

#endif  // BRISOLTLIB_HPP
