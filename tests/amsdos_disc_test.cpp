/*
 * Exercises the storing, erasing and reading of files in an AMSDOS disc image held in memory,
 * along with the rules for file names and for cutting a file by its header. The disc tests build
 * an image, change it through putInto and eraseFrom or by writing bytes at offsets the built disc
 * reports, then make a catalogue again and compare it with known values. The image is the state
 * handed from step to step. Expected block numbers and free counts follow from the order of the
 * earlier puts, so adding or moving one shifts the figures after it. Refusals are checked by their
 * text, and several also by comparing the whole image with a copy taken before.
 */
#include "disc/amsdos_disc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "console/text_format.hpp"
#include "cpc_bytes.hpp"
#include "disc_fixtures.hpp"
#include "header/amsdos_header.hpp"

namespace {

using Image = std::vector<std::uint8_t>;
using Blocks = std::vector<BlockNumber>;

// A directory entry as the tests compare it.
struct Entry {
    // These come from bytes 0 and 12 to 15 of the entry. Their order matters: the expected entries
    // below are brace lists filled by position, as in {0, 1, 0, 0, 128, name, blocks} for user 0,
    // EX 1, RC 128.
    std::uint8_t user, ex, s1, s2, rc;
    std::string name;  // bytes 1-11
    Blocks blocks;     // the non-zero block numbers
    bool operator==(const Entry&) const = default;
};

// GoogleTest prints an Entry through this operator when a comparison fails. The numbers go through
// int because a std::uint8_t is streamed as a character: an RC of 9 would come out as a tab.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    out << "{user " << int{e.user} << " \"" << e.name << "\" EX " << int{e.ex} << " S1 "
        << int{e.s1} << " S2 " << int{e.s2} << " RC " << int{e.rc} << " blocks";
    for (const BlockNumber block : e.blocks) out << ' ' << int{block};
    return out << '}';
}

// Decodes the 32 bytes of one directory entry: user at 0, name at 1 to 11, EX, S1, S2 and RC at 12
// to 15, sixteen block slots from 16. The first sector id is fixed at 0xC1, so this serves Data
// discs, whose block numbers take one byte.
Entry entryAt(const BuiltDsk& built, const Image& image, std::size_t index) {
    const std::size_t offset = directoryEntryOffset(built, 0xC1, index);
    Entry entry{image[offset],
                image[offset + 12],
                image[offset + 13],
                image[offset + 14],
                image[offset + 15],
                std::string(image.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                            image.begin() + static_cast<std::ptrdiff_t>(offset + 12)),
                {}};
    for (std::size_t slot = 0; slot < 16; ++slot) {
        // A zero slot names no block, since block 0 belongs to the directory. Dropping zeros also
        // hides a hole: slots 5, 0, 6 compare equal to slots 5, 6.
        if (image[offset + 16 + slot] != 0) entry.blocks.push_back(image[offset + 16 + slot]);
    }
    return entry;
}

// The entries in use (first byte not 0xE5), in directory order.
std::vector<Entry> usedEntries(const BuiltDsk& built, const Image& image) {
    std::vector<Entry> entries;
    // A Data disc has 64 entries of 32 bytes, 2 KB in all, which fill blocks 0 and 1. That is why
    // the first file on an empty disc starts at block 2.
    for (std::size_t index = 0; index < 64; ++index) {
        if (image[directoryEntryOffset(built, 0xC1, index)] != 0xE5) {
            entries.push_back(entryAt(built, image, index));
        }
    }
    return entries;
}

// Both ends are included, so blockRange(2, 17) gives the 16 blocks of a full entry. The counter is
// an int so that a last block of 255 would still end the loop, where a byte would wrap to 0.
Blocks blockRange(std::uint8_t first, std::uint8_t last) {
    Blocks blocks;
    for (int block = first; block <= last; ++block)
        blocks.push_back(static_cast<std::uint8_t>(block));
    return blocks;
}

// Stores a file and tells whether it worked, padding with TEXT_PADDING. A refusal is not a failure
// in itself, so callers wrap the result in ASSERT_TRUE or EXPECT_TRUE where the file must go in.
bool put(Image& image, std::string_view name, const Image& bytes, std::uint8_t user = 0,
         bool force = false) {
    std::string reason;
    const bool done =
        putInto(image, user, nameOf(name), bytes, TEXT_PADDING, force, reason) == DiscOutcome::Done;
    // A reason has to be given exactly when the put is refused: a success that leaves a text and a
    // refusal without one both fail here, whichever test is running.
    EXPECT_EQ(done, reason.empty()) << reason;
    return done;
}

// For puts that must be refused, in user area 0. A put that succeeds is reported here, and the
// text then returned fails the caller's comparison as well.
std::string putReason(Image& image, std::string_view name, const Image& bytes, bool force = false) {
    std::string reason;
    EXPECT_NE(putInto(image, 0, nameOf(name), bytes, TEXT_PADDING, force, reason),
              DiscOutcome::Done);
    return reason;
}

// The outcome is not looked at. The text starts empty, so an erase that gives no reason shows up
// as a mismatch with the message the caller expects.
std::string eraseReason(Image& image, std::string_view name, bool force = false) {
    std::string reason;
    eraseFrom(image, 0, nameOf(name), force, reason);
    return reason;
}

// Reads a file back through a catalogue made from the image as it stands, so the result depends on
// what was really stored and not on anything kept from the put.
Image fileBytes(const Image& image, std::string_view name, std::uint8_t user = 0) {
    const DiscCatalogue catalogue = catalogueOf(image);
    const DiscFile* file = findFile(catalogue, user, nameOf(name));
    if (file == nullptr) {
        // The failure is recorded and the test goes on with no bytes, rather than following a null
        // pointer. ASSERT macros cannot be used here, as they need a function that returns void.
        ADD_FAILURE() << name << " not found";
        return {};
    }
    Image bytes;
    DiscFault fault;
    EXPECT_TRUE(discOf(image).readFile(*file, bytes, fault)) << discFaultText(fault);
    return bytes;
}

// Looks in user area 0. A file that is not found gives an empty list and no failure of its own, so
// the caller's comparison with the expected blocks is what reports it.
Blocks blocksOf(const Image& image, std::string_view name) {
    const DiscCatalogue catalogue = catalogueOf(image);
    const DiscFile* file = findFile(catalogue, 0, nameOf(name));
    return file ? file->blocks : Blocks{};
}

// The tests count on what the default recipe gives: first sector id 0xC1, 178 free blocks of 1 KB,
// 64 free entries, and sectors lying on the track as C1 C6 C2 C7 C3 C8 C4 C9 C5.
BuiltDsk emptyDataDisc() { return buildDsk(DskRecipe{}); }

}  // namespace

