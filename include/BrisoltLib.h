/*
 * BrisoltLib: the flat C interface of the brokerage signing library.
 *
 * Rules of the boundary:
 *  - Handles are opaque; the library owns every session and never releases it.
 *  - A null text argument counts as the empty text.
 *  - Returned texts are owned by the library and are never null; a getter's text stays valid
 *    until the session field it shows next changes.
 *  - Integer results: 0 success, -1 failure, other values where a function documents them.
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

BRISOLT_API int         BRISOLT_CALL Brisolt_Initialize(const char* source);
BRISOLT_API int         BRISOLT_CALL Brisolt_SetEnvironment(int environment);
BRISOLT_API int         BRISOLT_CALL Brisolt_CreateInstance(BrisoltHandle* handle, const char* customerId);
BRISOLT_API int         BRISOLT_CALL Login(BrisoltHandle h, const char* password);
BRISOLT_API int         BRISOLT_CALL GetUserOTPType(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetUserPhone(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetUserEmail(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetMIDwebURL(BrisoltHandle h);
BRISOLT_API int         BRISOLT_CALL SendOTP(BrisoltHandle h, int nFunc, const char* contact);
BRISOLT_API int         BRISOLT_CALL CheckOTP(BrisoltHandle h, const char* code);
BRISOLT_API int         BRISOLT_CALL CorvaneQueryState(BrisoltHandle h);
BRISOLT_API int         BRISOLT_CALL CorvaneInvoke(BrisoltHandle h, const char* operation);
BRISOLT_API int         BRISOLT_CALL SelectSignerEx(BrisoltHandle h);
BRISOLT_API int         BRISOLT_CALL OpenCert(BrisoltHandle h);
BRISOLT_API int         BRISOLT_CALL SignPkcs1(BrisoltHandle h, const char* data,
                                               unsigned char* signature, unsigned int* length);
BRISOLT_API int         BRISOLT_CALL SignPkcs7(BrisoltHandle h, const char* data,
                                               unsigned char* signature, unsigned int* length);
BRISOLT_API const char* BRISOLT_CALL GetSN(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetCN(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetNTB(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetNTA(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetSession(BrisoltHandle h);
BRISOLT_API const char* BRISOLT_CALL GetErrorMsg(BrisoltHandle h);

#ifdef __cplusplus
}
#endif

#endif /* BRISOLTLIB_H */
