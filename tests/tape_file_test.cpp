// Files on a tape: what the writer puts in each block 0x11 (checked by the tests'
// own reading of the container and their own records), what a listing and a get
// give back through the decoder, appending, and the refusals of damaged tapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "firmware_loader.hpp"
#include "tape/cpc_tape.hpp"
#include "tape_fixtures.hpp"

namespace {

// Reads the sample from the source tree through the compile-time GORBEL_SOURCE_DIR, so the tests
// don't depend on the directory they run in. fileRows expects it to hold 25 bytes: a sample of
// another length needs its row changed too.
TapeBytes sampleBytes() {
    return readBytes(std::filesystem::path(GORBEL_SOURCE_DIR) / "samples/HELLO.BIN");
}

// The start address is put 3 bytes after the load address, 0x4003 for 0x4000, so that a header
// with the two fields swapped, or one copied into the other, fails the comparisons.
TapeFile binaryFile(const std::string& name, TapeBytes bytes, std::uint16_t load = 0x4000) {
    return TapeFile{name, TAPE_BINARY_TYPE, load, static_cast<std::uint16_t>(load + 3),
                    std::move(bytes)};
}

// Starts from no bytes at all, which makes appendToTape write the container's signature and the
// lead-in before the first file. All of `files` go in with one call, at one speed. A refusal is
// reported by EXPECT, as ASSERT cannot be used in a function that returns a value.
TapeBytes tapeOf(const std::vector<TapeFile>& files, TapeSpeed speed = TapeSpeed::Baud2000) {
    TapeBytes tape;
    TapeFault fault;
    EXPECT_EQ(appendToTape(tape, files, speed, fault), TapeOutcome::Done) << tapeFaultReason(fault);
    return tape;
}

// listTape returns false for a fault of the container. A damaged file inside a sound container is
// still listed, with its own fault in the entry, so this helper serves the damage tests as well.
std::vector<TapeEntry> listed(const TapeBytes& tape) {
    std::vector<TapeEntry> files;
    CdtFault fault;
    EXPECT_TRUE(listTape(tape, files, fault)) << cdtFaultReason(fault);
    return files;
}

// The offset of block 0x11 number `index` (from 0) of a tape the writer made, after
// its lead-in, a block 0x20 of 3 bytes.
std::size_t blockOffset(const TapeBytes& tape, std::size_t index) {
    // 10 bytes of signature and version, then the 3 of the lead-in: 0x20 and its pause in two
    // bytes.
    std::size_t at = 13;
    for (std::size_t i = 0; i < index; ++i) {
        // A block 0x11 is its ID byte, 18 bytes of parameters and the data, whose length is the
        // last three parameters, low byte first, at offsets 16 to 18. An index equal to the number
        // of blocks gives the end of the tape. Every block passed over must be a 0x11, since the
        // ID is not looked at: a pause block between two files would put the walk off.
        at += 19 + (std::size_t{tape.at(at + 16)} | std::size_t{tape.at(at + 17)} << 8 |
                    std::size_t{tape.at(at + 18)} << 16);
    }
    return at;
}

// Counts blocks 0x11, that is records, not blocks of the file: each of those takes two, header
// then data. On a file of three blocks, (2, 2) removes block 2 whole, (3, 1) only its data record,
// and (4, 2) cuts the tape after block 2. The offsets are measured on `tape` and hold for `cut`,
// still an identical copy when they are used.
TapeBytes withoutBlocks(const TapeBytes& tape, std::size_t first, std::size_t count) {
    TapeBytes cut = tape;
    const auto from = cut.begin() + static_cast<std::ptrdiff_t>(blockOffset(tape, first));
    const auto to = cut.begin() + static_cast<std::ptrdiff_t>(blockOffset(tape, first + count));
    cut.erase(from, to);
    return cut;
}

// The faults a get of NAME meets on `tape`.
std::string getFault(const TapeBytes& tape, TapeOutcome expected,
                     const std::string& name = "GAME") {
    TapeEntry file;
    TapeFault fault;
    EXPECT_EQ(findTapeFile(tape, name, file, fault), expected) << tapeFaultReason(fault);
    return tapeFaultReason(fault);
}

// What the header record of one block must announce: the bytes in its data record and the address
// where they load.
struct BlockRow {
    std::uint16_t length;
    std::uint16_t load;
};

// A file to write and the blocks it must be cut into, shared by the test of the records written
// and the test of what is read back.
struct FileRow {
    std::string what;
    TapeBytes bytes;
    std::uint16_t load;
    std::vector<BlockRow> blocks;
};

// Sizes on each side of the 2048-byte limit of a block. An empty file still takes one block, of
// length 0. 5000 bytes make 2048 + 2048 + 904, each block loading 0x800 after the one before; from
// 0xF000 the third would be at 0x10000, which wraps to 0x0000 in the 16-bit field.
std::vector<FileRow> fileRows() {
    return {
        {"empty", {}, 0x4000, {{0, 0x4000}}},
        {"1 byte", tapePattern(1, 1), 0x4000, {{1, 0x4000}}},
        {"2048 bytes", tapePattern(2048, 2), 0x4000, {{2048, 0x4000}}},
        {"2049 bytes", tapePattern(2049, 3), 0x4000, {{2048, 0x4000}, {1, 0x4800}}},
        {"5000 bytes",
         tapePattern(5000, 4),
         0x4000,
         {{2048, 0x4000}, {2048, 0x4800}, {904, 0x5000}}},
        {"the sample", sampleBytes(), 0x4000, {{25, 0x4000}}},
        {"5000 bytes at 0xF000",
         tapePattern(5000, 5),
         0xF000,
         {{2048, 0xF000}, {2048, 0xF800}, {904, 0x0000}}},
    };
}

}  // namespace

