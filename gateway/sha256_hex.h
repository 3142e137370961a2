#pragma once

#include <string>

namespace brisolt {

// The SHA-256 digest of the bytes as 64 lowercase hexadecimal characters; the empty text when the
// digest could not be computed.
std::string Sha256Hex(const std::string& bytes);

}  // namespace brisolt