TEST(AmsdosDisc, ReadsEmptyDiscsOfEveryFormat) {
    // The facts of each format: its blocks (DSM + 1), the KB free for files, the
    // directory's entries.
    struct Case {
        const char* what;
        DiscFormat format;
        std::uint8_t firstId;
        std::size_t sectors, sides, cylinders;
        std::size_t totalBlocks, freeKb, entries;
    };
    // The figures follow from the geometry. Data is 9 sectors of 512 bytes on 40 tracks, 180 KB in
    // 1 KB blocks, less 2 KB of directory: 178. Vendor loses two reserved tracks first, 9 KB,
    // leaving 171 blocks and 169 KB free. D1 is 720 KB in 360 blocks of 2 KB, and its 128 entries
    // take 4 KB, leaving 716; the 256 entries of D2 take 8 KB, leaving 712.
    const Case cases[] = {
        {"Data", DiscFormat::Data, 0xC1, 9, 1, 40, 180, 178, 64},
        {"Vendor", DiscFormat::Vendor, 0x41, 9, 1, 40, 171, 169, 64},
        {"IBM", DiscFormat::Ibm, 0x01, 8, 1, 40, 156, 154, 64},
        {"D1", DiscFormat::D1, 0x01, 9, 2, 80, 360, 716, 128},
        {"D2", DiscFormat::D2, 0x21, 9, 2, 80, 360, 712, 256},
        {"D10", DiscFormat::D10, 0x11, 10, 2, 80, 400, 796, 128},
        {"D20", DiscFormat::D20, 0x31, 10, 2, 80, 400, 792, 256},
        {"D40", DiscFormat::D40, 0x51, 10, 2, 40, 200, 396, 128},
        {"D80", DiscFormat::D80, 0x71, 10, 1, 80, 200, 396, 128},
    };
    for (const Case& c : cases) {
        // Each format is read from two sources, formatDsk and the tests' own builder, so a mistake
        // shared by formatDsk and the catalogue would still show against the built image.
        for (const bool built : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (built ? ", built by the tests" : ", formatted"));
            DskRecipe recipe;
            recipe.firstId = c.firstId;
            recipe.sectors = c.sectors;
            recipe.sides = c.sides;
            recipe.tracks = c.cylinders;
            recipe.order.resize(c.sectors);
            for (std::size_t i = 0; i < c.sectors; ++i) {
                // The sectors are laid out backwards, 8, 7 and so on down to 0 for nine of them. A
                // reader that took sectors by their place on the track instead of by their id
                // would find the wrong ones.
                recipe.order[i] = static_cast<std::uint8_t>(c.sectors - 1 - i);
            }
            const Image image = built ? buildDsk(recipe).image : formatDsk(c.format);
            const DiscCatalogue catalogue = catalogueOf(image);
            EXPECT_EQ(catalogue.layout.format, c.format);
            EXPECT_TRUE(catalogue.files.empty());
            EXPECT_TRUE(catalogue.damage.empty());
            EXPECT_EQ(catalogue.totalBlocks, c.totalBlocks);
            EXPECT_EQ(freeKb(catalogue), c.freeKb);
            EXPECT_EQ(catalogue.freeEntries, c.entries);
        }
    }
}

TEST(AmsdosDisc, StoresAFileInExtentsOf128Records) {
    const std::string name = "GAME    BIN";
    struct Case {
        std::size_t size;
        std::vector<Entry> entries;
        std::size_t sizeKb;
    };
    // A record is 128 bytes, a block 1 KB and a full entry 128 records in 16 blocks. So 1025 bytes
    // make 9 records in 2 blocks, 16384 fill one entry exactly, and one byte more opens a second
    // entry with EX 1 and RC 1. The whole disc, 178 KB, is eleven full entries and a twelfth with
    // the last 2 KB, which is RC 16.
    const Case cases[] = {
        {0, {{0, 0, 0, 0, 0, name, {}}}, 0},  // an empty file still has its entry
        {1, {{0, 0, 0, 0, 1, name, {2}}}, 1},
        {128, {{0, 0, 0, 0, 1, name, {2}}}, 1},
        {129, {{0, 0, 0, 0, 2, name, {2}}}, 1},
        {1025, {{0, 0, 0, 0, 9, name, {2, 3}}}, 2},
        {16384, {{0, 0, 0, 0, 128, name, blockRange(2, 17)}}, 16},
        {16385, {{0, 0, 0, 0, 128, name, blockRange(2, 17)}, {0, 1, 0, 0, 1, name, {18}}}, 17},
        {65664,  // 64 KB and a header: 513 records
         {{0, 0, 0, 0, 128, name, blockRange(2, 17)},
          {0, 1, 0, 0, 128, name, blockRange(18, 33)},
          {0, 2, 0, 0, 128, name, blockRange(34, 49)},
          {0, 3, 0, 0, 128, name, blockRange(50, 65)},
          {0, 4, 0, 0, 1, name, {66}}},
         65},
        {178 * 1024,  // the whole disc
         {{0, 0, 0, 0, 128, name, blockRange(2, 17)},
          {0, 1, 0, 0, 128, name, blockRange(18, 33)},
          {0, 2, 0, 0, 128, name, blockRange(34, 49)},
          {0, 3, 0, 0, 128, name, blockRange(50, 65)},
          {0, 4, 0, 0, 128, name, blockRange(66, 81)},
          {0, 5, 0, 0, 128, name, blockRange(82, 97)},
          {0, 6, 0, 0, 128, name, blockRange(98, 113)},
          {0, 7, 0, 0, 128, name, blockRange(114, 129)},
          {0, 8, 0, 0, 128, name, blockRange(130, 145)},
          {0, 9, 0, 0, 128, name, blockRange(146, 161)},
          {0, 10, 0, 0, 128, name, blockRange(162, 177)},
          {0, 11, 0, 0, 16, name, {178, 179}}},
         178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const BuiltDsk built = emptyDataDisc();
        Image image = built.image;
        const Image bytes = patternBytes(c.size, 1);
        ASSERT_TRUE(put(image, "game.bin", bytes));

        EXPECT_EQ(usedEntries(built, image), c.entries);
        const DiscCatalogue catalogue = catalogueOf(image);
        ASSERT_EQ(catalogue.files.size(), 1u);
        const DiscFile& file = catalogue.files[0];
        EXPECT_EQ(amsdosNameText(file.name), "GAME.BIN");
        // Rounds up to whole records: 129 bytes give 256 / 128 = 2, while 0 bytes give 127 / 128 =
        // 0, the empty file that has an entry but no block.
        EXPECT_EQ(file.records, (c.size + 127) / 128);
        EXPECT_EQ(fileSizeKb(catalogue, file), c.sizeKb);
        // Subtracting kilobytes from a number of blocks works only because a block of this format
        // is 1 KB.
        EXPECT_EQ(catalogue.freeBlocks, 178 - c.sizeKb);
        EXPECT_EQ(catalogue.freeEntries, 64 - c.entries.size());
        EXPECT_TRUE(catalogue.damage.empty());
        // The directory counts records, not bytes, so a file of 1 byte comes back as 128. The
        // expected bytes therefore need the same padding as the put gave them.
        EXPECT_EQ(fileBytes(image, "GAME.BIN"), padToRecords(bytes, 0x1A));
    }
}

TEST(AmsdosDisc, PadsTheLastRecordAndBlockWithTheCallersByte) {
    const BuiltDsk built = emptyDataDisc();
    Image image = built.image;
    std::string reason;
    ASSERT_EQ(putInto(image, 3, nameOf("A"), Image{1, 2, 3}, 0x00, false, reason),
              DiscOutcome::Done)
        << reason;
    const std::size_t block2 = built.sectorOffset.at({0, 0xC5});  // block 2: sectors C5 and C6
    // The whole first sector is compared, not just the record of 128 bytes that RC counts. Bytes
    // 128 to 511 lie past the end of the file and must hold the caller's byte too.
    Image expected(512, 0x00);
    expected[0] = 1, expected[1] = 2, expected[2] = 3;
    EXPECT_EQ(Image(image.begin() + static_cast<std::ptrdiff_t>(block2),
                    image.begin() + static_cast<std::ptrdiff_t>(block2 + 512)),
              expected);
    EXPECT_EQ(usedEntries(built, image), (std::vector<Entry>{{3, 0, 0, 0, 1, "A          ", {2}}}));
    EXPECT_EQ(fileBytes(image, "A", 3), padToRecords({1, 2, 3}, 0x00));
}

// CP/M 3 and its tools count the bytes of the last record in byte 13 (S1) of the
// last entry; AMSDOS leaves it at 0, and then every record is the file's.
TEST(AmsdosDisc, CutsTheLastRecordToTheBytesItsEntryCounts) {
    const BuiltDsk built = emptyDataDisc();
    // 16684 bytes take 131 records, or 16768 bytes once padded. The first entry holds 128 of them
    // and the second the last three, which makes entry 1 the one whose S1 counts.
    const Image bytes = patternBytes(16384 + 300, 3);
    struct CountCase {
        std::uint8_t s1;
        std::size_t size;
    };
    // The last record starts at 16384 + 256. A count of 44 ends the file at 16384 + 300, its true
    // length, and a count of 1 at 16384 + 257. Counts of 0 and 128 both keep the whole record, up
    // to 16384 + 384.
    for (const CountCase count : {CountCase{0, 16384 + 384}, CountCase{44, 16384 + 300},
                                  CountCase{1, 16384 + 257}, CountCase{128, 16384 + 384}}) {
        SCOPED_TRACE(int{count.s1});
        Image image = built.image;
        ASSERT_TRUE(put(image, "LONG", bytes));
        image[directoryEntryOffset(built, 0xC1, 1) + 13] = count.s1;
        const Image read = fileBytes(image, "LONG");
        // The size must be settled before the bytes: std::equal takes its length from the first
        // range alone, so a longer read would run past the end of the padded copy.
        ASSERT_EQ(read.size(), count.size);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), padToRecords(bytes, 0x1A).begin()));
    }
}