TEST(TapeFile, EachBlockIsAHeaderRecordAndADataRecordAsTheFirmwareWritesThem) {
    for (const TapeSpeed speed : {TapeSpeed::Baud2000, TapeSpeed::Baud1000}) {
        // Pulse lengths in T-states of a 3.5 MHz clock. A bit is two equal pulses, and a 1 lasts
        // about twice as long as a 0, so the speed is an average: (2 × 583 + 2 × 1167) / 2 = 1750
        // T-states a bit, and 3500000 / 1750 = 2000 baud. With 1167 and 2333 it is 3500, hence
        // 1000 baud.
        const std::uint16_t zero = speed == TapeSpeed::Baud2000 ? 583 : 1167;
        const std::uint16_t one = speed == TapeSpeed::Baud2000 ? 1167 : 2333;
        for (const FileRow& row : fileRows()) {
            SCOPED_TRACE(row.what + " at " + std::to_string(one == 1167 ? 2000 : 1000) + " baud");
            const TapeBytes tape = tapeOf({binaryFile("GAME", row.bytes, row.load)}, speed);
            const std::vector<TurboBlock> blocks = turboBlocks(tape);
            ASSERT_EQ(blocks.size(), 2 * row.blocks.size());
            // Where the current block starts in the file's bytes; it moves on by each block's
            // expected length.
            std::size_t at = 0;
            for (std::size_t i = 0; i < row.blocks.size(); ++i) {
                SCOPED_TRACE("block " + std::to_string(i + 1));
                const BlockRow& expected = row.blocks[i];
                // The name, type, total length and start address are the same in every block of
                // the file; the number, last flag, length, load address and first flag change. A
                // file of one block has both flags set.
                const ReferenceHeader header{"GAME",
                                             static_cast<std::uint8_t>(i + 1),
                                             i + 1 == row.blocks.size(),
                                             2,
                                             expected.length,
                                             expected.load,
                                             i == 0,
                                             static_cast<std::uint16_t>(row.bytes.size()),
                                             static_cast<std::uint16_t>(row.load + 3)};
                // 0x2C opens a header record and 0x16 a data record. Both are rebuilt by the
                // tests' own code, CRCs included, so an error in the writer's CRC cannot hide
                // behind the same error in the module's reader.
                EXPECT_EQ(blocks[2 * i].data, referenceRecord(0x2C, referenceHeader(header)));
                const TapeBytes data(
                    row.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    row.bytes.begin() + static_cast<std::ptrdiff_t>(at + expected.length));
                EXPECT_EQ(blocks[2 * i + 1].data, referenceRecord(0x16, data));
                at += expected.length;
                for (const TurboBlock& block : {blocks[2 * i], blocks[2 * i + 1]}) {
                    // The leader is made of the pulses of a 1 bit, 4096 of them for 2048 bits, and
                    // the two sync pulses are a single 0 bit that ends it. That is why pilot must
                    // equal `one` and both syncs `zero`.
                    EXPECT_EQ(block.pilot, one);
                    EXPECT_EQ(block.pilotPulses, 4096);
                    EXPECT_EQ(block.sync1, zero);
                    EXPECT_EQ(block.sync2, zero);
                    EXPECT_EQ(block.zero, zero);
                    EXPECT_EQ(block.one, one);
                    EXPECT_EQ(block.lastBits, 8);
                }
                EXPECT_EQ(blocks[2 * i].pauseMs, 20) << "the motor runs on to the data record";
                EXPECT_EQ(blocks[2 * i + 1].pauseMs, 3000)
                    << "the firmware waits 2.56 s for its motor";
            }
        }
    }
}

