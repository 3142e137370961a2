#pragma once

#include <string>

#include "platform/local_time.h"

namespace brisolt {

// The eight digits of a local date, "%04d%02d%02d", as the verification address carries them.
std::string VerificationDateText(const platform::LocalDate& date);

}  // namespace brisolt
