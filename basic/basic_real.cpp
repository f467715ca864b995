#include "basic/basic_real.hpp"

#include <algorithm>

namespace {

// A real in working form: the mantissa with its top bit set (the value's), and the
// exponent byte; 0 means the value 0 and the mantissa is kept as it was.
struct Real {
    std::uint32_t mantissa = 0;
    int exponent = 0;
};

constexpr std::uint32_t TOP_BIT = 0x80000000u;
constexpr int MOST_POWERS = 13;  // 10^1 to 10^13 are exact in 32 bits

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    return at;
}

int bitLength(std::uint64_t value) {
    int bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// 10^power (1 to 13) is 5^power × 2^power, and 5^13 holds in 32 bits.
Real powerOfTen(int power) {
    std::uint64_t five = 1;
    for (int i = 0; i < power; ++i) five *= 5;
    const int bits = bitLength(five);
    return {static_cast<std::uint32_t>(five << (32 - bits)), 128 + bits + power};
}

// A 40-bit integer, exponent 168, shifted up to bit 39, then cut to 32 bits rounding
// half up on the top dropped bit.
Real fromInteger(std::uint64_t value) {
    int exponent = 168;
    while ((value & (std::uint64_t{1} << 39)) == 0) {
        value <<= 1;
        --exponent;
    }
    std::uint64_t mantissa = (value >> 8) + ((value >> 7) & 1);
    if (mantissa > 0xFFFFFFFFu) {
        mantissa = TOP_BIT;
        ++exponent;
    }
    return {static_cast<std::uint32_t>(mantissa), exponent};
}

// Rounds a 33-bit result (the 32 kept and one more) half up; a carry out gives the
// next power of two.
void roundHalfUp(std::uint64_t withNextBit, Real& result) {
    std::uint64_t mantissa = (withNextBit >> 1) + (withNextBit & 1);
    if (mantissa > 0xFFFFFFFFu) {
        mantissa = TOP_BIT;
        ++result.exponent;
    }
    result.mantissa = static_cast<std::uint32_t>(mantissa);
}

// a / b as the CPC divides: the exact quotient of the mantissas to 32 bits, rounded
// half up on the 33rd. False on overflow.
bool divide(Real& a, const Real& b) {
    if (a.exponent == 0) return true;
    const int difference = a.exponent - b.exponent;
    if (difference < -128) {
        a.exponent = 0;  // the mantissa bytes stay as they were
        return true;
    }
    const std::uint64_t dividend = std::uint64_t{a.mantissa} << 32;
    std::uint64_t quotient = dividend / b.mantissa;
    Real result{0, difference + 129};
    if (a.mantissa < b.mantissa) {
        // The quotient is below 1: one more bit of it, from the remainder.
        const std::uint64_t remainder = dividend % b.mantissa;
        quotient = (quotient << 1) | ((remainder << 1) >= b.mantissa ? 1u : 0u);
        --result.exponent;
    }
    roundHalfUp(quotient, result);
    if (result.exponent > 255) return false;
    a = result;
    return true;
}

// a × b as the CPC multiplies: a 32-bit accumulator and an 8-bit guard, b's bits
// taken lowest first, each shifting the two right; a byte of 0 shifts the
// accumulator 8 bits at once, and the bits below the guard are lost. False on
// overflow.
bool multiply(Real& a, const Real& b) {
    if (a.exponent == 0) return true;
    // The exponent taken as if the product needed the shift left below.
    const int shifted = a.exponent + b.exponent - 1;
    if (shifted < 128) {
        a.exponent = 0;
        return true;
    }
    if (shifted >= 384) return false;
    std::uint64_t accumulator = 0;
    std::uint32_t guard = 0;
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex) {
        const std::uint32_t byte = (b.mantissa >> (8 * byteIndex)) & 0xFFu;
        if (byte == 0) {
            accumulator >>= 8;
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            if ((byte >> bit) & 1u) accumulator += a.mantissa;
            guard = (guard >> 1) | static_cast<std::uint32_t>((accumulator & 1u) << 7);
            accumulator >>= 1;
        }
    }
    Real result{0, shifted - 127};
    if ((accumulator & TOP_BIT) == 0) {
        accumulator = (accumulator << 1) | (guard >> 7);
        guard = (guard << 1) & 0xFFu;
        --result.exponent;
    }
    roundHalfUp((accumulator << 1) | (guard >> 7), result);
    if (result.exponent > 255) return false;
    a = result;
    return true;
}

// value × 10^power (power > 0) or value / 10^-power, by 10^13 while more than 13
// powers are left, then once by the rest.
bool scaleByTen(Real& value, int power) {
    int left = power < 0 ? -power : power;
    while (left > 0) {
        const int step = left > MOST_POWERS ? MOST_POWERS : left;
        const Real factor = powerOfTen(step);
        if (!(power > 0 ? multiply(value, factor) : divide(value, factor))) return false;
        left -= step;
    }
    return true;
}

bool below(const Real& a, const Real& b) {
    return a.exponent < b.exponent || (a.exponent == b.exponent && a.mantissa < b.mantissa);
}

Real fromBytes(const CpcReal& bytes) {
    const std::uint32_t mantissa = bytes[0] | (std::uint32_t{bytes[1]} << 8) |
                                   (std::uint32_t{bytes[2]} << 16) |
                                   (std::uint32_t{bytes[3]} << 24);
    return {mantissa | TOP_BIT, bytes[4]};
}

CpcReal toBytes(const Real& value) {
    return {static_cast<std::uint8_t>(value.mantissa),
            static_cast<std::uint8_t>(value.mantissa >> 8),
            static_cast<std::uint8_t>(value.mantissa >> 16),
            static_cast<std::uint8_t>((value.mantissa >> 24) & 0x7Fu),
            static_cast<std::uint8_t>(value.exponent)};
}

