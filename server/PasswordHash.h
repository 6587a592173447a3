#pragma once
#include <string>

namespace rankd {

// A fresh account password: 128 bits from the CSPRNG as 32 lower-case hex digits ("" if the CSPRNG fails).
std::string NewPassword();

// Salted PBKDF2-HMAC-SHA256, stored as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". The count
// travels with the hash, so changing the setting later keeps old hashes valid. "" on failure.
std::string HashPassword(const std::string& password, int iterations);
// Constant-time comparison against a stored hash; false for any malformed stored value.
bool VerifyPassword(const std::string& password, const std::string& stored);
// A stored value of the form HashPassword makes (one VerifyPassword runs PBKDF2 for).
bool IsPasswordHash(const std::string& stored);

std::string ToHex(const unsigned char* data, size_t size);

} // namespace rankd
