// The .cdt container read: the blocks other tools write become the pulses they
// stand for, the blocks without signal are passed over, and tapes made by the tests'
// own small encoder, not by the module's writer, are read back to their files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "console/text_format.hpp"
#include "tape/cdt_container.hpp"
#include "tape/cpc_tape.hpp"
#include "tape_fixtures.hpp"

namespace {

// The check comes first and its reason is printed, so a tape that the builder got wrong shows up
// here and not as a puzzling list of pulses. EXPECT and not ASSERT, because gtest's ASSERT macros
// return without a value and cannot stand in a function that returns one; after a failed check the
// pulses are therefore still asked for.
std::vector<TapePulse> pulsesOf(const TapeBytes& tape) {
    CdtFault fault;
    EXPECT_TRUE(checkCdt(tape, fault)) << cdtFaultReason(fault);
    return cdtPulses(tape);
}

// The pulses one by one: a silence as a negative length.
std::vector<long> flat(const std::vector<TapePulse>& pulses) {
    // Runs are opened up, so a run of 3 pulses of 1000 gives three entries. Where one run ends and
    // the next begins is lost on purpose: lists compare equal however the pulses were grouped, and
    // a test that cares for the grouping must look at the runs themselves.
    std::vector<long> lengths;
    for (const TapePulse& run : pulses) {
        // The length becomes a long before the minus sign is applied, so that a silence comes out
        // negative whatever type the field has.
        lengths.insert(lengths.end(), run.count,
                       run.silence ? -long{run.length} : long{run.length});
    }
    return lengths;
}

// The two records of one block of a file, bit for bit as the format page says, in
// the blocks a tool without block 0x11 writes: a pure tone for the leader, a pulse
// sequence for the sync bit, pure data for the rest.
void addPureBlock(CdtBuilder& tape, std::uint16_t zero, std::uint16_t one, const TapeBytes& header,
                  const TapeBytes& data) {
    // The first byte of a record is its sync byte, which also picks the pause: 15 ms after a
    // header (0x2C), 2500 ms after data. The leader of 4096 pulses has the length of a one-bit's
    // pulses, 2048 one-bits in all, and the two short pulses are the zero-bit that ends it. Pure
    // data is given a pause of 0, since the silence goes out as a block of its own.
    for (const TapeBytes& record : {referenceRecord(0x2C, header), referenceRecord(0x16, data)}) {
        tape.tone(one, 4096).pulses({zero, zero});
        tape.pureData(zero, one, 0, record).pause(record[0] == 0x2C ? 15 : 2500);
    }
}

}  // namespace

TEST(TapeContainer, EachBlockGivesThePulsesItStandsFor) {
    // Small round numbers let each pulse in the expected list be traced to its block. The two
    // blocks with a pause of 0 check that no silence of length 0 turns up.
    const TapeBytes tape = CdtBuilder()
                               .tone(1000, 3)
                               .pulses({100, 200, 300})
                               .pureData(400, 800, 2, {0xA0})
                               .pause(1)
                               .standard(0, {0x80})
                               .pause(0)
                               .bytes();
    std::vector<long> expected = {1000, 1000, 1000, 100, 200, 300};
    // 0xA0 is 1010 0000, sent from the top bit down, so the lengths go 800, 400, 800 and then five
    // times 400. Each bit is two equal pulses, hence the pair inserted for each length.
    for (const long bit : {800, 400, 800, 400, 400, 400, 400, 400}) {
        expected.insert(expected.end(), {bit, bit});
    }
    // The pause of 2 ms that belongs to the pure data and the pause block of 1 ms stay two
    // silences, at 3500 T-states a millisecond: 7000 and 3500, negative as flat() shows them.
    expected.insert(expected.end(), {-7000, -3500});
    // Block 0x10: a first byte of 128 or more is data, with 3223 pilot pulses.
    expected.insert(expected.end(), 3223, 2168);
    // The two sync pulses, then the first bit of 0x80, a one, as two pulses of 1710. Its seven
    // zero-bits are the 14 pulses of 855 on the next line.
    expected.insert(expected.end(), {667, 735, 1710, 1710});
    expected.insert(expected.end(), 14, 855);
    EXPECT_EQ(flat(pulsesOf(tape)), expected);
}

