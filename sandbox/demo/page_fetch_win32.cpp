#include "page_fetch.h"

#include <windows.h>
#include <wininet.h>

#include "internet_handle_win32.h"

namespace demo {

using sandbox_win32::InternetHandle;

PageVisit VisitPage(const std::string& address) {
  PageVisit visit;
  InternetHandle session(InternetOpenA("brisolt-demo", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  InternetHandle page(session.get()
                          ? InternetOpenUrlA(session.get(), address.c_str(), nullptr, 0,
                                             INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD |
                                                 INTERNET_FLAG_NO_CACHE_WRITE,
                                             0)
                          : nullptr);
  if (!page.get()) {
    visit.problem = "the page was not reached, code " + std::to_string(GetLastError());
    return visit;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  HttpQueryInfoA(page.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
  visit.status = static_cast<long>(status);
  char verdict[512] = "X-Sandbox-Verification";
  DWORD verdictSize = sizeof verdict;
  if (HttpQueryInfoA(page.get(), HTTP_QUERY_CUSTOM, verdict, &verdictSize, nullptr))
    visit.verdict.assign(verdict, verdictSize);
  visit.reached = true;
  return visit;
}

}  // namespace demo
