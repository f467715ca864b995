// The file system of the large formats, in the bytes of their directory entries:
// two-byte block numbers where a disc has more than 256 blocks, two 16 KB extents an
// entry where 16 blocks of 2 KB fit in one, a directory of 4 blocks for 256 entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fault_text.hpp"
#include "disc/amsdos_disc.hpp"
#include "disc_fixtures.hpp"

namespace {

using Image = std::vector<std::uint8_t>;

// A directory entry as the tests compare it: EX, S2, RC and the block numbers read
// by the width the test gives, the unused ones (0) left out.
struct Entry {
    std::uint8_t ex, s2, rc;
    std::vector<std::size_t> blocks;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    out << "{EX " << int{e.ex} << " S2 " << int{e.s2} << " RC " << int{e.rc} << " blocks";
    for (const std::size_t block : e.blocks) out << ' ' << block;
    return out << '}';
}

// A format's recipe and how its entries read.
struct Large {
    const char* what;
    DiscFormat format;
    DskRecipe recipe;
    std::size_t numberBytes;  // of a block number
};

DskRecipe recipeOf(std::uint8_t firstId, std::size_t sectors, std::size_t sides,
                   std::size_t cylinders) {
    DskRecipe recipe;
    recipe.container = DskContainer::Extended;
    recipe.firstId = firstId;
    recipe.sectors = sectors;
    recipe.sides = sides;
    recipe.tracks = cylinders;
    recipe.order.clear();
    for (std::size_t i = 0; i < sectors; ++i) recipe.order.push_back(static_cast<std::uint8_t>(i));
    return recipe;
}

const Large D1{"D1", DiscFormat::D1, recipeOf(0x01, 9, 2, 80), 2};
const Large D2{"D2", DiscFormat::D2, recipeOf(0x21, 9, 2, 80), 2};
const Large D40{"D40", DiscFormat::D40, recipeOf(0x51, 10, 2, 40), 1};
const Large D80{"D80", DiscFormat::D80, recipeOf(0x71, 10, 1, 80), 1};

// The offset of directory entry `index`: 16 a sector, from sector firstId of track 0.
std::size_t entryOffset(const BuiltDsk& built, const Large& large, std::size_t index) {
    const std::size_t sector = index / 16;
    const std::size_t track = sector / large.recipe.sectors;
    const auto id = static_cast<std::uint8_t>(large.recipe.firstId + sector % large.recipe.sectors);
    return built.sectorOffset.at({track, id}) + index % 16 * 32;
}

std::vector<Entry> entriesOf(const BuiltDsk& built, const Large& large, const Image& image,
                             std::size_t count) {
    std::vector<Entry> entries;
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t at = entryOffset(built, large, index);
        if (image[at] == 0xE5) continue;
        Entry entry{image[at + 12], image[at + 14], image[at + 15], {}};
        for (std::size_t slot = 0; slot < 16 / large.numberBytes; ++slot) {
            const std::size_t where = at + 16 + slot * large.numberBytes;
            const std::size_t block =
                large.numberBytes == 1 ? image[where] : image[where] + 256u * image[where + 1];
            if (block != 0) entry.blocks.push_back(block);
        }
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::size_t> range(std::size_t first, std::size_t last) {
    std::vector<std::size_t> blocks;
    for (std::size_t block = first; block <= last; ++block) blocks.push_back(block);
    return blocks;
}

}  // namespace

TEST(LargeFormats, StoresAFileOfManyEntriesByTheFormatsRule) {
    struct Case {
        const Large& large;
        std::size_t size;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        // Two-byte block numbers, 8 an entry: 16 KB, one extent, EX counts entries.
        {D1,
         100000,
         {{0, 0, 128, range(2, 9)},
          {1, 0, 128, range(10, 17)},
          {2, 0, 128, range(18, 25)},
          {3, 0, 128, range(26, 33)},
          {4, 0, 128, range(34, 41)},
          {5, 0, 128, range(42, 49)},
          {6, 0, 14, {50}}}},
        // 256 entries: the directory takes blocks 0 to 3.
        {D2, 20000, {{0, 0, 128, range(4, 11)}, {1, 0, 29, range(12, 13)}}},
        // Past 512 KB, the extent number goes on in S2.
        {D1, 600 * 1024,
         [] {
             std::vector<Entry> entries;
             for (std::size_t e = 0; e < 37; ++e) {
                 entries.push_back({static_cast<std::uint8_t>(e % 32),
                                    static_cast<std::uint8_t>(e / 32), 128,
                                    range(2 + 8 * e, 9 + 8 * e)});
             }
             entries.push_back({5, 1, 64, range(298, 301)});
             return entries;
         }()},
        // One-byte block numbers, 16 blocks of 2 KB: two extents an entry (EXM 1), EX
        // the last extent's number, RC its records.
        {D40,
         100000,
         {{1, 0, 128, range(2, 17)},
          {3, 0, 128, range(18, 33)},
          {5, 0, 128, range(34, 49)},
          {6, 0, 14, {50}}}},
        {D80, 32768 + 16384 + 128, {{1, 0, 128, range(2, 17)}, {3, 0, 1, range(18, 26)}}},
        {D80, 32768 + 16384, {{1, 0, 128, range(2, 17)}, {2, 0, 128, range(18, 25)}}},
        {D80, 0, {{0, 0, 0, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.large.what) + ", " + std::to_string(c.size) + " bytes");
        const BuiltDsk built = buildDsk(c.large.recipe);
        Image image = built.image;
        const Image bytes = patternBytes(c.size, 5);
        std::string reason;
        ASSERT_EQ(putInto(image, 0, nameOf("BIG.BIN"), bytes, TEXT_PADDING, false, reason),
                  DiscOutcome::Done)
            << reason;
        EXPECT_EQ(entriesOf(built, c.large, image, 64), c.entries);

        AmsdosDisc disc = discOf(image);
        const DiscFile* file = findFile(disc.catalogue(), 0, nameOf("BIG.BIN"));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->damage.empty());
        EXPECT_EQ(file->records, (c.size + 127) / 128);
        Image back;
        DiscFault fault;
        ASSERT_TRUE(disc.readFile(*file, back, fault)) << discFaultText(fault);
        EXPECT_TRUE(back == padToRecords(bytes, TEXT_PADDING));
    }
}

// Erased, a file's blocks and entries go to the next file, lowest first, on every format.
TEST(LargeFormats, AnErasedFilesBlocksAreReused) {
    for (const Large& large : {D1, D2, D40, D80}) {
        SCOPED_TRACE(large.what);
        Image image = buildDsk(large.recipe).image;
        std::string reason;
        const Image first = patternBytes(40000, 1);
        ASSERT_EQ(putInto(image, 0, nameOf("FIRST.BIN"), first, TEXT_PADDING, false, reason),
                  DiscOutcome::Done);
        ASSERT_EQ(putInto(image, 0, nameOf("KEEP.BIN"), patternBytes(3000, 2), TEXT_PADDING, false,
                          reason),
                  DiscOutcome::Done);
        const DiscFile before = *findFile(catalogueOf(image), 0, nameOf("FIRST.BIN"));
        const std::size_t freeAfterBoth = catalogueOf(image).freeBlocks;
        ASSERT_EQ(eraseFrom(image, 0, nameOf("FIRST.BIN"), false, reason), DiscOutcome::Done);
        EXPECT_EQ(catalogueOf(image).freeBlocks, freeAfterBoth + before.blocks.size());
        ASSERT_EQ(putInto(image, 0, nameOf("AGAIN.BIN"), patternBytes(40000, 3), TEXT_PADDING,
                          false, reason),
                  DiscOutcome::Done);
        const DiscCatalogue catalogue = catalogueOf(image);
        const DiscFile* again = findFile(catalogue, 0, nameOf("AGAIN.BIN"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->blocks, before.blocks);
        EXPECT_EQ(again->entries, before.entries);
        EXPECT_EQ(catalogue.freeBlocks, freeAfterBoth);
    }
}

// Two-byte block numbers are checked as one-byte ones are: past the end of the disc,
// in the directory, and one entry's extents in order.
TEST(LargeFormats, RefusesDamagedEntriesOfTwoByteBlockNumbers) {
    const BuiltDsk built = buildDsk(D2.recipe);
    Image sound = built.image;
    std::string reason;
    ASSERT_EQ(
        putInto(sound, 0, nameOf("BAD.BIN"), patternBytes(20000, 4), TEXT_PADDING, false, reason),
        DiscOutcome::Done);
    const std::size_t bad = entryOffset(built, D2, 0);
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        std::string damage;
    };
    const Case cases[] = {
        {"a block past the end", bad + 17, 0x01,  // block 4 becomes 0x0104 = 260: on the disc
         ""},
        {"a block past the end", bad + 17, 0x02,  // 0x0204 = 516
         "BAD.BIN (user 0) : bloc 516 hors du disque/block 516 past the end of the disc"},
        {"a block in the directory", bad + 16, 0x03,
         "BAD.BIN (user 0) : bloc 3 dans le répertoire/block 3 in the directory"},
        {"the second entry numbered as the first", entryOffset(built, D2, 1) + 12, 0x00,
         "BAD.BIN (user 0) : extent 0 en double/extent 0 twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = sound;
        image[c.offset] = c.value;
        const DiscCatalogue catalogue = catalogueOf(image);
        if (c.damage.empty()) {
            EXPECT_TRUE(catalogue.damage.empty());
            EXPECT_EQ(catalogue.files.at(0).blocks.front(), 260u);
            continue;
        }
        ASSERT_FALSE(catalogue.damage.empty());
        EXPECT_EQ(discDamageText(catalogue.damage.front()), c.damage);
        const Image before = image;
        EXPECT_EQ(putInto(image, 0, nameOf("NEW"), Image(10, 0), TEXT_PADDING, true, reason),
                  DiscOutcome::Damaged);
        EXPECT_EQ(image, before);
    }
}

// A D2 directory runs onto cylinder 0 side 1; a D1 directory ends on side 0. With
// side 1 of cylinder 0 unreadable, the first is no disc and the second a damaged one.
TEST(LargeFormats, ADirectoryIsReadAcrossTheSidesOfItsCylinder) {
    const std::string fault =
        "piste 0 face 1 : signature Track-Info absente/track 0 side 1: no Track-Info signature";
    BuiltDsk d2 = buildDsk(D2.recipe);
    d2.image[d2.trackOffset[1]] = 't';
    AmsdosDisc disc;
    DiscReadFault unread;
    EXPECT_FALSE(disc.read(d2.image, unread));
    EXPECT_EQ(discReadFaultText(unread),
              "répertoire illisible/directory unreadable (" + fault + ")");

    BuiltDsk d1 = buildDsk(D1.recipe);
    d1.image[d1.trackOffset[1]] = 't';
    const DiscCatalogue catalogue = catalogueOf(d1.image);
    EXPECT_EQ(discDamageTexts(catalogue), std::vector<std::string>{fault});
}