TEST(TapeContainer, BlocksWithoutSignalArePassedOverByTheirLayoutOrTheirLength) {
    const TapeBytes file = {1, 2, 3};
    CdtBuilder tape;
    tape.text("made by the tests").archive("A TAPE");
    // 0x21 carries a length byte and a name, while 0x22 is an ID alone, so the next block starts
    // right after it.
    tape.raw({0x21, 3, 'G', 'R', 'P'}).raw({0x22});            // group start and end
    tape.raw({0x31, 5, 2, 'H', 'I'}).raw({0x33, 1, 0, 5, 0});  // message, hardware type
    // The name field is 16 bytes wide, "CUSTOM INFO" and five spaces, and the 4-byte length after
    // it counts just the two bytes 0xAA and 0xBB. A name of another width would shift the length
    // and break the walk.
    tape.raw({0x35, 'C', 'U', 'S', 'T', 'O', 'M', ' ', 'I', 'N',  'F', 'O',
              ' ',  ' ', ' ', ' ', ' ', 2,   0,   0,   0,   0xAA, 0xBB});
    tape.raw({0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});  // glue
    // An ID that is not known is followed by a 4-byte length, here 3, and that many bytes. If the
    // reader skipped no more than the length field, it would take 0x2C for the next block's ID and
    // the list of IDs below would differ.
    tape.raw({0x4B, 3, 0, 0, 0, 0x2C, 0x16, 0x00});               // unknown: the extension rule
    addPureBlock(tape, 583, 1167, referenceHeader({"PASSED", 1, true, 2, 3, 0x100, true, 3, 0x100}),
                 file);
    CdtFault fault;
    ASSERT_TRUE(checkCdt(tape.bytes(), fault)) << cdtFaultReason(fault);
    std::vector<int> ids;
    CdtBlocks blocks(tape.bytes());
    // next() fills the block and returns false at the end of the tape, which ends the loop. The
    // walk gives the nine blocks without signal and then four for each of the two records: tone,
    // pulses, data and pause.
    for (CdtBlock block; blocks.next(block);) ids.push_back(block.id);
    EXPECT_EQ(ids, (std::vector<int>{0x30, 0x32, 0x21, 0x22, 0x31, 0x33, 0x35, 0x5A, 0x4B, 0x12,
                                     0x13, 0x14, 0x20, 0x12, 0x13, 0x14, 0x20}));
    std::vector<TapeEntry> files;
    ASSERT_TRUE(listTape(tape.bytes(), files, fault)) << cdtFaultReason(fault);
    // One file and no more: nothing in the blocks passed over may be taken for a record.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "PASSED");
    EXPECT_EQ(files[0].bytes, file);
}

TEST(TapeContainer, ATapeOfTheTestsOwnEncoderIsReadAtTheSpeedItWasRecordedAt) {
    // Three blocks of a 5000-byte file at a speed of neither standard: the reader
    // learns it from the leader.
    const TapeBytes bytes = tapePattern(5000, 3);
    // A zero-bit lasts 2 x zero and a one-bit 2 x one, so the mean bit is zero + one T-states. At
    // 3,500,000 T-states a second, 583 + 1167 = 1750 gives 2000 baud; 778 + 1556 = 2334 gives
    // 1499.6, which has to be listed as 1500.
    for (const auto& [zero, one, baud] :
         {std::tuple{583, 1167, 2000u}, std::tuple{1167, 2333, 1000u},
          std::tuple{778, 1556, 1500u}}) {
        SCOPED_TRACE(std::to_string(baud) + " baud");
        CdtBuilder tape;
        for (std::uint8_t block = 1; block <= 3; ++block) {
            // Blocks are numbered from 1 and hold up to 2048 bytes, so they start at 0, 2048 and
            // 4096 and have 2048, 2048 and 904 bytes. A longer file would also need a higher block
            // count in the loop and in the last-block flag below.
            const std::size_t from = (block - 1u) * 2048u;
            const std::size_t size = std::min<std::size_t>(2048, bytes.size() - from);
            const TapeBytes data(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
            // In order: name, block number, last-block flag, file type, size of this block, its
            // load address, first-block flag, size of the whole file, entry address. The load
            // address moves on with the data: 0x1000, 0x1800, 0x2000.
            const ReferenceHeader header{"OWN ENCODER",
                                         block,
                                         block == 3,
                                         2,
                                         static_cast<std::uint16_t>(size),
                                         static_cast<std::uint16_t>(0x1000 + from),
                                         block == 1,
                                         5000,
                                         0x1234};
            addPureBlock(tape, static_cast<std::uint16_t>(zero), static_cast<std::uint16_t>(one),
                         referenceHeader(header), data);
        }
        std::vector<TapeEntry> files;
        CdtFault fault;
        ASSERT_TRUE(listTape(tape.bytes(), files, fault)) << cdtFaultReason(fault);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].name, "OWN ENCODER");
        EXPECT_EQ(files[0].blocks, 3u);
        // The address expected is the first block's, not the 0x2000 that the last header carries.
        EXPECT_EQ(files[0].loadAddress, 0x1000);
        EXPECT_EQ(files[0].execAddress, 0x1234);
        EXPECT_EQ(files[0].baud, baud);
        EXPECT_EQ(tapeFileFaultReason(files[0].fault), "");
        EXPECT_EQ(files[0].bytes, bytes);
    }
}

