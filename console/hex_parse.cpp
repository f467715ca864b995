/*
 * Turns bytes and text into printable hexadecimal escapes and reads hexadecimal back into numbers.
 * Digit tests and parsing both go through one table lookup, indexOfChar, after upper-casing, so
 * either case of letter is accepted. Nothing here keeps state. Since parseHex gives 0 for bad
 * input as well as for zero, the digits are checked before it wherever the difference matters.
 */
#include "console/hex_parse.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "console/text_format.hpp"

namespace {

constexpr std::int32_t HEX_BASE = 16;

}  // namespace

std::string hexByteText(std::uint8_t value) {
    return {HEX_DIGITS[value >> 4], HEX_DIGITS[value & 0x0F]};
}

bool isHexDigit(char character) { return indexOfChar(upperCaseAscii(character), HEX_DIGITS) >= 0; }

std::string escapedByte(std::uint8_t value) { return "\\x" + hexByteText(value); }

// Doubling the backslash keeps a literal \x41 in the text apart from an escaped byte, so
// readEscapedByte can undo both forms.
std::string escapedText(std::string_view text) {
    std::string shown;
    for (const char character : text) {
        // Unsigned first: where char is signed, byte 0xE9 would be negative and miss the range
        // test below.
        const auto byte = static_cast<std::uint8_t>(character);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            shown += escapedByte(byte);
        } else {
            shown.push_back(character);
        }
    }
    return shown;
}

// On success `at` moves past the escape, by 2 or 4; on failure `at` and `byte` stay untouched.
// `at` must not exceed the text's size, or substr throws.
bool readEscapedByte(std::string_view text, std::size_t& at, std::uint8_t& byte) {
    if (text.substr(at, 2) == "\\\\") {
        byte = '\\';
        at += 2;
        return true;
    }
    if (at + 4 > text.size() || text[at] != '\\' || text[at + 1] != 'x' ||
        !isHexDigit(text[at + 2]) || !isHexDigit(text[at + 3])) {
        return false;
    }
    std::string digits(text.substr(at + 2, 2));
    byte = static_cast<std::uint8_t>(parseHex(digits));
    at += 4;
    return true;
}

// Adds digit times weight modulo 2^32: "1F" gives 1 * 16 + 15 = 31, "FFFFFFFF" gives -1. Empty
// text gives 0.
std::int32_t parseHex(std::string_view text) {
    std::uint32_t total = 0;
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length; ++i) {
        // Only a-z: a locale-aware toupper could change the 8-bit bytes of a code page.
        const std::int32_t digit = indexOfChar(upperCaseAscii(text[i]), HEX_DIGITS);
        if (digit < 0) {
            return 0;
        }
        // A weight past 16^7 is 0 anyway, so clamping a huge exponent changes nothing.
        const std::size_t exponent =
            std::min<std::size_t>(length - 1 - i, std::numeric_limits<std::int32_t>::max());
        const auto weight =
            static_cast<std::uint32_t>(intPower(HEX_BASE, static_cast<std::int32_t>(exponent)));
        total += static_cast<std::uint32_t>(digit) * weight;
    }
    return static_cast<std::int32_t>(total);
}

// The result is a view into `word`, empty when no valid number remains: "&H1F" gives "1F", "0x"
// alone nothing.
std::string_view hexNumberDigits(std::string_view word) {
    // "&H" before "&": H is no digit, so no word reads both ways.
    for (const std::string_view prefix : {"&H", "&h", "&", "#", "0x", "0X"}) {
        if (word.starts_with(prefix)) {
            word.remove_prefix(prefix.size());
            break;
        }
    }
    if (word.empty() || !std::all_of(word.begin(), word.end(), isHexDigit)) return {};
    return word;
}

std::int32_t indexOfChar(char character, std::string_view text) {
    const auto wanted = static_cast<unsigned char>(character);
    // A NUL ends the search, so looking for NUL itself gives -1.
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        if (static_cast<unsigned char>(text[i]) == wanted) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t intPower(std::int32_t base, std::int32_t exponent) {
    if (exponent < 0) {
        return 0;
    }
    // Squaring gives the same product modulo 2^32 as repeated multiplication, without
    // a loop of up to 2^31 steps; unsigned arithmetic makes the wrap-around defined.
    std::uint32_t result = 1;
    auto factor = static_cast<std::uint32_t>(base);
    auto remaining = static_cast<std::uint32_t>(exponent);
    // One bit of the exponent per round: for 16^3, result goes 16, then 16 * 256 = 4096.
    while (remaining != 0) {
        if ((remaining & 1u) != 0) {
            result *= factor;
        }
        factor *= factor;
        remaining >>= 1;
    }
    return static_cast<std::int32_t>(result);
}