// Each file is read back three ways: by the listing, by a get, and by the tests' firmware from the
// pulses. The first two share the module's decoder and could agree on a mistake; the third also
// checks that the gaps are long enough.
TEST(TapeFile, AListingAndAGetGiveBackWhatWasWritten) {
    for (const TapeSpeed speed : {TapeSpeed::Baud2000, TapeSpeed::Baud1000}) {
        for (const FileRow& row : fileRows()) {
            SCOPED_TRACE(row.what);
            const TapeBytes tape = tapeOf({binaryFile("GAME", row.bytes, row.load)}, speed);
            const std::vector<TapeEntry> files = listed(tape);
            ASSERT_EQ(files.size(), 1u);
            const TapeEntry& file = files[0];
            EXPECT_EQ(file.name, "GAME");
            EXPECT_EQ(file.blocks, row.blocks.size());
            EXPECT_EQ(file.fileType, 2);
            EXPECT_EQ(file.loadAddress, row.load);
            EXPECT_EQ(file.execAddress, row.load + 3);
            EXPECT_EQ(file.logicalLength, row.bytes.size());
            EXPECT_EQ(file.baud, speed == TapeSpeed::Baud2000 ? 2000u : 1000u);
            EXPECT_TRUE(file.crcsHold);
            EXPECT_EQ(tapeFileFaultReason(file.fault), "");
            EXPECT_EQ(file.bytes, row.bytes);

            TapeEntry got;
            TapeFault fault;
            // Asked for in lower case while the tape holds GAME: the search must ignore case.
            ASSERT_EQ(findTapeFile(tape, "game", got, fault), TapeOutcome::Done)
                << tapeFaultReason(fault);
            EXPECT_EQ(got.bytes, row.bytes);

            // The firmware, which waits for its motor after the key press and after
            // each block, loads every block of it.
            const std::vector<TapeEntry> loaded = firmwareFiles(cdtPulses(tape));
            ASSERT_EQ(loaded.size(), 1u);
            EXPECT_EQ(tapeFileFaultReason(loaded[0].fault), "");
            EXPECT_EQ(loaded[0].bytes, row.bytes);
        }
    }
}

// 65536 bytes are 32 blocks of 2048, the most a file may have. The total length in the header has
// 16 bits, so 65536 is written as 0, and the reader must take the size from the data records
// rather than from that field.
TEST(TapeFile, AFileOf64KiBTakes32BlocksAndItsLogicalLengthWraps) {
    const TapeBytes bytes = tapePattern(65536, 9);
    const std::vector<TapeEntry> files = listed(tapeOf({binaryFile("BIG", bytes, 0)}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].blocks, 32u);
    EXPECT_EQ(files[0].logicalLength, 0);
    EXPECT_EQ(files[0].bytes, bytes);
}

