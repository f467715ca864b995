// The hexadecimal digits: reading the user's answers, and a byte written in them.
//
// Only 0-9, A-F and a-f are digits: parseHex takes no prefix, suffix or sign.
// Arithmetic is 32-bit and wraps around (two's complement), so nothing here ever
// fails. The notations people write a number in (&4000, #4000, 0x4000, &H4000)
// are read by hexNumberDigits, ahead of parseHex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The hexadecimal digits, in the order of their values; only upper-case letters.
inline constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

// Returns the two upper-case hexadecimal digits of `value` ("0A", "FF").
std::string hexByteText(std::uint8_t value);

// True for 0-9, A-F and a-f.
bool isHexDigit(char character);

// The escaped form in which names show a byte that cannot be shown as it is:
// "\xNN", two upper-case hexadecimal digits.
std::string escapedByte(std::uint8_t value);

// Returns `text` as the listings show a name: each byte outside printable ASCII
// (below 0x20, above 0x7E) as escapedByte writes it, a backslash as two, every
// other byte as it is; readEscapedByte reads it back.
std::string escapedText(std::string_view text);

// Reads the escape that starts at `text[at]`, "\\" (a backslash) or "\xNN" (either
// case), into `byte` and moves `at` past it. False, with both unchanged, when no
// escape starts there.
bool readEscapedByte(std::string_view text, std::size_t& at, std::uint8_t& byte);

// Returns the value of `text` read as a hexadecimal number, its digits a-f read as
// A-F, or 0 when any character is not a digit. A text of more than 8 digits gives
// the value of its last 8 digits; FFFFFFFF gives -1.
std::int32_t parseHex(std::string_view text);

// Returns the digits of `word` written as a hexadecimal number, with or without
// one of the prefixes in use for one: "&H", "&" and "#" (the CPC's BASIC and
// assemblers) or "0x" (C), in either case. An empty view when what is left is
// not one or more hexadecimal digits ("&", "0x", "4000h", "-1").
std::string_view hexNumberDigits(std::string_view word);

// Returns the position of the first character of `text` equal to `character` (as 8-bit
// values), or -1. The search stops at the end of the text or at a NUL.
std::int32_t indexOfChar(char character, std::string_view text);

// Returns `base` to the power of `exponent`, modulo 2^32; 1 for an exponent of 0, and 0
// for a negative exponent.
std::int32_t intPower(std::int32_t base, std::int32_t exponent);