TEST(AmsdosDisc, GathersExtentsInExtentOrderWhereverTheyLie) {
    const BuiltDsk built = emptyDataDisc();
    Image image = built.image;
    const Image bytes = patternBytes(16384 + 300, 2);
    ASSERT_TRUE(put(image, "LONG", bytes));
    // Swap entries 0 and 1: extent 1 now comes first in the directory.
    const std::size_t first = directoryEntryOffset(built, 0xC1, 0);
    // One offset serves for both entries because a sector of 512 bytes holds 16 of them, so entry
    // 1 directly follows entry 0 in the image.
    std::swap_ranges(image.begin() + static_cast<std::ptrdiff_t>(first),
                     image.begin() + static_cast<std::ptrdiff_t>(first + 32),
                     image.begin() + static_cast<std::ptrdiff_t>(first + 32));

    const DiscCatalogue catalogue = catalogueOf(image);
    ASSERT_EQ(catalogue.files.size(), 1u);
    // The list is in extent order and holds directory positions: extent 0 now lies in entry 1 and
    // extent 1 in entry 0. The blocks must follow that order, or the file would read back with its
    // last 300 bytes first.
    EXPECT_EQ(catalogue.files[0].entries, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(catalogue.files[0].blocks, blockRange(2, 18));
    EXPECT_TRUE(catalogue.damage.empty());
    EXPECT_EQ(fileBytes(image, "LONG"), padToRecords(bytes, 0x1A));
}

// Compares the image byte by byte before and after two puts and an erase. Whatever lies outside
// the entries and blocks used, such as the disc's headers, the boot sector and the label, has to
// come through unchanged in both containers.
TEST(AmsdosDisc, KeepsEveryByteAChangeDoesNotConcern) {
    for (const DskContainer container : {DskContainer::Standard, DskContainer::Extended}) {
        SCOPED_TRACE(container == DskContainer::Standard ? "standard" : "extended");
        DskRecipe recipe;
        recipe.container = container;
        recipe.firstId = 0x41;  // System: two reserved tracks
        recipe.creator = "ACME Copy 2.1";
        recipe.dataRate = 0x01;
        recipe.recordingMode = 0x02;
        BuiltDsk built = buildDsk(recipe);
        // A boot sector on the reserved tracks and another system's label in entry 0.
        for (std::size_t i = 0; i < 512; ++i)
            built.image[built.sectorOffset.at({0, 0x41}) + i] = static_cast<std::uint8_t>(i);
        const std::size_t label = directoryEntryOffset(built, 0x41, 0);
        // The literal is split after the user byte because a hex escape takes in all the hex
        // digits that follow it: written in one piece, \x20 would swallow the D of DISC.
        const std::string labelBytes =
            "\x20"
            "DISC LABEL \x01\x00\x00\x00";
        std::copy(labelBytes.begin(), labelBytes.end(),
                  built.image.begin() + static_cast<std::ptrdiff_t>(label));
        const Image original = built.image;

        Image image = original;
        // 3000 bytes take blocks 2 to 4, and the 100 bytes of TWO.BAS take block 5. Entry 0 is
        // held by the label, so the two files go to entries 1 and 2.
        ASSERT_TRUE(put(image, "ONE.BIN", patternBytes(3000, 3)));
        ASSERT_TRUE(put(image, "TWO.BAS", patternBytes(100, 4)));
        std::string reason;
        ASSERT_EQ(eraseFrom(image, 0, nameOf("ONE.BIN"), false, reason), DiscOutcome::Done)
            << reason;
        // The loop below uses offsets of the changed image in the original as well, so the two
        // must have the same size before it starts.
        ASSERT_EQ(image.size(), original.size());

        // Only the two entries used (1 and 2) and blocks 2-5 of the file system may differ.
        std::set<std::size_t> allowed;
        for (std::size_t entry = 1; entry <= 2; ++entry) {
            for (std::size_t i = 0; i < 32; ++i)
                allowed.insert(directoryEntryOffset(built, 0x41, entry) + i);
        }
        for (std::size_t sector = 4; sector < 12; ++sector) {  // blocks 2 to 5
            // Sectors are counted from the start of track 2, two to a block. Block 5 is sectors 10
            // and 11, and 10 / 9 = 1 with 1 left over, which puts it on track 3 from id 0x42.
            const std::size_t start = built.sectorOffset.at(
                {2 + sector / 9, static_cast<std::uint8_t>(0x41 + sector % 9)});
            for (std::size_t i = 0; i < 512; ++i) allowed.insert(start + i);
        }
        std::size_t changed = 0;
        std::vector<std::size_t> unexpected;
        for (std::size_t offset = 0; offset < image.size(); ++offset) {
            if (image[offset] == original[offset]) continue;
            ++changed;
            if (!allowed.count(offset)) unexpected.push_back(offset);
        }
        // Without this check, the test would also pass if the puts and the erase had left the
        // image untouched.
        EXPECT_GT(changed, 0u);
        // Calling front() here does not touch an empty vector: GoogleTest evaluates what is
        // streamed after the macro only when the check fails, and then there is at least one
        // offset.
        EXPECT_TRUE(unexpected.empty())
            << unexpected.size() << " bytes changed, the first at " << unexpected.front();

        const DiscCatalogue catalogue = catalogueOf(image);
        EXPECT_EQ(catalogue.layout.container, container);
        ASSERT_EQ(catalogue.files.size(), 1u);  // the label is not a file
        EXPECT_EQ(amsdosNameText(catalogue.files[0].name), "TWO.BAS");
        EXPECT_EQ(catalogue.freeEntries, 62u);  // nor a free entry
        EXPECT_EQ(fileBytes(image, "TWO.BAS"), padToRecords(patternBytes(100, 4), 0x1A));
    }
}

// Another system's entry, as it lies in the directory: user byte, name, RC, blocks.
void writeEntry(const BuiltDsk& built, Image& image, std::size_t index, std::uint8_t user,
                std::string_view name11, std::uint8_t rc, const Blocks& blocks) {
    const std::size_t offset = directoryEntryOffset(built, 0xC1, index);
    // Clearing the entry first sets EX, S1, S2 and the unused block slots to 0. Nothing checks the
    // lengths given: a name over 11 characters would run into EX, and more than 16 blocks would
    // run into the next entry.
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset), 32, 0);
    image[offset] = user;
    std::copy(name11.begin(), name11.end(),
              image.begin() + static_cast<std::ptrdiff_t>(offset + 1));
    image[offset + 15] = rc;
    std::copy(blocks.begin(), blocks.end(),
              image.begin() + static_cast<std::ptrdiff_t>(offset + 16));
}