TEST(TapeContainer, RecordsInStandardSpeedBlocksAreReadToo) {
    // Block 0x10's own timings: pilot 2168, sync 667 and 735, bits 855 and 1710.
    const TapeBytes data = tapePattern(700, 8);
    // Here the leader is not made of one-bits: a one-bit's pulse is 1710 against the pilot's 2168,
    // about 0.79 of it, and a zero-bit's 855 is about 0.39. A reader that wants ones as long as
    // the leader would fail on this tape. The 0x16 in the header is the file type, though it has
    // the same value as the sync byte of the data record.
    const TapeBytes tape =
        CdtBuilder()
            .standard(100, referenceRecord(0x2C, referenceHeader({"STANDARD", 1, true, 0x16, 700,
                                                                  0x170, true, 700, 0})))
            .standard(1000, referenceRecord(0x16, data))
            .bytes();
    std::vector<TapeEntry> files;
    CdtFault fault;
    ASSERT_TRUE(listTape(tape, files, fault)) << cdtFaultReason(fault);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "STANDARD");
    EXPECT_EQ(files[0].fileType, 0x16);
    EXPECT_EQ(tapeFileFaultReason(files[0].fault), "");
    EXPECT_EQ(files[0].bytes, data);
}

TEST(TapeContainer, ABlockCutShortIsToldWithItsIdItsPlaceAndItsSize) {
    struct Case {
        std::string what;
        TapeBytes tape;
        std::string reason;
    };
    const TapeBytes start = CdtBuilder().text("ok").bytes();  // a block of 4 bytes at 10
    // The block under test lands at byte 14, after the 10-byte tape header and the 4-byte text,
    // and is the second block; hence the "2, byte 14" in the reasons. The shared start is copied,
    // so that cases do not add to each other.
    auto with = [&start](const TapeBytes& block) {
        TapeBytes tape = start;
        tape.insert(tape.end(), block.begin(), block.end());
        return tape;
    };
    // The sizes count the ID byte. For 0x10 that is 5 bytes up to the data and the 9 its length
    // field gives, 14, of which 6 are there. For 0x4B the length field itself is cut, so the 3 in
    // it does not count yet: 5 bytes are needed just to read it. The last case replaces the tape
    // header and so does not go through with().
    const std::vector<Case> cases = {
        {"a pure tone of 3 bytes", with({0x12, 1, 2}),
         "block 0x12 (2, byte 14) cut short: 5 bytes"},
        {"a data block cut in its data", with({0x10, 0, 0, 9, 0, 1}),
         "block 0x10 (2, byte 14) cut short: 14 bytes announced, 6 there"},
        {"an unknown block cut in its length", with({0x4B, 3, 0}),
         "block 0x4B (2, byte 14) cut short: 5 bytes announced, 3 there"},
        {"a version 2 tape", TapeBytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 2, 0},
         "TZX version 2.0 not supported"},
    };
    for (const Case& test : cases) {
        CdtFault fault;
        EXPECT_FALSE(checkCdt(test.tape, fault)) << test.what;
        // The reason is searched for as a part of the whole text, so words before or after it may
        // change without breaking the test.
        EXPECT_NE(cdtFaultReason(fault).find(test.reason), std::string::npos)
            << test.what << ": " << cdtFaultReason(fault);
    }
}

