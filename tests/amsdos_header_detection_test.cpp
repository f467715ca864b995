// The one rule by which a file starts with an AMSDOS header, the CPC's own (bytes
// 67-68 hold the sum of bytes 0-66), what is odd about a header it takes, and the
// 24-bit real length.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "cpc_bytes.hpp"
#include "header/amsdos_header.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the tests a header whose bytes are known: GAME in bytes 1-4, zeros in 5-8, BIN in 9-11.
// Bytes 0-66 add up to 1099 (0x44B), so byte 67 holds 0x4B and byte 68 holds 0x04.
AmsdosHeader gameHeader() {
    AmsdosHeader header{};
    buildHeader(header, 0, 2, 0x4000, 0x4000, "GAME.BIN", 1000);
    return header;
}

// `header` changed at `offset` to `value`, its checksum made to hold again.
AmsdosHeader changed(AmsdosHeader header, std::size_t offset, std::uint8_t value) {
    // The offset must not be 67 or 68, since storeChecksum would write over the value. The header
    // came in by value, so the caller's copy stays as it was.
    header[offset] = value;
    storeChecksum(header);
    return header;
}

// Stands for a file that is a header and nothing more, 128 bytes with no data behind it.
Bytes bytesOf(const AmsdosHeader& header) { return Bytes(header.begin(), header.end()); }

}  // namespace

TEST(AmsdosHeaderRule, TheChecksumAloneDecides) {
    AmsdosHeader broken = gameHeader();
    // Flipped directly, not through changed(), which would repair the sum: the header now claims
    // 1098 where its bytes add up to 1099.
    broken[67] ^= 1;
    const std::vector<std::pair<const char*, AmsdosHeader>> headers = {
        {"gorbel's own", gameHeader()},
        {"byte 12 set", changed(gameHeader(), 12, 1)},
        {"byte 15 set", changed(gameHeader(), 15, 0x80)},
        {"a control character in the name", changed(gameHeader(), 3, 0x0A)},
        {"a name of spaces only",
         [] {
             AmsdosHeader blank = gameHeader();
             for (std::size_t offset = 1; offset <= 11; ++offset) blank[offset] = ' ';
             storeChecksum(blank);
             return blank;
         }()},
        {"128 zero bytes", AmsdosHeader{}},
    };
    for (const auto& [what, header] : headers) {
        // The checksum of 128 zero bytes holds too, as a sum of 0 matches a stored 0, so a header
        // is found there as well.
        const std::optional<AmsdosHeader> found = leadingHeader(bytesOf(header));
        ASSERT_TRUE(found) << what;
        EXPECT_EQ(*found, header) << what;
    }
    EXPECT_FALSE(leadingHeader(bytesOf(broken)));
    // Bytes past 68 leave the verdict as it was.
    EXPECT_TRUE(leadingHeader(bytesOf(changed(gameHeader(), 100, 0xFF))));
}

TEST(AmsdosHeaderRule, SixtyNineBytesAreEnough) {
    const Bytes whole = bytesOf(gameHeader());
    // The sum would hold here, 0 against 0, but byte 68 is not in the file, so length alone
    // refuses it.
    EXPECT_FALSE(leadingHeader(Bytes(68, 0)));
    EXPECT_FALSE(leadingHeader(Bytes(whole.begin(), whole.begin() + 68)));
    // Bytes 0 to 68 are now all present, the last being the checksum's high byte.
    const std::optional<AmsdosHeader> cut = leadingHeader(Bytes(whole.begin(), whole.begin() + 69));
    ASSERT_TRUE(cut);
    // The bytes the file does not hold are read as zero.
    AmsdosHeader expected = gameHeader();
    std::fill(expected.begin() + 69, expected.end(), 0);
    EXPECT_EQ(*cut, expected);
    // A header cut short leaves no data: the data starts at offset 128, not where the file's 69
    // bytes end.
    EXPECT_TRUE(bytesPastHeader(Bytes(whole.begin(), whole.begin() + 69)).empty());
    Bytes longer = whole;
    longer.push_back(7);
    ASSERT_EQ(bytesPastHeader(longer).size(), 1u);
    EXPECT_EQ(bytesPastHeader(longer).front(), 7);
}

