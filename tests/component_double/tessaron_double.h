/*
 * The signing component double: a real libTessaron.so with the component's six entry points
 * and a control interface for tests, all plain C functions.
 *
 * Entry point names, as the control functions take them: "initWeb", "CorvaneQueryState",
 * "CorvaneInvoke", "selectSignerEx", "signPkcs1", "signPkcs7". A function given another name
 * returns -1.
 *
 * Texts given to and read from the control interface are UTF-8; the double converts them to
 * and from the component's UTF-16 strings. Every function is safe to call from any thread.
 * Pointers handed out stay valid until the next TessaronDouble_Reset.
 */
#ifndef TESSARON_DOUBLE_H
#define TESSARON_DOUBLE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(_WIN32)
#define TESSARON_DOUBLE_API __declspec(dllexport)
#define TESSARON_CALL __cdecl
#else
#define TESSARON_DOUBLE_API __attribute__((visibility("default")))
#define TESSARON_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The component's own entry points. */
typedef char16_t* TessaronBstr;
TESSARON_DOUBLE_API int32_t      TESSARON_CALL initWeb(TessaronBstr businessNo, TessaronBstr companyName);
TESSARON_DOUBLE_API TessaronBstr TESSARON_CALL CorvaneQueryState(TessaronBstr idno, TessaronBstr signerFilter);
TESSARON_DOUBLE_API TessaronBstr TESSARON_CALL CorvaneInvoke(int32_t a, int32_t b, TessaronBstr pageAddress);
TESSARON_DOUBLE_API TessaronBstr TESSARON_CALL selectSignerEx(TessaronBstr signerFilter, TessaronBstr idno,
                                                              TessaronBstr empty, int32_t flags);
TESSARON_DOUBLE_API TessaronBstr TESSARON_CALL signPkcs1(TessaronBstr data, int32_t flags);
TESSARON_DOUBLE_API TessaronBstr TESSARON_CALL signPkcs7(TessaronBstr data, int32_t flags);

/* Back to the start: default replies, no delays, no recorded calls, counters at zero; the two
 * strings kept from initWeb are freed. */
TESSARON_DOUBLE_API void TessaronDouble_Reset(void);

/* The standing reply of an entry point, used whenever no queued reply is waiting. A null
 * `utf8` makes the entry point return a null string. */
TESSARON_DOUBLE_API int TessaronDouble_SetReply(const char* entry, const char* utf8);

/* Appends a one-time reply; queued replies are used in order before the standing one. A null
 * `utf8` queues a null string. */
TESSARON_DOUBLE_API int TessaronDouble_QueueReply(const char* entry, const char* utf8);

/* The value initWeb returns (the library ignores it). */
TESSARON_DOUBLE_API void TessaronDouble_SetInitWebResult(int32_t result);

/* A pause inside the entry point, in milliseconds, capped at TESSARON_DOUBLE_MAX_DELAY_MS. */
#define TESSARON_DOUBLE_MAX_DELAY_MS 5000u
TESSARON_DOUBLE_API int TessaronDouble_SetDelayMs(const char* entry, unsigned milliseconds);

/* The recorded calls, in the order they entered the double. Out-of-range indexes give null,
 * 0 or -1. */
TESSARON_DOUBLE_API int         TessaronDouble_CallCount(void);
TESSARON_DOUBLE_API int         TessaronDouble_CallCountOf(const char* entry);
TESSARON_DOUBLE_API const char* TessaronDouble_CallEntry(int call);
TESSARON_DOUBLE_API int         TessaronDouble_StringArgCount(int call);
/* The argument's text converted to UTF-8; "" for a null argument. */
TESSARON_DOUBLE_API const char*     TessaronDouble_StringArgUtf8(int call, int arg);
/* The argument's UTF-16 units up to its terminator; `count` receives their number. */
TESSARON_DOUBLE_API const char16_t* TessaronDouble_StringArgUnits(int call, int arg, size_t* count);
/* 1 when the library passed a null pointer. */
TESSARON_DOUBLE_API int TessaronDouble_StringArgIsNull(int call, int arg);
/* 1 when the argument had the component's layout: prefix = 2 * units, terminated, one
 * allocated block. 0 for a null argument. */
TESSARON_DOUBLE_API int     TessaronDouble_StringArgLayoutOk(int call, int arg);
TESSARON_DOUBLE_API int     TessaronDouble_IntArgCount(int call);
TESSARON_DOUBLE_API int32_t TessaronDouble_IntArg(int call, int arg);

/* initWeb: how often it ran, and whether the strings it kept still hold what they held when
 * it got them (1), which fails when the library released them. 1 when none are kept. */
TESSARON_DOUBLE_API int TessaronDouble_InitWebCount(void);
TESSARON_DOUBLE_API int TessaronDouble_InitWebStringsIntact(void);

/* Overlap: calls currently inside selectSignerEx, signPkcs1 and signPkcs7 together, and the
 * largest number seen at once (1 when the library serialises them). */
TESSARON_DOUBLE_API int TessaronDouble_LockedInsideNow(void);
TESSARON_DOUBLE_API int TessaronDouble_LockedInsideMax(void);
/* 1 when initWeb, CorvaneQueryState or CorvaneInvoke ran while one of the three above was
 * inside. */
TESSARON_DOUBLE_API int TessaronDouble_UnlockedRanDuringLocked(void);

#ifdef __cplusplus
}
#endif

#endif /* TESSARON_DOUBLE_H */