TEST(TapeContainer, EveryKindOfBlockIsPassedOverByItsOwnLayout) {
    // Each block built from the TZX layouts (W a word, D a 4-byte word, L3 a 3-byte
    // length), its variable part of odd sizes, then a text block: a wrong size in the
    // reader's table cuts the tape short or reads the text as another ID.
    struct Case {
        std::string what;
        TapeBytes block;
    };
    const TapeBytes body5 = {1, 2, 3, 4, 5};
    auto with = [](TapeBytes fixed, const TapeBytes& rest) {
        fixed.insert(fixed.end(), rest.begin(), rest.end());
        return fixed;
    };
    // The sizes follow from the fields, as in 0x15: ID, two words, the bit count and a 3-byte
    // length make 9 bytes, and 5 of data make 14. Counts are in units of their own: 0x26 has 2
    // entries of a word each, 1 + 2 + 4 = 7 bytes, and 0x33 has 2 entries of 3 bytes, 1 + 1 + 6 =
    // 8. An ID added to the reader needs a case here.
    const std::vector<Case> cases = {
        {"0x10 standard speed data", with({0x10, 0, 0, 5, 0}, body5)},
        {"0x11 turbo speed data",
         with({0x11, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 8, 0, 0, 5, 0, 0}, body5)},
        {"0x12 pure tone", {0x12, 100, 0, 3, 0}},
        {"0x13 pulse sequence", {0x13, 2, 100, 0, 200, 0}},
        {"0x14 pure data", with({0x14, 1, 1, 1, 1, 8, 0, 0, 5, 0, 0}, body5)},
        {"0x15 direct recording", with({0x15, 79, 0, 0, 0, 8, 5, 0, 0}, body5)},
        {"0x18 CSW recording", with({0x18, 5, 0, 0, 0}, body5)},
        {"0x19 generalized data", with({0x19, 5, 0, 0, 0}, body5)},
        {"0x20 pause", {0x20, 0xE8, 0x03}},
        {"0x21 group start", {0x21, 3, 'G', 'R', 'P'}},
        {"0x22 group end", {0x22}},
        {"0x23 jump", {0x23, 0xFF, 0xFF}},
        {"0x24 loop start", {0x24, 2, 0}},
        {"0x25 loop end", {0x25}},
        {"0x26 call sequence", {0x26, 2, 0, 1, 0, 2, 0}},
        {"0x27 return", {0x27}},
        {"0x28 select block", with({0x28, 5, 0}, body5)},
        {"0x2A stop in 48K mode", {0x2A, 0, 0, 0, 0}},
        {"0x2B signal level", {0x2B, 1, 0, 0, 0, 1}},
        {"0x30 text description", {0x30, 2, 'O', 'K'}},
        {"0x31 message", {0x31, 5, 2, 'H', 'I'}},
        {"0x32 archive information", with({0x32, 5, 0}, body5)},
        {"0x33 hardware type", {0x33, 2, 0, 5, 0, 0, 6, 1}},
        {"0x35 custom information", with({0x35, 'P', 'O', 'K', 'E', 'S', ' ', ' ', ' ', ' ', ' ',
                                          ' ',  ' ', ' ', ' ', ' ', ' ', 5,   0,   0,   0},
                                         body5)},
        {"0x5A glue", {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}},
        {"0x4B an ID the format does not list", with({0x4B, 5, 0, 0, 0}, body5)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TapeBytes tape = CdtBuilder().raw(test.block).text("after").bytes();
        CdtFault fault;
        ASSERT_TRUE(checkCdt(tape, fault)) << cdtFaultReason(fault);
        CdtBlocks blocks(tape);
        CdtBlock block;
        ASSERT_TRUE(blocks.next(block));
        EXPECT_EQ(block.id, test.block[0]);
        EXPECT_EQ(block.offset, 10u);
        EXPECT_EQ(block.size, test.block.size());
        // The text block must be found exactly where the block under test ends, and nothing may
        // follow it; the two together pin the size from both sides.
        ASSERT_TRUE(blocks.next(block));
        EXPECT_EQ(block.id, 0x30);
        EXPECT_FALSE(blocks.next(block));
        // One byte less is a block cut short (an ID alone is a whole block).
        if (test.block.size() == 1) continue;
        // This takes off the text block and the last byte of the block under test. An ID alone is
        // left out above because without it the tape would be a bare header, which is a valid tape
        // with no blocks. The walk over the blocks is finished before the tape shrinks.
        tape.resize(10 + test.block.size() - 1);
        EXPECT_FALSE(checkCdt(tape, fault));
        EXPECT_NE(cdtFaultReason(fault).find("cut short"), std::string::npos)
            << cdtFaultReason(fault);
    }
}

TEST(TapeContainer, ThePlayingTimeFromTheFieldsIsTheLengthOfTheSignal) {
    const TapeBytes header = referenceRecord(0x2C, referenceHeader({"TIMED", 1, true, 2, 3}));
    // The time added up from the block fields is held against the pulses made from the same
    // blocks, so no total is written down here. One can be worked out by hand: in the raw 0x14
    // block 3 bits of 0xA0 are used, 1, 0, 1, with pulses of 200 and 100, which makes 400 + 200 +
    // 400 = 1000 T-states. A field left out of one side alone shows up as a difference.
    const std::vector<std::pair<std::string, TapeBytes>> cases = {
        {"no block", CdtBuilder().bytes()},
        {"records at both speeds", CdtBuilder()
                                       .turbo(583, 1167, 4096, 20, header)
                                       .turbo(1167, 2333, 4096, 3000, header)
                                       .bytes()},
        {"standard speed data of both pilots", CdtBuilder()
                                                   .standard(1000, {0x00, 0xFF})
                                                   .standard(0, {0x80, 0x01})
                                                   .standard(5, {})
                                                   .bytes()},
        {"a tone, pulses and pure data with a last byte cut",
         CdtBuilder()
             .tone(2168, 300)
             .pulses({667, 735})
             .pureData(855, 1710, 7, {0xFF, 0xF0})
             .bytes()},
        {"pure data of 3 bits",
         CdtBuilder().raw({0x14, 100, 0, 200, 0, 3, 0, 0, 1, 0, 0, 0xA0}).bytes()},
        {"pauses, text and blocks that carry none of the module's signal",
         CdtBuilder()
             .pause(0)
             .pause(1)
             .text("x")
             .raw({0x15, 79, 0, 0x88, 0x13, 8, 1, 0, 0, 0xAA})
             .pause(65535)
             .bytes()},
    };
    for (const auto& [what, tape] : cases) {
        SCOPED_TRACE(what);
        std::uint64_t length = 0;
        // Widened before the multiplication, since a long tone would overflow 32 signed bits:
        // 65535 pulses of 65535 are 4,294,836,225. Silences count like pulses here, with their
        // length as it is.
        for (const TapePulse& run : pulsesOf(tape)) length += std::uint64_t{run.length} * run.count;
        EXPECT_EQ(playingTime(tape), length);
    }
}

namespace {

// `bytes` sent as bits after `ones` one-bits and a zero-bit, packed into bytes, the
// last padded with one-bits.
TapeBytes afterLeaderBits(std::size_t ones, const TapeBytes& bytes) {
    // With 130 ones the zero-bit is bit 130, that is bit 2 of byte 16, and the first byte sent
    // starts at bit 3 of it. The record is thus out of step with the bytes that carry it, and a
    // reader that looks at whole bytes alone cannot find it.
    std::vector<bool> bits(ones, true);
    bits.push_back(false);
    for (const std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) bits.push_back((byte >> bit & 1) != 0);
    }
    // The size is rounded up to whole bytes and filled with ones, so that the loop has just the
    // zero-bits to clear and the unused end stays at one. Bit i goes to byte i / 8 from the top:
    // for i = 130 the mask is 0x80 >> 2 = 0x20.
    TapeBytes packed((bits.size() + 7) / 8, 0xFF);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (!bits[i]) packed[i / 8] = static_cast<std::uint8_t>(packed[i / 8] & ~(0x80 >> (i % 8)));
    }
    return packed;
}

