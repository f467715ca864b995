// Reals as the CPC makes them of text and writes them back: the bytes the facts
// give, the listing of each, and for values that cannot be held exactly, a real
// within one unit of the last place whose listing gives the text back.
#include "basic/basic_real.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "basic_fixtures.hpp"

namespace {

// The real the CPC makes of `text`, as hexadecimal, or "overflow".
std::string realOf(std::string_view text) {
    const DecimalNumber number = scanDecimal(text, 0);
    EXPECT_EQ(number.end, text.size()) << text;
    CpcReal real{};
    if (!decimalToReal(number, real)) return "overflow";
    return hexText(BasicBytes(real.begin(), real.end()));
}

std::string listed(std::string_view hex) {
    const BasicBytes bytes = hexBytes(hex);
    return realToText({bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]});
}

long double valueOf(const CpcReal& real) {
    if (real[4] == 0) return 0;
    const std::uint32_t mantissa = real[0] | (std::uint32_t{real[1]} << 8) |
                                   (std::uint32_t{real[2]} << 16) |
                                   (std::uint32_t{real[3] | 0x80u} << 24);
    const long double value = std::ldexp(static_cast<long double>(mantissa), real[4] - 128 - 32);
    return (real[3] & 0x80) != 0 ? -value : value;
}

}  // namespace

TEST(BasicReal, TheBytesOfTheFacts) {
    struct Row {
        std::string_view text;
        std::string_view bytes;
    };
    const std::vector<Row> rows = {
        {"0.5", "00 00 00 00 80"},
        {"1.5", "00 00 00 40 81"},
        {"1.0", "00 00 00 00 81"},
        {"43.375", "00 00 80 2D 86"},
        {"1E3", "00 00 00 7A 8A"},
        {"1e3", "00 00 00 7A 8A"},
        {"1 2.5", "00 00 00 48 84"},
        {"32768", "00 00 00 00 90"},
        // The CPC's multiplication, not exact rounding (which gives 3C 9E C9 7F FF).
        {"1.7E38", "3E 9E C9 7F FF"},
        // Below the smallest real: the exponent byte alone becomes 0.
        {"1E-39", "25 06 12 46 00"},
        {"1E-40", "25 06 12 46 00"},
        {"1E-50", "25 06 12 46 00"},
        // Zero, however it is written.
        {"0.0", "00 00 00 28 00"},
        {".0", "00 00 00 28 00"},
        {"0E5", "00 00 00 28 00"},
        // Too large for a real.
        {"1E39", "overflow"},
        {"1.71E38", "overflow"},
        {"0.1E40", "overflow"},
    };
    for (const Row& row : rows) {
        const std::string expected =
            row.bytes == "overflow" ? "overflow" : hexText(hexBytes(row.bytes));
        EXPECT_EQ(realOf(row.text), expected) << row.text;
    }
}

TEST(BasicReal, ListedAsPrintShowsThem) {
    struct Row {
        std::string_view bytes;
        std::string_view text;
    };
    const std::vector<Row> rows = {
        {"00 00 00 00 00", "0"},    {"25 06 12 46 00", "0"},      {"00 00 00 00 80", "0.5"},
        {"00 00 00 C0 81", "-1.5"}, {"00 00 80 2D 86", "43.375"}, {"A2 DA 0F 49 82", "3.14159265"},
        {"00 00 00 7A 8A", "1000"},
    };
    for (const Row& row : rows) EXPECT_EQ(listed(row.bytes), row.text) << row.bytes;
}

TEST(BasicReal, FixedAndExponentForms) {
    struct Row {
        std::string_view text;
        std::string_view listed;
    };
    const std::vector<Row> rows = {
        {"1E3", "1000"},
        {"1E10", "1E+10"},
        {"1E9", "1E+09"},
        {"999999999", "999999999"},
        {"2147483648", "2.14748365E+09"},
        {"1.234E-7", "1.234E-07"},
        {"0.000025", "0.000025"},
        {"1E-9", "0.000000001"},
        {"1E-10", "1E-10"},
        {"9.999999999", "10"},
        {"123.456", "123.456"},
        {"0.1", "0.1"},
        {"1E-3", "0.001"},
        {"1E38", "1E+38"},
        {"1.7E38", "1.7E+38"},
        {"3.14159265", "3.14159265"},
        {"65535", "65535"},
    };
    for (const Row& row : rows) {
        const BasicBytes bytes = hexBytes(realOf(row.text));
        ASSERT_EQ(bytes.size(), 5u) << row.text;
        EXPECT_EQ(realToText({bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]}), row.listed)
            << row.text;
    }
}

TEST(BasicReal, ValuesThatCannotBeHeldExactlyAreWithinOneUnit) {
    for (const std::string_view text :
         {"0.1", "1E-3", "3.14159265", "1E38", "0.3", "2.5E-20", "123456.789", "1E-30"}) {
        const BasicBytes bytes = hexBytes(realOf(text));
        ASSERT_EQ(bytes.size(), 5u) << text;
        const CpcReal real{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
        const long double exact = std::strtold(std::string(text).c_str(), nullptr);
        const long double unit = std::ldexp(1.0L, real[4] - 128 - 32);
        EXPECT_LE(std::fabs(valueOf(real) - exact), unit) << text;
        EXPECT_NE(valueOf(real), exact) << text << " is held exactly after all";
    }
}

TEST(BasicReal, TheTextOfANumber) {
    // Twelve significant digits are kept, the others cut and counted.
    const DecimalNumber long_number = scanDecimal("1234567890123.5", 0);
    EXPECT_EQ(long_number.kept, 123456789012u);
    EXPECT_EQ(long_number.significant, 14);
    EXPECT_EQ(long_number.afterPoint, 1);
    // Zeros right after the point count as digits after it, not as significant ones.
    const DecimalNumber small = scanDecimal("0.0025", 0);
    EXPECT_EQ(small.kept, 25u);
    EXPECT_EQ(small.significant, 2);
    EXPECT_EQ(small.afterPoint, 4);
    // An exponent of 100 or more is 127; spaces may come around its sign.
    const DecimalNumber huge = scanDecimal("1E 100", 0);
    EXPECT_TRUE(huge.exponent);
    EXPECT_EQ(huge.exponentValue, 127);
    const DecimalNumber negative = scanDecimal("1E - 5", 0);
    EXPECT_EQ(negative.exponentValue, -5);
    EXPECT_EQ(negative.end, 6u);
    // Blanks end the number unless a digit follows them.
    EXPECT_EQ(scanDecimal("12 :", 0).end, 2u);
    EXPECT_EQ(scanDecimal("1.5.5", 0).end, 3u);
}
