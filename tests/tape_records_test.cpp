// The records of a CPC tape: the CRC, the block header, the segments, and the rule
// for names; checked against the tests' own encoder written from the format's facts.
#include "tape/tape_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape_fixtures.hpp"

TEST(TapeRecords, TheCrcIsCcittFromFfffInverted) {
    // CRC-16 CCITT from 0xFFFF of "123456789" is 0x29B1, stored inverted.
    const std::string check = "123456789";
    const TapeBytes bytes(check.begin(), check.end());
    EXPECT_EQ(tapeCrc(bytes), 0xD64E);
    EXPECT_EQ(referenceCrc(bytes), 0xD64E);
    for (std::uint8_t seed = 0; seed < 20; ++seed) {
        const TapeBytes segment = tapePattern(256, seed);
        EXPECT_EQ(tapeCrc(segment), referenceCrc(segment)) << "seed " << int{seed};
    }
}

TEST(TapeRecords, TheBlockHeaderOfTheSample) {
    TapeBlockHeader header;
    header.name = tapeNameField("HELLO");
    header.blockNumber = 1;
    header.last = true;
    header.fileType = 2;
    header.dataLength = 25;
    header.loadAddress = 0x4000;
    header.first = true;
    header.logicalLength = 25;
    header.execAddress = 0x4000;
    // clang-format off
    const TapeBytes expected = {
        // 0-15: "HELLO", padded with 0x00
        'H', 'E', 'L', 'L', 'O', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // 16: block 1, 17: last, 18: binary, 19-20: 25 bytes, 21-22: at 0x4000,
        // 23: first, 24-25: logical length 25, 26-27: exec 0x4000, 28-31: 0
        0x01, 0xFF, 0x02, 0x19, 0x00, 0x00, 0x40, 0xFF, 0x19, 0x00, 0x00, 0x40, 0, 0, 0, 0,
        // 32-63: 0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    // clang-format on
    const auto bytes = encodeBlockHeader(header);
    EXPECT_EQ(TapeBytes(bytes.begin(), bytes.end()), expected);

    const TapeBlockHeader back = decodeBlockHeader(bytes);
    EXPECT_EQ(tapeNameText(back.name), "HELLO");
    EXPECT_EQ(back.blockNumber, 1);
    EXPECT_TRUE(back.last && back.first);
    EXPECT_EQ(back.fileType, 2);
    EXPECT_EQ(back.dataLength, 25);
    EXPECT_EQ(back.loadAddress, 0x4000);
    EXPECT_EQ(back.logicalLength, 25);
    EXPECT_EQ(back.execAddress, 0x4000);
}

TEST(TapeRecords, ARecordIsItsSyncByteSegmentsWithTheirCrcAndTheTrailer) {
    for (const std::size_t size : {0u, 1u, 64u, 255u, 256u, 257u, 2047u, 2048u}) {
        SCOPED_TRACE("content of " + std::to_string(size) + " bytes");
        const TapeBytes content = tapePattern(size, static_cast<std::uint8_t>(size));
        const TapeBytes record = recordBytes(TAPE_DATA_SYNC, content);
        EXPECT_EQ(record, referenceRecord(0x16, content));
        const std::size_t segments = size == 0 ? 1 : (size + 255) / 256;
        EXPECT_EQ(record.size(), 1 + segments * 258 + 4);
    }
}

TEST(TapeRecords, NamesOnTapeAreOneToSixteenPrintableCharacters) {
    struct Case {
        std::string name;
        TapeNameFaultKind fault;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"HELLO", TapeNameFaultKind::None, 0},
        {"lower case kept", TapeNameFaultKind::None, 0},
        {"SIXTEEN-LETTERS!", TapeNameFaultKind::None, 0},
        {"SEVENTEEN-LETTERS", TapeNameFaultKind::TooLong, 17},
        {"", TapeNameFaultKind::Empty, 0},
        {std::string("NUL\0", 4), TapeNameFaultKind::Unprintable, 4},
        {"TAB\tNAME", TapeNameFaultKind::Unprintable, 8},
        {"CAF\xC3\x89", TapeNameFaultKind::Unprintable, 5},
    };
    for (const Case& test : cases) {
        TapeNameFault fault;
        EXPECT_EQ(checkTapeName(test.name, fault), test.fault == TapeNameFaultKind::None)
            << test.name;
        EXPECT_EQ(fault.kind, test.fault) << test.name;
        EXPECT_EQ(fault.length, test.length) << test.name;
    }
}

TEST(TapeRecords, NamesAreShownEscapedAndReadBackFromEitherForm) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"HELLO WORLD", "HELLO WORLD"},  // a space and printable ASCII are themselves
        {"A.B-C!~", "A.B-C!~"},
        {"#1", "\\x231"},  // a leading '#' would look like the listing's last line
        {"A#1", "A#1"},
        {"BEL\x07", "BEL\\x07"},
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"TAB\tCR\r", "TAB\\x09CR\\x0D"},
        {"DEL\x7F", "DEL\\x7F"},
        {"CAF\xC3\x89", "CAF\\xC3\\x89"},
        {"BACK\\SLASH", "BACK\\\\SLASH"},
        {"A\\x41", "A\\\\x41"},  // never shown as the name "AA"
    };
    for (const Case& test : cases) {
        EXPECT_EQ(shownTapeName(test.stored), test.shown) << test.stored;
        EXPECT_EQ(tapeNameOfShown(test.shown), test.stored) << test.shown;
    }
    // A name typed as stored reaches it too, and lower-case digits are digits.
    EXPECT_EQ(tapeNameOfShown("BACK\\SLASH"), "BACK\\SLASH");
    EXPECT_EQ(tapeNameOfShown("A\\x1b\\"), "A\x1b\\");
    EXPECT_EQ(tapeNameOfShown("\\x2"), "\\x2");
}