// The first argument is a copy, so the records shared by many cases stay as they were.
TapeBytes joined(TapeBytes first, const TapeBytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A text for each record, so that two lists compare in one line and a difference can be read in
// the failure. It holds the sync byte, whether the record was cut, the pulse where its leader is,
// and for each segment the CRC worked out anew from its bytes, with "!" where the CRC on the tape
// does not hold. The place matters: the same record found elsewhere counts as a difference.
std::string described(const std::vector<TapeRecord>& records) {
    std::string text;
    for (const TapeRecord& record : records) {
        // The braces give each argument the very type that its %d or %zu stands for.
        text += formatText("%d%s at %zu:", int{record.sync}, record.cut ? " cut" : "",
                           std::size_t{record.leaderPulse});
        for (const DecodedSegment& segment : record.segments) {
            const TapeBytes bytes(segment.bytes.begin(), segment.bytes.end());
            text += formatText(" %d%s", int{referenceCrc(bytes)}, segment.crcHolds ? "" : "!");
        }
        text += "\n";
    }
    return text;
}

}  // namespace

TEST(TapeContainer, BlocksReadStraightFromTheirBytesGiveWhatThePulseDecoderReads) {
    // Every record that the reader gives, whether it took the block's bytes or its
    // pulses, is the one the pulse decoder reads from the whole signal.
    const TapeBytes header = referenceRecord(
        0x2C, referenceHeader({"SAME", 1, true, 2, 600, 0x4000, true, 600, 0x4000}));
    const TapeBytes data = referenceRecord(0x16, tapePattern(600, 3));
    const TapeBytes embedded = afterLeaderBits(130, referenceRecord(0x16, tapePattern(10, 4)));
    TapeBytes shortData = data;
    // The sync byte, 256 bytes and their CRC take 259 bytes, so 300 leave the first segment whole
    // and stop 41 bytes into the second.
    shortData.resize(300);
    TapeBytes badCrc = data;
    // Byte 100 lies in the first segment, after the sync byte, so one flipped bit spoils that
    // segment's CRC and leaves those of the later segments alone.
    badCrc[100] ^= 1;
    // Records at 2000 baud, each with the pause after it, after the blocks of `tape`.
    auto at2000 = [](const std::vector<std::pair<std::uint16_t, TapeBytes>>& records,
                     CdtBuilder tape = CdtBuilder()) {
        // The builder comes in by value: blocks put in front by the caller are kept, and the
        // default starts an empty tape for each call.
        for (const auto& [pause, record] : records) tape.turbo(583, 1167, 4096, pause, record);
        return tape.bytes();
    };
    // Several cases sit at a limit against the leader's 1167: zeros of 876 are just above three
    // quarters of it (875.25), ones of 1751 just above one and a half (1750.5). A sync of three
    // pulses shifts the pairing of all the pulses after it. The raw 0x11 block is low byte first:
    // 0x8F, 4 is 1167, 0x47, 2 is 583 and 0, 16 is 4096 pilot pulses; then come 7 bits used of the
    // last byte and a pause of 5 ms.
    const std::
        vector<std::pair<std::string, TapeBytes>>
            cases =
                {
                    {"a file at 2000 baud",
                     at2000({{20, header}, {3000, data}}, CdtBuilder().pause(3000))},
                    {"a file at 1000 baud, a bad CRC", CdtBuilder()
                                                           .turbo(1167, 2333, 4096, 20, header)
                                                           .turbo(1167, 2333, 4096, 1, badCrc)
                                                           .bytes()},
                    {"a record hidden after the trailer of another",
                     at2000({{20, joined(header, embedded)}, {5, data}})},
                    {"a data record cut short", at2000({{20, header}, {5, shortData}})},
                    {"data records with no header",
                     at2000({{5, data}, {5, joined(data, {1, 2, 3, 4, 5})}})},
                    {"another sync byte, then a record", at2000({{5, {0x99, 1, 2}}, {5, header}})},
                    {"no pause between the records", at2000({{0, header}, {5, data}})},
                    {"records of both speeds with no pause between them",
                     CdtBuilder()
                         .turbo(583, 1167, 4096, 0, header)
                         .turbo(583, 1167, 4096, 0, data)
                         .turbo(1167, 2333, 4096, 0, header)
                         .turbo(1167, 2333, 4096, 0, data)
                         .turbo(583, 1167, 4096, 0, header)
                         .bytes()},
                    {"records that end in zero-bits, with no pause",
                     at2000({{0, joined(header, {0xF0})}, {0, shortData}, {0, data}},
                            CdtBuilder()
                                .turbo(583, 1167, 4096, 0, joined(header, TapeBytes(20, 0)))
                                .turbo(778, 1556, 4096, 0, joined(data, {0x00})))},
                    {"after a tone that runs on", CdtBuilder()
                                                      .tone(1167, 300)
                                                      .turbo(583, 1167, 4096, 5, header)
                                                      .pause(10)
                                                      .turbo(583, 1167, 4096, 5, data)
                                                      .bytes()},
                    {"a tone, a sync bit and pure data, as tools without block 0x11 write them",
                     [&] {
                         CdtBuilder tape;
                         addPureBlock(tape, 583, 1167, header, tapePattern(600, 3));
                         return tape.bytes();
                     }()},
                    {"standard speed data",
                     CdtBuilder().standard(100, header).standard(0, data).bytes()},
                    {"pure data that holds a record after a leader of its own", CdtBuilder()
                                                                                    .pureData(
                                                                                        583, 1167, 5,
                                                                                        joined(
                                                                                            {0x00,
                                                                                             0x12},
                                                                                            embedded))
                                                                                    .pureData(
                                                                                        583, 1167, 5,
                                                                                        tapePattern(
                                                                                            900, 1))
                                                                                    .bytes()},
                    {"pure data of lengths that join into one run",
                     CdtBuilder().pureData(1000, 1100, 5, embedded).bytes()},
                    {"records without a header or a pause, each running on into the next tone",
                     [&] {
                         CdtBuilder tape;
                         for (int i = 0; i < 3; ++i) {
                             // With a pause of 0, and one-bits made of the same 1167 pulses as the
                             // tone, no silence and no change of length marks where one-bits at
                             // the end of the data stop and the next leader starts.
                             tape.tone(1167, 4096).pulses({583, 583}).pureData(583, 1167, 0, data);
                         }
                         return tape.bytes();
                     }()},
                    {"a sync bit of three pulses, the bits read a pulse out of step",
                     CdtBuilder()
                         .tone(1167, 4096)
                         .pulses({583, 583, 583})
                         .pureData(583, 1167, 5, data)
                         .bytes()},
                    {"one-bits too long for the leader", CdtBuilder()
                                                             .tone(1167, 4096)
                                                             .pulses({583, 583})
                                                             .pureData(583, 1751, 5, data)
                                                             .bytes()},
                    {"zero-bits long enough to read as ones", CdtBuilder()
                                                                  .tone(1167, 4096)
                                                                  .pulses({583, 583})
                                                                  .pureData(876, 1167, 5, data)
                                                                  .bytes()},
                    {"a leader within the bits of a block, a pulse after the bits of a byte",
                     CdtBuilder()
                         .tone(1167, 4096)
                         .pulses({583, 583, 583})
                         .pureData(583, 1167, 0, joined({0x16, 0x01}, embedded))
                         .pureData(583, 1167, 5, data)
                         .bytes()},
                    {"a short pilot, and a last byte cut",
                     CdtBuilder()
                         .turbo(583, 1167, 255, 5, header)
                         .raw(joined(
                             {0x11, 0x8F, 4, 0x47, 2, 0x47, 2, 0x47, 2, 0x8F, 4, 0, 16, 7, 5, 0},
                             {static_cast<std::uint8_t>(data.size() & 0xFF),
                              static_cast<std::uint8_t>(data.size() >> 8), 0}))
                         .raw(data)
                         .bytes()},
                };
    for (const auto& [what, tape] : cases) {
        SCOPED_TRACE(what);
        CdtFault fault;
        ASSERT_TRUE(checkCdt(tape, fault)) << cdtFaultReason(fault);
        // The same tape is read in three ways: by the record reader, by the decoder over the
        // finished list of runs, and by the decoder over the signal object. The list of runs is
        // the yardstick for the other two, so a case needs no expected records of its own.
        CdtRecords records(tape);
        std::vector<TapeRecord> read;
        for (TapeRecord record; records.next(record);) read.push_back(record);
        // The decoder of the runs alone, pulse by pulse, as against the one that takes
        // whole bytes of a block's data bits where it reads each of their bits as sent.
        const std::vector<TapeRecord> decoded = decodeRecords(cdtPulses(tape));
        EXPECT_EQ(described(read), described(decoded));
        CdtSignal signal(tape);
        EXPECT_EQ(described(decodeRecords(signal)), described(decoded));
    }
    // The hidden record is there to be found.
    const TapeBytes hidden =
        CdtBuilder().turbo(583, 1167, 4096, 20, joined(header, embedded)).bytes();
    // The comparisons above would also hold if all the readers missed the hidden record, so the
    // number is fixed here: the header and the record embedded after it.
    CdtRecords records(hidden);
    std::size_t count = 0;
    for (TapeRecord record; records.next(record);) ++count;
    EXPECT_EQ(count, 2u);
}

