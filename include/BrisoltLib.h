/*
 * BrisoltLib: the flat C interface of the brokerage signing library.
 * The reference for every function, result and error text is docs/api.md.
 *
 * Rules of the boundary:
 *  - cdecl on 32-bit Windows; the DLL must be loaded into a 32-bit process, with Tessaron.dll in
 *    the DLL's own directory.
 *  - Texts in and out are zero-terminated code page 950 (Big5) bytes; a null text argument
 *    counts as the empty text. JSON escapes in the services' texts are kept as sent.
 *  - Handles are opaque; the library owns every session and never releases it. One session per
 *    customer ID (upper-cased) for the life of the process.
 *  - Returned texts are owned by the library and are never null: never free them, and copy them
 *    at once; a getter's text stays valid until the session field it shows next changes.
 *  - Integer results: 0 success, -1 failure, other values where a function documents them. A
 *    session call leaves its outcome in GetErrorMsg: "errCode:<code>;errMsg:<word> <message>".
 *  - Threads: Brisolt_Initialize, Brisolt_SetEnvironment and Brisolt_CreateInstance only while
 *    no other call runs; each session from one thread at a time; different sessions at once.
 *  - No C++ exception and no system error crosses this boundary.
 */
#ifndef BRISOLTLIB_H
#define BRISOLTLIB_H

#if defined(_WIN32) && !defined(_WIN64)
#define BRISOLT_CALL __cdecl
#else
#define BRISOLT_CALL
#endif

#if defined(_WIN32)
#if defined(BRISOLT_BUILDING_LIBRARY)
#define BRISOLT_API __declspec(dllexport)
#else
#define BRISOLT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define BRISOLT_API __attribute__((visibility("default")))
#else
#define BRISOLT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* BrisoltHandle;

/* The version of this header and of the library built with it (the file VERSION). */
#define BRISOLT_VERSION_MAJOR 1
#define BRISOLT_VERSION_MINOR 0
#define BRISOLT_VERSION_PATCH 0
#define BRISOLT_VERSION_STRING "1.0.0"

/* Results every function shares, and the other values some give (each function says which). */
#define BRISOLT_OK 0
#define BRISOLT_FAILED (-1)
#define BRISOLT_SESSION_EXISTS 1   /* Brisolt_CreateInstance: keep the first handle */
#define BRISOLT_BUFFER_TOO_SMALL 1 /* SignPkcs1, SignPkcs7: grow the buffer, call again */

/* Brisolt_SetEnvironment's argument. */
#define BRISOLT_ENVIRONMENT_TEST 0
#define BRISOLT_ENVIRONMENT_PRODUCTION 1

/* What a Login that was not refused gives. */
#define BRISOLT_LOGIN_LOGGED_IN 0
#define BRISOLT_LOGIN_PASSWORD_MUST_CHANGE 2

/* GetUserOTPType: which contacts the brokerage holds. */
#define BRISOLT_OTP_TYPE_MOBILE 0
#define BRISOLT_OTP_TYPE_EMAIL 1
#define BRISOLT_OTP_TYPE_BOTH 2

/* SendOTP's nFunc: where the code goes. */
#define BRISOLT_OTP_CHANNEL_SMS 1
#define BRISOLT_OTP_CHANNEL_EMAIL 2

/* CorvaneQueryState: what the certificate needs. */
#define BRISOLT_CERTIFICATE_STATE_NONE 0
#define BRISOLT_CERTIFICATE_STATE_APPLY 1
#define BRISOLT_CERTIFICATE_STATE_RENEW 2
#define BRISOLT_CERTIFICATE_STATE_INVALID 3   /* the gateway: unknown, expired or revoked */
#define BRISOLT_CERTIFICATE_STATE_SUSPENDED 4 /* the gateway: situation GS, CS or ES */

/* Loads the signing component from the library's own directory and keeps the source text. 0
 * initialised (also when already), -1 start-up failed (no error text). Once per process. Why:
 * GetLastError() on Windows, errno on Linux, read right after the call (docs/api.md). */
BRISOLT_API int         BRISOLT_CALL Brisolt_Initialize(const char* source);

/* Chooses the service addresses and certificate filter: 0 test, 1 production (the default).
 * 0 set, -1 any other value. */
BRISOLT_API int         BRISOLT_CALL Brisolt_SetEnvironment(int environment);