TEST(TapeFile, AppendingKeepsEveryByteAlreadyOnTheTape) {
    TapeBytes tape = tapeOf({binaryFile("FIRST", tapePattern(3000, 1))});
    const TapeBytes before = tape;
    // One file of each type, appended at 1000 baud to a tape written at 2000, so that the speed
    // must be measured for each file and not once for the tape.
    const std::vector<TapeFile> more = {
        binaryFile("SECOND", sampleBytes()),
        TapeFile{
            "notes.txt", ASCII_FILE_TYPE, 0x170, 0, {'1', '0', ' ', 'R', 'E', 'M', '\r', '\n'}},
    };
    TapeFault fault;
    ASSERT_EQ(appendToTape(tape, more, TapeSpeed::Baud1000, fault), TapeOutcome::Done)
        << tapeFaultReason(fault);
    ASSERT_GT(tape.size(), before.size());
    EXPECT_EQ(TapeBytes(tape.begin(), tape.begin() + static_cast<std::ptrdiff_t>(before.size())),
              before);

    const std::vector<TapeEntry> files = listed(tape);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "FIRST");
    EXPECT_EQ(files[0].baud, 2000u);
    EXPECT_EQ(files[1].name, "SECOND");
    EXPECT_EQ(files[1].baud, 1000u);
    EXPECT_EQ(files[2].name, "notes.txt");
    EXPECT_EQ(files[2].fileType, 0x16);
    EXPECT_EQ(files[2].bytes, more[1].bytes);
    const std::vector<TurboBlock> blocks = turboBlocks(tape);
    // The last file has a single block, so its header record is the last but one on the tape. The
    // 1 skips the sync byte of the record; byte 18 of the header is the file type.
    EXPECT_EQ(blocks[blocks.size() - 2].data[1 + 18], 0x16)
        << "the ASCII type in its header record";
}

TEST(TapeFile, AnAppendLeavesTheGapTheMotorNeedsWhateverTheTapeEndsWith) {
    // The silence before the first new leader is made up to 3000 ms by a block 0x20,
    // from what the tape's last blocks say; the file put after it is then loaded by
    // the tests' firmware, which listens 2.56 s after each block.
    const TapeBytes record = referenceRecord(0x16, {1, 2, 3});
    struct Case {
        std::string what;
        TapeBytes before;
        TapeBytes gap;  // the block 0x20 expected before the first new block
    };
    // The gap's two bytes are milliseconds, low byte first: 0x0BB8 is 3000, 0x07D0 is 2000 to
    // complete a pause of 1000, and 0x05DC is 1500 to complete 500 + 1000, counted across the text
    // block that follows them. From 3000 ms up nothing is added. The direct recording announces a
    // pause of its own, 0x1388 or 5000 ms, which must not count: the full 3000 is expected after
    // it.
    const std::vector<Case> cases = {
        {"no block at all", CdtBuilder().bytes(), {0x20, 0xB8, 0x0B}},
        {"a text block only", CdtBuilder().text("notes").bytes(), {0x20, 0xB8, 0x0B}},
        {"a tone with no pause", CdtBuilder().tone(1167, 300).bytes(), {0x20, 0xB8, 0x0B}},
        {"a record and 1000 ms, as tapes used to end",
         CdtBuilder().turbo(583, 1167, 4096, 1000, record).bytes(),
         {0x20, 0xD0, 0x07}},
        {"1500 ms of pause blocks, then a text",
         CdtBuilder().turbo(583, 1167, 4096, 0, record).pause(500).pause(1000).text("end").bytes(),
         {0x20, 0xDC, 0x05}},
        {"a record and 3000 ms", CdtBuilder().turbo(583, 1167, 4096, 3000, record).bytes(), {}},
        {"a pause of 10 s", CdtBuilder().tone(1167, 300).pause(10000).bytes(), {}},
        {"a direct recording, which the reader does not play",
         CdtBuilder().raw({0x15, 79, 0, 0x88, 0x13, 8, 1, 0, 0, 0xAA}).bytes(),
         {0x20, 0xB8, 0x0B}},
    };
    const TapeBytes content = tapePattern(3000, 4);  // two blocks
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TapeBytes tape = test.before;
        TapeFault fault;
        ASSERT_EQ(appendToTape(tape, std::vector{binaryFile("AFTER", content)}, TapeSpeed::Baud2000,
                               fault),
                  TapeOutcome::Done)
            << tapeFaultReason(fault);
        // Must stay an ASSERT: it proves that the gap and the byte after it are there to be read
        // below.
        ASSERT_GT(tape.size(), test.before.size() + test.gap.size());
        EXPECT_EQ(TapeBytes(tape.begin(), tape.begin() + std::ssize(test.before)), test.before);
        const auto gap = tape.begin() + std::ssize(test.before);
        EXPECT_EQ(TapeBytes(gap, gap + std::ssize(test.gap)), test.gap);
        // The first new leader follows the gap at once. Where no gap is expected, this is the
        // check that none was added.
        EXPECT_EQ(gap[std::ssize(test.gap)], 0x11);
        const std::vector<TapeEntry> files = firmwareFiles(cdtPulses(tape));
        ASSERT_FALSE(files.empty());
        // The last file is the one checked, as what the tape held before may be heard as an entry
        // too.
        EXPECT_EQ(files.back().name, "AFTER");
        EXPECT_EQ(tapeFileFaultReason(files.back().fault), "");
        EXPECT_EQ(files.back().bytes, content);
    }
}

