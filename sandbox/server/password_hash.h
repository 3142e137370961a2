// Customer passwords are kept as salted PBKDF2-SHA256 hashes, never in the clear:
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
#pragma once

#include <string>

namespace sandbox {

std::string HashPassword(const std::string& password);
bool PasswordMatches(const std::string& password, const std::string& stored);

}  // namespace sandbox
