#include "header/amsdos_header.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cpc_bytes.hpp"
#include "header/header_text.hpp"

using namespace std::string_view_literals;

namespace {

AmsdosHeader builtWorkedExample() {
    AmsdosHeader header{};
    buildHeader(header, 0, 2, 0x4000, 0x4000, "GAME.CPC", 1000);
    return header;
}

// Every non-zero byte outside the checksum, by offset, so that a test states exactly which
// bytes a build sets and that nothing else is written.
std::map<std::size_t, int> nonZeroBytesBesideChecksum(const AmsdosHeader& header) {
    std::map<std::size_t, int> bytes;
    for (std::size_t offset = 0; offset < HEADER_SIZE; ++offset) {
        if (offset != 67 && offset != 68 && header[offset] != 0) {
            bytes[offset] = header[offset];
        }
    }
    return bytes;
}

// The header that a name alone gives (all numbers 0): bytes 1-11 as `nameAndExtension`, the
// checksum over them, every other byte 0.
AmsdosHeader headerForNameField(std::string_view nameAndExtension) {
    AmsdosHeader expected{};
    int sum = 0;
    for (std::size_t i = 0; i < nameAndExtension.size(); ++i) {
        expected[1 + i] = static_cast<std::uint8_t>(nameAndExtension[i]);
        sum += expected[1 + i];
    }
    expected[67] = static_cast<std::uint8_t>(sum & 0xFF);
    expected[68] = static_cast<std::uint8_t>(sum >> 8);
    return expected;
}

}  // namespace

TEST(AmsdosHeader, BuildsTheWorkedExampleByteForByte) {
    AmsdosHeader header;
    header.fill(0xAA);  // the build must overwrite all 128 bytes, not just the fields

    EXPECT_EQ(buildHeader(header, 0, 2, 0x4000, 0x4000, "GAME.CPC", 1000), 1096);
    EXPECT_EQ(header, WORKED_EXAMPLE);
    EXPECT_EQ(headerChecksum(header), 1096);
    EXPECT_TRUE(verifyHeader(header));
}

TEST(AmsdosHeader, DecodesTheWorkedExample) {
    const AmsdosHeaderFields fields = decodeHeader(WORKED_EXAMPLE);
    EXPECT_EQ(fields.user, 0u);
    EXPECT_EQ(fields.fileType, 2u);
    EXPECT_EQ(fields.loadAddress, 0x4000u);
    EXPECT_EQ(fields.logicalLength, 1000u);
    EXPECT_EQ(fields.execAddress, 0x4000u);
    EXPECT_EQ(fields.checksum, 1096u);
}

TEST(AmsdosHeader, PlacesNameAndExtensionByPosition) {
    struct Case {
        std::string cpcName;
        std::string_view nameAndExtension;  // bytes 1-8 then 9-11
    };
    const std::vector<Case> cases = {
        {"GAME.CPC", "GAME\0\0\0\0CPC"sv},
        {"game.cpc", "game\0\0\0\0cpc"sv},      // case kept
        {"README", "RE\0\0\0\0\0\0DME"sv},      // no dot needed
        {"X.BAS", "X\0\0\0\0\0\0\0BAS"sv},      // shortest name that fills the name field
        {"GAME", "\0\0\0\0\0\0\0\0AME"sv},      // 4 characters: extension only
        {"ABC", "\0\0\0\0\0\0\0\0ABC"sv},       // fewer than 4: extension only, left-aligned
        {"AB", "\0\0\0\0\0\0\0\0AB\0"sv},       // 2 characters
        {"A", "\0\0\0\0\0\0\0\0A\0\0"sv},       // 1 character
        {"", "\0\0\0\0\0\0\0\0\0\0\0"sv},       // no name: nothing written
        {"OUT\\GAME.CPC", "OUT\\GAMECPC"sv},    // directory part kept
        {"ABCDEFGH.BIN", "ABCDEFGHBIN"sv},      // 8.3 name, 12 characters
        {"ABCDEFGHI.BIN", "ABCDEFGHBIN"sv},     // 13: I overwritten by the extension
        {"ABCDEFGHIJK.BIN", "ABCDEFGHBIN"sv},   // 15: I, J and K lost
        {"ABCDEFGHIJKL.BIN", "ABCDEFGHBIN"sv},  // 16: nothing beyond byte 11
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.TXT", "ABCDEFGHTXT"sv},
        {std::string(300, 'Z') + ".BAS", "ZZZZZZZZBAS"sv},
        {"\xE9T\xC9.BIN", "\xE9T\xC9\0\0\0\0\0BIN"sv},  // 8-bit bytes copied unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cpcName \"" + c.cpcName + "\"");
        AmsdosHeader header;
        header.fill(0xAA);
        buildHeader(header, 0, 0, 0, 0, c.cpcName, 0);
        EXPECT_EQ(header, headerForNameField(c.nameAndExtension));
        EXPECT_TRUE(verifyHeader(header));
    }
}