TEST(TapeContainer, DataBitsAreTwoPulsesABitJoinedIntoRunsOfOneLength) {
    // The runs made for data bits, against the pulses one by one: each bit two pulses
    // of its length, a pulse of length 0 none, runs of one length joined.
    const TapeBytes data = {0x00, 0xFF, 0xA5, 0x0F, 0xF0, 0x81, 0x7E, 0xFF, 0x00, 0xC3};
    // A length of 0 drops that kind of bit, so that the ones on either side of a zero have to
    // join. With 700 for both, all the pulses make one run: for 8 last bits 5 + 10 x 16 = 165
    // pulses.
    for (const auto& [zero, one] : {std::pair{583u, 1167u}, std::pair{0u, 1167u},
                                    std::pair{583u, 0u}, std::pair{700u, 700u}}) {
        for (const unsigned lastBits : {8u, 3u, 1u}) {
            SCOPED_TRACE(std::to_string(zero) + "/" + std::to_string(one) + ", " +
                         std::to_string(lastBits) + " bits");
            std::vector<TapePulse> runs;
            addPulses(runs, one, 5);  // a run that the first bits may join
            addDataBits(runs, data, zero, one, lastBits);
            // Where one-bits have no length, the five pulses put in first are not there either.
            std::vector<long> expected(one > 0 ? 5 : 0, one);
            for (std::size_t i = 0; i < data.size(); ++i) {
                for (unsigned bit = 0; bit < (i + 1 == data.size() ? lastBits : 8); ++bit) {
                    // The shift binds tighter than the &, so this tests the bits from the top
                    // down. With 3 last bits, 0xC3 gives 1, 1, 0.
                    const long length = (data[i] << bit & 0x80) != 0 ? one : zero;
                    if (length > 0) expected.insert(expected.end(), 2, length);
                }
            }
            EXPECT_EQ(flat(runs), expected);
            // flat() cannot show a run split in two, so the joining is checked on the runs
            // themselves: two neighbours of one length should have been one.
            for (std::size_t i = 1; i < runs.size(); ++i) {
                EXPECT_NE(runs[i].length, runs[i - 1].length) << "runs " << i - 1 << " and " << i;
            }
        }
    }
}

