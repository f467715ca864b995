// parseHex on any bytes, against a plain reading of the rule; intPower against
// repeated multiplication.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/hex_parse.hpp"
#include "fuzz_check.hpp"

namespace {

int digitValue(char character) {
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return -1;
}

// Horner's rule modulo 2^32: digits beyond the eighth from the right drop out.
std::int32_t expectedValue(const std::string& upper) {
    // Unsigned arithmetic wraps by definition, where a signed value would overflow on long input.
    std::uint32_t value = 0;
    for (const char character : upper) {
        const int digit = digitValue(character);
        // One bad character makes the whole value 0, even after good digits: 1G gives 0, not 1. An
        // empty string also ends as 0.
        if (digit < 0) return 0;
        value = value * 16u + static_cast<std::uint32_t>(digit);
    }
    // Eight digits reach the sign bit: FFFFFFFF gives -1.
    return static_cast<std::int32_t>(value);
}

void checkIntPower(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return;
    std::int32_t base = 0;
    // Copied byte by byte, because the input need not be aligned for a 32-bit read.
    std::memcpy(&base, data, sizeof base);
    // A signed byte keeps the exponent within -128 to 127, so the loop below runs at most 127
    // times.
    const std::int32_t exponent = static_cast<std::int8_t>(data[4]);
    // Exponent 0 leaves 1, even for base 0.
    std::uint32_t product = exponent < 0 ? 0u : 1u;
    for (std::int32_t factor = 0; factor < exponent; ++factor) {
        product *= static_cast<std::uint32_t>(base);
    }
    requireProperty(intPower(base, exponent) == static_cast<std::int32_t>(product),
                    "intPower is the product modulo 2^32, 0 for a negative exponent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    std::string upper = original;
    for (char& character : upper) {
        // Only a-z is folded, by hand, so no locale has a say.
        if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 32);
    }

    const std::int32_t value = parseHex(original);
    requireProperty(value == expectedValue(upper), "the value of the hexadecimal digits, or 0");
    requireProperty(parseHex(upper) == value, "a-z read as A-Z, and nothing else changes");

    checkIntPower(data, size);
    return 0;
}