// The first GAME takes two blocks and the second one, numbered again from 1. They must not be
// joined into one file, nor the second reported as a block out of order.
TEST(TapeFile, TwoFilesOfOneNameAreTwoFilesAndAGetTakesTheFirst) {
    const TapeBytes tape =
        tapeOf({binaryFile("GAME", tapePattern(2500, 1)), binaryFile("GAME", tapePattern(10, 2))});
    ASSERT_EQ(listed(tape).size(), 2u);
    TapeEntry got;
    TapeFault fault;
    ASSERT_EQ(findTapeFile(tape, "GAME", got, fault), TapeOutcome::Done);
    EXPECT_EQ(got.bytes, tapePattern(2500, 1));
}

TEST(TapeFile, AFileThatCannotGoOnATapeLeavesItAsItWas) {
    struct Case {
        std::string what;
        TapeFile file;
        std::string reason;
    };
    // Each case is just past its limit: 17 characters for 16, none where one is needed, and 65537
    // bytes where the 64 KiB test writes 65536.
    const std::vector<Case> cases = {
        {"a 17-character name", binaryFile("SEVENTEEN-LETTERS", {1}), "at most 16 on tape"},
        {"an empty name", binaryFile("", {1}), "empty name"},
        {"65537 bytes", binaryFile("HUGE", TapeBytes(65537, 0)),
         "HUGE: 65537 bytes, at most 65536"},
    };
    const TapeBytes before = tapeOf({binaryFile("FIRST", {1, 2, 3})});
    for (const Case& test : cases) {
        TapeBytes tape = before;
        TapeFault fault;
        // A good file goes before the refused one: the tape must come back without OK either, so
        // an append is all or nothing.
        const std::vector<TapeFile> files = {binaryFile("OK", {1}), test.file};
        EXPECT_EQ(appendToTape(tape, files, TapeSpeed::Baud2000, fault), TapeOutcome::NotTape)
            << test.what;
        EXPECT_NE(tapeFaultReason(fault).find(test.reason), std::string::npos)
            << test.what << ": " << tapeFaultReason(fault);
        EXPECT_EQ(tape, before) << test.what;
    }
}