// A tone that follows a sync byte is read as data, as the firmware reads it: each 16
// of its pulses a byte of eight equal bits, ones or zeros by the pulses' length as
// against the leader's, up to a pulse too long for a bit. The bytes are those that
// the bits give one by one, the CRC of such a segment checked as any other, and
// a tone of any length costs the decoder its bytes, not its pulses.
TEST(TapeContainer, AToneReadAsDataGivesBytesOfEqualBits) {
    struct ToneCase {
        const char* what;
        std::uint16_t length;  // of the tone's pulses, the leader's being 1167
        std::uint16_t count;
        std::uint8_t byte;     // each byte of the segment
        std::size_t segments;  // read whole
        bool cut;
    };
    // A byte takes 16 pulses, so 16 * 258 is a segment of 256 bytes and its CRC of two, and the 7
    // pulses more are too few for another byte. 16 * 100 + 9 ends after 100 bytes, so no segment
    // is whole and the record is cut. 875 and 876 lie on either side of three quarters of the
    // leader's 1167, and 1751 is just past one and a half times it. The counts must fit 16 bits.
    const std::vector<ToneCase> cases = {
        {"one-bits, a segment and its CRC", 1167, 16 * 258, 0xFF, 1, false},
        {"one-bits, far more than a segment", 1167, 60000, 0xFF, 1, false},
        {"zero-bits", 583, 16 * 258 + 7, 0x00, 1, false},
        {"the shortest one-bits", 876, 16 * 300, 0xFF, 1, false},
        {"the longest zero-bits", 875, 16 * 300, 0x00, 1, false},
        {"a tone that ends within the segment", 1167, 16 * 100 + 9, 0xFF, 0, true},
        {"pulses too long for a bit", 1751, 16 * 300, 0xFF, 0, true},
    };
    for (const ToneCase& test : cases) {
        SCOPED_TRACE(test.what);
        // The sync byte is sent with no pause after it, so the tone follows its last bit at once
        // and is read as the record's data. The pause at the end gives the tone a clear stop.
        const TapeBytes tape = CdtBuilder()
                                   .tone(1167, 4096)
                                   .pulses({583, 583})
                                   .pureData(583, 1167, 0, {0x2C})
                                   .tone(test.length, test.count)
                                   .pause(100)
                                   .bytes();
        CdtSignal signal(tape);
        const std::vector<TapeRecord> records = decodeRecords(signal);
        ASSERT_EQ(records.size(), 1u);
        const TapeRecord& record = records[0];
        EXPECT_EQ(record.sync, 0x2C);
        EXPECT_EQ(record.cut, test.cut);
        // ASSERT, since the first segment is read below by its index; the cases that expect none
        // leave the loop just after.
        ASSERT_EQ(record.segments.size(), test.segments);
        if (test.segments == 0) continue;
        const TapeBytes segment(TAPE_SEGMENT_SIZE, test.byte);
        EXPECT_EQ(TapeBytes(record.segments[0].bytes.begin(), record.segments[0].bytes.end()),
                  segment);
        // The CRC read is two more bytes of the tone.
        EXPECT_EQ(record.segments[0].crcHolds,
                  referenceCrc(segment) == (test.byte << 8 | test.byte));
    }
}
