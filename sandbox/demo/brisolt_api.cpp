/*
 * Fills the table of library functions from a file opened at run time. Lookup stops at the first
 * missing name, so `problem` tells which one it was, and the slots before it are already filled;
 * the table may be used only after a true result.
 */
#include "brisolt_api.h"

#include "library_loader.h"

namespace demo {

namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function& slot, std::string& problem) {
  void* address = FindFunction(library, name);
  if (!address) {
    problem = std::string("the library does not export ") + name;
    return false;
  }
  slot = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

bool LoadBrisoltApi(const std::string& path, BrisoltApi& api, std::string& problem) {
  void* library = OpenLibrary(path, problem);
  if (!library) return false;
// Makes the exported name and the table slot from one word, so the two cannot drift apart. A new
// function needs its slot in BrisoltApi and an entry in the chain below.
#define BRISOLT_RESOLVE(name) Resolve(library, #name, api.name, problem)
  return BRISOLT_RESOLVE(Brisolt_Initialize) && BRISOLT_RESOLVE(Brisolt_SetEnvironment) &&
         BRISOLT_RESOLVE(Brisolt_CreateInstance) && BRISOLT_RESOLVE(Login) &&
         BRISOLT_RESOLVE(GetUserOTPType) && BRISOLT_RESOLVE(GetUserPhone) &&
         BRISOLT_RESOLVE(GetUserEmail) && BRISOLT_RESOLVE(GetMIDwebURL) &&
         BRISOLT_RESOLVE(SendOTP) && BRISOLT_RESOLVE(CheckOTP) &&
         BRISOLT_RESOLVE(CorvaneQueryState) && BRISOLT_RESOLVE(CorvaneInvoke) &&
         BRISOLT_RESOLVE(SelectSignerEx) && BRISOLT_RESOLVE(OpenCert) &&
         BRISOLT_RESOLVE(SignPkcs1) && BRISOLT_RESOLVE(SignPkcs7) && BRISOLT_RESOLVE(GetSN) &&
         BRISOLT_RESOLVE(GetCN) && BRISOLT_RESOLVE(GetNTB) && BRISOLT_RESOLVE(GetNTA) &&
         BRISOLT_RESOLVE(GetSession) && BRISOLT_RESOLVE(GetErrorMsg);
#undef BRISOLT_RESOLVE
}

}  // namespace demo
