/*
 * Folds a key's bytes into 64 bits, printed zero-padded.
 */
#include <cstdint>
#include <cstdio>

#include "system/image_lock_platform.hpp"

std::string keyHash(std::string_view key) {
    std::uint64_t hash = 14695981039346656037ull;
    // Without the cast, bytes from 0x80 up would sign-extend where char is signed.
    for (const char byte : key) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    // Sixteen digits and the ending null.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}