TEST(AmsdosHeader, StoresTheLengthInBothLengthFields) {
    struct Case {
        std::uint32_t length;
        int low, high, top;  // bits 0-7, 8-15, 16-23
    };
    const Case cases[] = {
        {0, 0x00, 0x00, 0x00},         // an empty DOS file still gets a whole header
        {1000, 0xE8, 0x03, 0x00},      // the worked example
        {65535, 0xFF, 0xFF, 0x00},     // the largest 16-bit length
        {65536, 0x00, 0x00, 0x01},     // the largest DOS file: only byte 66 shows it
        {0x123456, 0x56, 0x34, 0x12},  // 24 bits are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        AmsdosHeader header;
        const int sum = buildHeader(header, 0, 0, 0, 0, "", c.length);

        std::map<std::size_t, int> expected;
        for (const auto& [offset, value] : {std::pair<std::size_t, int>{24, c.low},
                                            {25, c.high},
                                            {64, c.low},
                                            {65, c.high},
                                            {66, c.top}}) {
            if (value != 0) {
                expected[offset] = value;
            }
        }
        EXPECT_EQ(nonZeroBytesBesideChecksum(header), expected);
        EXPECT_EQ(sum, 2 * (c.low + c.high) + c.top);
        EXPECT_TRUE(verifyHeader(header));
        EXPECT_EQ(decodeHeader(header).logicalLength,
                  static_cast<std::uint32_t>(c.low + 256 * c.high));
    }
}

// The widest value of each field lands in its bytes alone: nothing spills into the
// bytes beside it. (The menu keeps the low bits of wider answers: EntryTest.)
TEST(AmsdosHeader, EachFieldTakesItsWholeWidthAndNoMore) {
    AmsdosHeader header;
    EXPECT_EQ(buildHeader(header, 0xFF, 0xFE, 0xFFFF, 0x789A, "", 0x1000),
              0xFF + 0xFE + 2 * 0xFF + 0x9A + 0x78 + 2 * 0x10);
    const std::map<std::size_t, int> expected = {
        {0, 0xFF},               // user; bytes 1-15 stay 0 for an empty name
        {18, 0xFE},              // file type; bytes 19-20 stay 0
        {21, 0xFF}, {22, 0xFF},  // load; byte 23 stays 0
        {25, 0x10}, {65, 0x10},  // length 0x1000
        {26, 0x9A}, {27, 0x78},  // exec; byte 28 stays 0
    };
    EXPECT_EQ(nonZeroBytesBesideChecksum(header), expected);
    EXPECT_TRUE(verifyHeader(header));

    const AmsdosHeaderFields fields = decodeHeader(header);
    EXPECT_EQ(fields.user, 0xFFu);
    EXPECT_EQ(fields.fileType, 0xFEu);
    EXPECT_EQ(fileTypeLabel(fields.fileType), "????");
    EXPECT_EQ(fields.loadAddress, 0xFFFFu);
    EXPECT_EQ(fields.execAddress, 0x789Au);
    // Past 24 bits the length keeps its low 24.
    buildHeader(header, 0, 0, 0, 0, "", 0x1123456);
    EXPECT_EQ(headerRealLength(header), 0x123456u);
}

