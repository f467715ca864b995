// The reals of CPC BASIC (the 5 bytes after 0x1F in a program) and the CPC's own
// conversions between them and text: the steps of its ROM, cut where it cuts and
// rounded where it rounds, so that a real comes out as the CPC stores and lists it
// and not as exact rounding would. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 4 bytes of mantissa, low byte first, whose top bit is the sign (the value's top
// bit is always 1), then the exponent byte (0: the value 0; else 2^(exponent-128)).
using CpcReal = std::array<std::uint8_t, 5>;

// The number whose text starts at `start`: a digit, or a `.` then a digit (blanks
// may come between).
struct DecimalNumber {
    std::uint64_t kept = 0;  // the first 12 significant digits, as an integer
    int significant = 0;     // significant digits seen, cut ones included
    int afterPoint = 0;      // digits after the point, zeros right after it included
    bool point = false;      // a `.` was read
    bool exponent = false;   // an exponent was read
    int exponentValue = 0;   // its value with its sign; 127 for 100 or more
    std::size_t end = 0;     // the index just past the number's text
};

// Reads the number at `start` of `text` as the CPC does: spaces and tabs inside it
// skipped (between its digits, around its point, before and after the `E` and the
// sign, but not among the exponent's digits), leading zeros dropped, digits after the twelfth cut
// off but counted; `E` or `e` begins an exponent only when a digit follows it, after an optional
// sign (spaces may come between).
DecimalNumber scanDecimal(std::string_view text, std::size_t start);

// True when `number` is stored as an integer token (no point, no exponent, at most
// 32767) and not as a real.
bool isSmallInteger(const DecimalNumber& number);

// The real that the CPC makes of `number`. False when it overflows (the CPC says
// Overflow): `real` is then unchanged.
bool decimalToReal(const DecimalNumber& number, CpcReal& real);

// `real` as LIST and PRINT write it, without spaces: `0`, `-1.5`, `0.000025`,
// `1E+10`, `2.14748365E+09`.
std::string realToText(const CpcReal& real);
