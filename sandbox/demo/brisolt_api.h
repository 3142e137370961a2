// The library's 22 functions as a host reaches them: resolved by name from the file loaded at run
// time, not linked. The prototypes (and their calling convention) come from the public header.
#pragma once

#include <string>

#include "BrisoltLib.h"

namespace demo {

struct BrisoltApi {
  decltype(&::Brisolt_Initialize) Brisolt_Initialize = nullptr;
  decltype(&::Brisolt_SetEnvironment) Brisolt_SetEnvironment = nullptr;
  decltype(&::Brisolt_CreateInstance) Brisolt_CreateInstance = nullptr;
  decltype(&::Login) Login = nullptr;
  decltype(&::GetUserOTPType) GetUserOTPType = nullptr;
  decltype(&::GetUserPhone) GetUserPhone = nullptr;
  decltype(&::GetUserEmail) GetUserEmail = nullptr;
  decltype(&::GetMIDwebURL) GetMIDwebURL = nullptr;
  decltype(&::SendOTP) SendOTP = nullptr;
  decltype(&::CheckOTP) CheckOTP = nullptr;
  decltype(&::CorvaneQueryState) CorvaneQueryState = nullptr;
  decltype(&::CorvaneInvoke) CorvaneInvoke = nullptr;
  decltype(&::SelectSignerEx) SelectSignerEx = nullptr;
  decltype(&::OpenCert) OpenCert = nullptr;
  decltype(&::SignPkcs1) SignPkcs1 = nullptr;
  decltype(&::SignPkcs7) SignPkcs7 = nullptr;
  decltype(&::GetSN) GetSN = nullptr;
  decltype(&::GetCN) GetCN = nullptr;
  decltype(&::GetNTB) GetNTB = nullptr;
  decltype(&::GetNTA) GetNTA = nullptr;
  decltype(&::GetSession) GetSession = nullptr;
  decltype(&::GetErrorMsg) GetErrorMsg = nullptr;
};

// Loads the library from `path` and resolves all 22 names. False, with `problem` set, when the
// file cannot be loaded or a name is missing. The library stays loaded until the process ends,
// as in a trading application.
bool LoadBrisoltApi(const std::string& path, BrisoltApi& api, std::string& problem);

}  // namespace demo