TEST(TapeFile, AnAppendThatWouldPassTheSizeThatIsReadIsRefusedNamingIt) {
    // What one small file adds to a tape that ends in silence.
    const std::vector<TapeFile> file = {binaryFile("LAST", {1, 2, 3})};
    TapeBytes small = tapeOfSize(100);
    TapeFault fault;
    ASSERT_EQ(appendToTape(small, file, TapeSpeed::Baud2000, fault), TapeOutcome::Done);
    // This growth holds for any tape from tapeOfSize, because the silence at its end means no
    // pause block is added, whatever its size.
    const std::size_t added = small.size() - 100;

    // Filled so that the append ends exactly on TAPE_MAX_SIZE, which is still accepted and can be
    // listed. The tape below is one byte longer, and the same append would reach 16777217.
    TapeBytes full = tapeOfSize(TAPE_MAX_SIZE - added);
    ASSERT_EQ(appendToTape(full, file, TapeSpeed::Baud2000, fault), TapeOutcome::Done)
        << tapeFaultReason(fault);
    EXPECT_EQ(full.size(), TAPE_MAX_SIZE);
    std::vector<TapeEntry> files;
    CdtFault cdtFault;
    ASSERT_TRUE(listTape(full, files, cdtFault));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].bytes, (TapeBytes{1, 2, 3}));

    const TapeBytes before = tapeOfSize(TAPE_MAX_SIZE - added + 1);
    TapeBytes over = before;
    EXPECT_EQ(appendToTape(over, file, TapeSpeed::Baud2000, fault), TapeOutcome::TooLarge);
    EXPECT_EQ(tapeFaultReason(fault),
              "la cassette ferait 16777217 octets, 16777216 (16 Mio) au plus/the tape "
              "would be 16777217 bytes, at most 16777216 (16 MiB)");
    EXPECT_EQ(over, before);
}

TEST(TapeFile, ATapeThatIsNoCdtIsRefusedWithWhatWasFound) {
    TapeBytes good = tapeOf({binaryFile("GAME", tapePattern(3000, 1))});
    TapeBytes wrongSignature = good;
    wrongSignature[0] = 'X';
    // The cut falls in the last record. 3000 bytes leave 952 for block 2, in 4 segments of 256
    // bytes and 2 of CRC: 1 + 4 × 258 + 4 = 1037, and 19 bytes before them make the 1056
    // announced, of which 956 remain. It is block 5 of the container because the lead-in counts as
    // the first.
    const TapeBytes cut(good.begin(), good.end() - 100);
    struct Case {
        std::string what;
        TapeBytes tape;
        std::string reason;
    };
    // The last case begins like a real signature but is too short to hold one, so it must be told
    // by its size and not by a wrong signature.
    const std::vector<Case> cases = {
        {"a wrong signature", wrongSignature, "signature \"XXTape!\" instead of \"ZXTape!\""},
        {"a tape cut short", cut,
         "block 0x11 (5, byte " + std::to_string(blockOffset(good, 3)) +
             ") cut short: 1056 bytes announced, 956 there"},
        {"a DSK image", TapeBytes{'M', 'V', ' ', '-', ' ', 'C', 'P', 'C', 'E', 'M', 'U'},
         "signature \"MV - CP\" instead of"},
        {"5 bytes", TapeBytes{'Z', 'X', 'T', 'a', 'p'}, "5-byte file, no .cdt tape"},
    };
    for (const Case& test : cases) {
        std::vector<TapeEntry> files;
        CdtFault fault;
        EXPECT_FALSE(listTape(test.tape, files, fault)) << test.what;
        EXPECT_NE(cdtFaultReason(fault).find(test.reason), std::string::npos)
            << test.what << ": " << cdtFaultReason(fault);
        // The listing and the get must give the same reason, and the append below must refuse the
        // same tapes without touching a byte.
        EXPECT_EQ(getFault(test.tape, TapeOutcome::NotTape), cdtFaultReason(fault));
        TapeBytes appended = test.tape;
        TapeFault refused;
        EXPECT_EQ(
            appendToTape(appended, std::vector{binaryFile("X", {1})}, TapeSpeed::Baud2000, refused),
            TapeOutcome::NotTape);
        EXPECT_EQ(appended, test.tape) << test.what;
    }
}

