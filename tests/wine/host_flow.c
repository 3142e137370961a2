/* A C host of BrisoltLib.dll, written as a trading application would: it loads the DLL by
 * path with LoadLibraryA, finds all 22 exports with GetProcAddress and carries one customer
 * from login to signatures. The gateway answers were queued by the test that started this
 * program (host_flow_test.cpp); the component double beside the DLL is scripted here through
 * its own control exports.
 *
 * Argument: the directory that holds BrisoltLib.dll and Tessaron.dll. Prints each step; the
 * exit status is 0 when every step gave what it should, else the number of the first step that
 * did not. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "BrisoltLib.h"

typedef int(__cdecl* SetReplyFn)(const char* entry, const char* utf8);
typedef int(__cdecl* IntArgFn)(int call, int arg);
typedef int(__cdecl* CallCountOfFn)(const char* entry);
typedef int(__cdecl* CallCountFn)(void);
typedef const char*(__cdecl* CallEntryFn)(int call);

static const char* const kExportNames[22] = {
    "Brisolt_Initialize", "Brisolt_SetEnvironment", "Brisolt_CreateInstance", "Login",
    "GetUserOTPType", "GetUserPhone", "GetUserEmail", "GetMIDwebURL", "SendOTP", "CheckOTP",
    "CorvaneQueryState", "CorvaneInvoke", "SelectSignerEx", "OpenCert", "SignPkcs1", "SignPkcs7",
    "GetSN", "GetCN", "GetNTB", "GetNTA", "GetSession", "GetErrorMsg"};

/* The exports, in the order of kExportNames. */
static struct {
  int(BRISOLT_CALL* Brisolt_Initialize)(const char*);
  int(BRISOLT_CALL* Brisolt_SetEnvironment)(int);
  int(BRISOLT_CALL* Brisolt_CreateInstance)(BrisoltHandle*, const char*);
  int(BRISOLT_CALL* Login)(BrisoltHandle, const char*);
  int(BRISOLT_CALL* GetUserOTPType)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetUserPhone)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetUserEmail)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetMIDwebURL)(BrisoltHandle);
  int(BRISOLT_CALL* SendOTP)(BrisoltHandle, int, const char*);
  int(BRISOLT_CALL* CheckOTP)(BrisoltHandle, const char*);
  int(BRISOLT_CALL* CorvaneQueryState)(BrisoltHandle);
  int(BRISOLT_CALL* CorvaneInvoke)(BrisoltHandle, const char*);
  int(BRISOLT_CALL* SelectSignerEx)(BrisoltHandle);
  int(BRISOLT_CALL* OpenCert)(BrisoltHandle);
  int(BRISOLT_CALL* SignPkcs1)(BrisoltHandle, const char*, unsigned char*, unsigned int*);
  int(BRISOLT_CALL* SignPkcs7)(BrisoltHandle, const char*, unsigned char*, unsigned int*);
  const char*(BRISOLT_CALL* GetSN)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetCN)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetNTB)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetNTA)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetSession)(BrisoltHandle);
  const char*(BRISOLT_CALL* GetErrorMsg)(BrisoltHandle);
} api;

static int step = 0;

static int Check(int ok, const char* what) {
  ++step;
  printf("%2d %s %s\n", step, ok ? "ok  " : "FAIL", what);
  fflush(stdout);
  return ok;
}

static int Texts(const char* actual, const char* expected, const char* what) {
  if (strcmp(actual, expected) != 0) printf("   got '%s', expected '%s'\n", actual, expected);
  return Check(strcmp(actual, expected) == 0, what);
}

/* An export's address as a function pointer of no particular type, which the callers cast to
 * the type the export has. */
typedef void (*AnyFunction)(void);
static AnyFunction Find(HMODULE module, const char* name) {
  AnyFunction address = (AnyFunction)GetProcAddress(module, name);
  if (address == NULL) printf("   %s is not exported\n", name);
  return address;
}

