// The computer's local calendar date.
#pragma once

namespace brisolt::platform {

struct LocalDate {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

LocalDate CurrentLocalDate();

}  // namespace brisolt::platform
