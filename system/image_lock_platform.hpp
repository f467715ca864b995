// What each platform's image_lock source shares; the rest of the program uses
// image_lock.hpp alone.
#pragma once

#include <string>
#include <string_view>

// Sixteen hexadecimal digits that stand for `key` (a 64-bit FNV-1a hash), for a
// name made from a key too long or of the wrong characters to be one.
std::string keyHash(std::string_view key);