int main(int argc, char** argv) {
  char path[MAX_PATH];
  HMODULE library, component;
  AnyFunction* slots = (AnyFunction*)&api;
  SetReplyFn setReply;
  IntArgFn intArg;
  CallCountOfFn callCountOf;
  CallCountFn callCount;
  CallEntryFn callEntry;
  BrisoltHandle handle = NULL, again = NULL;
  unsigned char signature[64];
  unsigned int length;
  int i, found = 0, last;

  if (argc != 2) return 100;
  snprintf(path, sizeof path, "%s\\BrisoltLib.dll", argv[1]);
  library = LoadLibraryA(path);
  if (!Check(library != NULL, "LoadLibraryA(BrisoltLib.dll)")) return step;
  for (i = 0; i < 22; ++i) found += (slots[i] = Find(library, kExportNames[i])) != NULL;
  if (!Check(found == 22, "GetProcAddress of all 22 exports")) return step;

  /* The same file the library loads from its own directory, so the same instance. */
  snprintf(path, sizeof path, "%s\\Tessaron.dll", argv[1]);
  component = LoadLibraryA(path);
  setReply = (SetReplyFn)Find(component, "TessaronDouble_SetReply");
  intArg = (IntArgFn)Find(component, "TessaronDouble_IntArg");
  callCountOf = (CallCountOfFn)Find(component, "TessaronDouble_CallCountOf");
  callCount = (CallCountFn)Find(component, "TessaronDouble_CallCount");
  callEntry = (CallEntryFn)Find(component, "TessaronDouble_CallEntry");
  if (!Check(setReply && intArg && callCountOf && callCount && callEntry, "the component double's controls"))
    return step;
  /* The common name in UTF-8 (U+738B U+5C0F U+660E); the library must hand it to the host in
   * the ANSI code page 950, as a4fd a470 a9fa. */
  setReply("selectSignerEx",
           "{\"errCode\":\"0\",\"sn\":\"4A0B19\",\"cn\":\"\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\","
           "\"ntb\":\"20250101\",\"nta\":\"20260101\"}");
  setReply("signPkcs1", "{\"errCode\":\"0\",\"signature\":\"MIIBsig1\"}");
  setReply("signPkcs7", "{\"errCode\":\"0\",\"signature\":\"MIIBsig7xx\"}");

  if (!Check(api.Brisolt_SetEnvironment(1) == 0, "Brisolt_SetEnvironment(1)")) return step;
  if (!Check(api.Brisolt_Initialize("HOSTFLOW") == 0, "Brisolt_Initialize")) return step;
  if (!Check(api.Brisolt_CreateInstance(&handle, "a123456789") == 0 && handle != NULL,
             "Brisolt_CreateInstance"))
    return step;
  if (!Check(api.Brisolt_CreateInstance(&again, "A123456789") == 1 && again == NULL,
             "a second session for the same customer is refused"))
    return step;

  if (!Check(api.Login(handle, "pa\"ss") == 0, "Login")) return step;
  if (!Texts(api.GetErrorMsg(handle), "", "no error after Login")) return step;
  if (!Texts(api.GetSession(handle), "SESSION-77", "GetSession")) return step;

  if (!Check(api.GetUserOTPType(handle) == 2, "GetUserOTPType: phone and e-mail")) return step;
  if (!Texts(api.GetUserPhone(handle), "0912345678", "GetUserPhone")) return step;
  if (!Texts(api.GetUserEmail(handle), "a@example.com", "GetUserEmail")) return step;

  if (!Check(api.SelectSignerEx(handle) == 0, "SelectSignerEx")) return step;
  if (!Texts(api.GetSN(handle), "4A0B19", "GetSN")) return step;
  if (!Texts(api.GetCN(handle), "\xA4\xFD\xA4\x70\xA9\xFA", "GetCN in code page 950")) return step;
  if (!Texts(api.GetNTB(handle), "20250101", "GetNTB")) return step;
  if (!Texts(api.GetNTA(handle), "20260101", "GetNTA")) return step;

  length = sizeof signature;
  memset(signature, 0xEE, sizeof signature);
  if (!Check(api.SignPkcs1(handle, "text to sign", signature, &length) == 0 && length == 8 &&
                 memcmp(signature, "MIIBsig1", 8) == 0 && signature[8] == 0xEE,
             "SignPkcs1 copies the signature, no terminator"))
    return step;
  last = callCount() - 1;
  if (!Check(strcmp(callEntry(last), "signPkcs1") == 0 && intArg(last, 0) == 257, "signPkcs1 got 257"))
    return step;
  length = 9;
  if (!Check(api.SignPkcs7(handle, "text to sign", signature, &length) == 1 && length == 0,
             "SignPkcs7 into a buffer too small"))
    return step;
  length = sizeof signature;
  if (!Check(api.SignPkcs7(handle, "text to sign", signature, &length) == 0 && length == 10 &&
                 memcmp(signature, "MIIBsig7xx", 10) == 0,
             "SignPkcs7"))
    return step;
  last = callCount() - 1;
  if (!Check(intArg(last, 0) == 1 && callCountOf("initWeb") == 1, "signPkcs7 got 1; initWeb ran once"))
    return step;

  printf("the whole flow passed\n");
  return 0;
}
