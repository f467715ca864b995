// Telling a real AMSDOS header from 128 bytes whose checksum happens to hold, and
// reading the 24-bit real length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpc_bytes.hpp"
#include "header/amsdos_header.hpp"

namespace {

AmsdosHeader gameHeader() {
    AmsdosHeader header{};
    buildHeader(header, 0, 2, 0x4000, 0x4000, "GAME.BIN", 1000);
    return header;
}

// `header` changed at `offset` to `value`, its checksum made to hold again.
AmsdosHeader changed(AmsdosHeader header, std::size_t offset, std::uint8_t value) {
    header[offset] = value;
    storeChecksum(header);
    return header;
}

}  // namespace

TEST(AmsdosHeaderDetection, HeadersThatGorbelWritesLookReal) {
    struct Case {
        const char* what;
        std::int32_t user, type, length;
        const char* name;
    };
    const Case cases[] = {
        {"the usual", 0, 2, 1000, "GAME.BIN"},
        {"every field at its top", 0xFF, 0xFF, 65536, "ABCDEFGH.XYZ"},
        {"an empty file", 0, 0, 0, "E.BAS"},
        {"a name of one character", 0, 2, 10, "A"},
        {"a name in lower case with an accent", 0, 2, 10, "caf\xc3\xa9.bin"},
    };
    for (const Case& real : cases) {
        AmsdosHeader header{};
        buildHeader(header, real.user, real.type, 0xFFFF, 0xFFFF, real.name, real.length);
        EXPECT_TRUE(looksLikeAmsdosHeader(header)) << real.what;
    }
    // Space-padded names, as AMSDOS itself writes them.
    AmsdosHeader padded = gameHeader();
    for (std::size_t offset = 5; offset <= 8; ++offset) padded = changed(padded, offset, ' ');
    EXPECT_TRUE(looksLikeAmsdosHeader(padded));
}

TEST(AmsdosHeaderDetection, BytesThatOnlySumRightAreNoHeader) {
    AmsdosHeader broken = gameHeader();
    broken[67] ^= 1;
    AmsdosHeader blankName = gameHeader();
    for (std::size_t offset = 1; offset <= 11; ++offset)
        blankName = changed(blankName, offset, ' ');
    const std::vector<std::pair<const char*, AmsdosHeader>> cases = {
        {"128 zero bytes: a checksum of 0", AmsdosHeader{}},
        {"a checksum that does not hold", broken},
        {"byte 12 set", changed(gameHeader(), 12, 1)},
        {"byte 15 set", changed(gameHeader(), 15, 0x80)},
        {"a control character in the name", changed(gameHeader(), 3, 0x0A)},
        {"an escape in the extension", changed(gameHeader(), 11, 0x1B)},
        {"a DEL in the name", changed(gameHeader(), 1, 0x7F)},
        {"a name of spaces only", blankName},
    };
    for (const auto& [what, header] : cases) {
        EXPECT_FALSE(looksLikeAmsdosHeader(header)) << what;
    }
    // Bytes past the ones checked leave the verdict as it was.
    EXPECT_TRUE(looksLikeAmsdosHeader(changed(gameHeader(), 16, 0xFF)));
    EXPECT_TRUE(looksLikeAmsdosHeader(changed(gameHeader(), 100, 0xFF)));
}

TEST(AmsdosHeaderDetection, RealLengthHasTwentyFourBits) {
    AmsdosHeader header{};
    buildHeader(header, 0, 2, 0, 0, "GAME.BIN", 65536);
    EXPECT_EQ(headerRealLength(header), 65536u);
    buildHeader(header, 0, 2, 0, 0, "GAME.BIN", 1000);
    EXPECT_EQ(headerRealLength(header), 1000u);
    header[64] = 0x56;
    header[65] = 0x34;
    header[66] = 0x12;
    EXPECT_EQ(headerRealLength(header), 0x123456u);
}