TEST(AmsdosHeader, ChecksumAddsBytes0To66Unsigned) {
    AmsdosHeader allHigh;
    allHigh.fill(0xFF);  // bytes 67-127 too: they must not count
    EXPECT_EQ(headerChecksum(allHigh), 17085);
    EXPECT_FALSE(verifyHeader(allHigh));  // stored 0xFFFF
    allHigh[67] = 0xBD;
    allHigh[68] = 0x42;
    EXPECT_TRUE(verifyHeader(allHigh));

    AmsdosHeader ramp;  // byte i holds i + 1, so a range off by one shows in the sum
    for (std::size_t offset = 0; offset < HEADER_SIZE; ++offset) {
        ramp[offset] = static_cast<std::uint8_t>(offset + 1);
    }
    EXPECT_EQ(headerChecksum(ramp), 67 * 68 / 2);
}

TEST(AmsdosHeader, AnyChangeInBytes0To68FailsVerification) {
    ASSERT_TRUE(verifyHeader(builtWorkedExample()));
    for (std::size_t offset = 0; offset < HEADER_SIZE; ++offset) {
        for (const int flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " xor " + std::to_string(flip));
            AmsdosHeader damaged = builtWorkedExample();
            damaged[offset] = static_cast<std::uint8_t>(damaged[offset] ^ flip);
            EXPECT_EQ(verifyHeader(damaged), offset > 68);
        }
    }
}

TEST(AmsdosHeader, DecodesHighBytesAsUnsigned) {
    AmsdosHeader allHigh;
    allHigh.fill(0xFF);
    const AmsdosHeaderFields fields = decodeHeader(allHigh);
    EXPECT_EQ(fields.user, 255u);
    EXPECT_EQ(fields.fileType, 255u);
    EXPECT_EQ(fields.loadAddress, 65535u);
    EXPECT_EQ(fields.logicalLength, 65535u);
    EXPECT_EQ(fields.execAddress, 65535u);
    EXPECT_EQ(fields.checksum, 65535u);

    AmsdosHeader mixed{};  // distinct low and high bytes show the byte order
    mixed[21] = 0x80;
    mixed[22] = 0x9A;
    mixed[24] = 0x01;
    mixed[25] = 0xC3;
    mixed[26] = 0xF0;
    mixed[27] = 0x0F;
    mixed[67] = 0x7F;
    mixed[68] = 0x81;
    const AmsdosHeaderFields mixedFields = decodeHeader(mixed);
    EXPECT_EQ(mixedFields.loadAddress, 0x9A80u);
    EXPECT_EQ(mixedFields.logicalLength, 0xC301u);
    EXPECT_EQ(mixedFields.execAddress, 0x0FF0u);
    EXPECT_EQ(mixedFields.checksum, 0x817Fu);
}

TEST(AmsdosHeader, LabelsEachFileType) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0, "Basic"},                             // the four known codes
        {1, "Basic Protégé/Protected Basic"},     // é as UTF-8
        {2, "Binaire/Binary"},                    // the worked example's type
        {3, "Binaire Protégé/Protected Binary"},  // the longest label
        {4, "????"},                              // the first unknown code
        {0x80, "????"},                           // bit 7 set
        {255, "????"},                            // the largest code a header byte holds
        {0x100, "????"},                          // wider than a header byte
    };
    for (const auto& [fileType, label] : cases) {
        EXPECT_EQ(fileTypeLabel(fileType), label) << "file type " << fileType;
    }
}