TEST(TapeFile, ADamagedFileIsListedWithItsFaultAndRefusedNamingTheBlock) {
    // GAME: three blocks, records 0 to 5 (header, data, header, data, header, data).
    const TapeBytes tape = tapeOf({binaryFile("GAME", tapePattern(5000, 7))});
    TapeBytes flipped = tape;
    // Record 3 is the data of block 2. After the 19 bytes of the container's block and the sync
    // byte, a segment takes 258 bytes with its CRC, so byte 300 is byte 42 of the second.
    flipped[blockOffset(tape, 3) + 19 + 1 + 300] ^= 0x10;  // block 2, data segment 2
    TapeBytes flippedHeader = tape;
    flippedHeader[blockOffset(tape, 4) + 19 + 1 + 40] ^= 0x01;  // block 3's header record
    // Block 2's two records are taken out and put back at the end, which gives the order 1, 3, 2.
    TapeBytes swapped = withoutBlocks(tape, 2, 2);
    const TapeBytes block2(tape.begin() + static_cast<std::ptrdiff_t>(blockOffset(tape, 2)),
                           tape.begin() + static_cast<std::ptrdiff_t>(blockOffset(tape, 4)));
    swapped.insert(swapped.end(), block2.begin(), block2.end());
    TapeBytes cutRecord = tape;
    const std::size_t lengthAt =
        blockOffset(tape, 5) + 16;  // block 3's data: 1 + 4 × 258 + 4 bytes
    // Keeps the three length bytes and 600 bytes of the record. Nothing follows this record on the
    // tape, so all the rest can go.
    cutRecord.erase(cutRecord.begin() + static_cast<std::ptrdiff_t>(lengthAt + 3 + 600),
                    cutRecord.end());
    // The length is made to match what is left, 600 or 0x0258, so the container stays whole and
    // the fault is found in the record instead. The third length byte is already 0, as the record
    // had 1037 bytes.
    cutRecord[lengthAt] = 600 & 0xFF, cutRecord[lengthAt + 1] = 600 >> 8;
    struct Case {
        std::string what;
        TapeBytes tape;
        std::string fault;
        bool crcsHold;
    };
    // `crcsHold` tells damaged bytes from absent ones: it is false only for the two flipped bytes.
    // A missing, misplaced or shortened record leaves it true, though the file is at fault all the
    // same.
    const std::vector<Case> cases = {
        {"a flipped data byte", flipped, "block 2: bad CRC, segment 2", false},
        {"a flipped header byte", flippedHeader, "block 3: bad header CRC", false},
        {"a missing data record", withoutBlocks(tape, 3, 1), "block 2: data record missing", true},
        {"a missing block", withoutBlocks(tape, 2, 2), "block 2 missing", true},
        {"blocks out of order", swapped, "block 3 out of order", true},
        {"a cut file", withoutBlocks(tape, 4, 2), "block 3 missing, the end of the file is missing",
         true},
        {"a cut data record", cutRecord, "block 3: data record cut short", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::vector<TapeEntry> files = listed(test.tape);
        // At least one, because a damaged tape may give more entries than the file written; GAME
        // must come first.
        ASSERT_GE(files.size(), 1u);
        EXPECT_EQ(files[0].name, "GAME");
        EXPECT_NE(tapeFileFaultReason(files[0].fault).find(test.fault), std::string::npos)
            << tapeFileFaultReason(files[0].fault);
        EXPECT_EQ(files[0].crcsHold, test.crcsHold);
        const std::string reason = getFault(test.tape, TapeOutcome::Damaged);
        // A get gives the very text that the listing shows for the file, and on a single line.
        EXPECT_EQ(reason, tapeFileFaultReason(files[0].fault));
        EXPECT_EQ(reason.find('\n'), std::string::npos);
    }
}

TEST(TapeFile, AGetOfANameNotOnTheTapeSaysSo) {
    const TapeBytes tape = tapeOf({binaryFile("GAME", {1, 2})});
    // GAMES is asked for where GAME exists: names must match whole, not by their beginning.
    EXPECT_EQ(getFault(tape, TapeOutcome::NotFound, "GAMES"),
              "pas de fichier GAMES sur la cassette/no file GAMES on the tape");
    TapeBytes empty;
    TapeFault fault;
    // Appending no file to no bytes is accepted and gives a valid tape with nothing on it: the 10
    // bytes of signature and version, without the lead-in, which comes with the first file.
    ASSERT_EQ(appendToTape(empty, std::vector<TapeFile>{}, TapeSpeed::Baud2000, fault),
              TapeOutcome::Done);
    EXPECT_EQ(empty, (TapeBytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}));
    EXPECT_TRUE(listed(empty).empty());
}
