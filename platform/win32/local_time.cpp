// The local calendar date from the system clock and time zone.
#include "platform/local_time.h"

#include <windows.h>

namespace brisolt::platform {

LocalDate CurrentLocalDate() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalDate{now.wYear, now.wMonth, now.wDay};
}

}  // namespace brisolt::platform
