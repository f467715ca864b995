#include "console/hex_parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr std::int32_t INT32_LOWEST = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t INT32_HIGHEST = std::numeric_limits<std::int32_t>::max();

}  // namespace

TEST(HexParse, ReadsHexadecimalTextsInEitherCase) {
    struct Case {
        std::string text;
        std::int32_t value;
        std::string upperCased;  // the same text, a-z upper-cased
    };
    const std::vector<Case> cases = {
        {"", 0, ""},
        {"0", 0, "0"},
        {"0FA0", 4000, "0FA0"},
        {"FA0", 4000, "FA0"},
        {"fa0", 4000, "FA0"},
        {"ff", 255, "FF"},
        {"0123456789abcdef", static_cast<std::int32_t>(0x89ABCDEFu), "0123456789ABCDEF"},
        {"FFFFFFF", 0x0FFFFFFF, "FFFFFFF"},  // 7 digits: exact
        {"7fffffff", INT32_HIGHEST, "7FFFFFFF"},
        {"80000000", INT32_LOWEST, "80000000"},
        {"FFFFFFFF", -1, "FFFFFFFF"},
        {"123456789", 0x23456789, "123456789"},  // only the last 8 digits count
        {"100000000", 0, "100000000"},
        {std::string(1000, 'f'), -1, std::string(1000, 'F')},
        // Any character that is not a digit makes the whole value 0, in either case.
        {"&4000", 0, "&4000"},
        {"0x10", 0, "0X10"},
        {"4000h", 0, "4000H"},
        {"12g4", 0, "12G4"},
        {"-1", 0, "-1"},
        {"+1", 0, "+1"},
        {" 12", 0, " 12"},
        {"12 ", 0, "12 "},
        {"1\0"s, 0, "1\0"s},
        {"G", 0, "G"},
        {"a`z{@[", 0, "A`Z{@["},  // the neighbours of a-z and A-Z stay as they are
        {"\xE9", 0, "\xE9"},      // 8-bit bytes unchanged
        {"caf\xE9", 0, "CAF\xE9"},
        {"\xC1\xE1", 0, "\xC1\xE1"},  // A and a with bit 7 set are not digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(parseHex(c.text), c.value);
        // Only a-z read as A-Z: the upper-cased text has the same value.
        EXPECT_EQ(parseHex(c.upperCased), c.value);
    }
}

TEST(HexParse, ParsingTwiceGivesTheSameValue) {
    for (const std::string original : {"fa0", "0x10", "deadBEEF", "123456789"}) {
        SCOPED_TRACE(original);
        const std::int32_t first = parseHex(original);
        EXPECT_EQ(parseHex(original), first);
    }
}

TEST(HexParse, IndexOfCharFindsTheFirstMatchBeforeAnyNul) {
    struct Case {
        char character;
        std::string_view text;
        std::int32_t index;
    };
    const Case cases[] = {
        {'B', "BANANA", 0},
        {'A', "BANANA", 1},  // occurs three times: the first counts
        {'N', "BANANA", 2},
        {'Z', "BANANA", -1},
        {'a', "BANANA", -1},  // case counts
        {'A', "", -1},
        {'\0', "", -1},
        {'\0', "ABC", -1},                        // the terminator is never found
        {'C', std::string_view("AB\0C", 4), -1},  // the search stops at a NUL
        {'\xE9', "caf\xE9", 3},                   // compared as 8-bit values
        {'\x80', "\x7F\x80", 1},
        {'0', "0123456789ABCDEF", 0},
        {'F', "0123456789ABCDEF", 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indexOfChar(c.character, c.text), c.index)
            << "character " << static_cast<int>(static_cast<unsigned char>(c.character)) << " in \""
            << c.text << "\"";
    }
}

TEST(HexParse, IntPowerWrapsModulo2To32) {
    struct Case {
        std::int32_t base;
        std::int32_t exponent;
        std::int32_t result;
    };
    const Case cases[] = {
        {16, 0, 1},
        {0, 0, 1},
        {-7, 0, 1},
        {16, 1, 16},
        {16, 2, 256},
        {16, 7, 0x10000000},
        {16, 8, 0},  // 2^32 wraps to 0
        {16, 9, 0},
        {2, 31, INT32_LOWEST},
        {2, 32, 0},
        {3, 21, 1870418611},  // 10460353203 - 2 * 2^32
        {65535, 2, -131071},  // 0xFFFE0001
        {-2, 3, -8},
        {-3, 4, 81},
        {0, 5, 0},
        {1, INT32_HIGHEST, 1},
        {-1, INT32_HIGHEST, -1},
        {INT32_LOWEST, 1, INT32_LOWEST},
        {INT32_LOWEST, 2, 0},
        {16, -1, 0},  // a negative exponent gives 0
        {1, -1, 0},
        {5, INT32_LOWEST, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intPower(c.base, c.exponent), c.result)
            << "intPower(" << c.base << ", " << c.exponent << ")";
    }
}