TEST(AmsdosHeaderRule, OnlyZerosMakeABlankHeader) {
    EXPECT_TRUE(isBlankHeader(AmsdosHeader{}));
    // Byte 69 lies outside the sum and does not count, while a 1 at either end of the summed
    // range, byte 0 or byte 66, does.
    EXPECT_TRUE(isBlankHeader(changed(AmsdosHeader{}, 69, 0xFF)));
    EXPECT_FALSE(isBlankHeader(changed(AmsdosHeader{}, 0, 1)));
    EXPECT_FALSE(isBlankHeader(changed(AmsdosHeader{}, 66, 1)));
    EXPECT_FALSE(isBlankHeader(gameHeader()));
}

TEST(AmsdosHeaderRule, WhatIsOddAboutAHeader) {
    AmsdosHeader path{};
    const std::string name = "build/TEST.BIN";
    // Fourteen characters from byte 1 on run past the extension's last byte, 11, and put BIN in
    // bytes 12-14.
    std::copy(name.begin(), name.end(), path.begin() + 1);
    storeChecksum(path);
    AmsdosHeader unsplit{};
    const std::string flat = "TEST.BIN";
    // The dot lands in byte 5, inside the name field, and bytes 9-11 stay zero.
    std::copy(flat.begin(), flat.end(), unsplit.begin() + 1);
    storeChecksum(unsplit);
    const std::string notEightThree =
        "attention, nom qui n'est pas un nom 8.3 (octets 1 à 15)/warning: name that is not an 8.3 "
        "name "
        "(bytes 1 to 15)";
    const std::string control =
        "attention, caractère de contrôle dans le nom/warning: control character in the name";
    // Zeros that fill out a name are not control characters: gameHeader() has them in bytes 5-8
    // and is not odd. The control range is 0x01 to 0x1F, plus 0x7F.
    const std::vector<std::tuple<const char*, AmsdosHeader, std::string>> cases = {
        {"gorbel's own", gameHeader(), ""},
        {"space-padded, as AMSDOS writes it",
         [] {
             AmsdosHeader padded = gameHeader();
             for (std::size_t offset = 5; offset <= 8; ++offset) padded[offset] = ' ';
             storeChecksum(padded);
             return padded;
         }(),
         ""},
        {"a name of one character",
         [] {
             AmsdosHeader one{};
             // A name this short goes to the extension field, so A is in byte 9 and bytes 1-8 are
             // zero, which is still not odd.
             buildHeader(one, 0, 2, 0, 0, "A", 10);
             return one;
         }(),
         ""},
        {"a whole path from byte 1 on", path, notEightThree},
        {"an 8.3 name unsplit", unsplit, notEightThree},
        {"byte 15 alone", changed(gameHeader(), 15, 1), notEightThree},
        {"an escape in the extension", changed(gameHeader(), 11, 0x1B), control},
        {"a DEL in the name", changed(gameHeader(), 1, 0x7F), control},
        // The ends of the control range, and the bytes just past it.
        {"0x01 in the name", changed(gameHeader(), 2, 0x01), control},
        {"0x1F in the name", changed(gameHeader(), 8, 0x1F), control},
        {"a space, the first byte past the controls", changed(gameHeader(), 8, ' '), ""},
        {"0x7E, the last byte before DEL", changed(gameHeader(), 2, 0x7E), ""},
    };
    for (const auto& [what, header, oddity] : cases) {
        EXPECT_EQ(headerOddityText(headerOddity(header)), oddity) << what;
    }
}

TEST(AmsdosHeaderRule, RealLengthHasTwentyFourBits) {
    AmsdosHeader header{};
    // 65536 is 0x10000, so bytes 64 and 65 are zero and only byte 66 carries the length.
    buildHeader(header, 0, 2, 0, 0, "GAME.BIN", 65536);
    EXPECT_EQ(headerRealLength(header), 65536u);
    // The same header is built again: a 1 left in byte 66 would make the length 66536.
    buildHeader(header, 0, 2, 0, 0, "GAME.BIN", 1000);
    EXPECT_EQ(headerRealLength(header), 1000u);
    // Low byte first. The checksum is left stale, as reading the length does not depend on it, and
    // bytes 24-25 still say 1000, so the result can only come from bytes 64-66.
    header[64] = 0x56;
    header[65] = 0x34;
    header[66] = 0x12;
    EXPECT_EQ(headerRealLength(header), 0x123456u);
}