/* Makes the session of one customer and writes its handle. 0 new session; 1 the upper-cased ID
 * has a session already, *handle not written (keep the first one); -1 not initialised/failure. */
BRISOLT_API int         BRISOLT_CALL Brisolt_CreateInstance(BrisoltHandle* handle, const char* customerId);

/* Logs the customer in with the password. 0 logged in; 2 the gateway answered "002" (the
 * password must be changed; not logged in); -1 otherwise. Needs Brisolt_Initialize only. */
BRISOLT_API int         BRISOLT_CALL Login(BrisoltHandle h, const char* password);

/* Looks up the customer's contacts (then GetUserPhone, GetUserEmail). 0 mobile number only,
 * 1 e-mail only, 2 both, -1 neither or failure. Needs a login. */
BRISOLT_API int         BRISOLT_CALL GetUserOTPType(BrisoltHandle h);

/* The contacts stored by the last GetUserOTPType; the empty text before it. */
BRISOLT_API const char* BRISOLT_CALL GetUserPhone(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetUserEmail(BrisoltHandle h);

/* Builds the verification page address for today (no network). The address, or the empty
 * text on failure: a success leaves GetErrorMsg unchanged, so test the result. */
BRISOLT_API const char* BRISOLT_CALL GetMIDwebURL(BrisoltHandle h);

/* Has the gateway send a one-time password: nFunc 1 by SMS, 2 by e-mail, to contact. 0 sent,
 * -1 otherwise. Needs a login. */
BRISOLT_API int         BRISOLT_CALL SendOTP(BrisoltHandle h, int nFunc, const char* contact);

/* Confirms the code the customer typed; CorvaneInvoke needs it for all but "DeleteCert". 0
 * accepted, -1 otherwise. Needs a login. */
BRISOLT_API int         BRISOLT_CALL CheckOTP(BrisoltHandle h, const char* code);

/* What the certificate needs: 0 nothing, 1 apply, 2 renew, 3 the gateway reports it
 * unknown/expired/revoked, 4 the gateway's situations GS/CS/ES; -1 failure. No login needed. */
BRISOLT_API int         BRISOLT_CALL CorvaneQueryState(BrisoltHandle h);

/* Runs "ApplyCert", "RenewCert" or "DeleteCert" through the component. 0 done, -1 otherwise.
 * All but "DeleteCert" need a login and a CheckOTP since the last success; empties GetSN..GetNTA. */
BRISOLT_API int         BRISOLT_CALL CorvaneInvoke(BrisoltHandle h, const char* operation);

/* Selects the customer's certificate of the current environment in the component; 0 and
 * GetSN/GetCN/GetNTB/GetNTA filled, -1 otherwise. No login needed. */
BRISOLT_API int         BRISOLT_CALL SelectSignerEx(BrisoltHandle h);

/* Tells the gateway that the certificate GetSN holds is in use. 0 done, -1 otherwise. Needs a
 * login. */
BRISOLT_API int         BRISOLT_CALL OpenCert(BrisoltHandle h);

/* Signs data (code page 950; malformed, or not given back as the same bytes by the conversion
 * for the component: -1 "Invalid Data") in PKCS#1 or PKCS#7 form with the selected certificate. *length in: capacity, out: bytes of base64 written, no terminating zero.
 * 0 signed; 1 buffer too small (length 0, no size hint: grow and call again); -1 failure. */
BRISOLT_API int         BRISOLT_CALL SignPkcs1(BrisoltHandle h, const char* data,
                                               unsigned char* signature, unsigned int* length);
BRISOLT_API int         BRISOLT_CALL SignPkcs7(BrisoltHandle h, const char* data,
                                               unsigned char* signature, unsigned int* length);

/* The selected certificate's serial number, common name, not-before and not-after texts, as
 * the component gave them; empty before SelectSignerEx and after a successful CorvaneInvoke. */
BRISOLT_API const char* BRISOLT_CALL GetSN(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetCN(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetNTB(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetNTA(BrisoltHandle h);

/* The gateway's session identifier from the last successful Login; empty before it. */
BRISOLT_API const char* BRISOLT_CALL GetSession(BrisoltHandle h);

/* The last session call's error text, "errCode:<code>;errMsg:<word> <message>", or the empty
 * text. Reading it clears nothing. */
BRISOLT_API const char* BRISOLT_CALL GetErrorMsg(BrisoltHandle h);

#ifdef __cplusplus
}
#endif

#endif /* BRISOLTLIB_H */