TEST(AmsdosDisc, EveryEntryOfUsers0To31HoldsItsBlocks) {
    struct Case {
        std::uint8_t user;
        bool holds;  // its blocks are in use
    };
    // The cases stand on both sides of the boundary: 31 is the last user number whose entry keeps
    // its blocks, 32 the first whose entry does not.
    for (const Case c : {Case{16, true}, Case{23, true}, Case{31, true}, Case{32, false},
                         Case{33, false}, Case{0x7F, false}}) {
        SCOPED_TRACE(int{c.user});
        const BuiltDsk built = emptyDataDisc();
        Image image = built.image;
        // Blocks 2 to 4 named by an entry of another system, 24 records of its own.
        writeEntry(built, image, 0, c.user, "OTHER   DAT", 24, {2, 3, 4});
        const DiscCatalogue before = catalogueOf(image);
        EXPECT_TRUE(before.files.empty());  // never one of ours, in any user area
        EXPECT_TRUE(before.damage.empty());
        // The foreign entry names three blocks, so 178 - 3 = 175 are left where it counts. Its RC
        // of 24 agrees with them, at 8 records to a block.
        EXPECT_EQ(before.freeBlocks, c.holds ? 175u : 178u);
        EXPECT_EQ(before.freeEntries, 63u);  // only 0xE5 is free

        const Image other(image.begin(), image.end());
        const Image bytes = patternBytes(2 * 1024, 3);
        ASSERT_TRUE(put(image, "NEW.BIN", bytes));
        // Blocks are given out lowest first. If 2 to 4 are held, the 2 KB go to 5 and 6; if not,
        // they go to 2 and 3, although entry 0 still names those.
        EXPECT_EQ(blocksOf(image, "NEW.BIN"), c.holds ? (Blocks{5, 6}) : (Blocks{2, 3}));
        EXPECT_EQ(entryAt(built, image, 0), entryAt(built, other, 0));  // left as it was
        EXPECT_EQ(entryAt(built, image, 1).name, "NEW     BIN");
        // For users 32 and above, NEW.BIN now shares blocks 2 and 3 with entry 0. That must not be
        // reported as a double use, since such an entry holds no blocks.
        EXPECT_TRUE(catalogueOf(image).damage.empty());
    }
}

// An entry of user 17 is not listed as a file, yet its blocks take part in the check for double
// use. The clash is charged to the file of ours that it touches and leaves SOUND.BIN readable
// without a warning.
TEST(AmsdosDisc, ABlockOfAnotherSystemsFileAlsoInOneOfOursIsDamage) {
    const BuiltDsk built = emptyDataDisc();
    Image image = built.image;
    ASSERT_TRUE(put(image, "MINE.BIN", patternBytes(2 * 1024, 1)));  // blocks 2 and 3
    ASSERT_TRUE(put(image, "SOUND.BIN", patternBytes(1024, 2)));     // block 4
    writeEntry(built, image, 2, 17, "THEIRS  DAT", 8, {3});
    const DiscCatalogue catalogue = catalogueOf(image);
    EXPECT_EQ(discDamageTexts(catalogue),
              (std::vector<std::string>{"THEIRS.DAT (user 17) : bloc 3 utilisé deux fois, aussi "
                                        "par MINE.BIN/block 3 used twice, also by MINE.BIN"}));
    ASSERT_EQ(catalogue.files.size(), 2u);
    // The disc's one damage line is worded from the side of THEIRS.DAT, and MINE.BIN carries that
    // same line, not a second one worded from its own side.
    EXPECT_EQ(catalogue.files[0].damage, catalogue.damage);  // MINE.BIN
    EXPECT_TRUE(catalogue.files[1].damage.empty());          // SOUND.BIN
    std::string reason;
    const Image before = image;
    // The new file is empty and would need no block at all, but it is still refused: damage
    // anywhere in the file system stops a write before a byte is changed.
    EXPECT_EQ(putInto(image, 0, nameOf("NEW"), {}, TEXT_PADDING, false, reason),
              DiscOutcome::Damaged);
    EXPECT_EQ(image, before);
}

TEST(AmsdosDisc, ReusesFreedBlocksAndEntriesLowestFirst) {
    const BuiltDsk built = emptyDataDisc();
    Image image = built.image;
    ASSERT_TRUE(put(image, "A", patternBytes(3 * 1024, 5)));
    ASSERT_TRUE(put(image, "B", patternBytes(2 * 1024, 6)));
    EXPECT_EQ(blocksOf(image, "A"), (Blocks{2, 3, 4}));
    EXPECT_EQ(blocksOf(image, "B"), (Blocks{5, 6}));

    std::string reason;
    ASSERT_EQ(eraseFrom(image, 0, nameOf("A"), false, reason), DiscOutcome::Done) << reason;
    EXPECT_EQ(image[directoryEntryOffset(built, 0xC1, 0)], 0xE5);
    EXPECT_EQ(catalogueOf(image).freeBlocks, 176u);

    // One byte short of 5 KB still takes five blocks. The three that A gave back come first, then
    // 7 and 8, because B holds 5 and 6.
    const Image bytes = patternBytes(5 * 1024 - 1, 7);
    ASSERT_TRUE(put(image, "C", bytes));
    EXPECT_EQ(blocksOf(image, "C"), (Blocks{2, 3, 4, 7, 8}));
    EXPECT_EQ(entryAt(built, image, 0).name, "C          ");  // A's entry again
    EXPECT_EQ(fileBytes(image, "C"), padToRecords(bytes, 0x1A));
    EXPECT_EQ(fileBytes(image, "B"), patternBytes(2 * 1024, 6));
    EXPECT_EQ(eraseReason(image, "A"), "A : pas sur le disque/not on the disc (user 0)");
}

