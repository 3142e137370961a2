/*
 * Zero-pads year, month and day to 4, 2 and 2 digits: month 3 gives "03".
 */
#include "gateway/verification_date.h"

#include <cstdio>

namespace brisolt {

std::string VerificationDateText(const platform::LocalDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}

}  // namespace brisolt
