// Order texts in code page 950 (Big5), varied in side, stock, quantity, price, length and the
// characters whose trail byte is 0x5C (a reverse solidus in ASCII).
#pragma once

#include <random>
#include <string>

namespace soak {

// A well-formed order of the customer, numbered `serial`.
std::string OrderText(std::mt19937& random, const std::string& customer, long serial);

// A text that is not well-formed code page 950: an order cut inside a double-byte character.
std::string MalformedOrderText(std::mt19937& random, const std::string& customer, long serial);

}  // namespace soak