TEST(AmsdosDisc, ReplacesAFileOfTheSameNameInTheSameUserArea) {
    const BuiltDsk built = emptyDataDisc();
    Image image = built.image;
    ASSERT_TRUE(put(image, "GAME.BIN", patternBytes(3 * 1024, 1)));
    ASSERT_TRUE(put(image, "OTHER", patternBytes(1024, 2)));
    // Without a number of its own, the user area would be 0 and this put would replace the first
    // GAME.BIN. Names are unique within a user area, not over the whole disc.
    ASSERT_TRUE(put(image, "GAME.BIN", patternBytes(1024, 3), 1));  // another user area
    ASSERT_TRUE(put(image, "game.bin", patternBytes(2 * 1024, 4)));

    const DiscCatalogue catalogue = catalogueOf(image);
    ASSERT_EQ(catalogue.files.size(), 3u);
    EXPECT_EQ(blocksOf(image, "GAME.BIN"), (Blocks{2, 3}));  // its old blocks, freed first
    EXPECT_EQ(fileBytes(image, "GAME.BIN"), patternBytes(2 * 1024, 4));
    EXPECT_EQ(fileBytes(image, "GAME.BIN", 1), patternBytes(1024, 3));
    // Two blocks for the new GAME.BIN, one for OTHER and one for the GAME.BIN of user 1. The first
    // version had three blocks, so block 4 is free again.
    EXPECT_EQ(catalogue.freeBlocks, 178u - 4u);
    EXPECT_EQ(catalogue.freeEntries, 61u);
}

TEST(AmsdosDisc, NeitherReplacesNorErasesAReadOnlyFileUnlessForced) {
    const BuiltDsk built = emptyDataDisc();
    Image image = built.image;
    ASSERT_TRUE(put(image, "KEEP.BAS", patternBytes(2000, 1)));
    const std::size_t entry = directoryEntryOffset(built, 0xC1, 0);
    // Attributes are the top bits of name bytes: bytes 9 and 10 are the first two letters of the
    // extension. They have to be masked off before a name is shown or compared, or KEEP.BAS would
    // no longer be found.
    image[entry + 9] |= 0x80;   // read-only
    image[entry + 10] |= 0x80;  // system
    image[entry + 1] |= 0x80;   // an attribute of another system on the name

    const DiscCatalogue catalogue = catalogueOf(image);
    ASSERT_EQ(catalogue.files.size(), 1u);
    EXPECT_TRUE(catalogue.files[0].readOnly);
    EXPECT_TRUE(catalogue.files[0].system);
    EXPECT_EQ(amsdosNameText(catalogue.files[0].name), "KEEP.BAS");

    const Image before = image;
    EXPECT_EQ(putReason(image, "keep.bas", patternBytes(10, 2)),
              "KEEP.BAS en lecture seule/KEEP.BAS is read-only");
    EXPECT_EQ(eraseReason(image, "KEEP.BAS"), "KEEP.BAS en lecture seule/KEEP.BAS is read-only");
    EXPECT_EQ(image, before);

    // The last argument is force. The replacement takes the freed entry 0 again, so the offset
    // kept in entry still points at the file afterwards.
    ASSERT_TRUE(put(image, "KEEP.BAS", patternBytes(10, 2), 0, true));
    EXPECT_EQ(fileBytes(image, "KEEP.BAS"), padToRecords(patternBytes(10, 2), 0x1A));
    EXPECT_FALSE(catalogueOf(image).files[0].readOnly);  // a new file has no attributes
    // The forced put cleared the flag, so it has to be set again for the erase below to meet a
    // read-only file.
    image[entry + 9] |= 0x80;
    std::string reason;
    EXPECT_EQ(eraseFrom(image, 0, nameOf("KEEP.BAS"), true, reason), DiscOutcome::Done) << reason;
    EXPECT_TRUE(catalogueOf(image).files.empty());
}

TEST(AmsdosDisc, RefusesAFileThatDoesNotFitAndChangesNothing) {
    Image image = emptyDataDisc().image;
    // One byte over 178 KB needs a 179th block, so the text speaks of 179K: the need is counted in
    // whole blocks.
    EXPECT_EQ(putReason(image, "BIG", Image(178 * 1024 + 1, 0)),
              "disque plein/disc full: 179K nécessaires/needed, 178K libres/free");
    ASSERT_TRUE(put(image, "HALF", Image(100 * 1024, 1)));
    // 75 KB and one byte take 76 blocks. With the 100 of HALF that makes 176, which leaves the 2
    // KB that the next refusal names.
    ASSERT_TRUE(put(image, "REST", Image(75 * 1024 + 1, 2)));
    const Image before = image;
    EXPECT_EQ(putReason(image, "MORE", Image(3 * 1024, 3)),
              "disque plein/disc full: 3K nécessaires/needed, 2K libres/free");
    EXPECT_EQ(image, before);
    // A file being replaced gives its room back first.
    EXPECT_TRUE(put(image, "HALF", Image(102 * 1024, 4)));
    EXPECT_EQ(catalogueOf(image).freeBlocks, 0u);
}

TEST(AmsdosDisc, RefusesAFileTheDirectoryHasNoRoomForAndChangesNothing) {
    Image image = emptyDataDisc().image;
    // Empty files use up an entry each and no block, so the directory fills while the disc stays
    // empty. 63 of them leave one entry: too few for 16385 bytes, which need two, and enough for
    // 16384.
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(put(image, formatText("F%d", i), {}));
    const Image before = image;
    EXPECT_EQ(
        putReason(image, "TWO", Image(16385, 0)),
        "répertoire plein/directory full: 2 entrées nécessaires/2 entries needed, 1 libre/1 free");
    EXPECT_EQ(image, before);
    ASSERT_TRUE(put(image, "ONE", Image(16384, 0)));
    EXPECT_EQ(
        putReason(image, "LAST", {}),
        "répertoire plein/directory full: 1 entrée nécessaire/1 entry needed, 0 libre/0 free");
    EXPECT_TRUE(put(image, "ONE", Image(10, 0)));  // replacing needs no more entries
}