int floorDivide(int numerator, int denominator) {
    const int quotient = numerator / denominator;
    return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1
                                                                                  : quotient;
}

std::string twoDigits(int value) {
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// digits × 10^power in exponent form: `1.234E-07`.
std::string exponentForm(std::string digits, int power) {
    const int scientific = power + static_cast<int>(digits.size()) - 1;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + a substring.
    std::string text(1, digits[0]);
    if (digits.size() > 1) text.append(1, '.').append(digits, 1);
    const int magnitude = scientific < 0 ? -scientific : scientific;
    text.append(scientific < 0 ? "E-" : "E+").append(twoDigits(magnitude));
    return text;
}

// digits × 10^power, power below 0, digits without trailing zeros: `0.000025`, `12.5`.
std::string fixedForm(const std::string& digits, int power) {
    const auto count = static_cast<int>(digits.size());
    const int whole = count + power;
    std::string text;
    if (whole > 0) {
        const auto point = static_cast<std::size_t>(whole);
        text.append(digits, 0, point).append(1, '.').append(digits, point);
    } else {
        text.append("0.").append(static_cast<std::size_t>(-whole), '0').append(digits);
    }
    return text;
}

// The value scaled into 3124999.98 .. 999999999.5, with the power of ten taken out.
bool scaleToNineDigits(Real& value, int& power) {
    const int binary = value.exponent - 128;
    power = floorDivide(binary * 77, 256) - 9;
    if (!scaleByTen(value, -power)) return false;
    const Real low = fromBytes({0xF0, 0x1F, 0xBC, 0x3E, 0x96});
    const Real high = fromBytes({0xFE, 0x27, 0x6B, 0x6E, 0x9E});
    const Real ten = powerOfTen(1);
    // Each loop runs a few times at most; the bound only guards against a zero.
    for (int step = 0; step < 40 && value.exponent != 0 && below(value, low); ++step) {
        if (!multiply(value, ten)) return false;
        --power;
    }
    for (int step = 0; step < 40 && value.exponent != 0 && !below(value, high); ++step) {
        if (!divide(value, ten)) return false;
        ++power;
    }
    return value.exponent >= 150 && value.exponent <= 159;
}

}  // namespace

DecimalNumber scanDecimal(std::string_view text, std::size_t start) {
    DecimalNumber number;
    std::size_t at = start;
    while (at < text.size()) {
        const char c = text[at];
        if (isDigit(c)) {
            if (number.point) ++number.afterPoint;
            if (c != '0' || number.significant > 0) {
                ++number.significant;
                if (number.significant <= 12) {
                    number.kept = number.kept * 10 + static_cast<std::uint64_t>(c - '0');
                }
            }
            ++at;
        } else if (c == '.' && !number.point) {
            number.point = true;
            ++at;
        } else if (const std::size_t next = skipBlanks(text, at);
                   isBlank(c) && next < text.size() &&
                   (isDigit(text[next]) || (text[next] == '.' && !number.point))) {
            at = next;
        } else {
            break;
        }
    }
    number.end = at;
    if (const std::size_t letter = skipBlanks(text, at);
        letter < text.size() && (text[letter] == 'E' || text[letter] == 'e')) {
        std::size_t digit = skipBlanks(text, letter + 1);
        const bool negative = digit < text.size() && text[digit] == '-';
        if (digit < text.size() && (text[digit] == '+' || text[digit] == '-')) {
            digit = skipBlanks(text, digit + 1);
        }
        if (digit < text.size() && isDigit(text[digit])) {
            int value = 0;
            // No blank among the exponent's digits: `1e5 7` is 1e5, then 7.
            for (; digit < text.size() && isDigit(text[digit]); ++digit) {
                value = std::min(value * 10 + (text[digit] - '0'), 100000);
            }
            if (value >= 100) value = 127;
            number.exponent = true;
            number.exponentValue = negative ? -value : value;
            number.end = digit;
        }
    }
    return number;
}

bool isSmallInteger(const DecimalNumber& number) {
    return !number.point && !number.exponent && number.significant <= 12 && number.kept <= 32767;
}

bool decimalToReal(const DecimalNumber& number, CpcReal& real) {
    if (number.kept == 0) {
        real = {0x00, 0x00, 0x00, 0x28, 0x00};
        return true;
    }
    const int power = std::clamp(
        number.exponentValue + std::max(number.significant - 12, 0) - number.afterPoint, -127, 127);
    Real value = fromInteger(number.kept);
    if (!scaleByTen(value, power)) return false;
    real = toBytes(value);
    return true;
}

std::string realToText(const CpcReal& real) {
    if (real[4] == 0) return "0";
    const std::string sign = (real[3] & 0x80) != 0 ? "-" : "";
    Real value = fromBytes(real);
    int power = 0;
    if (!scaleToNineDigits(value, power)) return sign + "0";
    const int shift = 160 - value.exponent;
    const std::uint32_t whole = (value.mantissa >> shift) + ((value.mantissa >> (shift - 1)) & 1u);
    std::string digits = std::to_string(whole);
    if (power == 0) return sign + digits;
    if (power > 0) return sign + exponentForm(digits, power);
    const auto count = static_cast<int>(digits.size());
    int zeros = 0;
    while (zeros < -power && digits[digits.size() - 1 - static_cast<std::size_t>(zeros)] == '0') {
        ++zeros;
    }
    const int original = power;
    digits.resize(digits.size() - static_cast<std::size_t>(zeros));
    power += zeros;
    if (power == 0) return sign + digits;
    if (count + original + zeros < 0) return sign + exponentForm(digits, power);
    return sign + fixedForm(digits, power);
}
