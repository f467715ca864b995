// The values of scripted use's options: hexadecimal with the CPC's prefixes, and
// nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/option_tables.hpp"

namespace {

// One row: the text to parse, the largest value its field takes (0xFF for a byte, 0xFFFF for a
// word), the result expected and, for a valid text, the number.
struct ValueCase {
    std::string text;
    std::uint32_t maximum;
    ValueResult result;
    std::uint32_t value;  // when Valid
};

}  // namespace

// The rows cover the prefixes, the range and malformed text. For example "&1FF" with a maximum of
// 0xFF loses its prefix and gives 511, above 255, so it is TooWide and not NotANumber. "100004000"
// is there because its low 32 bits alone are 0x4000, which would fit.
TEST(ScriptOptions, ValuesAreHexadecimalWithinTheirField) {
    const std::vector<ValueCase> cases = {
        {"4000", 0xFFFF, ValueResult::Valid, 0x4000},
        {"fa0", 0xFFFF, ValueResult::Valid, 0xFA0},
        {"0FA0", 0xFFFF, ValueResult::Valid, 0xFA0},
        {"&4000", 0xFFFF, ValueResult::Valid, 0x4000},
        {"#bb5a", 0xFFFF, ValueResult::Valid, 0xBB5A},
        {"0x4000", 0xFFFF, ValueResult::Valid, 0x4000},
        {"0X4000", 0xFFFF, ValueResult::Valid, 0x4000},
        {"&H4000", 0xFFFF, ValueResult::Valid, 0x4000},  // BASIC's notation
        {"&hff", 0xFF, ValueResult::Valid, 0xFF},
        {"0", 0xFF, ValueResult::Valid, 0},
        {"0x0", 0xFF, ValueResult::Valid, 0},
        {"FFFF", 0xFFFF, ValueResult::Valid, 0xFFFF},
        {"ff", 0xFF, ValueResult::Valid, 0xFF},
        // Leading zeros do not make a value wider, however many there are.
        {"00000000000000ff", 0xFF, ValueResult::Valid, 0xFF},
        {"10000", 0xFFFF, ValueResult::TooWide, 0},
        {"100", 0xFF, ValueResult::TooWide, 0},
        {"&1FF", 0xFF, ValueResult::TooWide, 0},
        // Nine digits or more must not wrap around to a value that fits.
        {"100004000", 0xFFFF, ValueResult::TooWide, 0},
        {"FFFFFFFF", 0xFFFF, ValueResult::TooWide, 0},
        {"", 0xFFFF, ValueResult::NotANumber, 0},
        {"&", 0xFFFF, ValueResult::NotANumber, 0},
        {"#", 0xFFFF, ValueResult::NotANumber, 0},
        {"0x", 0xFFFF, ValueResult::NotANumber, 0},
        {"&H", 0xFFFF, ValueResult::NotANumber, 0},
        {"&H&4000", 0xFFFF, ValueResult::NotANumber, 0},
        {"&&4000", 0xFFFF, ValueResult::NotANumber, 0},
        {"0x&4000", 0xFFFF, ValueResult::NotANumber, 0},
        {"4000h", 0xFFFF, ValueResult::NotANumber, 0},
        {"12g4", 0xFFFF, ValueResult::NotANumber, 0},
        {"-1", 0xFFFF, ValueResult::NotANumber, 0},
        {"+1", 0xFFFF, ValueResult::NotANumber, 0},
        {" 4000", 0xFFFF, ValueResult::NotANumber, 0},
        {"40 00", 0xFFFF, ValueResult::NotANumber, 0},
        {"\xc3\xa9", 0xFFFF, ValueResult::NotANumber, 0},
        {std::string("40\0", 3), 0xFFFF, ValueResult::NotANumber, 0},
    };
    for (const ValueCase& value : cases) {
        // A start value that no row expects, so that a parse that fails but still writes to its
        // output is caught.
        std::uint32_t parsed = 12345;
        EXPECT_EQ(parseOptionValue(value.text, value.maximum, parsed), value.result) << value.text;
        // On failure the output must keep its 12345; the 0 in the failing rows is a filler that is
        // not compared. The text is printed to tell which row failed.
        EXPECT_EQ(parsed, value.result == ValueResult::Valid ? value.value : 12345u) << value.text;
    }
}