// Each case spoils a fresh copy of the same sound disc in one way, then checks that put and erase
// refuse it with the expected text, that no byte changes, and that reading still gives what it
// can. Cases marked unreadable stop at the first fault; the others give a catalogue with its
// damage listed.
TEST(AmsdosDisc, RefusesToWriteADamagedImageButReadsWhatItCan) {
    // A sound standard Data disc with GOOD.BIN (blocks 2-4) and BAD.BIN (blocks 5-6).
    const BuiltDsk built = emptyDataDisc();
    Image sound = built.image;
    const Image good = patternBytes(3 * 1024, 1);
    ASSERT_TRUE(put(sound, "GOOD.BIN", good));
    ASSERT_TRUE(put(sound, "BAD.BIN", patternBytes(2 * 1024, 2)));
    // BAD.BIN is the second file stored, so it lies in entry 1. The cases reach into it by offset:
    // EX at 12, RC at 15, and its blocks 5 and 6 in the slots at 16 and 17.
    const std::size_t bad = directoryEntryOffset(built, 0xC1, 1);

    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        std::string reason;  // the first damage, or why the disc cannot be read
        bool readable;       // the directory can still be listed
        // The files whose own entries are damaged: they are not to be read.
        std::set<std::string> damagedFiles = {};
    };
    // In a DSK image, byte 0x30 is the number of tracks, 0x31 the number of sides and 0x32 to 0x33
    // the track size. In a track's header, the sector list starts at 0x18 with 8 bytes a sector,
    // the id at 2 and the size code at 3, where 1 means 256 bytes. So 0x18 + 8 + 3 is the size of
    // the second sector on the track, C6.
    const Case cases[] = {
        {"wrong signature", [](Image& i) { i[0] = 'X'; },
         "signature inconnue/unknown signature: \"XV - CPC\"", false},
        {"no track", [](Image& i) { i[0x30] = 0; }, "aucune piste/no track", false},
        {"empty", [](Image& i) { i.clear(); }, "image vide/empty image", false},
        {"a Data track 0 on two sides", [](Image& i) { i[0x31] = 2; },
         "piste 0 face 0 : secteurs C1 C6 C2 C7 C3 C8 C4 C9 C5 (9 secteurs, 2 faces), d'aucun "
         "format connu/track 0 side 0: sectors C1 C6 C2 C7 C3 C8 C4 C9 C5 (9 sectors, 2 sides), "
         "of no known format",
         false},
        {"wrong track size",
         [](Image& i) {
             // The size is stored low byte first: 0x1100 is 4352, a header of 256 bytes and eight
             // sectors. Nine sectors need 256 + 9 * 512 = 4864.
             i[0x32] = 0;
             i[0x33] = 0x11;
         },
         "taille de piste 4352 octets, 4864 attendus/track size 4352 bytes, 4864 expected", false},
        {"PCW/+3 format",
         [&](Image& i) {
             for (std::size_t s = 0; s < 9; ++s)
                 i[built.trackOffset[0] + 0x18 + 8 * s + 2] = static_cast<std::uint8_t>(1 + s);
         },
         "format PCW/+3 (secteurs 01 02 03 04 05 06 07 08 09) non pris en charge/PCW/+3 format "
         "(sectors 01 02 03 04 05 06 07 08 09) not supported",
         false},
        {"256-byte sectors in the directory",
         [&](Image& i) { i[built.trackOffset[0] + 0x18 + 3] = 1; },
         "répertoire illisible/directory unreadable (piste 0 : secteur C1 de 256 octets/track 0: "
         "sector C1 of 256 bytes)",
         false},
        {"truncated", [&](Image& i) { i.resize(built.trackOffset[39] + 864); },
         "piste 39 : "
         "tronquée/track 39: truncated",
         true},
        {"missing sector", [&](Image& i) { i[built.trackOffset[20] + 0x18 + 2] = 0xD1; },
         "piste 20 : secteur C1 "
         "absent/track 20: sector C1 missing",
         true},
        {"256-byte sectors elsewhere",
         [&](Image& i) { i[built.trackOffset[30] + 0x18 + 8 + 3] = 1; },
         "piste 30 : secteur C6 "
         "de 256 octets/track 30: sector C6 of 256 bytes",
         true},
        {"block past the end",
         [&](Image& i) { i[bad + 17] = 200; },
         "BAD.BIN (user 0) : "
         "bloc 200 hors du disque/block 200 past the end of the disc",
         true,
         {"BAD.BIN"}},
        {"block in the directory",
         [&](Image& i) { i[bad + 17] = 1; },
         "BAD.BIN (user 0) : "
         "bloc 1 dans le répertoire/block 1 in the directory",
         true,
         {"BAD.BIN"}},
        {"block used twice",
         [&](Image& i) { i[bad + 17] = 3; },

         "GOOD.BIN (user 0) : "
         "bloc 3 utilisé deux fois, aussi par BAD.BIN/block 3 used twice, also by BAD.BIN",
         true,
         {"BAD.BIN", "GOOD.BIN"}},
        {"extent missing",
         [&](Image& i) { i[bad + 12] = 1; },
         "BAD.BIN (user 0) : "
         "extent 0 absent/extent 0 missing",
         true,
         {"BAD.BIN"}},
        {"extent twice",
         [&](Image& i) {
             // The copy goes to entry 2, which is free. Both entries then claim extent 0 and name
             // the same blocks, and the repeated extent is the damage reported first.
             std::copy_n(i.begin() + static_cast<std::ptrdiff_t>(bad), 32,
                         i.begin() + static_cast<std::ptrdiff_t>(bad + 32));
         },
         "BAD.BIN (user 0) : "
         "extent 0 en double/extent 0 twice",
         true,
         {"BAD.BIN"}},
        {"a first extent not full",
         [&](Image& i) {
             std::copy_n(i.begin() + static_cast<std::ptrdiff_t>(bad), 32,
                         i.begin() + static_cast<std::ptrdiff_t>(bad + 32));
             // Only the last extent of a file may be partly filled. Extent 0 keeps its RC of 16,
             // so the presence of an extent 1 makes it wrong. The blocks are changed to free ones
             // so that a double use is not reported as well.
             i[bad + 32 + 12] = 1;  // extent 1
             i[bad + 32 + 16] = 7;  // on free blocks
             i[bad + 32 + 17] = 8;
         },
         "BAD.BIN (user 0) : "
         "extent 0 incomplet (RC 16)/extent 0 not full (RC 16)",
         true,
         {"BAD.BIN"}},
        {"RC above 128",
         [&](Image& i) { i[bad + 15] = 129; },
         "BAD.BIN (user 0) : "
         "extent 0 : RC 129 > 128/extent 0: RC 129 > 128",
         true,
         {"BAD.BIN"}},
        {"RC without its blocks",
         [&](Image& i) { i[bad + 15] = 17; },
         "BAD.BIN (user 0) : "
         "extent 0 : RC 17 pour 2 blocs/extent 0: RC 17 with 2 blocks",
         true,
         {"BAD.BIN"}},
        {"a hole in the block list",
         [&](Image& i) {
             // The slots become 5, 0, 6. There are still two blocks for 16 records, which would
             // pass a plain count, so the check has to notice that they are not in the first two
             // slots.
             i[bad + 18] = i[bad + 17];
             i[bad + 17] = 0;
         },
         "BAD.BIN (user 0) : "
         "extent 0 : RC 16 pour 2 blocs/extent 0: RC 16 with 2 blocks",
         true,
         {"BAD.BIN"}},
        {"RC for more blocks than listed",
         [&](Image& i) { i[bad + 17] = 0; },
         "BAD.BIN (user 0) : "
         "extent 0 : RC 16 pour 1 bloc/extent 0: RC 16 with 1 block",
         true,
         {"BAD.BIN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = sound;
        c.damage(image);
        const Image before = image;
        std::string reason;
        // Force is given here and in the erase below: it lifts the protection of read-only files,
        // not the refusal to write to a damaged disc.
        EXPECT_EQ(putInto(image, 0, nameOf("NEW"), Image(10, 0), TEXT_PADDING, true, reason),
                  DiscOutcome::Damaged);
        EXPECT_EQ(reason, c.reason);
        // The text left by the put is the one expected from the erase too, so without clearing it
        // an erase that gave no reason would pass.
        reason.clear();
        EXPECT_EQ(eraseFrom(image, 0, nameOf("GOOD.BIN"), true, reason), DiscOutcome::Damaged);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(image, before);

        AmsdosDisc disc;
        DiscReadFault fault;
        EXPECT_EQ(disc.read(image, fault), c.readable);
        const DiscCatalogue& catalogue = disc.catalogue();
        if (!c.readable) {
            EXPECT_EQ(discReadFaultText(fault), c.reason);
            continue;
        }
        ASSERT_TRUE(isDamaged(catalogue));
        EXPECT_EQ(discDamageTexts(catalogue).front(), c.reason);
        for (const DiscFile& file : catalogue.files) {
            const bool damaged = c.damagedFiles.count(amsdosNameText(file.name)) != 0;
            // A file is marked exactly when its own entries are at fault. A missing sector on
            // track 20 damages the disc, but neither file lies there, so both stay unmarked.
            EXPECT_EQ(file.damage.empty(), !damaged) << amsdosNameText(file.name);
            // Each of a file's reasons is one of the disc's.
            for (const DiscDamage& line : file.damage) {
                EXPECT_NE(std::find(catalogue.damage.begin(), catalogue.damage.end(), line),
                          catalogue.damage.end())
                    << discDamageText(line);
            }
        }
        if (c.damagedFiles.count("GOOD.BIN") == 0) {
            // Damage elsewhere must not cost a file its content: as long as its own entry is
            // sound, GOOD.BIN reads back whole from an image that can no longer be written.
            EXPECT_EQ(fileBytes(image, "GOOD.BIN"), good);
        }
    }
}

TEST(AmsdosDisc, ReadsAFileUpToItsFirstUnreadableBlock) {
    const BuiltDsk built = emptyDataDisc();
    Image image = built.image;
    const Image bytes = patternBytes(3 * 1024, 9);
    ASSERT_TRUE(put(image, "CUT", bytes));
    // Slot 2 of the entry is byte 16 + 2 = 18. Block 250 does not exist on a disc of 180 blocks,
    // so the read stops after blocks 2 and 3, which are kept: 2048 bytes.
    image[directoryEntryOffset(built, 0xC1, 0) + 18] = 250;  // its third block
    const DiscCatalogue catalogue = catalogueOf(image);
    Image read;
    DiscFault fault;
    EXPECT_FALSE(discOf(image).readFile(catalogue.files[0], read, fault));
    EXPECT_EQ(discFaultText(fault),
              "bloc 250 hors des fichiers du disque/block 250 outside the disc's file area");
    EXPECT_EQ(read, Image(bytes.begin(), bytes.begin() + 2048));

    // Puts the true third block back, so that the next read can fail only because of the sector
    // taken away below.
    image[directoryEntryOffset(built, 0xC1, 0) + 18] = 4;
    // Sectors lie as C1 C6 C2 C7, so C7 is at position 3 of the list. Block 3 is made of sectors 6
    // and 7 of the disc, ids C7 and C8, and losing the first is enough to lose the block.
    image[built.trackOffset[0] + 0x18 + 8 * 3 + 2] = 0xD7;  // sector C7 (block 3) missing
    const DiscCatalogue missing = catalogueOf(image);
    EXPECT_FALSE(discOf(image).readFile(missing.files[0], read, fault));
    EXPECT_EQ(discFaultText(fault), "bloc 3 illisible/block 3 unreadable");
    // The vector still held 2048 bytes from the first read. Getting 1024 shows that a read
    // replaces what the vector had and does not add to it.
    EXPECT_EQ(read, Image(bytes.begin(), bytes.begin() + 1024));
}

TEST(AmsdosDisc, FindsFilesWhateverTheCaseOfTheRequest) {
    Image image = emptyDataDisc().image;
    ASSERT_TRUE(put(image, "README.TXT", {}, 2));
    const DiscCatalogue catalogue = catalogueOf(image);
    EXPECT_NE(findFile(catalogue, 2, nameOf("readme.txt")), nullptr);
    EXPECT_NE(findFile(catalogue, 2, nameOf("ReadMe.Txt")), nullptr);
    EXPECT_EQ(findFile(catalogue, 0, nameOf("README.TXT")), nullptr);
    // The extension is part of the name: a request without one asks for a blank extension, not for
    // any file called README.
    EXPECT_EQ(findFile(catalogue, 2, nameOf("README")), nullptr);
    std::string reason;
    // Users 16 to 31 may exist in a directory written by another system, but files can be stored
    // only in areas 0 to 15.
    EXPECT_EQ(putInto(image, 16, nameOf("X"), {}, TEXT_PADDING, false, reason),
              DiscOutcome::WrongUser);
    EXPECT_EQ(reason, "user 16 : de 0 à 15/user 16: 0 to 15");
}

TEST(AmsdosDisc, ValidatesNames) {
    struct Case {
        std::string name;
        std::string field;   // the directory name, or empty when refused
        std::string reason;  // of the refusal
    };
    // This is the strict form of a name, so lower case is refused here and not converted. The name
    // and the extension are each padded with spaces, to 8 and 3 characters, and a final dot adds
    // nothing: "GAME." and "GAME" give the same field. A character outside ASCII is reported by
    // its first byte, 0xC3 for an accented e in UTF-8.
    const Case cases[] = {
        {"GAME.BIN", "GAME    BIN", ""},
        {"GAME", "GAME       ", ""},
        {"GAME.", "GAME       ", ""},
        {"A.B", "A       B  ", ""},
        {"ABCDEFGH.EXT", "ABCDEFGHEXT", ""},
        {"#$%&'()+.-@^", "#$%&'()+-@^", ""},
        {"_`{}~!/\\.\"", "_`{}~!/\\\"  ", ""},
        {"", "", "nom vide/empty name"},
        {".BAS", "", "nom vide/empty name"},
        {"ABCDEFGHI.BIN", "", "nom de plus de 8 caractères/name longer than 8 characters"},
        {"GAME.BASIC", "", "extension de plus de 3 caractères/extension longer than 3 characters"},
        {"game.bin", "", "minuscule « g » dans le nom/lower case 'g' in the name"},
        {"GA ME", "", "caractère 0x20 interdit dans un nom/character 0x20 not allowed in a name"},
        {"TAB\t", "", "caractère 0x09 interdit dans un nom/character 0x09 not allowed in a name"},
        {"DEL\x7F", "", "caractère 0x7F interdit dans un nom/character 0x7F not allowed in a name"},
        {"\xC3\xA9T\xC3\xA9", "",
         "caractère 0xC3 interdit dans un nom/character 0xC3 not allowed in a name"},
        {"A.B.C", "", "caractère « . » interdit dans un nom/character '.' not allowed in a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.name + "\"");
        AmsdosName field{};
        NameFault fault;
        // An empty expected reason marks a name that must be accepted. The fault's text is then
        // compared as well, so a name that passes must leave no reason behind.
        EXPECT_EQ(parseAmsdosName(c.name, field, fault), c.reason.empty());
        EXPECT_EQ(nameFaultReason(fault), c.reason);
        if (c.reason.empty()) {
            EXPECT_EQ(std::string(field.begin(), field.end()), c.field);
        }
    }
    // The dot is not in this list because a first dot separates the extension. Each character is
    // tried between two valid letters, so nothing else about the name can be what refuses it.
    for (const char forbidden : std::string_view("<>,;:=?*[]|")) {
        SCOPED_TRACE(std::string("character ") + forbidden);
        AmsdosName field{};
        NameFault fault;
        EXPECT_FALSE(parseAmsdosName(std::string("A") + forbidden + "B", field, fault));
        EXPECT_EQ(nameFaultReason(fault), std::string("caractère « ") + forbidden +
                                              " » interdit dans un nom/character '" + forbidden +
                                              "' not allowed in a name");
    }
}

TEST(AmsdosDisc, TurnsPcFileNamesIntoDirectoryNames) {
    struct Case {
        std::string pcName;
        std::string field;
        std::string reason;
        std::string shown;  // amsdosNameText of the field
    };
    // Lower case is raised here, unlike in parseAmsdosName, but nothing else is repaired: a space,
    // a second dot or a name that is too long is refused, not dropped or shortened.
    const Case cases[] = {
        {"readme.txt", "README  TXT", "", "README.TXT"},
        {"Game.Bas", "GAME    BAS", "", "GAME.BAS"},
        {"loader", "LOADER     ", "", "LOADER"},
        {"x.", "X          ", "", "X"},
        {"my game.bin", "",
         "caractère 0x20 interdit dans un nom/character 0x20 not allowed in a name", ""},
        {"\xC3\xA9t\xC3\xA9.bin", "",
         "caractère 0xC3 interdit dans un nom/character 0xC3 not allowed in a name", ""},
        {"archive.tar.gz", "",
         "caractère « . » interdit dans un nom/character '.' not allowed in a name", ""},
        {"longfilename.txt", "", "nom de plus de 8 caractères/name longer than 8 characters", ""},
        {".profile", "", "nom vide/empty name", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcName);
        AmsdosName field{};
        NameFault fault;
        EXPECT_EQ(amsdosNameFromText(c.pcName, field, fault), c.reason.empty());
        EXPECT_EQ(nameFaultReason(fault), c.reason);
        // After a refusal the content of the field is not specified by these cases, so only
        // accepted names have their field and shown text compared.
        if (!c.reason.empty()) continue;
        EXPECT_EQ(std::string(field.begin(), field.end()), c.field);
        EXPECT_EQ(amsdosNameText(field), c.shown);
    }
}

// Names that other systems store are shown in a form a shell passes and a lookup
// takes back: one name, one form.
TEST(AmsdosDisc, ShowsStoredNamesInAFormTheLookupsTakeBack) {
    struct Case {
        std::string field;  // the 11 bytes of the entry
        std::string shown;
    };
    // Spaces at the end of either part are padding and are dropped, while one before or between
    // characters is shown as \x20. The backslash itself is doubled, since otherwise a stored
    // backslash could be mistaken for the start of an escape. Lower case is kept as stored.
    const Case cases[] = {
        {"GAME    BIN", "GAME.BIN"},
        {"a       bin", "a.bin"},
        {"MY GAME BAS", "MY\\x20GAME.BAS"},
        {" LEAD      ", "\\x20LEAD"},
        {"A\x07      \x1B  ", "A\\x07.\\x1B"},
        {"DEL\x7F       ", "DEL\\x7F"},
        {"A.B        ", "A\\x2EB"},  // not A.B, which is A and B
        {"A       B  ", "A.B"},
        {"A\\B        ", "A\\\\B"},
        {"        BIN", ".BIN"},
        {"           ", ""},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The field has room for 11 bytes and the copy below does not check, so a mistyped case
        // has to stop the test here.
        ASSERT_EQ(c.field.size(), 11u);
        AmsdosName field{};
        std::copy(c.field.begin(), c.field.end(), field.begin());
        EXPECT_EQ(amsdosNameText(field), c.shown);
        // insert gives false for a text already seen, so this fails if two different stored names
        // are ever shown alike, which would leave a lookup unable to tell them apart.
        EXPECT_TRUE(seen.insert(amsdosNameText(field)).second);
    }
}

TEST(AmsdosDisc, CutsAFileToTheLengthItsHeaderGives) {
    // The length written in the header and the number of bytes stored after it are separate, so
    // that a case can make the header claim more than the file holds. The result is padded as a
    // disc would give it back.
    const auto withHeader = [](std::uint32_t length, std::size_t stored) {
        AmsdosHeader header;
        buildHeader(header, 0, 2, 0x4000, 0x4000, "GAME.BIN", length);
        Image bytes(header.begin(), header.end());
        const Image body = patternBytes(stored, 5);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return padToRecords(bytes, 0x1A);
    };
    struct Case {
        const char* what;
        Image bytes;
        std::size_t kept;
    };
    // What is kept is the 128 bytes of the header and the length it gives: 1000 makes 1128 of the
    // 1152 stored. 65536 does not fit in 16 bits, so only the 24-bit length gives it. A claim of
    // 2000 over 1000 bytes is held to the 1152 there are. Without a header nothing is cut, and 256
    // zero bytes do not count as one.
    const Case cases[] = {
        {"a header of 1000 bytes", withHeader(1000, 1000), 1128},
        {"a header of 65536 bytes: the 24-bit length", withHeader(65536, 65536), 65664},
        {"a header of 0 bytes", withHeader(0, 0), 128},
        {"a header longer than the records", withHeader(2000, 1000), 1152},
        {"no header", padToRecords(patternBytes(1000, 1), 0x1A), 1024},
        {"bytes 0 to 68 at zero: a header nobody wrote", Image(256, 0), 256},
        {"fewer than 128 bytes", Image(100, 0), 100},
        {"a header on a control character",
         [] {
             AmsdosHeader header;
             buildHeader(header, 0, 2, 0x4000, 0x4000, "GA\aE.BIN", 10);
             Image odd(header.begin(), header.end());
             odd.resize(256, 0x1A);
             return odd;
         }(),
         138},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto kept = withoutRecordPadding(c.bytes);
        EXPECT_EQ(kept.size(), c.kept);
        // The result must point into the bytes given and not at a copy, so a caller has to keep
        // them alive for as long as it uses the result.
        EXPECT_EQ(kept.data(), c.bytes.data());
    }
    // Only the 16-bit logical length set: it is used.
    Image logical = withHeader(1000, 1000);
    // 1000 is 0x3E8 and fits in these two low bytes of the 24-bit length, so clearing them makes
    // that length 0.
    logical[64] = logical[65] = 0;
    AmsdosHeader header;
    std::copy_n(logical.begin(), 128, header.begin());
    // The checksum covers the bytes just cleared, so it has to be computed again. Otherwise the
    // header would no longer be recognised and the file would come back uncut.
    storeChecksum(header);
    std::copy(header.begin(), header.end(), logical.begin());
    EXPECT_EQ(withoutRecordPadding(logical).size(), 1128u);
}
