/*
 * Splits the current time into local calendar fields, shifting tm's year and zero-based month to
 * ordinary numbers.
 */
#include "platform/local_time.h"

#include <time.h>

namespace brisolt::platform {

LocalDate CurrentLocalDate() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace brisolt::platform
